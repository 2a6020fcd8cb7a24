// Breakpoints a debugger sets on the target: validation against the target's features,
// memory spaces and registers, numbering, the three lists, watched values, and the
// single-step breakpoint. A component that binds the breakpoint behaviours of its user port
// answers the calls itself.
//
// The lists are guarded by the breakpoint lock; watched values are read with it released, as
// a memory read may wait for the simulation thread, which takes the lock when a step ends.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "framework/skiv/SKIVBase.h"

namespace tq {

using Lock = std::lock_guard<std::recursive_mutex>;

SKIVBase::Breakpoint* SKIVBase::findBreakpoint(uint32_t id) {
    Lock lock(m_breakpointLock);
    for (std::vector<Breakpoint>& list : m_breakpoints)
        for (Breakpoint& b : list)
            if (b.id == id) return &b;
    return nullptr;
}

uint32_t SKIVBase::nextBreakpointNumber() {
    Lock lock(m_breakpointLock);
    do {
        ++m_lastBreakpointId;
    } while (m_lastBreakpointId == 0 || m_lastBreakpointId == kNone ||
             findBreakpoint(m_lastBreakpointId));
    return m_lastBreakpointId;
}

void SKIVBase::setLastBreakpointId(uint32_t last) {
    Lock lock(m_breakpointLock);
    m_lastBreakpointId = last;
}

std::vector<SKIVBase::Breakpoint> SKIVBase::breakpointList(uint32_t list) const {
    Lock lock(m_breakpointLock);
    return list < 3 ? m_breakpoints[list] : std::vector<Breakpoint>();
}

void SKIVBase::finishSingleStep() {
    Lock lock(m_breakpointLock);
    if (m_stepBreakpointId == kNone) return;
    if (m_stepBreakpointId != 0) {
        std::vector<Breakpoint>& list = m_breakpoints[0];
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->id == m_stepBreakpointId) {
                list.erase(it);
                break;
            }
        }
    }
    m_stepBreakpointId = kNone;
}

void SKIVBase::breakpointHit(uint32_t breakpoint) {
    {
        Lock lock(m_breakpointLock);
        if (m_stepBreakpointId != kNone && breakpoint == m_stepBreakpointId) {
            // The step is complete; the stop that follows reports it.
            finishSingleStep();
            return;
        }
    }
    m_callbackObj->modeChange(ksnapi::SKIV_EXEC_MODE_Bpt, breakpoint);
}

namespace {

using ksnapi::SKIV_STATUS_ArgNotSupported;
using ksnapi::SKIV_STATUS_GeneralError;
using ksnapi::SKIV_STATUS_IllegalArgument;
using ksnapi::SKIV_STATUS_OK;

constexpr uint32_t kTriggerRead = 1;
constexpr uint32_t kTriggerWrite = 2;
constexpr uint32_t kTriggerModify = 4;
constexpr uint32_t kFirstUserType = 0x8000;
constexpr uint32_t kFirstUnsignedCondition = 7;
constexpr uint32_t kLastUnsignedCondition = 10;

// The name after "SKIV_BPT_" in messages; user-defined types are named by their number.
std::string typeName(uint32_t type) {
    static const char* const names[] = {"PROGRAM",   "MEMORY",        "REGISTER",
                                        "INST_STEP", "PROGRAM_RANGE", "EXCEPTION"};
    if (type < sizeof names / sizeof names[0]) return names[type];
    return "USER_" + std::to_string(type);
}

// The list a breakpoint type is kept in, or -1 for none.
int listOf(uint32_t type) {
    switch (type) {
        case ksnapi::SKIV_BPT_PROGRAM:
        case ksnapi::SKIV_BPT_INST_STEP:
        case ksnapi::SKIV_BPT_PROGRAM_RANGE:
            return 0;
        case ksnapi::SKIV_BPT_REGISTER:
            return 1;
        case ksnapi::SKIV_BPT_MEMORY:
            return 2;
        default:
            return -1;
    }
}

uint64_t littleEndian(const uint8_t* bytes) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return v;
}

}  // namespace

