#include "framework/tq/plugin/PluginListEntry.h"

#include <cstdio>

#include "framework/tq/plugin/PluginLibrary.h"

std::string pluginInstanceNameFromPath(const std::string& path) {
    const std::string marker = PluginLibraryTexts::kInternalPrefix;
    const size_t internal = path.find(marker);
    if (internal != std::string::npos) {
        // The text after the marker without the path's last two characters, whatever they are.
        const size_t start = internal + marker.size();
        const size_t end = path.size() >= 2 ? path.size() - 2 : 0;
        return end > start ? path.substr(start, end - start) : std::string();
    }
    const size_t separator = path.find_last_of("/\\:");
    std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

PluginListEntry parsePluginListEntry(const std::string& entry) {
    PluginListEntry result;
    std::string rest = entry;
    while (!rest.empty() && rest[0] == '|') {
        rest.erase(0, 1);
        const size_t close = rest.find('|');
        if (close == std::string::npos) {
            std::fprintf(stderr, PluginListEntryTexts::kMismatchedBar, rest.c_str());
            continue;
        }
        const std::string option = rest.substr(0, close);
        const size_t equals = option.find('=');
        if (equals == std::string::npos)
            result.options[option] = std::string();
        else
            result.options[option.substr(0, equals)] = option.substr(equals + 1);
        rest.erase(0, close + 1);
    }
    const size_t equals = rest.find('=');
    if (equals != std::string::npos) {
        result.name = rest.substr(0, equals);
        result.path = rest.substr(equals + 1);
    } else {
        result.path = rest;
        result.name = pluginInstanceNameFromPath(rest);
    }
    return result;
}
