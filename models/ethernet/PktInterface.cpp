/*
 * Moves ethernet frames between the controller and whichever packet interface HSIF has selected.
 * Outgoing frames go through HSIF::send to the interface; incoming ones are announced with
 * packetArrived, fetched with takePacket and handed back with releasePacket. With loopback on,
 * HSIF serves frames from its own ring instead, so a sent frame comes back as a received one. The
 * virtual link delivers synchronously: its frame can be taken only while onFrame runs. Interfaces
 * keep a raw pointer to the message sink that HSIF owns, so an interface has to be destroyed
 * before its sink.
 */
#include "models/ethernet/PktInterface.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>

#include <cstring>

#include "models/ethernet/PktPipe.h"
#include "models/ethernet/SMSC.h"

namespace smsc {

void MsgInterface::message(uint32_t, const char*) {}
MsgInterface::~MsgInterface() = default;

PktInterface::Listener::~Listener() = default;
void PktInterface::Listener::packetArrived(PktInterface*) {}

PktInterface::~PktInterface() {
    listener = nullptr;
    messages = nullptr;
}

// ---- the virtual ethernet link ----

PktVirtualEthernet::PktVirtualEthernet(Listener* listener, MsgInterface* messages)
    : PktInterface(listener, messages), port(listener->getVirtualEthernetPort()) {
    // From here on the link calls this object directly, so the destructor must undo the binding
    // with the same member and object. The listener cannot be null: the initialiser above already
    // asks it for the port.
    port->sendToMaster.bindMember<&PktVirtualEthernet::onFrame>(this);
}

PktVirtualEthernet::~PktVirtualEthernet() {
    port->sendToMaster.unbindMember<&PktVirtualEthernet::onFrame>(this);
}

void PktVirtualEthernet::setMACAddress(const uint8_t mac[6]) {
    std::memcpy(macAddress, mac, sizeof macAddress);
}

bool PktVirtualEthernet::send(const uint8_t* data, uint32_t length) {
    // Nothing on the far end: the frame is lost, as on an unplugged cable.
    if (port->sendToSlave.isUnbound()) return true;
    // Lives on this stack and is passed by pointer, so it is valid only until the link's call
    // returns.
    EthernetFrame frame(data, static_cast<int32_t>(length));
    port->sendToSlave(&frame);
    return true;
}

uint32_t PktVirtualEthernet::nextPacketLength() {
    // The link's length is signed; zero or a negative value reads as 0 instead of becoming a huge
    // unsigned number.
    return pending && pending->length > 0 ? static_cast<uint32_t>(pending->length) : 0;
}

// Lends out the one `current` record, which points at the link's bytes without a copy. `pending`
// stays set, so hasPacket remains true and a second call yields the same frame until releasePacket
// clears it.
ReceivedFrame* PktVirtualEthernet::takePacket() {
    if (!pending) return nullptr;
    current.length = nextPacketLength();
    current.data = pending->data;
    current.status = 0;
    return &current;
}

void PktVirtualEthernet::onFrame(EthernetFrame* frame) {
    // Set before the listener is told, because the frame is fetched from inside packetArrived.
    pending = frame;
    if (listener) listener->packetArrived(this);
    // The bytes die with the call: a frame the controller did not take (loopback holds host
    // frames back) is dropped here rather than left pointing at them.
    pending = nullptr;
}

// ---- host adapters ----

bool getHostMACAddresses(uint8_t (*table)[6], uint32_t count) {
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        MsgInterface sink;
        sink.message(0, "getHostMACAddresses(): GetAdaptersInfo() failed.");
        return false;
    }
    uint32_t found = 0;
    for (ifaddrs* a = list; a && found < count; a = a->ifa_next) {
        // An entry may have no address at all, and an adapter is listed once per address; on Linux
        // the AF_PACKET entry carries the hardware address.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET) continue;
        if (a->ifa_flags & IFF_LOOPBACK) continue;
        const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        if (link->sll_halen != 6) continue;
        std::memcpy(table[found++], link->sll_addr, 6);
    }
    freeifaddrs(list);
    return found > 0;
}

// ---- the holder ----

HSIF::HSIF(SMSC* controller) : controller(controller) {}

HSIF::~HSIF() {
    iface.reset();
    messages.reset();
    discardLoopback();
    controller = nullptr;
}