uint64_t SKIVBase::Breakpoint::GetCurrentValue(SKIVBase& target) const {
    if (request.type == ksnapi::SKIV_BPT_MEMORY) {
        uint8_t buffer[8] = {};
        uint32_t read = 0;
        const uint32_t size = std::min<uint32_t>(std::max<uint32_t>(accessSize, 1), 8);
        if (target.SKIVMemRead(request.address, 1, size, buffer, &read, 0) != SKIV_STATUS_OK) {
            target.reportError("%s", kBptMemoryValueUnreadable);
            return 0;
        }
        return littleEndian(buffer);
    }
    if (request.type == ksnapi::SKIV_BPT_REGISTER) {
        ksnapi::SKIVReg_t reg;
        reg.regNumber = request.regNumber;
        reg.offset128 = 0;
        reg.attribute = 0;
        uint32_t read = 0;
        if (target.SKIVRegRead(1, &reg, &read, false) != SKIV_STATUS_OK) {
            target.reportError("%s", kBptRegisterValueUnreadable);
            return 0;
        }
        return littleEndian(reg.bytes);
    }
    return 0;
}

bool SKIVBase::breakpointAllowedOnSpace(const ksnapi::SKIVBptRequest_t& request,
                                        const MemorySpace& space) const {
    const uint32_t trigger = request.triggerType & 0xFF;
    if ((trigger & kTriggerRead) && !space.canBreakOnRead) return false;
    if ((trigger & kTriggerWrite) && !space.canBreakOnWrite) return false;
    return true;
}

