// One plug-in library as the plug-in lists name it: a file loaded from disk, or a plug-in
// compiled into the program ("<<internal><NAME>>").
#pragma once

#include <string>
#include <vector>

#include "framework/tq/plugin/PluginInterfaces.h"
#include "host/HostPortability.h"

struct PluginLibraryTexts {
    static constexpr const char* kInternalPrefix = "<<internal><";
    static constexpr const char* kInternalSuffix = ">>";
    static constexpr const char* kQuietPrefix = "<<quiet>>";
    static constexpr const char* kExecPathPrefix = "<<exec_path>>";
    static constexpr const char* kOrviEntryPointName = "orviInitPlugin";

    static constexpr const char* kNoEntryPoint =
        "Plugin does not contain GetCAInterface or Orvi entry points.Is this really a valid plugin "
        "?";
    static constexpr const char* kLoadFailed = "Error loading plugin: ";
    static constexpr const char* kNullRoot =
        "Plugin's GetCAInterface method did return a 0 pointer.";
    static constexpr const char* kNoFactory = "Plugin does not implement a PluginFactory method.";
};

// Owns its module (unloaded on destruction) and nothing else: the interfaces belong to the
// plug-in and stay valid while the module is loaded, or for the process's life for a built-in.
struct PluginLibrary {
    std::string path;  // "<<quiet>>" removed, "<<exec_path>>" expanded; a built-in unchanged
    std::vector<std::string> instanceNames;
    bool isOrviPlugin = false;
    ModuleHandle module = nullptr;
    ksnapi::CAInterface* rootInterface = nullptr;
    PXT::v0::PluginFactory* factory = nullptr;
    PXT::v1::PluginFactory* factoryV1 = nullptr;

    PluginLibrary() = default;
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;
};

struct BuiltinPluginEntry {
    const char* name;
    PXT::PluginEntryPoint entryPoint;
};

// The plug-ins compiled into the program, by exact name.
const std::vector<BuiltinPluginEntry>& builtinEntryPoints();
PXT::PluginEntryPoint findBuiltinEntryPoint(const std::string& name);

// A complete record, or std::runtime_error with the reason (empty for a quiet path whose library
// does not load). A built-in name must be in the table: symbols of the program are never taken
// as entry points.
PluginLibrary* loadPluginLibrary(const std::string& path);
