#include "analysis/plugins/CPIPerClassPlugin.h"

#include <cstring>
#include <ostream>
#include <string>

#include "analysis/cpi/CPIPerClassParser.h"

namespace CPIPerClass {

namespace {

const char* const kRuzoUnsupported = "CPIPerClas plugin doesn't support Ruzo Code";
const char* const kUnknownCode = "Unknown code type passed to ComputeCpi";

// Reads a file into the tables; false when the file or the tables did not take.
bool LoadInto(Mappings& mappings, const std::string& path, bool& read) {
    CPIPerClassParser parser;
    read = parser.ReadFile(path, nullptr) == 0;
    return read && mappings.AddDescription(parser.Description);
}

}  // namespace

Utils::EnumInstructSet InstructSetOfCode(int32_t codeType) {
    switch (codeType) {
        case 0:
            return Utils::ISetA32;
        case 1:
            return Utils::ISetWendle;
        case 3:
            return Utils::ISetT2EE;
        case 4:
            return Utils::ISetA64;
        default:
            return Utils::ISetMax;
    }
}

bool PluginImplementation::LoadCpiFile(const char* path) {
    bool read = false;
    return LoadInto(mappings_, path ? path : "", read);
}

tq::CpiPluginHandlerInterface* PluginImplementation::CreateHandler(const char* instanceName,
                                                                   const char* typeName) {
    const std::string instance = instanceName ? instanceName : "";
    const std::string type = typeName ? typeName : "";
    Utils::Out() << CPIPerClassPlugin::kName
                 << ": Requested Core Perfomance Profile for Instance:\"" << instance
                 << "\" of Type:\"" << type << "\"" << std::endl;
    std::string mapped;
    const bool isMapped = mappings_.MapCpuInstance(instance, mapped);
    return new HandlerImplementation(mappings_.GetProfile(isMapped ? mapped : type));
}

void PluginImplementation::ReleaseHandler(tq::CpiPluginHandlerInterface* handler) {
    delete handler;
}

double HandlerImplementation::ComputeCpi(uint32_t opcode, int32_t codeType) {
    const Utils::EnumInstructSet iset = InstructSetOfCode(codeType);
    if (iset == Utils::ISetMax) {
        Utils::Err() << (codeType == 2 ? kRuzoUnsupported : kUnknownCode) << std::endl;
        return 0.0;
    }
    return profile_.GetCpi(opcode, iset);
}

}  // namespace CPIPerClass

CPIPerClassPlugin::CPIPerClassPlugin(const char*, uint32_t count,
                                     const ksnapi::SKIVParameterValue_t* values)
    : tq::FactoryPlugin<CPIPluginInterface>(kName),
      mappings_(std::make_unique<CPIPerClass::Mappings>()) {
    const ksnapi::SKIVParameterValue_t* file = nullptr;
    for (uint32_t i = 0; values && i < count && !file; ++i)
        if (values[i].parameterID == kCpiFileParameter) file = &values[i];
    if (!file) {
        report("constructed - The CPI file load has been deferred");
        return;
    }
    bool read = false;
    loaded_ = CPIPerClass::LoadInto(
        *mappings_,
        std::string(file->stringValue, ::strnlen(file->stringValue, sizeof file->stringValue)),
        read);
    if (read)
        report(loaded_ ? "constructed - CPI file loaded correctly"
                       : "constructed - Original CPI file had errors unfortunately");
}

CPIPerClassPlugin::~CPIPerClassPlugin() {
    report("destructed");
    mappings_.reset();
}

ksnapi::CAInterface* CPIPerClassPlugin::make(const char* name, uint32_t count,
                                             const ksnapi::SKIVParameterValue_t* values) {
    return new CPIPerClassPlugin(name, count, values);
}

CPIPluginInterface* CPIPerClassPlugin::create() {
    if (!loaded_) {
        report("create() returned a null interface");
        return nullptr;
    }
    report("create() returns a interface");
    return new CPIPerClass::PluginImplementation(*mappings_);
}

void CPIPerClassPlugin::report(const char* message) const {
    CPIPerClass::Utils::Out() << kName << ": " << message << std::endl;
}
