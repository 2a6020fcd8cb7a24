// One entry of a plug-in list: option blocks "|key=value|", then "name=path" or a path alone.
// Nothing is trimmed, quoted or escaped; lists are cut at every ";" before entries are read.
#pragma once

#include <map>
#include <string>

struct PluginListEntryTexts {
    static constexpr const char* kMismatchedBar = "Error: Mismatched '|' in env_vars[i] at '%s'\n";
};

struct PluginListEntry {
    std::map<std::string, std::string> options;  // a key given twice keeps the later value
    std::string name;                            // derived from the path when not given
    std::string path;
};

// Reads one entry (no ";" in it). An option block without its closing bar is reported on
// standard error and the rest of the entry is read again.
PluginListEntry parsePluginListEntry(const std::string& entry);

// The instance name of a path given without one: the built-in's name, or the file name
// without its last extension.
std::string pluginInstanceNameFromPath(const std::string& path);