bool HSIF::select(const std::string& kind, const std::string& argument, bool promiscuous) {
    // The old interface goes first: it still points at the sink replaced on the next line.
    iface.reset();
    messages = std::make_unique<MsgInterface>();
    synchronous = false;
    if (kind == "vep") {
        iface = std::make_unique<PktVirtualEthernet>(controller, messages.get());
        synchronous = true;
    } else if (kind == "pipe") {
        iface = std::make_unique<PktPipe>(controller, messages.get());
        synchronous = false;
    } else if (kind == "none") {
        iface = std::make_unique<PktNone>(controller, messages.get());
    }
    if (iface) {
        if (!iface->init(argument, promiscuous)) {
            controller->trace("Unable to initialise packet interface");
        } else if (iface->start()) {
            return true;
        } else {
            controller->trace("Unable to start packet interface");
        }
    }
    // Unknown kinds (the empty text too) and interfaces that failed run without a network.
    iface.reset();
    // PktNone accepts any argument and starts, so the result is true here as well; it does not
    // tell whether the requested kind is running.
    iface = std::make_unique<PktNone>(controller, messages.get());
    iface->init(argument, promiscuous);
    return iface->start();
}

bool HSIF::hasPacket() {
    // Equal indices mean an empty ring, so send keeps one slot free and at most 127 frames wait.
    if (loopback) return loopbackWrite != loopbackRead;
    return iface && iface->hasPacket();
}

uint32_t HSIF::nextPacketLength() {
    if (loopback) return hasPacket() ? loopbackRing[loopbackRead]->length : 0;
    return iface ? iface->nextPacketLength() : 0;
}

ReceivedFrame* HSIF::takePacket() {
    if (loopback) {
        if (!hasPacket()) return nullptr;
        LoopedFrame* frame = loopbackRing[loopbackRead];
        loopbackRing[loopbackRead] = nullptr;
        loopbackRead = (loopbackRead + 1) % kLoopbackSlots;
        return frame;
    }
    return iface ? iface->takePacket() : nullptr;
}

void HSIF::releasePacket(ReceivedFrame* frame) {
    if (loopback) {
        delete static_cast<LoopedFrame*>(frame);
        return;
    }
    if (iface) iface->releasePacket(frame);
}

bool HSIF::send(const uint8_t* data, uint32_t length) {
    if (!loopback) return iface ? iface->send(data, length) : true;
    // With read at 0 and write at 127, next wraps to 0 and equals read: the ring is full.
    const uint32_t next = (loopbackWrite + 1) % kLoopbackSlots;
    // A full ring drops the newest frame; the transmit still completes.
    if (next == loopbackRead) return true;
    auto* frame = new LoopedFrame;
    frame->bytes = std::make_unique<uint8_t[]>(length ? length : 1);
    if (length) std::memcpy(frame->bytes.get(), data, length);
    frame->length = length;
    frame->data = frame->bytes.get();
    frame->status = 0;
    loopbackRing[loopbackWrite] = frame;
    loopbackWrite = next;
    return true;
}

void HSIF::setMACAddress(const uint8_t mac[6]) {
    if (iface) iface->setMACAddress(mac);
}

void HSIF::setAddressFilter(bool filter, uint8_t rcr) {
    if (iface) iface->setAddressFilter(filter, rcr);
}

void HSIF::setAllMulticast(bool on) {
    if (iface) iface->setAllMulticast(on);
}

void HSIF::setMulticastTable(const uint8_t table[8], uint32_t value) {
    if (iface) iface->setMulticastTable(table, value);
}

void HSIF::setReceiveEnable(bool on) {
    // Remembered as well as forwarded, so that setLoopback can restore it when loopback ends.
    receiveEnable = on;
    if (iface) iface->setReceiveEnable(on);
}

void HSIF::discardLoopback() {
    while (loopbackRead != loopbackWrite) {
        delete loopbackRing[loopbackRead];
        loopbackRing[loopbackRead] = nullptr;
        loopbackRead = (loopbackRead + 1) % kLoopbackSlots;
    }
}

// Switches the frame source and empties both sides, so no frame from before the change is seen
// after it. Reception is turned off on the interface directly, leaving the remembered
// `receiveEnable` intact for the way back. The drain has to release each frame it takes: on the
// virtual link that is what makes hasPacket false and ends the loop.
void HSIF::setLoopback(bool on) {
    if (on == loopback) return;
    loopback = on;
    if (on && iface) iface->setReceiveEnable(false);
    discardLoopback();
    if (iface) {
        while (iface->hasPacket()) {
            ReceivedFrame* frame = iface->takePacket();
            if (!frame) break;
            iface->releasePacket(frame);
        }
    }
    if (!on && iface) iface->setReceiveEnable(receiveEnable);
}

void HSIF::reset() {
    receiveEnable = false;
    loopback = false;
    if (iface) iface->reset();
}

void HSIF::stop() {
    if (iface) iface->stop();
}

}  // namespace smsc
