/*
 * Serves as the listener that a debug target reports to. Construction enters the object in its own
 * interface registry, which then answers interface queries, and destruction withdraws it from the
 * target while the engine still knows that target. Mode changes and resets end in a trace line,
 * resets by way of the mode-change path; the other notifications do nothing or answer 0.
 */
#include "runtime/engine/SKIVCallbackObject.h"

#include "runtime/engine/EngineTraces.h"

namespace vov {

namespace {
constexpr const char* kType = "SKIVCallbackObj";
}

SKIVCallbackObj::SKIVCallbackObj(SKIVCallbackObjEngine* engine, ksnapi::SKIV* target,
                                 const std::string& instanceName)
    : m_engine(engine),
      m_target(target),
      m_instanceName(instanceName),
      m_registry(kRegistryName, true) {
    m_registry.RegisterInterface(IFNAME(), IFREVISION(), this);
}

SKIVCallbackObj::~SKIVCallbackObj() {
    // The target is not owned and may be gone, so its pointer is followed only while the engine
    // still has a description under this name. The engine must therefore outlive this object.
    if (m_target && m_engine && m_engine->hasTargetDescription(m_instanceName))
        m_target->SKIVXfaceRemoveCallback(this);
}

ksnapi::CAInterface* SKIVCallbackObj::ObtainInterface(ksnapi::if_name_t name,
                                                      ksnapi::if_rev_t minRevision,
                                                      ksnapi::if_rev_t* revisionOut) {
    return m_registry.ObtainInterface(name, minRevision, revisionOut);
}

uint32_t SKIVCallbackObj::appliOpen(const char*, const char*) { return 0; }
void SKIVCallbackObj::appliInput(uint32_t, uint32_t, uint32_t*, char*) {}
void SKIVCallbackObj::appliOutput(uint32_t, uint32_t, uint32_t*, const char*) {}
uint32_t SKIVCallbackObj::appliClose(uint32_t) { return 0; }
void SKIVCallbackObj::doString(const char*) {}

void SKIVCallbackObj::modeChange(uint32_t newMode, uint32_t bptNumber) {
    const char* name = m_instanceName.c_str();
    // Indexed by mode; a null entry is no mode of its own. The breakpoint mode adds its number.
    static const char* const kModeNames[] = {
        "SKIV_EXECMODE_Stop",     "SKIV_EXECMODE_Run", nullptr, "SKIV_EXECMODE_Error", nullptr,
        "SKIV_EXECMODE_ResetDone"};
    // Mode 2 leaves before the table look-up because its trace also carries the breakpoint number.
    if (newMode == 2) {
        VOV_TRACE(kType, kSKIVCallbackObjSource,
                  "modeChange('%s', newMode=SKIV_EXECMODE_Bpt, bptNumber=%u)", name, bptNumber);
        return;
    }
    // The bound is tested before indexing: 5 gives SKIV_EXECMODE_ResetDone, while 4 (a null entry)
    // and 6 (past the end) both print "(unknown)".
    const char* mode =
        newMode < sizeof kModeNames / sizeof kModeNames[0] ? kModeNames[newMode] : nullptr;
    VOV_TRACE(kType, kSKIVCallbackObjSource, "modeChange('%s', newMode=%s)", name,
              mode ? mode : "(unknown)");
}

void SKIVCallbackObj::reset(uint32_t) { modeChange(5, 0); }
void SKIVCallbackObj::cycleTick() {}
void SKIVCallbackObj::killInterface() {}
uint32_t SKIVCallbackObj::bypass(uint32_t, const char*, uint32_t, char*) { return 0; }
uint32_t SKIVCallbackObj::lookupSymbol(uint32_t, const char*, uint32_t, char*) { return 0; }
void SKIVCallbackObj::refresh(uint32_t) {}

}  // namespace vov
