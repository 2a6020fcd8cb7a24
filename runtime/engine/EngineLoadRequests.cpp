#include "runtime/engine/EngineLoadRequests.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/SKIV.h"
#include "host/SKIVRecords.h"
#include "host/StringUtils.h"
#include "runtime/ReportHandler.h"
#include "runtime/VovConfig.h"
#include "runtime/engine/EngineLimits.h"
#include "runtime/engine/EngineTraces.h"
#include "runtime/engine/SKIVInterfaces.h"

namespace vov {

namespace {

constexpr const char* kTargetNotFoundForFile = "'%s': target instance not found: '%s'";
constexpr const char* kNoInstanceForApplication = "'%s': no instance found to load application";
constexpr const char* kNoInstanceForData = "'%s': no instance found to load data";
constexpr const char* kTargetReturnedError = "'%s': target instance '%s' returned error %u";

constexpr const char* kBreakpointNotFound = "target instance %s not found, did you mean %s?";
constexpr const char* kBreakpointCoreNames = "%s, with INST one of: %s";
constexpr const char* kBreakpointFailed =
    "failed to set breakpoint at %#llx on target instance %s: %s";
constexpr const char* kAtBreakpoint =
    "%s is at breakpoint %u, PC %#llx, and no debugger is connected.";
constexpr const char* kPCNotFound = "target instance %s not found";
constexpr const char* kPCFailed = "failed to set PC at %#llx on target instance %s: %s";

constexpr const char* kDumpNotFound = "target instance '%s' not found";
constexpr const char* kDumpCannotCreate = "file '%s' cannot be opened for writing\n";
constexpr const char* kDumpNoFeatures = "Failed to get target features from instance '%s'";
constexpr const char* kDumpNoMemory = "'%s': instance does not have any memory\n";
constexpr const char* kDumpNoSpaces = "No memory space for instance '%s'";
constexpr const char* kDumpSpaceCount =
    "Failed to dump memory from instance '%s': SKIVMemGetSpaces() reported '%u' memory spaces "
    "while '%u' is expected \n";
constexpr const char* kDumpSpaceNotFound =
    "Failed to dump memory from instance '%s': memory space '%s' is not found\n";
constexpr const char* kDumpCannotOpen = "Cannot open file '%s' to dump memory from instance '%s'\n";
constexpr const char* kDumpReadFailed = "Failed to dump memory from instance '%s'";
constexpr const char* kDumpWriteFailed = "Failed to write memory dump to file '%s':\n";

bool isAllPattern(const std::string& instance) { return instance == "*" || instance == "*.*"; }

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

}  // namespace

// How an apply step reports a request without an instance.
struct EngineLoadRequests::Option {
    const char* messageType;
    const char* multipleCores;
    const char* noCore;
};

// ---- Applications and data ----

void EngineLoadRequests::loadApplication(const std::string& instance, const std::string& file) {
    if (isAllPattern(instance)) {
        loadApplicationAll(file);
        return;
    }
    if (instance.compare(0, 2, "*.") == 0) {
        const std::string rest = instance.substr(2);
        for (const std::string& subsystem : m_host.subsystemNames())
            m_host.subsystemLoadApplication(subsystem, rest, file);
        return;
    }
    std::string path = instance;
    std::string subsystem;
    if (m_host.findSubsystemForParameter(path, subsystem)) {
        m_host.subsystemLoadApplication(subsystem, path, file);
        return;
    }
    ksnapi::SKIV* skiv = obtainSKIV(m_host.externalTarget(instance));
    if (skiv == nullptr) {
        vov_get_report_handler()->warning(VOV_ID_LOAD_APPLICATION_FAILED, kEngineSource, __LINE__,
                                          kTargetNotFoundForFile, file.c_str(), instance.c_str());
        return;
    }
    const ksnapi::SKIVReturn_t status =
        skiv->SKIVExecLoadApplication(file.c_str(), true, false, nullptr);
    if (status == ksnapi::SKIV_STATUS_OK) return;
    char text[ksnapi::kSKIVTextSize] = {};
    uint32_t length = sizeof text;
    if (skiv->SKIVXfaceGetError(sizeof text, &length, text) == ksnapi::SKIV_STATUS_OK &&
        length >= 2) {
        text[sizeof text - 1] = '\0';
        vov_get_report_handler()->warning(VOV_ID_LOAD_APPLICATION_FAILED, kEngineSource, __LINE__,
                                          "%s", text);
    } else {
        vov_get_report_handler()->warning(VOV_ID_LOAD_APPLICATION_FAILED, kEngineSource, __LINE__,
                                          kTargetReturnedError, file.c_str(), instance.c_str(),
                                          status);
    }
}

void EngineLoadRequests::loadApplicationAll(const std::string& file) {
    if (firstCoreName().empty()) {
        vov_get_report_handler()->warning(VOV_ID_LOAD_APPLICATION_FAILED, kEngineSource, __LINE__,
                                          kNoInstanceForApplication, file.c_str());
        return;
    }
    for (const std::string& subsystem : m_host.subsystemNames())
        m_host.subsystemLoadApplication(subsystem, "*", file);
}

void EngineLoadRequests::loadData(const std::string& instance, const std::string& file,
                                  const std::string& address) {
    if (isAllPattern(instance)) {
        loadDataAll(file, address);
        return;
    }
    if (instance.compare(0, 2, "*.") == 0) {
        const std::string rest = instance.substr(2);
        for (const std::string& subsystem : m_host.subsystemNames())
            m_host.subsystemLoadData(subsystem, rest, file, address);
        return;
    }
    std::string path = instance;
    std::string subsystem;
    if (m_host.findSubsystemForParameter(path, subsystem)) {
        m_host.subsystemLoadData(subsystem, path, file, address);
        return;
    }
    vov_get_report_handler()->warning(VOV_ID_LOAD_DATA_FAILED, kEngineSource, __LINE__,
                                      kTargetNotFoundForFile, file.c_str(), instance.c_str());
}

void EngineLoadRequests::loadDataAll(const std::string& file, const std::string& address) {
    if (firstCoreName().empty()) {
        vov_get_report_handler()->warning(VOV_ID_LOAD_DATA_FAILED, kEngineSource, __LINE__,
                                          kNoInstanceForData, file.c_str());
        return;
    }
    for (const std::string& subsystem : m_host.subsystemNames())
        m_host.subsystemLoadData(subsystem, "*", file, address);
}

// ---- Requests ----

void EngineLoadRequests::addBreakpoint(const std::string& instance, uint64_t address,
                                       uint32_t threadFlag, uint32_t threadId) {
    m_breakpointRequests.push_back({instance, address, threadFlag, threadId});
}

void EngineLoadRequests::addStartAddress(const std::string& instance, uint64_t address) {
    m_startAddressRequests.push_back({instance, address});
}

void EngineLoadRequests::addMemoryDump(const std::string& instance, const std::string& file,
                                       const std::string& memorySpace, uint64_t address,
                                       uint64_t size) {
    m_memoryDumpRequests.push_back({instance, file, memorySpace, address, size});
}

uint32_t EngineLoadRequests::countCores() {
    uint32_t n = 0;
    for (const ksnapi::SKIVTargetInfo_t* info : m_host.targetRecords())
        if (info != nullptr && info->executesSoftware) ++n;
    return n;
}

std::string EngineLoadRequests::firstCoreName() {
    for (const ksnapi::SKIVTargetInfo_t* info : m_host.targetRecords())
        if (info != nullptr && info->executesSoftware) return info->instanceName;
    return std::string();
}

ksnapi::CAInterface* EngineLoadRequests::findTarget(std::string& instance) {
    if (ksnapi::CAInterface* target = m_host.targetByInstance(instance)) return target;
    // The full name first; then, as -a takes it, relative to the top of the platform.
    if (!m_host.singleSubsystem()) return nullptr;
    const std::vector<std::string> subsystems = m_host.subsystemNames();
    if (subsystems.size() != 1) return nullptr;
    const std::string below = subsystems.front() + "." + instance;
    ksnapi::CAInterface* target = m_host.targetByInstance(below);
    if (target != nullptr) instance = below;
    return target;
}

bool EngineLoadRequests::resolveInstance(std::string& instance, const Option& option,
                                         bool asError) {
    if (!instance.empty()) return true;
    const uint32_t cores = countCores();
    if (cores == 1) {
        instance = firstCoreName();
        return true;
    }
    const char* text = cores == 0 ? option.noCore : option.multipleCores;
    if (asError)
        vov_get_report_handler()->error(option.messageType, kEngineSource, __LINE__, "%s", text);
    else
        vov_get_report_handler()->warning(option.messageType, kEngineSource, __LINE__, "%s", text);
    return false;
}

std::vector<std::string> EngineLoadRequests::coreNames() {
    std::string top;
    const std::vector<std::string> subsystems = m_host.subsystemNames();
    if (m_host.singleSubsystem() && subsystems.size() == 1) top = subsystems.front() + ".";
    std::vector<std::string> names;
    for (const ksnapi::SKIVTargetInfo_t* info : m_host.targetRecords()) {
        if (info == nullptr || !info->executesSoftware) continue;
        std::string name = ksnapi::recordText(info->instanceName);
        if (!top.empty() && name.compare(0, top.size(), top) == 0) name.erase(0, top.size());
        names.push_back(name);
    }
    return names;
}

bool EngineLoadRequests::setBreakpoint() {
    static const Option option{
        VOV_ID_BREAKPOINT_ERROR,
        "platform has multiple cores, to set a breakpoint into a specific core instance use "
        "option '-b INST=ADDRESS'",
        "platform has no core to set breakpoint"};
    // A run without the breakpoint asked for would pass by what the user wanted to see: every
    // request that cannot be set is an error, and the run does not start.
    vov_report_handler_if* reports = vov_get_report_handler();
    const std::vector<std::string> cores = coreNames();
    std::string offered;
    for (const std::string& core : cores) offered += (offered.empty() ? "" : " or ") + core;
    bool allSet = true;
    for (const BreakpointRequest& request : m_breakpointRequests) {
        std::string instance = request.instance;
        if (instance.empty() && cores.size() > 1) {
            std::string list;
            for (const std::string& core : cores) list += (list.empty() ? "" : ", ") + core;
            reports->error(VOV_ID_BREAKPOINT_ERROR, kEngineSource, __LINE__, kBreakpointCoreNames,
                           option.multipleCores, list.c_str());
            allSet = false;
            continue;
        }
        if (!resolveInstance(instance, option, true)) {
            allSet = false;
            continue;
        }
        ksnapi::CAInterface* target = findTarget(instance);
        const std::string quoted = quoteCString(instance, false);
        if (target == nullptr) {
            reports->error(VOV_ID_BREAKPOINT_ERROR, kEngineSource, __LINE__, kBreakpointNotFound,
                           quoted.c_str(), offered.c_str());
            allSet = false;
            continue;
        }
        std::string error;
        if (!m_host.setTargetBreakpoint(target, request.address, request.threadFlag != 0,
                                        request.threadId, error)) {
            reports->error(VOV_ID_BREAKPOINT_ERROR, kEngineSource, __LINE__, kBreakpointFailed,
                           static_cast<unsigned long long>(request.address), quoted.c_str(),
                           error.c_str());
            allSet = false;
        }
    }
    return allSet;
}

void EngineLoadRequests::reportBreakpointStops() {
    // A core stops before the instruction of a breakpoint it meets, so one whose PC is at an
    // enabled program breakpoint is stopped by it.
    constexpr uint32_t kMostBreakpoints = 256;
    std::vector<ksnapi::SKIVBptDescription_t> list(kMostBreakpoints);
    for (const ksnapi::SKIVTargetInfo_t* info : m_host.targetRecords()) {
        if (info == nullptr || !info->executesSoftware) continue;
        const std::string name = ksnapi::recordText(info->instanceName);
        ksnapi::SKIV* skiv = obtainSKIV(m_host.targetByInstance(name));
        uint32_t count = 0;
        if (skiv == nullptr ||
            skiv->SKIVBptGetList(0, kMostBreakpoints, &count, list.data()) !=
                ksnapi::SKIV_STATUS_OK ||
            count == 0)
            continue;
        const uint64_t pc = skiv->SKIVGetPC();
        for (uint32_t i = 0; i < std::min(count, kMostBreakpoints); ++i) {
            const ksnapi::SKIVBptRequest_t& b = list[i].bptInfo;
            if (b.type != ksnapi::SKIV_BPT_PROGRAM || !b.enabled || b.address.location.addr != pc)
                continue;
            vov_get_report_handler()->info(EngineLimits::kStopType, kEngineSource, __LINE__,
                                           kAtBreakpoint, name.c_str(), list[i].bptNumber,
                                           static_cast<unsigned long long>(pc));
            break;
        }
    }
}

void EngineLoadRequests::setPC() {
    static const Option option{
        VOV_ID_SET_START_PC_ERROR,
        "platform has multiple cores, to set PC for a specific core instance, use option "
        "'--start INST=ADDRESS'",
        "platform has no core to set PC"};
    for (const StartAddressRequest& request : m_startAddressRequests) {
        std::string instance = request.instance;
        if (!resolveInstance(instance, option)) continue;
        const std::string quoted = quoteCString(instance, false);
        ksnapi::CAInterface* target = m_host.targetByInstance(instance);
        if (target == nullptr) {
            vov_get_report_handler()->warning(VOV_ID_SET_START_PC_ERROR, kEngineSource, __LINE__,
                                              kPCNotFound, quoted.c_str());
            continue;
        }
        std::string error;
        if (!m_host.setTargetPC(target, request.address, error)) {
            vov_get_report_handler()->warning(
                VOV_ID_SET_START_PC_ERROR, kEngineSource, __LINE__, kPCFailed,
                static_cast<unsigned long long>(request.address), quoted.c_str(), error.c_str());
        }
    }
}

// ---- Memory dumps ----

void EngineLoadRequests::dumpMemory() {
    for (const MemoryDumpRequest& request : m_memoryDumpRequests) dumpOne(request);
}

void EngineLoadRequests::dumpOne(const MemoryDumpRequest& request) {
    static const Option option{
        VOV_ID_MEMORY_DUMP_ERROR,
        "--dump: model has multiple cores. Specify exact instance INST=SPEC to dump memory\n",
        "--dump: model has no core"};
    vov_report_handler_if* reports = vov_get_report_handler();
    auto warn = [reports](int line, const char* format, auto... args) {
        reports->warning(VOV_ID_MEMORY_DUMP_ERROR, kEngineSource, line, format, args...);
    };

    std::string instance = request.instance;
    if (instance.empty()) {
        // The core's name is complete already.
        if (!resolveInstance(instance, option)) return;
    } else if (m_host.singleSubsystem()) {
        // The name is relative to the top; a full name, which already begins with the top's,
        // is taken as it is unless the top really has a child of that path.
        const std::vector<std::string> subsystems = m_host.subsystemNames();
        if (subsystems.size() == 1) {
            const std::string top = subsystems.front() + ".";
            const std::string below = top + instance;
            const bool full = instance.compare(0, top.size(), top) == 0 &&
                              m_host.targetByInstance(below) == nullptr &&
                              m_host.targetByInstance(instance) != nullptr;
            if (!full) instance = below;
        }
    }
    const char* name = instance.c_str();
    const char* file = request.file.c_str();

    ksnapi::CAInterface* target = m_host.targetByInstance(instance);
    if (target == nullptr) {
        warn(__LINE__, kDumpNotFound, name);
        return;
    }
    // The file exists, empty, whatever follows.
    if (std::FILE* f = std::fopen(file, "wb")) {
        std::fclose(f);
    } else {
        reports->error(VOV_ID_MEMORY_DUMP_ERROR, kEngineSource, __LINE__, kDumpCannotCreate, file);
    }

    ksnapi::SKIV* skiv = obtainSKIV(target);
    ksnapi::SKIVTargetFeatures_t features;
    if (skiv == nullptr || skiv->SKIVXfaceGetFeatures(&features) != ksnapi::SKIV_STATUS_OK) {
        warn(__LINE__, kDumpNoFeatures, name);
        return;
    }
    const uint32_t spaceCount = features.nrMemSpaces;
    if (spaceCount == 0) {
        warn(__LINE__, kDumpNoMemory, name);
        return;
    }
    std::vector<ksnapi::SKIVMemSpaceInfo_t> spaces(spaceCount);
    for (ksnapi::SKIVMemSpaceInfo_t& space : spaces) space.dwarfMemSpaceId = 0xFFFFFFFFu;
    uint32_t actualSpaces = 0;
    if (skiv->SKIVMemGetSpaces(0, spaceCount, &actualSpaces, spaces.data()) !=
        ksnapi::SKIV_STATUS_OK) {
        warn(__LINE__, kDumpNoSpaces, name);
        return;
    }
    if (actualSpaces != spaceCount) {
        warn(__LINE__, kDumpSpaceCount, name, actualSpaces, spaceCount);
        return;
    }

    uint32_t spaceId = 0;
    if (!request.memorySpace.empty()) {
        const char* text = request.memorySpace.c_str();
        const char* end = text;
        const uint64_t number = static_cast<uint64_t>(parseNumberWithSuffix(text, &end, 0));
        const bool isNumber = end != text && *end == '\0';
        bool found = false;
        for (const ksnapi::SKIVMemSpaceInfo_t& space : spaces) {
            // The name field is bounded: a target may fill it without a terminating zero.
            if (request.memorySpace == ksnapi::recordText(space.memSpaceName) ||
                (isNumber && space.memSpaceId == static_cast<uint32_t>(number))) {
                spaceId = space.memSpaceId;
                found = true;
                break;
            }
        }
        if (!found) {
            warn(__LINE__, kDumpSpaceNotFound, name, text);
            return;
        }
    }

    File out(std::fopen(file, "wb"));
    if (!out) {
        warn(__LINE__, kDumpCannotOpen, file, name);
        return;
    }
    // The read address moves on by what the target actually delivered, so the file never has
    // gaps; a target that delivers nothing ends the dump instead of looping.
    std::vector<uint8_t> buffer(kDumpChunk);
    uint64_t done = 0;
    ksnapi::SKIVAddrComplete_t address;
    address.overlay = 0;
    address.location.spaceId = spaceId;
    address.location.addr = request.address;
    while (done < request.size) {
        const uint32_t wanted =
            static_cast<uint32_t>(std::min<uint64_t>(kDumpChunk, request.size - done));
        uint32_t got = 0;
        if (skiv->SKIVMemRead(address, wanted, 1, buffer.data(), &got, 0) !=
                ksnapi::SKIV_STATUS_OK ||
            got == 0) {
            warn(__LINE__, kDumpReadFailed, name);
            break;
        }
        got = std::min(got, wanted);
        if (std::fwrite(buffer.data(), 1, got, out.get()) != got) {
            warn(__LINE__, kDumpWriteFailed, file);
            break;
        }
        done += got;
        address.location.addr += got;
    }
    if (std::fclose(out.release()) != 0) warn(__LINE__, kDumpWriteFailed, file);
}

}  // namespace vov
