#include "framework/tq/plugin/PluginLibrary.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "framework/tq/plugin/BuiltinPlugins.h"

namespace {

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

bool endsWith(const std::string& text, const char* suffix) {
    const size_t n = std::strlen(suffix);
    return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

ksnapi::CAInterface* remoteConnectionEntry() { return &SKIVIPCRemoteConnection::pluginFactory(); }
ksnapi::CAInterface* cpiPerClassEntry() { return &tq::cpiPerClassPluginFactory(); }
ksnapi::CAInterface* instPrefetchEntry() { return &tq::instPrefetchPluginFactory(); }
ksnapi::CAInterface* dataPrefetchEntry() { return &tq::dataPrefetchPluginFactory(); }

}  // namespace

PluginLibrary::~PluginLibrary() {
    if (module) unloadDynamicLibrary(module);
}

const std::vector<BuiltinPluginEntry>& builtinEntryPoints() {
    static const std::vector<BuiltinPluginEntry> table = {
        {"SKIVIPCRemoteConnection", &remoteConnectionEntry},
        {"CPIPerClass", &cpiPerClassEntry},
        {"InstPrefetch", &instPrefetchEntry},
        {"DataPrefetch", &dataPrefetchEntry},
    };
    return table;
}

PXT::PluginEntryPoint findBuiltinEntryPoint(const std::string& name) {
    for (const BuiltinPluginEntry& entry : builtinEntryPoints())
        if (name == entry.name) return entry.entryPoint;
    return nullptr;
}

PluginLibrary* loadPluginLibrary(const std::string& path) {
    using T = PluginLibraryTexts;
    std::unique_ptr<PluginLibrary> record(new PluginLibrary);
    record->path = path;
    PXT::PluginEntryPoint entry = nullptr;

    const size_t internalLength = std::strlen(T::kInternalPrefix);
    const size_t suffixLength = std::strlen(T::kInternalSuffix);
    if (startsWith(path, T::kInternalPrefix) && path.size() >= internalLength + suffixLength &&
        endsWith(path, T::kInternalSuffix)) {
        entry = findBuiltinEntryPoint(
            path.substr(internalLength, path.size() - internalLength - suffixLength));
        if (!entry) throw std::runtime_error(T::kNoEntryPoint);
    } else {
        bool quiet = false;
        if (startsWith(record->path, T::kQuietPrefix)) {
            record->path.erase(0, std::strlen(T::kQuietPrefix));
            quiet = true;
        }
        if (startsWith(record->path, T::kExecPathPrefix)) {
            std::string directory;
            if (executableDirectory(directory) != 0) directory.clear();
            record->path.replace(0, std::strlen(T::kExecPathPrefix), directory + "/");
        }
        record->module = loadLibraryLocked(record->path);
        if (!record->module) {
            if (quiet) throw std::runtime_error("");
            throw std::runtime_error(std::string(T::kLoadFailed) + lastErrorText());
        }
        entry = reinterpret_cast<PXT::PluginEntryPoint>(
            getProcAddress(record->module, PXT::kPluginEntryPointName));
        if (!entry) {
            if (getProcAddress(record->module, T::kOrviEntryPointName)) {
                record->isOrviPlugin = true;
                return record.release();
            }
            throw std::runtime_error(T::kNoEntryPoint);
        }
    }

    record->rootInterface = entry();
    if (!record->rootInterface) throw std::runtime_error(T::kNullRoot);
    record->factory = static_cast<PXT::v0::PluginFactory*>(record->rootInterface->ObtainInterface(
        PXT::v0::PluginFactory::IFNAME(), PXT::v0::PluginFactory::IFREVISION(), nullptr));
    record->factoryV1 = static_cast<PXT::v1::PluginFactory*>(record->rootInterface->ObtainInterface(
        PXT::v1::PluginFactory::IFNAME(), PXT::v1::PluginFactory::IFREVISION(), nullptr));
    if (!record->factory) throw std::runtime_error(T::kNoFactory);
    return record.release();
}
