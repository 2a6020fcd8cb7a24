// Application images and data files for the platform's targets: queued until the first reset,
// then handed to the targets' debug interfaces ("LoadApp:" for images, memory writes in blocks
// for data).
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/tq/param/ParameterValueChecks.h"
#include "host/SKIV.h"
#include "runtime/VovConfig.h"
#include "runtime/engine/ExportedVirtualSubsystem.h"
#include "runtime/engine/ExportedVirtualSubsystemReports.h"
#include "runtime/engine/SimulationEngine.h"

namespace vov {

namespace {

constexpr uint32_t kBypassResponseSize = 1024;

uint64_t pcOf(const ksnapi::SKIVReg_t& reg) {
    uint64_t pc = 0;
    for (int i = 7; i >= 0; --i) pc = pc << 8 | reg.bytes[i];
    return pc;
}

struct FileCloser {
    void operator()(std::FILE* f) const {
        if (f) std::fclose(f);
    }
};

}  // namespace

std::list<std::string> ExportedVirtualSubsystem::getMatchingTargets(const std::string& pattern) {
    std::list<std::string> targets;
    const size_t star = pattern.find('*');
    if (star == std::string::npos) {
        if (m_debugMap.count(keyOf(pattern))) targets.push_back(pattern);
        return targets;
    }
    const std::string prefix = pattern.substr(0, star);
    for (unsigned i = 0; i < getTargetCount(); ++i) {
        const tq::TargetInfoEntry* entry = getTargetInfo(i);
        if (!entry || !entry->targetInfo || !entry->targetInfo->executesSoftware) continue;
        const std::string& t = entry->instanceName;
        const bool matches =
            prefix.empty() || (!t.empty() && t.compare(0, prefix.size(), prefix) == 0);
        if (matches && m_debugMap.count(keyOf(t))) targets.push_back(t);
    }
    return targets;
}

void ExportedVirtualSubsystem::loadApplication(const std::string& instance,
                                               const std::string& file) {
    if (!m_resetDone) {
        m_pendingApplications.push_back({instance, file});
        return;
    }
    if (!performApplicationLoad(instance, file)) ++m_applicationsNotLoaded;
}

bool ExportedVirtualSubsystem::performApplicationLoad(const std::string& instance,
                                                      const std::string& file) {
    const std::string nameText = getName();
    const char* name = nameText.c_str();
    EVS_TRACE("loadApplication('%s.%s', '%s')", name, instance.c_str(), file.c_str());
    const std::list<std::string> targets = getMatchingTargets(instance);
    if (targets.empty()) {
        if (instance == "*") return true;
        EVS_WARN(VOV_ID_TARGET_INSTANCE_NOT_FOUND, "'%s.%s' (application: '%s')", name,
                 instance.c_str(), file.c_str());
        return false;
    }

    ksnapi::SKIVReg_t pc;  // all zeros
    bool first = true;
    for (const std::string& target : targets) {
        if (engineStopping()) return true;
        const char* t = target.c_str();
        ksnapi::SKIV* skiv = skivOf(target);
        if (!skiv) {
            EVS_WARN(VOV_ID_TARGET_INSTANCE_NOT_FOUND, "'%s.%s' (application: '%s')", name,
                     instance.c_str(), file.c_str());
            return false;
        }
        if (first) {
            first = false;
            const std::string command = std::string("LoadApp:") + file;
            std::vector<char> response(kBypassResponseSize, '\0');
            const ksnapi::SKIVReturn_t status =
                skiv->SKIVXfaceBypass(static_cast<uint32_t>(command.size() + 1), command.c_str(),
                                      kBypassResponseSize, response.data());
            if (status != ksnapi::SKIV_STATUS_OK) {
                std::string error = "Unknown Error";
                std::string own;
                if (ksnapi::fetchErrorText(*skiv, own) == ksnapi::kConversionOk && !own.empty())
                    error = own;
                EVS_WARN(VOV_ID_LOAD_APPLICATION_FAILED, "'%s' (instance '%s.%s'):\n%s",
                         file.c_str(), name, t, error.c_str());
                return false;
            }
            EVS_TRACE("loadApplication(): '%s' on '%s.%s' done", command.c_str(), name, t);
            if (targets.size() == 1) continue;

            ksnapi::SKIVTargetFeatures_t features;
            if (skiv->SKIVXfaceGetFeatures(&features) != ksnapi::SKIV_STATUS_OK) {
                EVS_WARN(VOV_ID_LOAD_APPLICATION_FAILED,
                         "'%s' (instance '%s.%s'): cannot retrieve PC register", file.c_str(), name,
                         t);
                return false;
            }
            pc.regNumber = features.nPCRegNum;
            uint32_t read = 0;
            if (skiv->SKIVRegRead(1, &pc, &read, false) != ksnapi::SKIV_STATUS_OK || read != 1) {
                EVS_WARN(VOV_ID_LOAD_APPLICATION_FAILED, "'%s' (instance '%s.%s'): cannot read PC",
                         file.c_str(), name, t);
                return false;
            }
            idleNotification();
            continue;
        }
        uint32_t written = 0;
        ksnapi::SKIVReg_t value = pc;
        if (skiv->SKIVRegWrite(1, &value, &written, false) != ksnapi::SKIV_STATUS_OK ||
            written != 1) {
            EVS_WARN(VOV_ID_LOAD_APPLICATION_FAILED, "'%s' (instance '%s.%s'): cannot write PC",
                     file.c_str(), name, t);
            return false;
        }
        EVS_TRACE("loadApplication(): PC set to 0x%08llX on '%s.%s'",
                  static_cast<unsigned long long>(pcOf(pc)), name, t);
        idleNotification();
    }
    return true;
}

void ExportedVirtualSubsystem::loadData(const std::string& instance, const std::string& file,
                                        const std::string& memorySpace) {
    if (!m_resetDone) {
        m_pendingData.push_back({instance, file, memorySpace});
        return;
    }
    const std::string nameText = getName();
    const char* name = nameText.c_str();
    EVS_TRACE("loadData('%s.%s', '%s', '%s')", name, instance.c_str(), file.c_str(),
              memorySpace.c_str());
    const std::list<std::string> targets = getMatchingTargets(instance);
    if (targets.empty()) {
        if (instance != "*")
            EVS_WARN(VOV_ID_TARGET_INSTANCE_NOT_FOUND, "'%s.%s' (data: '%s')", name,
                     instance.c_str(), file.c_str());
        return;
    }
    const std::string& target = targets.front();
    const char* t = target.c_str();
    ksnapi::SKIV* skiv = skivOf(target);
    if (!skiv) {
        EVS_WARN(VOV_ID_TARGET_INSTANCE_NOT_FOUND, "'%s.%s' (data: '%s')", name, instance.c_str(),
                 file.c_str());
        return;
    }
    ksnapi::SKIVTargetFeatures_t features;
    if (skiv->SKIVXfaceGetFeatures(&features) != ksnapi::SKIV_STATUS_OK) {
        EVS_WARN(VOV_ID_LOAD_DATA_FAILED, "'%s': instance not found: '%s.%s'", file.c_str(), name,
                 t);
        return;
    }
    if (features.nrMemSpaces == 0) {
        EVS_WARN(VOV_ID_LOAD_DATA_FAILED, "'%s': instance '%s.%s' has no memory", file.c_str(),
                 name, t);
        return;
    }

    uint32_t spaceId = 0;
    uint64_t address = 0;
    const size_t colon = memorySpace.find(':');
    if (colon == std::string::npos) {
        address = static_cast<uint64_t>(parseNumberWithSuffix(memorySpace.c_str()));
    } else {
        const std::string spaceText = memorySpace.substr(0, colon);
        address = static_cast<uint64_t>(parseNumberWithSuffix(memorySpace.c_str() + colon + 1));
        std::vector<ksnapi::SKIVMemSpaceInfo_t> spaces(features.nrMemSpaces);
        uint32_t count = 0;
        if (skiv->SKIVMemGetSpaces(0, features.nrMemSpaces, &count, spaces.data()) !=
            ksnapi::SKIV_STATUS_OK) {
            EVS_WARN(VOV_ID_LOAD_DATA_FAILED, "'%s': instance '%s.%s' has no memory spaces",
                     file.c_str(), name, t);
            return;
        }
        if (count != features.nrMemSpaces) {
            EVS_WARN(VOV_ID_LOAD_DATA_FAILED,
                     "'%s': instance '%s.%s' reported %u memory spaces while %u was expected",
                     file.c_str(), name, t, count, features.nrMemSpaces);
            return;
        }
        const char* end = nullptr;
        const int64_t number = parseNumberWithSuffix(spaceText.c_str(), &end);
        const bool isNumber = end && *end == '\0';
        bool found = false;
        for (const ksnapi::SKIVMemSpaceInfo_t& space : spaces) {
            const bool byName =
                strncmp(space.memSpaceName, spaceText.c_str(), sizeof space.memSpaceName) == 0 &&
                spaceText.size() < sizeof space.memSpaceName;
            const bool byId = isNumber && space.memSpaceId == static_cast<uint32_t>(number);
            if (byName || byId) {
                spaceId = space.memSpaceId;
                found = true;
                break;
            }
        }
        if (!found) {
            EVS_WARN(VOV_ID_LOAD_DATA_FAILED,
                     "'%s': instance '%s.%s': memory space not found: '%s'", file.c_str(), name, t,
                     spaceText.c_str());
            return;
        }
    }

    std::unique_ptr<std::FILE, FileCloser> in(std::fopen(file.c_str(), "rb"));
    if (!in) {
        EVS_WARN(VOV_ID_LOAD_DATA_FAILED, "'%s': cannot open file", file.c_str());
        return;
    }
    ksnapi::SKIVAddrComplete_t at;
    at.overlay = 0;
    at.location.spaceId = spaceId;
    at.location.addr = address;
    uint8_t block[kDataBlockSize];
    for (;;) {
        if (engineStopping()) break;
        const size_t got = std::fread(block, 1, sizeof block, in.get());
        if (got == 0) break;
        uint32_t written = 0;
        const ksnapi::SKIVReturn_t status =
            skiv->SKIVMemWrite(at, static_cast<uint32_t>(got), 1, block, &written, 0);
        if (status != ksnapi::SKIV_STATUS_OK || written != got) {
            EVS_WARN(VOV_ID_LOAD_DATA_FAILED,
                     "'%s': instance '%s.%s': error writing to memory at address 0x%08llX",
                     file.c_str(), name, t, static_cast<unsigned long long>(at.location.addr));
            break;
        }
        idleNotification();
        at.location.addr += kDataBlockSize;
        if (got < kDataBlockSize) break;
    }
    in.reset();
    EVS_TRACE("loadData(): SKIVMemWrite on '%s.%s' done", name, instance.c_str());
}

void ExportedVirtualSubsystem::loadPendingApplicationsAndData() {
    if (!m_resetDone || m_terminated) return;
    EVS_TRACE("loadPendingApplicationsAndData('%s')", getName().c_str());
    // Taken out first: what runs below (the idle notification among it) may not see them.
    std::list<PendingApplication> applications;
    applications.swap(m_pendingApplications);
    for (const PendingApplication& a : applications) {
        if (engineStopping()) break;
        loadApplication(a.instance, a.file);
    }
    std::list<PendingData> data;
    data.swap(m_pendingData);
    for (const PendingData& d : data) {
        if (engineStopping()) break;
        loadData(d.instance, d.file, d.memorySpace);
    }
}

void ExportedVirtualSubsystem::refusePendingApplicationsAndData(const std::string& checkpoint) {
    for (const PendingApplication& a : m_pendingApplications)
        EVS_WARN(VOV_ID_LOAD_APPLICATION_FAILED,
                 "Application '%s' for '%s.%s' is not loaded: the run starts from the state "
                 "restored from checkpoint '%s'",
                 a.file.c_str(), getName().c_str(), a.instance.c_str(), checkpoint.c_str());
    for (const PendingData& d : m_pendingData)
        EVS_WARN(VOV_ID_LOAD_DATA_FAILED,
                 "Data file '%s' for '%s.%s' is not loaded: the run starts from the state "
                 "restored from checkpoint '%s'",
                 d.file.c_str(), getName().c_str(), d.instance.c_str(), checkpoint.c_str());
    m_pendingApplications.clear();
    m_pendingData.clear();
}

}  // namespace vov