SKIVReturn_t SKIVBase::SKIVBptSet(ksnapi::SKIVBptRequest_t* request, uint32_t* breakpoint) {
    if (!m_userSkivPort.SKIVBptSet.isUnbound())
        return m_userSkivPort.SKIVBptSet(request, breakpoint);
    if (!request || !breakpoint) {
        reportError("%s", kBptSetNullArguments);
        return SKIV_STATUS_IllegalArgument;
    }
    *breakpoint = 0;
    const uint32_t type = request->type;

    if (type == ksnapi::SKIV_BPT_MEMORY || type == ksnapi::SKIV_BPT_REGISTER) {
        const uint32_t trigger = request->triggerType & 0xFF;
        if (trigger == 0) {
            reportError(kBptNoTriggerBit, typeName(type).c_str());
            return SKIV_STATUS_IllegalArgument;
        }
        if (trigger & ~(kTriggerRead | kTriggerWrite | kTriggerModify)) {
            reportError(kBptUnsupportedTriggerBit, typeName(type).c_str());
            return SKIV_STATUS_IllegalArgument;
        }
    }
    if (type > ksnapi::SKIV_BPT_EXCEPTION && type < kFirstUserType) {
        reportError(kBptUnknownType, type);
        return SKIV_STATUS_IllegalArgument;
    }
    if (type == ksnapi::SKIV_BPT_EXCEPTION) {
        reportError("%s", kBptExceptionUnsupported);
        return SKIV_STATUS_ArgNotSupported;
    }
    const uint32_t bit = type % 32;
    if (bit >= 16 || !(m_targetFeatures.handledBreakpoints & (1u << bit))) {
        reportError(kBptTypeNotInModel, typeName(type).c_str());
        return SKIV_STATUS_ArgNotSupported;
    }
    const uint32_t op = request->formalCondition.conditionOperator;
    if (op >= kFirstUnsignedCondition && op <= kLastUnsignedCondition) {
        reportError("%s", kBptUnsupportedCondition);
        return SKIV_STATUS_ArgNotSupported;
    }
    if (type != ksnapi::SKIV_BPT_REGISTER) {
        // Memory space numbers are positions among the own spaces.
        const uint32_t space = request->address.location.spaceId;
        if (space >= m_memorySpaces.size()) {
            reportError("%s", kBptNoMemorySpace);
            return SKIV_STATUS_GeneralError;
        }
        const uint64_t addr = request->address.location.addr;
        bool inside = false;
        for (const MemoryBlock& block : m_memorySpaces[space].blocks) {
            if (addr < block.startAddr || addr > block.lastAddr()) continue;
            if (type == ksnapi::SKIV_BPT_PROGRAM_RANGE &&
                request->sizeOfAddressRange > block.size - (addr - block.startAddr))
                continue;
            inside = true;
            break;
        }
        if (!inside) {
            reportError("%s", kBptInvalidAddress);
            return SKIV_STATUS_GeneralError;
        }
    }
    if (!request->useFormalCondition) {
        if (request->conditions[0] != '\0') {
            reportError("%s", kBptFreeFormCondition);
            return SKIV_STATUS_ArgNotSupported;
        }
        request->useFormalCondition = true;
        request->formalCondition.conditionOperator = ksnapi::SKIV_BPT_COND_UNCONDITIONAL;
    }

    // What the record needs besides the request, found before a number is taken.
    Breakpoint record(0, *request);
    if (type == ksnapi::SKIV_BPT_MEMORY) {
        const uint32_t wanted = request->address.location.spaceId;
        for (uint32_t i = 0; i < m_targetFeatures.nrMemSpaces; ++i) {
            ksnapi::SKIVMemSpaceInfo_t info;
            uint32_t n = 0;
            if (SKIVMemGetSpaces(i, 1, &n, &info) != SKIV_STATUS_OK || n != 1) {
                reportError(kBptNoMemorySpaceIndex, wanted);
                return SKIV_STATUS_GeneralError;
            }
            if (info.memSpaceId == wanted) break;
        }
        // The space by its position, as for the address check above.
        const MemorySpace& space = m_memorySpaces[wanted];
        if (!breakpointAllowedOnSpace(*request, space)) return SKIV_STATUS_ArgNotSupported;
        record.bitWidth = space.bitsPerMau;
        record.accessSize = std::min<uint32_t>((space.bitsPerMau + 7) / 8, 8);
        record.currentValue = record.GetCurrentValue(*this);
    } else if (type == ksnapi::SKIV_BPT_REGISTER) {
        const uint32_t wanted = request->regNumber;
        constexpr uint32_t kPage = 32;
        ksnapi::SKIVRegInfo_t page[kPage];
        bool found = false;
        for (uint32_t i = 0; !found;) {
            uint32_t n = 0;
            if (SKIVRegGetMap(ksnapi::SKIV_REG_ALLGROUPS, i, kPage, &n, page) != SKIV_STATUS_OK ||
                n == 0) {
                reportError(kBptNoRegisterIndex, wanted);
                return SKIV_STATUS_GeneralError;
            }
            for (uint32_t k = 0; k < n && k < kPage; ++k) {
                if (page[k].regNumber != wanted) continue;
                // The break flags live in own register entries only: a merged child's
                // register cannot be watched from here.
                if (wanted >= m_registerTable.size()) return SKIV_STATUS_ArgNotSupported;
                const RegisterEntry& e = m_registerTable[wanted];
                const uint32_t trigger = request->triggerType & 0xFF;
                if (((trigger & kTriggerRead) && !e.canBreakOnRead) ||
                    ((trigger & kTriggerWrite) && !e.canBreakOnWrite))
                    return SKIV_STATUS_ArgNotSupported;
                record.bitWidth = page[k].bitsWide;
                found = true;
                break;
            }
            i += n;
        }
        record.currentValue = record.GetCurrentValue(*this);
    }

    {
        Lock lock(m_breakpointLock);
        record.id = nextBreakpointNumber();
        const int list = listOf(type);
        if (list >= 0) m_breakpoints[list].push_back(record);
        *breakpoint = record.id;
    }
    m_callbackObj->refresh(ksnapi::SKIV_REFRESH_Breakpoints);
    return SKIV_STATUS_OK;
}

SKIVReturn_t SKIVBase::SKIVBptClear(uint32_t breakpointId) {
    if (!m_userSkivPort.SKIVBptClear.isUnbound()) return m_userSkivPort.SKIVBptClear(breakpointId);
    bool removed = false;
    {
        Lock lock(m_breakpointLock);
        for (std::vector<Breakpoint>& list : m_breakpoints) {
            for (auto it = list.begin(); it != list.end();) {
                const bool match =
                    breakpointId == kNone ? it->request.temporary != 0 : it->id == breakpointId;
                if (match) {
                    it = list.erase(it);
                    removed = true;
                } else {
                    ++it;
                }
            }
        }
    }
    if (!removed) return SKIV_STATUS_GeneralError;
    m_callbackObj->refresh(ksnapi::SKIV_REFRESH_Breakpoints);
    return SKIV_STATUS_OK;
}

