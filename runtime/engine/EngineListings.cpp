#include "runtime/engine/EngineListings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <ostream>

#include "host/SKIV.h"
#include "runtime/ReportHandler.h"
#include "runtime/engine/EngineTraces.h"
#include "runtime/engine/SKIVInterfaces.h"
#include "runtime/engine/SKIVUtils.h"

// An error of a listing, naming the engine's source and the caller's line.
#define LIST_ERROR(messageType, ...) \
    vov_get_report_handler()->error(messageType, ::vov::kEngineSource, __LINE__, __VA_ARGS__)

namespace vov {

namespace {

const std::string kSeparator = "#" + std::string(94, '-') + "\n";
constexpr const char* kTopLevel = "<top level component>";
constexpr const char* kCannotOpen = "Fatal Error: Failed to open output stream %s";

constexpr const char* kMemoryInfoFailed =
    "Fatal error: Failed to get memory info from instance '%s'";
constexpr const char* kMemorySpaceCount =
    "Fatal error: Failed to get memory info from instance '%s': SKIVMemGetSpaces() reported "
    "'%u' memory spaces while '%u' is expected \n";

constexpr const char* kRegisterInfoFailed = "Failed to get register info from instance '%s'\n";
constexpr const char* kGroupInfoFailed = "Failed to get register group info from instance '%s'\n";
constexpr const char* kGroupCount =
    "Failed to get register group info from instance '%s': SKIVRegGetGroups() reported '%u' "
    "register groups while '%u' is expected \n";
constexpr const char* kGroupCheckFailed = "SKIVRegGetGroups(index=%d, 1) failed status %d\n";
constexpr const char* kGroupCheckDiffers =
    "SKIVRegGetGroups(index=%d, 1) is inconsistent with getting all groups at once\n";
constexpr const char* kMapInfoFailed = "Failed to get register map info from instance '%s'";
constexpr const char* kMapCount =
    "Failed to get register map info from instance '%s': SKIVRegGetMap() reported '%u' registers "
    "while '%u' is expected \n";
constexpr const char* kMapCheckFailed = "SKIVRegGetMap(groupID=%d, index=%d, 1) failed status %d\n";
constexpr const char* kMapCheckDiffers =
    "SKIVRegGetMap(groupID=%d, index=%d, 1) is inconsistent with getting all reg infos at once\n";
constexpr const char* kCompoundCount =
    "Fatal error: Failed to get register compound info from instance '%s': SKIVRegGetCompound() "
    "reported '%u' registers while '%u' is expected \n";
constexpr const char* kMemberNotFound =
    "Fatal error: Register with id %d not found (in compound reg)\n";

// Compound registers whose members are compound again are followed this deep at most, so a
// target that names a register among its own members cannot recurse without end.
constexpr uint32_t kMaxCompoundDepth = 16;

// Receiving arrays start out as the empty records of the debug interface.
std::vector<ksnapi::SKIVMemSpaceInfo_t> emptySpaces(uint32_t n) {
    std::vector<ksnapi::SKIVMemSpaceInfo_t> spaces(n);
    for (ksnapi::SKIVMemSpaceInfo_t& space : spaces) space.dwarfMemSpaceId = 0xFFFFFFFFu;
    return spaces;
}
ksnapi::SKIVRegInfo_t emptyRegister() {
    ksnapi::SKIVRegInfo_t reg;
    reg.dwarfIndex = 0xFFFFFFFFu;
    return reg;
}

std::string shownName(const char* instance) { return *instance ? instance : kTopLevel; }

std::string printed(const char* fmt, unsigned long long value) {
    char text[64];
    std::snprintf(text, sizeof text, fmt, value);
    return text;
}

const char* byteOrder(uint8_t endianness) {
    switch (endianness) {
        case 0:
            return "arch defined";
        case 1:
            return "little";
        case 2:
            return "big";
        default:
            return "";
    }
}

}  // namespace

// ---- Requests ----

void EngineListings::setListInstancesFile(const std::string& file) {
    m_listInstances = true;
    m_listInstancesFile = file;
}

void EngineListings::setListMemoryFile(const std::string& file) {
    m_listMemory = true;
    m_listMemoryFile = file;
}

void EngineListings::setListRegistersFile(const std::string& file) {
    m_listRegisters = true;
    m_listRegistersFile = file;
}

void EngineListings::setCheckRegistersFile(const std::string& file) {
    m_listRegisters = true;
    m_checkRegisters = true;
    m_listRegistersFile = file;
}

void EngineListings::produceListings() {
    struct Listing {
        bool wanted;
        const std::string& file;
        const char* messageType;
        void (EngineListings::*produce)(std::ostream&);
    };
    const Listing listings[] = {
        {m_listInstances, m_listInstancesFile, VOV_ID_LIST_INSTANCE_ERROR,
         &EngineListings::listInstances},
        {m_listMemory, m_listMemoryFile, VOV_ID_LIST_MEMORY_ERROR, &EngineListings::listMemory},
        {m_listRegisters, m_listRegistersFile, VOV_ID_LIST_REGISTER_ERROR,
         &EngineListings::listRegisters},
    };
    // One file may carry several listings: the first one opened truncates it, later ones
    // append, so no listing overwrites another.
    std::set<std::string> started;
    for (const Listing& listing : listings) {
        if (!listing.wanted) continue;
        if (listing.file.empty()) {
            (this->*listing.produce)(std::cout);
            std::cout.flush();
            continue;
        }
        const bool first = started.count(listing.file) == 0;
        std::ofstream out(listing.file,
                          first ? std::ios::out | std::ios::trunc : std::ios::out | std::ios::app);
        if (!out) {
            vov_get_report_handler()->error(listing.messageType, kEngineSource, __LINE__,
                                            kCannotOpen, listing.file.c_str());
            continue;
        }
        started.insert(listing.file);
        (this->*listing.produce)(out);
    }
}

ksnapi::SKIV* EngineListings::targetOf(const ksnapi::SKIVTargetInfo_t& info) {
    return obtainSKIV(m_host.GetTarget(info.id));
}

// ---- Instances ----

void EngineListings::listInstances(std::ostream& out) {
    out << "# Instances:\n"
        << "# Instance id: instance name (SW: y/n, component, type, version) : description\n"
        << kSeparator;
    for (const ksnapi::SKIVTargetInfo_t* info : m_host.targetRecords()) {
        if (info == nullptr) continue;
        out << "# Instance " << std::right << std::setw(2) << info->id << ": " << std::left
            << std::setw(32) << shownName(info->instanceName) << " (SW: " << std::setw(3)
            << (info->executesSoftware ? "yes" : "no") << "," << std::right << info->targetName
            << "," << info->componentType << "," << info->version << ") : " << info->description
            << "\n";
    }
    out << kSeparator;
}

// ---- Memory ----

void EngineListings::listMemory(std::ostream& out) {
    out << "## Memory space 'name' (id, DWARF id, canonical id) [minAddress..maxAdress], MAU in "
           "bits, flags, endianness : description\n"
        << kSeparator;
    for (const ksnapi::SKIVTargetInfo_t* info : m_host.targetRecords()) {
        if (info == nullptr) continue;
        ksnapi::SKIV* skiv = targetOf(*info);
        if (skiv == nullptr) continue;
        const char* instance = info->instanceName;
        ksnapi::SKIVTargetFeatures_t features;
        if (skiv->SKIVXfaceGetFeatures(&features) != ksnapi::SKIV_STATUS_OK) {
            LIST_ERROR(VOV_ID_LIST_MEMORY_ERROR, kMemoryInfoFailed, instance);
            return;
        }
        const uint32_t expected = features.nrMemSpaces;
        if (expected == 0) continue;
        std::vector<ksnapi::SKIVMemSpaceInfo_t> spaces = emptySpaces(expected);
        uint32_t actual = 0;
        if (skiv->SKIVMemGetSpaces(0, expected, &actual, spaces.data()) != ksnapi::SKIV_STATUS_OK) {
            LIST_ERROR(VOV_ID_LIST_MEMORY_ERROR, kMemoryInfoFailed, instance);
            return;
        }
        if (actual != expected) {
            LIST_ERROR(VOV_ID_LIST_MEMORY_ERROR, kMemorySpaceCount, instance, actual, expected);
            return;
        }
        out << "# Instance " << shownName(instance) << "\n";
        for (const ksnapi::SKIVMemSpaceInfo_t& space : spaces) {
            std::string ids = printed("id=%llu", space.memSpaceId);
            if (space.dwarfMemSpaceId != 0xFFFFFFFFu)
                ids += printed(" DWARF=%llu", space.dwarfMemSpaceId);
            if (features.canonicalMemoryDescription[0] != '\0') {
                ids += std::string(" canonical(") + features.canonicalMemoryDescription +
                       ")=" + printed("%llu", space.canonicalMemoryNumber);
            }
            std::string flags;
            for (const auto& flag : {std::make_pair(space.isVirtualMemory != 0, "virtual"),
                                     std::make_pair(space.isProgramMemory != 0, "program"),
                                     std::make_pair(space.isCache != 0, "cache")}) {
                if (!flag.first) continue;
                if (!flags.empty()) flags += " ";
                flags += flag.second;
            }
            const std::string invariance = space.invariance == 0
                                               ? std::string("fixed")
                                               : printed("%llu byte", space.invariance);
            out << "## Memory space '" << space.memSpaceName << "' (" << ids << ") ["
                << printed("0x%llX", space.minAddress) << ".."
                << printed("0x%llX", space.maxAddress) << "], " << space.bitsPerMau << " bit MAU, "
                << flags << " , " << byteOrder(space.endianness) << " endian, " << invariance
                << " invariance: " << space.description << "\n";
        }
    }
    out << kSeparator;
}

// ---- Registers ----

void EngineListings::listRegisters(std::ostream& out) {
    out << kSeparator;
    for (const ksnapi::SKIVTargetInfo_t* info : m_host.targetRecords()) {
        if (info == nullptr) continue;
        const std::string instance = info->instanceName;
        out << "# Instance " << shownName(info->instanceName) << " (" << info->targetName << ")\n";
        ksnapi::SKIV* skiv = targetOf(*info);
        if (skiv == nullptr) continue;
        ksnapi::SKIVTargetFeatures_t features;
        if (skiv->SKIVXfaceGetFeatures(&features) != ksnapi::SKIV_STATUS_OK) {
            LIST_ERROR(VOV_ID_LIST_REGISTER_ERROR, kRegisterInfoFailed, instance.c_str());
            return;
        }
        const uint32_t announced = features.nrRegisterGroups;
        out << "## targetFeatures.nrRegisterGroups=" << announced << "\n";
        // One more than announced, so that a surplus shows.
        std::vector<ksnapi::SKIVRegGroup_t> groups(announced + 1);
        uint32_t actual = 0;
        if (skiv->SKIVRegGetGroups(0, announced + 1, &actual, groups.data()) !=
            ksnapi::SKIV_STATUS_OK) {
            LIST_ERROR(VOV_ID_LIST_REGISTER_ERROR, kGroupInfoFailed, instance.c_str());
            return;
        }
        if (actual != announced) {
            LIST_ERROR(VOV_ID_LIST_REGISTER_ERROR, kGroupCount, instance.c_str(), actual,
                       announced);
        }
        actual = std::min<uint32_t>(actual, announced + 1);
        groups.resize(actual);
        if (m_checkRegisters) {
            for (uint32_t i = 0; i < actual; ++i) {
                ksnapi::SKIVRegGroup_t single;
                uint32_t n = 0;
                const ksnapi::SKIVReturn_t status = skiv->SKIVRegGetGroups(i, 1, &n, &single);
                if (status != ksnapi::SKIV_STATUS_OK) {
                    LIST_ERROR(VOV_ID_LIST_REGISTER_ERROR, kGroupCheckFailed, static_cast<int>(i),
                               static_cast<int>(status));
                } else if (single != groups[i]) {
                    LIST_ERROR(VOV_ID_LIST_REGISTER_ERROR, kGroupCheckDiffers, static_cast<int>(i));
                }
            }
        }
        uint32_t total = 0;
        for (const ksnapi::SKIVRegGroup_t& group : groups) total += group.numRegsInGroup;
        out << "## All registers (groupId=SKIV_REG_ALLGROUPS, numRegs=" << total << ")\n";
        listRegisterGroup(ksnapi::SKIV_REG_ALLGROUPS, total, skiv, instance, out);
        for (const ksnapi::SKIVRegGroup_t& group : groups) {
            out << "## Register Group '" << group.name << "' (groupID=" << group.groupID
                << ", numRegs=" << group.numRegsInGroup << ", isPseudo=" << (group.isPseudo ? 1 : 0)
                << ", description='" << group.description << "')\n";
            listRegisterGroup(group.groupID, group.numRegsInGroup, skiv, instance, out);
        }
    }
    out << kSeparator;
}

void EngineListings::listRegisterGroup(uint32_t groupId, uint32_t registerCount,
                                       ksnapi::SKIV* target, const std::string& instance,
                                       std::ostream& out) {
    const bool allGroups = groupId == ksnapi::SKIV_REG_ALLGROUPS;
    if (allGroups) {
        // Never let a target's compound registers find the members of the one before.
        m_allRegisters.clear();
        m_allRegistersCount = 0;
        m_compoundMemberIds.clear();
    }
    const uint32_t wanted = registerCount + 1;
    std::vector<ksnapi::SKIVRegInfo_t> registers(wanted, emptyRegister());
    uint32_t actual = 0;
    if (target->SKIVRegGetMap(groupId, 0, wanted, &actual, registers.data()) !=
        ksnapi::SKIV_STATUS_OK) {
        LIST_ERROR(VOV_ID_LIST_REGISTER_ERROR, kMapInfoFailed, instance.c_str());
        return;
    }
    if (actual != registerCount) {
        LIST_ERROR(VOV_ID_LIST_REGISTER_ERROR, kMapCount, instance.c_str(), actual, registerCount);
    }
    actual = std::min(actual, wanted);
    registers.resize(actual);
    if (allGroups) {
        m_allRegisters = registers;
        m_allRegistersCount = actual;
    }
    if (m_checkRegisters) {
        for (uint32_t i = 0; i < actual; ++i) {
            ksnapi::SKIVRegInfo_t single = emptyRegister();
            uint32_t n = 0;
            const ksnapi::SKIVReturn_t status = target->SKIVRegGetMap(groupId, i, 1, &n, &single);
            if (status != ksnapi::SKIV_STATUS_OK) {
                LIST_ERROR(VOV_ID_LIST_REGISTER_ERROR, kMapCheckFailed, static_cast<int>(groupId),
                           static_cast<int>(i), static_cast<int>(status));
            } else if (single != registers[i]) {
                LIST_ERROR(VOV_ID_LIST_REGISTER_ERROR, kMapCheckDiffers, static_cast<int>(groupId),
                           static_cast<int>(i));
            }
        }
    }
    for (const ksnapi::SKIVRegInfo_t& reg : registers) listRegister(reg, "", target, instance, out);
}

void EngineListings::listRegister(const ksnapi::SKIVRegInfo_t& reg, const std::string& indentation,
                                  ksnapi::SKIV* target, const std::string& instance,
                                  std::ostream& out) {
    if (indentation.empty() && m_compoundMemberIds.count(reg.regNumber) != 0) return;
    const char* access = "RW";
    if (reg.attribute == ksnapi::SKIV_REG_READ_ONLY ||
        reg.attribute == ksnapi::SKIV_REG_READ_ONLY_RESTRICTED)
        access = "RO";
    else if (reg.attribute == ksnapi::SKIV_REG_WRITE_ONLY ||
             reg.attribute == ksnapi::SKIV_REG_WRITE_ONLY_RESTRICTED)
        access = "WO";
    const int nameWidth = 30 - static_cast<int>(indentation.size());
    out << "## " << indentation << "Register " << std::left
        << std::setw(nameWidth > 0 ? nameWidth : 0) << reg.name << std::right << " ("
        << std::setw(4) << reg.regNumber << "id, " << std::setw(3) << reg.bitsWide << "bit, "
        << access << ", " << std::setw(3) << reg.lsbOffset << "lsb, "
        << (reg.details.type != ksnapi::SKIV_REGTYPE_Simple ? "Compound" : "  Simple") << ") "
        << reg.description << "\n";

    if (reg.details.type != ksnapi::SKIV_REGTYPE_Compound) return;
    if (m_compoundDepth >= kMaxCompoundDepth) return;
    const uint32_t expected = reg.details.count;
    const uint32_t wanted = expected + 1;
    std::vector<uint32_t> members(wanted);
    uint32_t actual = 0;
    if (target->SKIVRegGetCompound(reg.regNumber, 0, wanted, &actual, members.data()) !=
        ksnapi::SKIV_STATUS_OK) {
        LIST_ERROR(VOV_ID_LIST_REGISTER_ERROR, kMapInfoFailed, instance.c_str());
        return;
    }
    if (actual != expected) {
        LIST_ERROR(VOV_ID_LIST_REGISTER_ERROR, kCompoundCount, instance.c_str(), actual, expected);
    }
    actual = std::min(actual, wanted);
    ++m_compoundDepth;
    const std::string memberIndentation = indentation + "    ";
    for (uint32_t i = 0; i < actual; ++i) {
        const uint32_t member = members[i];
        m_compoundMemberIds.insert(member);
        const ksnapi::SKIVRegInfo_t* found = nullptr;
        for (uint32_t k = 0; k < m_allRegistersCount && found == nullptr; ++k)
            if (m_allRegisters[k].regNumber == member) found = &m_allRegisters[k];
        if (found == nullptr) {
            LIST_ERROR(VOV_ID_LIST_REGISTER_ERROR, kMemberNotFound, static_cast<int>(member));
            continue;
        }
        listRegister(*found, memberIndentation, target, instance, out);
    }
    --m_compoundDepth;
}

}  // namespace vov
