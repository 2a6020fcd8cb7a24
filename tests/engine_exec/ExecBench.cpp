/*
 * Provides a bench that joins a scheduler controller and the engine's request hand-over to a
 * recording engine and a 256-byte RAM target. ExecEngine registers itself as engine access and
 * controller callback, forwards port calls to handOver, and counts or lists other calls for a test
 * to inspect. RamTarget connects to the engine's skivExec, so the engine is built first; its
 * lastThread tells which thread served an access. The Orvi instance exists only after setUpOrvi().
 */
#include "tests/engine_exec/ExecBench.h"

namespace exectest {

// The constructing thread is registered as the simulation thread, so build the bench on the thread
// meant to simulate. A queueCapacity of 0 selects the default capacity.
ExecEngine::ExecEngine(size_t queueCapacity) {
    vov_set_report_handler(vov::vov_report_handler_instance());
    scheduler = static_cast<tq::v1_scheduler::SchedulerInterfaceForComponents*>(
        controller.get_scheduler()->ObtainInterface("tq.SchedulerInterfaceForComponents", 1,
                                                    nullptr));
    vov::vov_set_simulation_engine_access(this);
    controller.add_callback(this);
    simThread = tid();
    handOver.reset(new EngineRequestHandOver(
        *this, scheduler, &controller,
        queueCapacity ? queueCapacity : vov::EngineAsyncEventQueue::kDefaultCapacity));
    handOver->addSimulationThread(simThread);
    skivExec.getProxyingOK.bindMember<&ExecEngine::getProxyingOK>(this);
    skivExec.runRunnable.bindMember<&ExecEngine::runRunnable>(this);
}

// The Orvi instance refers to *handOver and goes first. The callback is removed before handOver is
// destroyed, because the notifications dereference it.
ExecEngine::~ExecEngine() {
    orvi.reset();
    controller.remove_callback(this);
    handOver.reset();
    vov::vov_set_simulation_engine_access(nullptr);
}

void ExecEngine::setUpOrvi() {
    orvi.reset(new vov::EngineOrviInstance(*this, *handOver, &controller, scheduler));
    orvi->setUp(&global);
}

ksnapi::SKIVReturn_t ExecEngine::runRunnable(tq::Runnable& r) {
    return handOver->skivExecPortRunRunnable(r);
}

// The count rises only after awaitDirectCalls() has returned.
void ExecEngine::notify_running() {
    handOver->awaitDirectCalls();
    ++running;
}

void ExecEngine::notify_debuggable() {
    ++debuggable;
    handOver->notifyDebuggable();
}

void ExecEngine::handOverResetSubsystems() {
    if (orvi) orvi->resetSubsystems();
}

std::vector<orvi::r0master::ResourceInfo> ExecEngine::getOrviParameterInfos() { return {}; }

bool ExecEngine::setParameter(const std::string& name, const std::string& value) {
    parameters.push_back(name + "=" + value);
    return true;
}

// The exchange lets only the first request reach the controller; repeated ones do nothing.
void ExecEngine::requestStop() {
    if (!stopping.exchange(true)) controller.shutdown();
}

void ExecEngine::resetEachSubsystem() {
    ++subsystemResets;
    if (onSubsystemReset) onSubsystemReset();
}

void ExecEngine::callbackReset(uint32_t level) { callbackResets.push_back(level); }

void ExecEngine::startOrviServer(uint16_t minPort, uint16_t maxPort) {
    serverStarts.push_back({minPort, maxPort});
}

// The access callbacks keep this object's address, so it must stay where it was built. Byte i
// starts as i: address 0x20 reads 0x20.
RamTarget::RamTarget(ExecEngine& engine) {
    base.getSKIVExecPort().connectTo(&engine.skivExec);
    base.AddMemorySpace("mem", "RAM", 7, 8, 0xFF, false, 0, 0, 0, 0);
    const uint32_t widths[32] = {1, 2, 4, 8};
    tq::SKIVBase::MemoryBlock* b = base.AddMemoryBlock(
        7, "ram", "", 0, 0, 256, 0, ksnapi::SKIV_MEM_ReadWrite, widths, nullptr, 0, 0, 0);
    b->readBytes = {this, &RamTarget::read};
    b->writeBytes = {this, &RamTarget::write};
    for (int i = 0; i < 256; ++i) ram[i] = uint8_t(i);
}

ksnapi::SKIVReturn_t RamTarget::read(void* o, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                                     uint32_t size, bool) {
    auto* self = static_cast<RamTarget*>(o);
    self->lastThread = tid();
    // Runs before the copy, so a hook that changes ram affects the bytes returned.
    if (self->onAccess) self->onAccess();
    std::memcpy(data, self->ram + offset, size);
    return ksnapi::SKIV_STATUS_OK;
}

ksnapi::SKIVReturn_t RamTarget::write(void* o, uint64_t, uint32_t offset, uint64_t,
                                      const uint8_t* data, uint32_t size, bool) {
    auto* self = static_cast<RamTarget*>(o);
    self->lastThread = tid();
    std::memcpy(self->ram + offset, data, size);
    return ksnapi::SKIV_STATUS_OK;
}

// Reads one element of width 1 straight into value; the count is dropped, so the status is the
// only sign of failure.
ksnapi::SKIVReturn_t RamTarget::readByte(uint64_t address, uint8_t& value) {
    ksnapi::SKIVAddrComplete_t a;
    a.location.spaceId = 0;  // the first (only) space
    a.location.addr = address;
    uint32_t count = 0;
    return base.SKIVMemRead(a, 1, 1, &value, &count, 0);
}

}  // namespace exectest
