// The life cycle the engine drives over the control port, the debug map, and the handlers of
// the top component's calls towards its parent.
#include <cstdint>
#include <string>

#include "runtime/engine/ExportedVirtualSubsystem.h"
#include "runtime/engine/ExportedVirtualSubsystemReports.h"
#include "runtime/engine/SimulationEngine.h"

namespace vov {

namespace {

// The trace text of controlPortCallSimEngine, kept enciphered (each byte XOR its position
// plus 0x5A) and opened at run time.
const uint8_t kCallSimEngineTrace[] = {0x39, 0x34, 0x32, 0x29, 0x2c, 0x30, 0x0c, 0x31, 0x0d, 0x11,
                                       0x10, 0x26, 0x07, 0x0b, 0x04, 0x3a, 0x03, 0x06, 0x29, 0x03,
                                       0x09, 0x06, 0x1e, 0x14, 0x5a, 0x54, 0x51, 0x06, 0x51, 0x5e};

std::string callSimEngineTraceText() {
    std::string text(sizeof kCallSimEngineTrace, '\0');
    for (size_t i = 0; i < sizeof kCallSimEngineTrace; ++i)
        text[i] = static_cast<char>(kCallSimEngineTrace[i] ^ ((i + 0x5A) & 0xFF));
    return text;
}

// Fills the one "%s" of an opened format with the argument; nothing else of the text is
// taken as a format.
std::string fillFormat(const std::string& format, const std::string& argument) {
    const size_t at = format.find("%s");
    if (at == std::string::npos) return format;
    return format.substr(0, at) + argument + format.substr(at + 2);
}

}  // namespace

void ExportedVirtualSubsystem::configure() {
    EVS_TRACE("configure('%s')", getName().c_str());
    if (!m_controlPort.configure.isUnbound()) m_controlPort.configure(m_parameters);
}

void ExportedVirtualSubsystem::init() {
    EVS_TRACE("init('%s')", getName().c_str());
    if (!m_controlPort.init.isUnbound()) m_controlPort.init();
}

void ExportedVirtualSubsystem::interconnect() {
    EVS_TRACE("interconnect('%s')", getName().c_str());
    if (!m_controlPort.interconnect.isUnbound()) m_controlPort.interconnect();
}

void ExportedVirtualSubsystem::populateSkivMap() {
    EVS_TRACE("populateSkivMap('%s')", getName().c_str());
    if (!m_controlPort.populateSKIVMap.isUnbound()) m_controlPort.populateSKIVMap(m_debugMap, "");
    for (const auto& [key, skiv] : m_debugMap)
        EVS_TRACE("populateSkivMap('%s'): '%s'=%p", getName().c_str(), key.c_str(),
                  static_cast<void*>(skiv));
}

void ExportedVirtualSubsystem::reset() {
    EVS_TRACE("reset('%s')", getName().c_str());
    if (!m_controlPort.reset.isUnbound()) m_controlPort.reset(0);
    m_resetDone = true;
}

void ExportedVirtualSubsystem::interrupt() {
    EVS_TRACE("interrupt('%s')", getName().c_str());
    if (!m_controlPort.interrupt.isUnbound()) m_controlPort.interrupt();
}

void ExportedVirtualSubsystem::idle() {
    if (!m_controlPort.idle.isUnbound()) m_controlPort.idle();
}

void ExportedVirtualSubsystem::disconnect() {
    EVS_TRACE("disconnect('%s')", getName().c_str());
    if (!m_controlPort.disconnect.isUnbound()) m_controlPort.disconnect();
}

void ExportedVirtualSubsystem::terminate() {
    EVS_TRACE("terminate('%s')", getName().c_str());
    m_terminated = true;
    if (!m_controlPort.terminate.isUnbound()) m_controlPort.terminate();
}

std::string ExportedVirtualSubsystem::controlPortCallSimEngine(const std::string&) {
    EVS_TRACE("%s", fillFormat(callSimEngineTraceText(), getName()).c_str());
    return std::string();
}

void ExportedVirtualSubsystem::controlPortIdle() {
    EVS_TRACE("controlPortIdle('%s')", getName().c_str());
    m_engine->processDebug(0);
}

void ExportedVirtualSubsystem::controlPortMessage(const std::string& text, int level) {
    EVS_TRACE("controlPortMessage('%s')", getName().c_str());
    std::string copy = text;
    if (!copy.empty() && copy.back() == '\n') copy.pop_back();
    m_engine->setMessageFromControlPort(true);
    m_engine->message(copy, level);
    m_engine->setMessageFromControlPort(false);
}

void ExportedVirtualSubsystem::controlPortQuit() {
    EVS_TRACE("controlPortQuit('%s')", getName().c_str());
    m_engine->stop();
}

}  // namespace vov
