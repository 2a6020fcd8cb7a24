// Breakpoint storage and the single-step breakpoint. The breakpoint calls of the interface
// are answered by the component's user port when it binds them.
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

SKIVReturn_t SKIVBase::SKIVBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts,
                                      uint32_t* actualNumOfBpts,
                                      ksnapi::SKIVBptDescription_t* breakpoints) {
    if (!actualNumOfBpts || !breakpoints) return ksnapi::SKIV_STATUS_IllegalArgument;
    *actualNumOfBpts = 0;
    if (!m_userSkivPort.SKIVBptGetList.isUnbound())
        return m_userSkivPort.SKIVBptGetList(startIndex, desiredNumOfBpts, actualNumOfBpts,
                                             breakpoints);
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}

SKIVReturn_t SKIVBase::SKIVBptRead(uint32_t breakpointId, ksnapi::SKIVBptRequest_t* requestOut) {
    if (!m_userSkivPort.SKIVBptRead.isUnbound())
        return m_userSkivPort.SKIVBptRead(breakpointId, requestOut);
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}

SKIVReturn_t SKIVBase::SKIVBptSet(ksnapi::SKIVBptRequest_t* request, uint32_t* breakpoint) {
    if (!m_userSkivPort.SKIVBptSet.isUnbound())
        return m_userSkivPort.SKIVBptSet(request, breakpoint);
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}

SKIVReturn_t SKIVBase::SKIVBptClear(uint32_t breakpointId) {
    if (!m_userSkivPort.SKIVBptClear.isUnbound())
        return m_userSkivPort.SKIVBptClear(breakpointId);
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}

SKIVReturn_t SKIVBase::SKIVBptConfigure(uint32_t breakpointId,
                                        ksnapi::SKIVBptConfigure_t configuration) {
    if (!m_userSkivPort.SKIVBptConfigure.isUnbound())
        return m_userSkivPort.SKIVBptConfigure(breakpointId, configuration);
    return ksnapi::SKIV_STATUS_CmdNotSupported;
}

}  // namespace tq
