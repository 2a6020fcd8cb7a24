// Loading the core-model library and wrapping its factories.
#include "framework/loader/CoreModelLoader.h"

#include <sstream>
#include <stdexcept>

#include "host/EnvironmentVariables.h"
#include "host/SKIVRecords.h"

namespace {

// Empty until a load succeeds; never unloaded. Tested and set without a lock: the platform
// is built on one thread.
ModuleHandle coreModelHandle = nullptr;

bool versionCheckDisabled() {
    std::string value;
    return QNEnvironmentVariables::try_get_env(coremodelloader::kVersionCheckVariable, value) &&
           value == "1";
}

}  // namespace

namespace coremodelloader {

std::string versionMismatchText(uint32_t major, uint32_t minor, uint32_t patch) {
    std::ostringstream text;
    text << "Version mismatch between model and core. Expected: " << coremodellibrary::kMajor << "."
         << coremodellibrary::kMinor << "." << coremodellibrary::kPatch << " found: " << major
         << "." << minor << "." << patch << "\n";
    return text.str();
}

}  // namespace coremodelloader

ModuleHandle coreModelModule() {
    if (coreModelHandle) return coreModelHandle;
    std::ostringstream log;
    // The anchor is our own code, so the first place searched is the directory of the module
    // that holds the loader (the program's).
    coreModelHandle = loadDynamicLibrary(reinterpret_cast<const void*>(&coreModelModule),
                                         coremodellibrary::kLibraryFileName, log);
    if (!coreModelHandle) throw std::runtime_error(log.str());
    return coreModelHandle;
}

tq::ComponentFactory* loadCoreModelFactory(const char* modelName) {
    ModuleHandle module = coreModelModule();
    auto version = reinterpret_cast<GetJXModelVersionFunction>(
        getProcAddress(module, coremodellibrary::kVersionExport));
    if (!version) throw std::runtime_error(coremodelloader::kNoVersionFunction);
    uint32_t major = 0, minor = 0, patch = 0;
    version(&major, &minor, &patch);
    const bool expected = major == coremodellibrary::kMajor && minor == coremodellibrary::kMinor &&
                          patch == coremodellibrary::kPatch;
    if (!expected && !versionCheckDisabled())
        throw std::runtime_error(coremodelloader::versionMismatchText(major, minor, patch));

    auto make = reinterpret_cast<MakeCpuFactoryFunction>(
        getProcAddress(module, coremodellibrary::kFactoryExport));
    if (!make) throw std::runtime_error(coremodelloader::kNoFactoryFunction);
    CoreModelFactory* libraryFactory = nullptr;
    std::string error;
    if (make(modelName, &libraryFactory, &error) != 0) throw std::runtime_error(error);
    if (!libraryFactory) throw std::runtime_error(coremodelloader::kNoFactory);
    return new ShimFactory(libraryFactory);
}

tq::ComponentFactory* cpuModelFactory() {
    return loadCoreModelFactory(coremodellibrary::kProcessorModel);
}

tq::ComponentFactory* debugAccessPortFactory() {
    return loadCoreModelFactory(coremodellibrary::kDebugAccessPortModel);
}

// ---- ShimFactory ---------------------------------------------------------------------------

ShimFactory::ShimFactory(CoreModelFactory* libraryFactory_) : libraryFactory(libraryFactory_) {
    // The count is asked again after every entry, as the library may grow its list.
    for (uint32_t i = 0; i < libraryFactory->count(); ++i) {
        const tq::TargetInfoEntry* e = libraryFactory->targetInfo(i);
        if (!e) continue;  // nothing to copy
        tq::TargetInfoEntry copy;
        copy.targetInfo = e->targetInfo;
        copy.parameterCount = e->parameterCount;
        copy.parameters = e->parameters;
        // The prefix is the target record's instance name; the entry's own one is not used.
        const std::string prefix =
            e->targetInfo ? ksnapi::recordText(e->targetInfo->instanceName) : std::string();
        addParameter(copy, prefix);
    }
}

ShimFactory::~ShimFactory() {
    // The library frees its own object.
    delete libraryFactory;
}

void ShimFactory::release() {
    if (--referenceCount == 0) delete this;
}

tq::ComponentBase* ShimFactory::instantiate(const std::string& instanceName,
                                            tq::SimulationContext* context,
                                            const tq::Params& params) {
    tq::ComponentBase* component = nullptr;
    std::string error;
    if (libraryFactory->instantiate(&component, instanceName, context, params, &error) != 0)
        throw std::runtime_error(error);
    if (!component) throw std::runtime_error(coremodelloader::kNoComponent);
    return component;
}
