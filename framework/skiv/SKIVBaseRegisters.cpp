// Register tables built from the component's descriptions, and the default register access.
#include <cctype>
#include <cstdio>
#include <cstring>

#include "framework/skiv/SKIVBase.h"

namespace tq {

namespace {

template <int Bytes>
AccessFuncResult storageRead(void*, void* storage, uint8_t* bytes, bool) {
    std::memcpy(bytes, storage, Bytes);
    return 0;
}
template <int Bytes>
AccessFuncResult storageWrite(void*, void* storage, uint8_t* bytes, bool) {
    std::memcpy(storage, bytes, Bytes);
    return 0;
}
AccessFuncResult boolRead(void*, void* storage, uint8_t* bytes, bool) {
    bytes[0] = *static_cast<bool*>(storage) ? 1 : 0;
    return 0;
}
AccessFuncResult boolWrite(void*, void* storage, uint8_t* bytes, bool) {
    *static_cast<bool*>(storage) = bytes[0] != 0;
    return 0;
}

SKIVBase::RegPlainFunc typedDefault(uint32_t bits, bool write) {
    switch (bits) {
        case 1:
            return write ? &boolWrite : &boolRead;
        case 8:
            return write ? &storageWrite<1> : &storageRead<1>;
        case 16:
            return write ? &storageWrite<2> : &storageRead<2>;
        case 32:
            return write ? &storageWrite<4> : &storageRead<4>;
        case 64:
            return write ? &storageWrite<8> : &storageRead<8>;
        default:
            return nullptr;
    }
}

AccessFuncResult hookRead(void* o, uint32_t id, uint64_t* d, bool se) {
    return static_cast<SKIVBase*>(o)->RegisterRead(id, d, se);
}
AccessFuncResult hookWrite(void* o, uint32_t id, uint64_t* d, bool se) {
    return static_cast<SKIVBase*>(o)->RegisterWrite(id, d, se);
}
AccessFuncResult hookReadString(void* o, uint32_t id, std::string& t, bool se) {
    return static_cast<SKIVBase*>(o)->RegisterReadString(id, t, se);
}
AccessFuncResult hookWriteString(void* o, uint32_t id, std::string& t, bool se) {
    return static_cast<SKIVBase*>(o)->RegisterWriteString(id, t, se);
}

std::string trimmed(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return s.substr(b, e - b);
}

}  // namespace

bool SKIVBase::AddRegister(const RegisterEntry& entry) {
    RegisterAccess access;
    access.storage = entry.storage;
    access.readFunc = entry.readFunc;
    access.writeFunc = entry.writeFunc;
    access.readRegisterFunc = entry.readRegisterFunc;
    access.readStringFunc = entry.readStringFunc;
    access.writeRegisterFunc = entry.writeRegisterFunc;
    access.writeStringFunc = entry.writeStringFunc;
    return AddRegister(entry, access);
}

bool SKIVBase::AddRegister(const char* name, uint32_t registerId, uint32_t bitsWide,
                           uint32_t display, const char* description, uint32_t lsbOffset,
                           bool hasSideEffects, const char* fpFormat, uint32_t numSymbols,
                           const char** symbols) {
    RegisterEntry e;
    e.name = name;
    e.registerId = registerId;
    e.bitsWide = bitsWide;
    e.display = display;
    e.description = description;
    e.lsbOffset = lsbOffset;
    e.hasSideEffects = hasSideEffects;
    e.fpFormat = fpFormat;
    e.numSymbols = numSymbols;
    e.symbols = symbols;
    e.parentRegisterId = registerId;
    return AddRegister(e, RegisterAccess());
}

bool SKIVBase::AddRegister(const RegisterEntry& source, const RegisterAccess& access) {
    RegisterEntry entry = source;
    entry.storage = access.storage;
    entry.readFunc = access.readFunc;
    entry.writeFunc = access.writeFunc;
    entry.readRegisterFunc = access.readRegisterFunc;
    entry.readStringFunc = access.readStringFunc;
    entry.writeRegisterFunc = access.writeRegisterFunc;
    entry.writeStringFunc = access.writeStringFunc;
    const uint32_t n = static_cast<uint32_t>(m_registerTable.size());

    if (entry.parentRegisterId == kNone) {
        m_compoundRegisters[entry.registerId].push_back(n);
    } else {
        auto it = m_compoundRegisters.find(entry.parentRegisterId);
        if (it == m_compoundRegisters.end() || it->second.empty()) {
            std::printf(kNoCompoundParent, m_instanceName.c_str(), entry.name ? entry.name : "",
                        static_cast<int>(entry.parentRegisterId));
            return false;
        }
        const uint32_t parent = it->second.front();
        ++m_fieldCounts[parent];
        it->second.push_back(n);
        entry.groups = m_registerTable[parent].groups;
        entry.isPipeStageField = m_registerTable[parent].isPipeStageField;
    }

    const bool isString = entry.display == ksnapi::SKIV_REGTYPE_STRING;
    for (int w = 0; w < 2; ++w) {
        const bool write = w == 1;
        SKIVBinding<RegPlainFunc>& plain = write ? entry.writeFunc : entry.readFunc;
        if (!plain.empty() || plain.object) continue;
        if (entry.storage) {
            if (isString) continue;
            if (entry.lsbOffset != 0) {
                std::fprintf(stderr, write ? kNoDefaultWriteLsb : kNoDefaultReadLsb,
                             static_cast<int>(n), static_cast<int>(entry.lsbOffset));
                continue;
            }
            plain.object = this;
            plain.function = typedDefault(entry.bitsWide, write);
            if (!plain.function) {
                plain.object = nullptr;
                std::fprintf(stderr, write ? kNoDefaultWriteWidth : kNoDefaultReadWidth,
                             static_cast<int>(n), static_cast<int>(entry.bitsWide));
            }
            continue;
        }
        if (isString) {
            SKIVBinding<RegStringFunc>& s = write ? entry.writeStringFunc : entry.readStringFunc;
            if (s.empty()) {
                s.object = this;
                s.function = write ? &hookWriteString : &hookReadString;
            }
        } else {
            SKIVBinding<RegGenericFunc>& g =
                write ? entry.writeRegisterFunc : entry.readRegisterFunc;
            if (g.empty()) {
                g.object = this;
                g.function = write ? &hookWrite : &hookRead;
            }
        }
    }

    m_registerTable.push_back(entry);
    m_stringRegisterCache.emplace_back();
    m_registerOrigins.emplace_back();
    addRegisterToGroups(n, entry);
    return true;
}

ksnapi::SKIVRegInfo_t SKIVBase::registerInfo(uint32_t n) const {
    ksnapi::SKIVRegInfo_t info;
    if (n >= m_registerTable.size()) return info;
    const RegisterEntry& entry = m_registerTable[n];
    ksnapi::copySKIVText(info.name, entry.name);
    ksnapi::copySKIVText(info.description, entry.description);
    info.regNumber = n;
    info.bitsWide = entry.bitsWide;
    info.hasSideEffects = entry.hasSideEffects;
    auto fields = m_fieldCounts.find(n);
    if (fields != m_fieldCounts.end()) {
        info.details.type = ksnapi::SKIV_REGTYPE_Compound;
        info.details.count = fields->second;
    }
    info.display = entry.display;
    if (entry.display == ksnapi::SKIV_REGTYPE_SYMBOL) {
        info.symbols.numSymbols = entry.numSymbols;
        info.symbols.symbols = entry.symbols;
    }
    if (entry.display == ksnapi::SKIV_REGTYPE_FLOAT)
        ksnapi::copySKIVText(info.fpFormat, entry.fpFormat);
    info.lsbOffset = entry.lsbOffset;
    info.dwarfIndex = entry.dwarfIndex;
    info.isPipeStageField = entry.isPipeStageField;
    info.attribute = entry.attribute;
    return info;
}

const std::vector<ksnapi::SKIVRegInfo_t>& SKIVBase::registerInfos() const {
    m_registerInfoList.clear();
    m_registerInfoList.reserve(m_registerTable.size());
    for (uint32_t n = 0; n < m_registerTable.size(); ++n)
        m_registerInfoList.push_back(registerInfo(n));
    return m_registerInfoList;
}

void SKIVBase::addRegisterToGroups(uint32_t regNumber, const RegisterEntry& entry) {
    if (!entry.groups) return;
    const std::string groups = entry.groups;
    size_t start = 0;
    while (start <= groups.size()) {
        size_t comma = groups.find(',', start);
        if (comma == std::string::npos) comma = groups.size();
        const std::string name = trimmed(groups.substr(start, comma - start));
        start = comma + 1;
        if (name.empty()) continue;
        auto it = m_registerGroupsByName.find(name);
        uint32_t groupId;
        if (it == m_registerGroupsByName.end()) {
            ksnapi::SKIVRegGroup_t group;
            groupId = static_cast<uint32_t>(m_registerGroupsByName.size());
            group.groupID = groupId;
            ksnapi::copySKIVText(group.name, name.c_str());
            ksnapi::copySKIVText(group.description, name.c_str());
            group.numRegsInGroup = 1;
            group.isPseudo = entry.isPseudo;
            it = m_registerGroupsByName.emplace(name, group).first;
            m_ownGroupsById.push_back(&it->second);
            ++m_targetFeatures.nrRegisterGroups;
            m_groupOrigins.emplace_back();
            m_groupRegisterBase.push_back(0);
        } else {
            groupId = it->second.groupID;
            ++it->second.numRegsInGroup;
        }
        if (groupId == m_groupRegisterIndices.size()) m_groupRegisterIndices.emplace_back();
        m_groupRegisterIndices[groupId].push_back(regNumber);
    }
}

namespace {
AccessFuncResult notImplemented(const char* hook, const std::string& instance) {
    std::printf(SKIVBase::kRegisterHookNotImplemented, hook,
                instance.empty() ? "<Unknown>" : instance.c_str());
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}
}  // namespace

AccessFuncResult SKIVBase::RegisterRead(uint32_t, uint64_t*, uint64_t) {
    return notImplemented("RegisterRead", m_instanceName);
}
AccessFuncResult SKIVBase::RegisterReadString(uint32_t, std::string&, uint64_t) {
    return notImplemented("RegisterReadString", m_instanceName);
}
AccessFuncResult SKIVBase::RegisterWrite(uint32_t, uint64_t*, uint64_t) {
    return notImplemented("RegisterWrite", m_instanceName);
}
AccessFuncResult SKIVBase::RegisterWriteString(uint32_t, std::string&, uint64_t) {
    return notImplemented("RegisterWriteString", m_instanceName);
}

void SKIVBase::setupSKIVTables(const RegisterEntry* registers, uint32_t registerCount,
                               const RegisterAccess* accessTable, uint32_t accessCount,
                               const ParameterHandler* handlers, uint32_t handlerCount,
                               const ksnapi::SKIVParameterInfo_t* infos, uint32_t infoCount) {
    if (m_tablesLoaded) return;
    m_tablesLoaded = true;
    m_pcMemSpaceRegIndex = kNone;
    m_targetFeatures.nrMemSpaces = static_cast<uint32_t>(m_memorySpaces.size());
    if (registers) {
        const size_t total = m_registerTable.size() + registerCount;
        m_registerTable.reserve(total);
        m_stringRegisterCache.reserve(total);
        m_registerOrigins.reserve(total);
    }
    uint32_t nextAccess = 0;
    for (uint32_t i = 0; registers && i < registerCount; ++i) {
        const RegisterEntry& e = registers[i];
        RegisterAccess access;
        if (e.hasAccessTable && accessTable && nextAccess < accessCount)
            access = accessTable[nextAccess++];
        AddRegister(e, access);
        if (e.name && std::strcmp(e.name, "PC_MEMSPACE") == 0) m_pcMemSpaceRegIndex = i;
    }
    setParameterHandlers(handlers, handlerCount, infos, infoCount);
}

uint64_t SKIVBase::SKIVGetPC(bool* is_virtual) {
    if (is_virtual) *is_virtual = true;
    return SKIVGetPC();
}

uint64_t SKIVBase::SKIVGetPC() {
    ksnapi::SKIVTargetFeatures_t features;
    if (SKIVXfaceGetFeatures(&features) != ksnapi::SKIV_STATUS_OK) return 0;
    ksnapi::SKIVReg_t reg;
    reg.regNumber = features.nPCRegNum;
    reg.offset128 = 0;
    uint32_t count = 0;
    if (SKIVRegRead(1, &reg, &count, false) != ksnapi::SKIV_STATUS_OK || count != 1) return 0;
    uint64_t pc = 0;
    std::memcpy(&pc, reg.bytes, sizeof pc);
    return pc;
}

}  // namespace tq