SKIVReturn_t SKIVBase::SKIVBptConfigure(uint32_t breakpointId,
                                        ksnapi::SKIVBptConfigure_t configuration) {
    if (!m_userSkivPort.SKIVBptConfigure.isUnbound())
        return m_userSkivPort.SKIVBptConfigure(breakpointId, configuration);
    const bool enable = configuration == ksnapi::SKIV_BPT_Enable;
    Breakpoint copy(0, ksnapi::SKIVBptRequest_t());
    {
        Lock lock(m_breakpointLock);
        Breakpoint* b = findBreakpoint(breakpointId);
        if (!b) {
            reportError(kBptConfigureNotFound, breakpointId);
            return SKIV_STATUS_GeneralError;
        }
        b->request.enabled = enable ? 1 : 0;
        copy = *b;
    }
    if (enable) {
        const uint64_t value = copy.GetCurrentValue(*this);
        Lock lock(m_breakpointLock);
        if (Breakpoint* b = findBreakpoint(breakpointId)) b->currentValue = value;
    }
    m_callbackObj->refresh(ksnapi::SKIV_REFRESH_Breakpoints);
    return SKIV_STATUS_OK;
}

SKIVReturn_t SKIVBase::SKIVBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts,
                                      uint32_t* actualNumOfBpts,
                                      ksnapi::SKIVBptDescription_t* breakpoints) {
    if (!actualNumOfBpts) {
        reportError("%s", kBptListNullCount);
        return SKIV_STATUS_IllegalArgument;
    }
    if (!breakpoints) {
        reportError("%s", kBptListNullArray);
        return SKIV_STATUS_IllegalArgument;
    }
    *actualNumOfBpts = 0;
    if (!m_userSkivPort.SKIVBptGetList.isUnbound())
        return m_userSkivPort.SKIVBptGetList(startIndex, desiredNumOfBpts, actualNumOfBpts,
                                             breakpoints);
    Lock lock(m_breakpointLock);
    uint64_t position = 0;
    uint32_t count = 0;
    for (const std::vector<Breakpoint>& list : m_breakpoints) {
        for (const Breakpoint& b : list) {
            if (count >= desiredNumOfBpts) break;
            if (position++ < startIndex) continue;
            breakpoints[count].bptNumber = b.id;
            breakpoints[count].bptInfo = b.request;
            ++count;
        }
    }
    *actualNumOfBpts = count;
    return SKIV_STATUS_OK;
}

SKIVReturn_t SKIVBase::SKIVBptRead(uint32_t breakpointId, ksnapi::SKIVBptRequest_t* requestOut) {
    if (!m_userSkivPort.SKIVBptRead.isUnbound())
        return m_userSkivPort.SKIVBptRead(breakpointId, requestOut);
    if (!requestOut) return SKIV_STATUS_IllegalArgument;
    Lock lock(m_breakpointLock);
    const Breakpoint* b = findBreakpoint(breakpointId);
    if (!b) return SKIV_STATUS_ArgNotSupported;
    *requestOut = b->request;
    return SKIV_STATUS_OK;
}

void SKIVBase::resetBreakpoints() {
    // Values first, with the lock released; then one pass under it.
    std::vector<std::pair<uint32_t, uint64_t>> values;
    for (uint32_t list : {1u, 2u})
        for (const Breakpoint& b : breakpointList(list))
            values.emplace_back(b.id, b.GetCurrentValue(*this));
    Lock lock(m_breakpointLock);
    for (const auto& [id, value] : values)
        if (Breakpoint* b = findBreakpoint(id)) b->currentValue = value;
    for (std::vector<Breakpoint>& list : m_breakpoints)
        for (Breakpoint& b : list) b.hitState = 0;
}

}  // namespace tq
