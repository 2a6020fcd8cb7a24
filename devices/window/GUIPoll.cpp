/*
 * Drives the GUI callback from a host thread without running it there. init starts the poll
 * thread, which raises a signal and marks an idle update as due; the signal's handler makes the
 * call, and so does idle when it finds an update due. Three atomic flags and the wake event are
 * the state the two threads share. terminate has to end the thread before the component is
 * destroyed.
 */
#include "devices/window/GUIPoll.h"

#include <exception>
#include <new>

#include "framework/skiv/SKIVTraceStub.h"
#include "host/SKIVRecords.h"
#include "models/display/Visualisation.h"

GUIPoll::GUIPoll(const std::string& name, tq::SimulationContext* context, const tq::Params& params)
    : tq::Component(name, context), updateSignal(subcomponentName("updateCallback"), context) {
    publishPeerPort("gui_callback", &guiCallbackPort);
    guiCallbackPort.gui_callback.bindDefaultMember<&GUIPoll::nothing>(this);
    getControlPort().idle.bindMember<&GUIPoll::onIdle>(this);
    getControlPort().terminate.bindMember<&GUIPoll::stop>(this);
    getControlPort().init.bindMember<&GUIPoll::start>(this);
    updateSignal.async_callback.signal.bindMember<&GUIPoll::onUpdateSignal>(this);
    // Unsigned: every 32-bit value is a period, none a wait for ever.
    unsigned int delay = kDefaultDelayMs;
    params["delay_ms"].getULong32(delay);
    delayMs_ = delay;
    params["has_gui"].get(hasGui_);
    target_ = std::make_unique<tv::SKIVTraceStub>(context, GUIPollFactory::kTargetName,
                                                  getHierarchicalName(), this);
}

GUIPoll::~GUIPoll() {
    if (pollThread.joinable() && !stopRequested) stop();
    // Still joinable here means stop ran on the poll thread itself, which cannot join itself; the
    // thread would go on using a destroyed object.
    if (pollThread.joinable()) std::terminate();
}

void GUIPoll::start() {
    // Assigning to a joinable std::thread ends the process, so a repeated init leaves the running
    // thread alone.
    if (!hasGui_ || pollThread.joinable()) return;
    stopRequested = false;
    // A set left by an earlier stop could otherwise cut the new thread's wait short.
    wake.reset();
    pollThread = std::thread(&GUIPoll::pollLoop, this);
}

void GUIPoll::stop() {
    // Set before the wake: a thread woken first could find the flag still false and sleep for
    // another whole period.
    stopRequested = true;
    wake.set();
    if (hasGui_ && pollThread.joinable() && pollThread.get_id() != std::this_thread::get_id())
        pollThread.join();
}

void GUIPoll::pollLoop() {
    while (!stopRequested) {
        // While the simulation thread is behind, exchange returns true and this period raises no
        // further signal.
        if (!signalPending.exchange(true)) updateSignal.async_control.signal();
        idleUpdateDue = true;
        wake.wait(delayMs_);
    }
}

void GUIPoll::onUpdateSignal() {
    // Cleared before the callback, so that a period ending during a long callback can already
    // raise the next signal.
    signalPending = false;
    idleUpdateDue = false;
    guiCallbackPort.gui_callback();
}

void GUIPoll::onIdle() {
    if (idleUpdateDue.exchange(false)) guiCallbackPort.gui_callback();
}

// ---- Factory ----

namespace {
struct GUIPollDescription {
    ksnapi::SKIVTargetInfo_t record;
    ksnapi::SKIVParameterInfo_t parameters[2];
    tq::TargetInfoEntry entry;

    GUIPollDescription() {
        // Both parameters counted: the record describes the table it comes with.
        record = ksnapi::SKIVTargetInfo_t(0, GUIPollFactory::kTargetName, "",
                                          GUIPollFactory::kVersion, GUIPollFactory::kDescription,
                                          GUIPollFactory::kComponentType, 2);
        parameters[0] = ksnapi::SKIVParameterInfo_t(1, "delay_ms", ksnapi::SKIV_PARAM_INT,
                                                    "GUI update period in ms", 0, 0, 0xFFFFFFFF,
                                                    GUIPoll::kDefaultDelayMs, "");
        parameters[1] = ksnapi::SKIVParameterInfo_t(2, "has_gui", ksnapi::SKIV_PARAM_BOOL,
                                                    "GUI is enabled", 0, 0, 1, 1, "");
        // The entry points into this same object, so a copy of the description would still refer
        // to the original's record and parameters.
        entry.targetInfo = &record;
        entry.parameterCount = 2;
        entry.parameters = parameters;
    }
};

const tq::TargetInfoEntry& guiPollEntry() {
    // Built once and kept until the process ends.
    static const GUIPollDescription* description = new GUIPollDescription;
    return description->entry;
}
}  // namespace

GUIPollFactory::GUIPollFactory() { addParameter(guiPollEntry(), ""); }

tq::ComponentBase* GUIPollFactory::instantiate(const std::string& name,
                                               tq::SimulationContext* context,
                                               const tq::Params& params) {
    return new GUIPoll(name, context, params);
}

extern "C" tq::ComponentFactory* GUIPoll_GetFactory() { return new (std::nothrow) GUIPollFactory; }

// The panel makes its heartbeat through here (a program that links this library keeps this
// file: its link options ask for GUIPoll_GetFactory).
static const bool kHeartbeatHandedIn =
    (visualisationHost().heartbeatFactory = &GUIPoll_GetFactory, true);
