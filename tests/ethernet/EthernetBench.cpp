/*
 * Drives the ethernet controller model through its registers and captures what leaves on its
 * ports. Rig builds the controller, puts it on the bus, attaches the peers, and only then
 * interconnects and resets. All register helpers go through Rig::read and Rig::write, and the
 * sized ones turn a failed access into a test failure. The packet helpers depend on the selected
 * bank, so they select bank 2 before touching its registers. Callbacks given to the scheduler wait
 * in a locked queue until a test runs them.
 */
#include "tests/ethernet/EthernetBench.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace ethbench {

ksnapi::CAInterface* QueueingScheduler::ObtainInterface(ksnapi::if_name_t name,
                                                        ksnapi::if_rev_t minRevision,
                                                        ksnapi::if_rev_t*) {
    return std::strcmp(name, IFNAME()) == 0 && minRevision <= IFREVISION() ? this : nullptr;
}

void QueueingScheduler::addCallback(tq::v1_scheduler::SchedulerCallback* c) {
    {
        std::lock_guard<std::mutex> hold(lock);
        queued.push_back(c);
    }
    arrived.notify_all();
}

void QueueingScheduler::removeCallback(tq::v1_scheduler::SchedulerCallback* c) {
    std::lock_guard<std::mutex> hold(lock);
    // Every entry for c goes, so a callback queued twice loses both; one that is not queued
    // changes nothing.
    queued.erase(std::remove(queued.begin(), queued.end(), c), queued.end());
}

size_t QueueingScheduler::runQueued() {
    std::vector<tq::v1_scheduler::SchedulerCallback*> now;
    {
        std::lock_guard<std::mutex> hold(lock);
        // The batch is taken out and the lock released before anything runs, so a callback may
        // queue again without deadlocking. What it adds waits for the next call.
        now.swap(queued);
    }
    for (auto* c : now) c->schedulerCallback();
    return now.size();
}

bool QueueingScheduler::waitQueued(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> hold(lock);
    // Returns at once if something is already queued, and takes nothing out of the queue.
    return arrived.wait_for(hold, limit, [this] { return !queued.empty(); });
}

size_t QueueingScheduler::queuedCount() {
    std::lock_guard<std::mutex> hold(lock);
    return queued.size();
}

LinkPeer::LinkPeer() { port.sendToSlave.bindMember<&LinkPeer::record>(this); }

void LinkPeer::record(EthernetFrame* frame) {
    sent.emplace_back(frame->data, frame->data + frame->length);
}

void LinkPeer::deliver(const Bytes& bytes) {
    // The record and the bytes on the heap, freed right after the call, so that a pointer kept
    // past it shows up under ASan.
    auto owned = std::make_unique<uint8_t[]>(bytes.size() + 1);
    std::copy(bytes.begin(), bytes.end(), owned.get());
    auto f = std::make_unique<EthernetFrame>(owned.get(), static_cast<int32_t>(bytes.size()));
    port.sendToMaster(f.get());
}

StatePeer::StatePeer() {
    port.setValue.bindMember<&StatePeer::set>(this);
    port.getValue.bindMember<&StatePeer::get>(this);
}

IntrLog::IntrLog() { port.setValue.bindMember<&IntrLog::record>(this); }

tq::Params params(std::initializer_list<std::pair<const char*, const char*>> entries) {
    tq::Params p;
    for (const auto& [name, value] : entries) p[name] = value;
    return p;
}

Rig::Rig(const tq::Params& p, bool wire, bool connect) {
    tq::ComponentFactory* factory = SMSC_91C111_GetFactory();
    controller.reset(static_cast<smsc::SMSC*>(factory->instantiate("top.eth", &simulation, p)));
    factory->release();
    bus.attach(*controller);
    if (wire) {
        EXPECT_TRUE(link.attach(controller->eth));
        EXPECT_TRUE(state.attach(controller->state));
        EXPECT_TRUE(intr.attach(controller->intr));
    }
    if (connect) {
        interconnect();
        reset();
    }
}

Rig::~Rig() {
    // Runs while the peers still exist: members are destroyed after this body, and intr, state and
    // link go before the controller.
    if (controller) controller->getControlPort().disconnect();
}

bool Rig::read(uint32_t offset, int32_t log2, uint32_t& value, bool debug) {
    uint64_t v = 0;
    const bool ok = bus.read(offset, log2, v, debug);
    value = static_cast<uint32_t>(v);
    return ok;
}

bool Rig::write(uint32_t offset, int32_t log2, uint32_t value, bool debug) {
    return bus.write(offset, log2, value, debug);
}

uint8_t Rig::read8(uint32_t offset) {
    uint32_t v = 0;
    EXPECT_TRUE(read(offset, 0, v)) << "read8 at " << offset;
    return static_cast<uint8_t>(v);
}

uint16_t Rig::read16(uint32_t offset) {
    uint32_t v = 0;
    EXPECT_TRUE(read(offset, 1, v)) << "read16 at " << offset;
    return static_cast<uint16_t>(v);
}

void Rig::write8(uint32_t offset, uint8_t value) {
    EXPECT_TRUE(write(offset, 0, value)) << "write8 at " << offset;
}

void Rig::write16(uint32_t offset, uint16_t value) {
    EXPECT_TRUE(write(offset, 1, value)) << "write16 at " << offset;
}

