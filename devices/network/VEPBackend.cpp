#include "devices/network/VEPBackend.h"

#include <pthread.h>

#include <cstring>

namespace smsc {

VEPBackend::VEPBackend(tq::SimulationContext* context, HostBridgeComponent* owner,
                       VirtualEthernetPort* port, uint32_t offload)
    : owner(owner), port(port), offload(offload), async("async", context) {
    async.async_callback.signal.bindMember<&VEPBackend::deliverFrames>(this);
}

VEPBackend::~VEPBackend() {
    stop();
    ring.clear();
}

void VEPBackend::passLoop() {
    pthread_setname_np(pthread_self(), "vep backend");
    while (!stopping()) runOnce();
}

void VEPBackend::start() {
    stop();
    prepare();
    thread = std::thread(&VEPBackend::passLoop, this);
}

void VEPBackend::stop() {
    if (!thread.joinable()) return;
    stopRequested.store(true, std::memory_order_release);
    wake();
    thread.join();
    stopRequested.store(false, std::memory_order_release);
    ring.clear();
}

bool VEPBackend::postToSimulation(const uint8_t* data, uint32_t length) {
    // An empty record would be indistinguishable from nothing in a frame's place.
    if (length == 0) return false;
    uint8_t* room = ring.reserve(length);
    if (!room) return false;
    std::memcpy(room, data, length);
    ring.commit(length);
    async.async_control.signal();
    return true;
}

void VEPBackend::deliverFrames() {
    simulationWork();
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    while (ring.peek(data, length)) {
        // Read in place: the record is popped only once the guest side is done with it.
        if (port && !port->sendToMaster.isUnbound()) {
            EthernetFrame frame(data, static_cast<int32_t>(length));
            port->sendToMaster(&frame);
        }
        ring.pop();
    }
}

}  // namespace smsc
