#include "tests/platform_uart/UartBench.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <systemc>

#include "tests/support/ExpectedReports.h"

namespace uart_bench {

SerialPeer::SerialPeer() {
    port.dataTransmit.bindMember<&SerialPeer::dataTransmit>(this);
    port.dataReceive.bindMember<&SerialPeer::dataReceive>(this);
    port.signalsSet.bindMember<&SerialPeer::signalsSet>(this);
}

std::string SerialPeer::text() const {
    std::string out;
    for (uint16_t c : sent) out.push_back(static_cast<char>(c));
    return out;
}

void SerialPeer::dataTransmit(uint16_t value) {
    sent.push_back(value);
    sentAt.push_back(clocktest::nowTicks());
}

uint16_t SerialPeer::dataReceive() {
    ++receiveCalls;
    if (script.empty()) return Component__NUBRA_UART::kNoCharacter;
    const uint16_t c = script.front();
    script.pop_front();
    return c;
}

ShutdownCounter::ShutdownCounter() {
    port.simShutdown.bindMember<&ShutdownCounter::simShutdown>(this);
}

UartRig::UartRig(const Options& options) : clocks(kClockHz) {
    uart = std::make_unique<Component__NUBRA_UART>("top:uart0", &clocks.sim, options.params);
    bus.attach(*uart);
    EXPECT_TRUE(uart->findPort("clock")->connectTo(clocks.clockOut()));
    if (options.connectPeer) {
        EXPECT_TRUE(uart->findPort("serial_out")->connectTo(&peer.port));
    }
    EXPECT_TRUE(uart->findPort("txInt")->connectTo(&txInt.port));
    EXPECT_TRUE(uart->findPort("rxInt")->connectTo(&rxInt.port));
    EXPECT_TRUE(uart->findPort("txOvrInt")->connectTo(&txOvrInt.port));
    EXPECT_TRUE(uart->findPort("rxOvrInt")->connectTo(&rxOvrInt.port));
    parent_.message.bindMember<&UartRig::report>(this);
    EXPECT_TRUE(parent_.connectTo(uart->findPort("$control")));
    uart->configure(tq::Params());
    if (uart->debugInterface()) uart->debugInterface()->getSimExecPort().connectTo(&engine.port);
    uart->init();
    uart->reset(0);
    for (platform_basic::SignalProbe* p : {&txInt, &rxInt, &txOvrInt, &rxOvrInt}) {
        p->seen.clear();
        p->times.clear();
    }
    peer.lines.clear();
}

void UartRig::runCycles(uint64_t cycles) {
    clocks.runTicks(cycles);
    // The delta cycles the ticks left; when they left none the kernel says so, which is fine.
    qntest::ExpectReports idle("no activity or clock movement for sc_start()");
    sc_core::sc_start(sc_core::SC_ZERO_TIME);
}

std::vector<uint64_t> UartRig::sentCycles() const {
    std::vector<uint64_t> out;
    for (uint64_t t : peer.sentAt) out.push_back(cyclesOf(t));
    return out;
}

uint32_t UartRig::registerNumber(const std::string& name) {
    const auto& table = uart->debugInterface()->registerTable();
    for (uint32_t i = 0; i < table.size(); ++i)
        if (table[i].name && name == table[i].name) return i;
    ADD_FAILURE() << "no debug register " << name;
    return 0;
}

uint32_t UartRig::debugRead(const std::string& name) {
    ksnapi::SKIVReg_t reg;
    reg.regNumber = registerNumber(name);
    uint32_t n = 0;
    EXPECT_EQ(uart->debugInterface()->SKIVRegRead(1, &reg, &n, true), ksnapi::SKIV_STATUS_OK);
    uint32_t value = 0;
    std::memcpy(&value, reg.bytes, sizeof value);
    return value;
}

void UartRig::debugWrite(const std::string& name, uint32_t value) {
    ksnapi::SKIVReg_t reg;
    reg.regNumber = registerNumber(name);
    std::memcpy(reg.bytes, &value, sizeof value);
    uint32_t n = 0;
    EXPECT_EQ(uart->debugInterface()->SKIVRegWrite(1, &reg, &n, true), ksnapi::SKIV_STATUS_OK);
}

TempFile::TempFile(const std::string& name, const std::string& contents) {
    const char* base = std::getenv("TMPDIR");
    path_ = std::string(base && *base ? base : "/tmp") + "/uart_" + std::to_string(getpid()) + "_" +
            name;
    if (!contents.empty()) {
        std::ofstream out(path_, std::ios::binary);
        out << contents;
    }
}

TempFile::~TempFile() { std::remove(path_.c_str()); }

std::string TempFile::contents() const {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace uart_bench
