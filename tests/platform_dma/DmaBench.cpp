/*
 * Builds a DMA controller with everything around it that a test needs: a register window on a bus,
 * RAM behind its master ports, interrupt lines and scripted peripherals. A test programs channels
 * through the window, and the controller's own transfers then land in the RAMs, which log each
 * successful access with the clock tick at which it happened. Hooks in the RAMs and peers let a
 * test react in the middle of a transfer.
 */
#include "tests/platform_dma/DmaBench.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

namespace dma_bench {

// ---- LoggedRam ----

LoggedRam::LoggedRam(const std::string& name, const platform_basic::ClockBench& clock_)
    : bytes(kSize, 0), clock(clock_) {
    slave = std::make_unique<pv::BusSlave>(name, nullptr, kSize, 2);
    slave->setAccess(0, kSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
    device.read.bindMember<&LoggedRam::read>(this);
    device.write.bindMember<&LoggedRam::write>(this);
    // Debug accesses share the ordinary handlers, so they too are logged and run the hook. Use
    // peek32 and poke32 to look at or change memory without leaving a trace.
    device.debugRead.bindMember<&LoggedRam::read>(this);
    device.debugWrite.bindMember<&LoggedRam::write>(this);
    EXPECT_TRUE(slave->device().connectTo(&device));
}

LoggedRam::~LoggedRam() = default;

uint32_t LoggedRam::peek32(uint32_t address) const {
    uint32_t v = 0;
    std::memcpy(&v, &bytes[address], 4);
    return v;
}

void LoggedRam::poke32(uint32_t address, uint32_t value) {
    std::memcpy(&bytes[address], &value, 4);
}

pv::Tx_Result LoggedRam::read(pv::ReadTransaction t) {
    const uint32_t a = static_cast<uint32_t>(t.getAddress());
    const uint32_t n = static_cast<uint32_t>(t.width());
    // Only the start address is compared with failFrom, so an access that begins below it and runs
    // across still succeeds. An aborted access copies nothing, is not logged and does not run the
    // hook.
    if (a >= failFrom || a + n > kSize) return pv::Tx_Result::ABORT;
    std::memcpy(t.data(), &bytes[a], n);
    uint32_t v = 0;
    // The log keeps at most the first four bytes: a one-byte access is zero-extended, and an
    // eight-byte one shows its low word.
    std::memcpy(&v, &bytes[a], std::min(n, 4u));
    log.push_back({clock.ticksNow(), false, a, n, v});
    if (onAccess) onAccess(log.back());
    return pv::Tx_Result::OK;
}

pv::Tx_Result LoggedRam::write(pv::WriteTransaction t) {
    const uint32_t a = static_cast<uint32_t>(t.getAddress());
    const uint32_t n = static_cast<uint32_t>(t.width());
    if (a >= failFrom || a + n > kSize) return pv::Tx_Result::ABORT;
    std::memcpy(&bytes[a], t.data(), n);
    uint32_t v = 0;
    std::memcpy(&v, &bytes[a], std::min(n, 4u));
    log.push_back({clock.ticksNow(), true, a, n, v});
    // Runs after the bytes are stored and logged, so the hook sees memory with this write already
    // in it.
    if (onAccess) onAccess(log.back());
    return pv::Tx_Result::OK;
}

std::vector<std::string> LoggedRam::trace() const {
    std::vector<std::string> out;
    for (const Access& a : log) {
        std::ostringstream s;
        // The size is printed before the switch to hex, so it stays decimal: a 16-byte read at
        // 0x1000 becomes "R16@0x1000".
        s << (a.write ? 'W' : 'R') << a.bytes << "@0x" << std::hex << a.address;
        out.push_back(s.str());
    }
    return out;
}

size_t LoggedRam::count(bool write) const {
    size_t n = 0;
    for (const Access& a : log) n += a.write == write;
    return n;
}

// ---- ScriptedPeer ----

ScriptedPeer::ScriptedPeer() { port.response.bindMember<&ScriptedPeer::response>(this); }

void ScriptedPeer::response(uint32_t code) {
    // Recorded first, so the hook finds the current code already in the list.
    responses.push_back(code);
    if (onResponse) onResponse(code);
}

// ---- DmaBench ----

DmaBench::DmaBench(const DmaOptions& options)
    : clock(kHz), ram0("top.ram_a", clock), ram1("top.ram_b", clock) {
    dma = std::make_unique<Dmac>("top.dma", &clock.sim, options.params);
    tq::Port* window = bus.decoder->mapRange(kRegisters, kRegisters + 0xFFF, 0, 0xFFF);
    EXPECT_TRUE(window && window->connectTo(dma->findPort("pvbus_s")));
    EXPECT_TRUE(dma->findPort("clk_in")->connectTo(clock.clockOut()));
    EXPECT_TRUE(dma->findPort("pvbus0_m")->connectTo(ram0.port()));
    if (options.connectMaster1) {
        EXPECT_TRUE(dma->findPort("pvbus1_m")->connectTo(ram1.port()));
    }
    if (options.connectInterrupts) {
        EXPECT_TRUE(dma->findPort("inttc")->connectTo(&tc.port));
        EXPECT_TRUE(dma->findPort("interr")->connectTo(&err.port));
        EXPECT_TRUE(dma->findPort("intr")->connectTo(&irq.port));
    }
    // The timer is found by its position, the fourth child, so this depends on the order in which
    // the controller creates its children.
    tq::ComponentBase* timer = dma->getChildren().size() > 3 ? dma->getChildren()[3] : nullptr;
    EXPECT_TRUE(timer && timerProbe_.connectTo(timer->findPort("timer_control")));
    dma->init();
    dma->reset(0);
}

DmaBench::~DmaBench() {
    // The controller is shut down and destroyed here, ahead of every member of the bench, so its
    // connections end while the RAMs and peers still exist.
    dma->terminate();
    dma.reset();
}

bool DmaBench::readRaw(uint32_t offset, int32_t log2Width, uint32_t& value, bool debug) {
    uint8_t b[8];
    // Bytes the device leaves alone stay 0xEE: a one-byte read of 0x12 yields 0xEEEEEE12. The
    // buffer limits log2Width to 3, and only the low four bytes are returned.
    std::memset(b, 0xEE, sizeof b);
    if (!bus.generator->read(kRegisters + offset, log2Width, b, debug, nullptr)) return false;
    value = 0;
    std::memcpy(&value, b, 4);
    return true;
}

bool DmaBench::writeRaw(uint32_t offset, int32_t log2Width, uint32_t value, bool debug) {
    uint8_t b[8];
    std::memset(b, 0xEE, sizeof b);
    std::memcpy(b, &value, 4);
    return bus.generator->write(kRegisters + offset, log2Width, b, debug, nullptr);
}

uint32_t DmaBench::read(uint32_t offset) {
    uint32_t value = 0;
    EXPECT_TRUE(readRaw(offset, 2, value)) << "read at 0x" << std::hex << offset;
    return value;
}

void DmaBench::write(uint32_t offset, uint32_t value) {
    EXPECT_TRUE(writeRaw(offset, 2, value)) << "write at 0x" << std::hex << offset;
}

void DmaBench::program(int n, uint32_t src, uint32_t dst, uint32_t lli, uint32_t control,
                       uint32_t config) {
    // Channel blocks are 0x20 apart: channel 2 starts at 0x140 and its configuration word is at
    // 0x150. That word is written last, when the other four are already in place.
    const uint32_t base = 0x100 + 0x20 * static_cast<uint32_t>(n);
    write(base + 0x00, src);
    write(base + 0x04, dst);
    write(base + 0x08, lli);
    write(base + 0x0C, control);
    write(base + 0x10, config);
}

ScriptedPeer& DmaBench::peer(uint32_t line) {
    // Peers are held by pointer, so the returned reference and the connected port stay valid when
    // later calls grow the list.
    peers_.push_back(std::make_unique<ScriptedPeer>());
    ScriptedPeer& p = *peers_.back();
    EXPECT_TRUE(p.port.connectTo(dma->findPort("dma_port", line))) << line;
    return p;
}

bool DmaBench::timerSet() { return timerProbe_.isSet(); }

}  // namespace dma_bench