void Rig::command(uint8_t code) {
    bank(2);
    write8(kMMU, code);
}

uint8_t Rig::allocate() {
    command(kAllocate);
    return read8(kARR);
}

void Rig::writeTxPacket(uint8_t packet, const Bytes& frame) {
    bank(2);
    write8(kPNR, packet);
    const uint32_t length = static_cast<uint32_t>(frame.size());
    // Four header bytes, the frame and a control byte, plus a pad byte when the length is even, so
    // the count is always even: 60 and 61 bytes both give 66.
    const uint32_t count = (length & 1) ? length + 5 : length + 6;
    Bytes image(count, 0);
    image[2] = static_cast<uint8_t>(count);
    image[3] = static_cast<uint8_t>(count >> 8);
    std::copy(frame.begin(), frame.end(), image.begin() + 4);
    // The control byte comes last; 0x20 tells the reader that the byte before it is data and not
    // padding.
    image[count - 1] = (length & 1) ? 0x20 : 0x00;
    // Set once for the whole packet: the loop relies on the pointer advancing with each DATA
    // write.
    setPointer(0x4000);
    for (uint32_t i = 0; i < count; i += 2) {
        const uint16_t word =
            static_cast<uint16_t>(image[i] | (i + 1 < count ? image[i + 1] << 8 : 0));
        write16(kDATA, word);
    }
}

void Rig::enqueue(uint8_t packet) {
    bank(2);
    // The packet number must be in place before the command, which acts on it.
    write8(kPNR, packet);
    write8(kMMU, kEnqueue);
}

Bytes Rig::readRxBytes(uint16_t offset, uint32_t count) {
    bank(2);
    // The offset shares the register with the three top bits, so it must stay below 0x2000.
    setPointer(static_cast<uint16_t>(0xE000 | offset));
    Bytes out;
    while (out.size() < count) {
        const uint16_t word = read16(kDATA);
        out.push_back(static_cast<uint8_t>(word));
        // For an odd count the high byte of the last word is dropped.
        if (out.size() < count) out.push_back(static_cast<uint8_t>(word >> 8));
    }
    return out;
}

uint16_t Rig::rxStatus() {
    const Bytes b = readRxBytes(0, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint16_t Rig::rxCount() {
    const Bytes b = readRxBytes(2, 2);
    return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

Bytes Rig::rxFrame() {
    const uint16_t count = rxCount();
    // The control byte is the packet's last, at count - 1. With a count of 66 the frame is 61
    // bytes if 0x20 is set and 60 if not.
    const Bytes control = readRxBytes(static_cast<uint16_t>(count - 1), 1);
    const uint32_t length = count - 4 - ((control[0] & 0x20) ? 1 : 2);
    return readRxBytes(4, length);
}

void Rig::mgmtBit(uint32_t bit) {
    // The data bit is held over both writes while bit 2 goes from low to high, which gives one
    // rising clock edge per bit.
    write8(kMGMT, static_cast<uint8_t>(0x08 | bit));
    write8(kMGMT, static_cast<uint8_t>(0x0C | bit));
}

uint32_t Rig::mgmtRead() { return (read8(kMGMT) >> 1) & 1; }

uint16_t Rig::phyRead(uint32_t phy, uint32_t reg) {
    bank(3);
    for (int i = 0; i < 32; ++i) mgmtBit(1);
    mgmtBit(0);
    mgmtBit(1);  // start
    mgmtBit(1);
    mgmtBit(0);  // read
    for (int i = 4; i >= 0; --i) mgmtBit((phy >> i) & 1);
    for (int i = 4; i >= 0; --i) mgmtBit((reg >> i) & 1);
    mgmtBit(0);
    mgmtBit(0);  // turnaround: bit 15 shows on the second edge
    // The top bit is already out after the turnaround, so it is sampled before any further clock;
    // the other 15 need a clock first.
    uint16_t value = static_cast<uint16_t>(mgmtRead() << 15);
    for (int bit = 14; bit >= 0; --bit) {
        mgmtBit(0);
        value = static_cast<uint16_t>(value | (mgmtRead() << bit));
    }
    mgmtBit(0);
    return value;
}

void Rig::phyWrite(uint32_t phy, uint32_t reg, uint16_t value) {
    bank(3);
    for (int i = 0; i < 32; ++i) mgmtBit(1);
    mgmtBit(0);
    mgmtBit(1);
    mgmtBit(0);
    mgmtBit(1);  // write
    for (int i = 4; i >= 0; --i) mgmtBit((phy >> i) & 1);
    for (int i = 4; i >= 0; --i) mgmtBit((reg >> i) & 1);
    // On a write the sender drives the turnaround itself, as 1 then 0, and the value follows from
    // bit 15 down.
    mgmtBit(1);
    mgmtBit(0);
    for (int i = 15; i >= 0; --i) mgmtBit((value >> i) & 1);
}

Bytes frame(uint32_t length, uint8_t seed) {
    Bytes f(length);
    // The pattern wraps at 256: with seed 0, byte 6 is 42 and byte 37 is 259 - 256 = 3.
    for (uint32_t i = 0; i < length; ++i) f[i] = i < 6 ? 0xFF : static_cast<uint8_t>(seed + i * 7);
    return f;
}

}  // namespace ethbench
