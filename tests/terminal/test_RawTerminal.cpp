// The terminal's four behaviours as the UART calls them through the serial port, with a
// loopback client where bytes have to leave or arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Eventually.h"
#include "tests/terminal/TerminalBench.h"

namespace {

using namespace terminal_bench;
using terminal::RawTerminal;

TEST(RawTerminal, BehavioursAreUnboundUntilInit) {
    TerminalUnderTest t(quietParams(), "top:telnetterminal0", false);
    EXPECT_TRUE(t.uartSide.dataTransmit.isUnbound());
    EXPECT_TRUE(t.uartSide.dataReceive.isUnbound());
    EXPECT_TRUE(t.uartSide.signalsSet.isUnbound());
    EXPECT_TRUE(t.uartSide.signalsGet.isUnbound());
    t.init();
    t.init();  // a second init binds nothing twice
    EXPECT_FALSE(t.uartSide.dataTransmit.isUnbound());
    EXPECT_FALSE(t.uartSide.signalsGet.isUnbound());
    t.uartSide.dataTransmit(0x41);
    EXPECT_EQ(t.terminal->getSocketIO().transmitRing.used(), 1u);
}

TEST(RawTerminal, ReceiveAnswersEachClientByteOnceThenNothing) {
    TerminalUnderTest t(quietParams({{"mode", "raw"}}));
    EXPECT_EQ(t.uartSide.dataReceive(), RawTerminal::kNoCharacter);
    Client c;
    ASSERT_TRUE(c.connect(t.waitForPort()));
    ASSERT_TRUE(c.send("A"));
    ASSERT_TRUE(
        qntest::eventually([&] { return !t.terminal->getSocketIO().receiveRing.isEmpty(); }));
    EXPECT_EQ(t.uartSide.dataReceive(), 0x41);
    EXPECT_EQ(t.uartSide.dataReceive(), RawTerminal::kNoCharacter);
}

// While the UART holds its input the client's bytes wait: the ring takes what it can hold and
// the rest stays in the connection, read only as the ring has room. Released, every byte
// arrives once, in order.
TEST(RawTerminal, HeldInputWaitsInTheRingAndTheConnection) {
    TerminalUnderTest t(quietParams({{"mode", "raw"}}));
    Client c;
    ASSERT_TRUE(c.connect(t.waitForPort()));
    t.uartSide.signalsSet(RawTerminal::kHoldInput);
    std::string sent(40000, '\0');
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 256);
    ASSERT_TRUE(c.send(sent));
    const terminal::ByteRing& ring = t.terminal->getSocketIO().receiveRing;
    ASSERT_TRUE(qntest::eventually([&] { return ring.isFull(); }));
    EXPECT_EQ(t.uartSide.dataReceive(), RawTerminal::kNoCharacter);
    EXPECT_EQ(t.uartSide.signalsGet() & RawTerminal::kHoldInput, RawTerminal::kHoldInput);
    t.uartSide.signalsSet(0);
    std::string got;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
        const uint16_t c = t.uartSide.dataReceive();
        if (c == RawTerminal::kNoCharacter)
            std::this_thread::sleep_for(1ms);
        else
            got.push_back(static_cast<char>(c));
    }
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent);
    EXPECT_TRUE(t.terminal->getSocketIO().isConnected());
}

// A real UART whose software reads only every third character time: a client's burst reaches
// it whole, without an overrun.
TEST(RawTerminal, TypedAheadBurstReachesASlowReaderWhole) {
    using Uart = KDR_TQB2_QXEv8M_QKT_NMS::Component__NUBRA_UART;
    UartTerminalRig rig(quietParams({{"mode", "raw"}}));
    rig.uart.write(0x008, Uart::kRxEnable | Uart::kRxOverrunIntEnable);
    Client c;
    ASSERT_TRUE(c.connect(rig.terminal->getSocketIO().getPort()));
    std::string sent;
    for (int i = 0; i < 100; ++i) sent.push_back(static_cast<char>('!' + i % 90));
    ASSERT_TRUE(c.send(sent));
    std::string got;
    const auto end = std::chrono::steady_clock::now() + 20s;
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < end) {
        rig.uart.runCycles(30);  // three character times
        const uint32_t state = rig.uart.read(0x004);
        ASSERT_EQ(state & Uart::kRxOverrunInt, 0u) << "after " << got;
        if (state & Uart::kRxFull)
            got.push_back(static_cast<char>(rig.uart.read(0x000)));
        else
            std::this_thread::sleep_for(200us);
    }
    EXPECT_EQ(got, sent);
}

// Only the low 8 bits go out; the client gets the bytes in order.
TEST(RawTerminal, TransmitSendsTheLowByte) {
    TerminalUnderTest t(quietParams({{"mode", "raw"}}));
    Client c;
    ASSERT_TRUE(c.connect(t.waitForPort()));
    t.uartSide.dataTransmit(0x141);
    t.uartSide.dataTransmit(0x0242);
    EXPECT_EQ(c.receive(2), "AB");
}

// No client and CTS flow control off: the ring keeps the newest 16383 of 16384 and CTS stays
// high. A later client gets them, and switching CTS on reports the loss once.
TEST(RawTerminal, OverflowWithoutFlowControlKeepsTheNewest) {
    TerminalUnderTest t(quietParams({{"mode", "raw"}, {"quiet", "0"}}));
    testing::internal::CaptureStdout();
    EXPECT_FALSE(t.terminal->ctsFlowControlOn());
    for (uint32_t i = 0; i < 16384; ++i) {
        t.uartSide.dataTransmit(static_cast<uint16_t>(i));
        ASSERT_EQ(t.uartSide.signalsGet(), 0x0E) << i;
    }
    EXPECT_TRUE(t.terminal->hasLostData());
    EXPECT_EQ(t.terminal->getSocketIO().transmitRing.used(), 16383u);

    testing::internal::CaptureStderr();
    Client c;
    ASSERT_TRUE(c.connect(t.waitForPort()));
    const std::string got = c.receive(16383);
    ASSERT_EQ(got.size(), 16383u);
    for (uint32_t i = 0; i < got.size(); ++i)
        ASSERT_EQ(static_cast<uint8_t>(got[i]), static_cast<uint8_t>(i + 1)) << i;
    ASSERT_TRUE(qntest::eventually([&] { return t.terminal->ctsFlowControlOn(); }));
    t.terminal->setCtsFlowControl(true);  // already on: nothing more
    std::string warning =
        "telnetterminal0: warning: lost data because CTS flow control was disabled (now enabling "
        "CTS flow control)";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning);
    testing::internal::GetCapturedStdout();

    // Every later off-to-on switch warns again (the loss is never forgotten) ...
    testing::internal::CaptureStderr();
    t.terminal->setCtsFlowControl(false);
    t.terminal->setCtsFlowControl(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), warning);
}

TEST(RawTerminal, QuietTerminalDoesNotWarn) {
    TerminalUnderTest t(quietParams({{"mode", "raw"}}));
    for (uint32_t i = 0; i < 16384; ++i) t.uartSide.dataTransmit(0x55);
    testing::internal::CaptureStderr();
    t.terminal->setCtsFlowControl(true);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// With CTS flow control on, CTS falls while the ring is full and rises once a byte has left.
TEST(RawTerminal, FlowControlDropsCtsWhileFull) {
    TerminalUnderTest t(quietParams(
        {{"mode", "raw"}, {"start_telnet", "1"}, {"terminal_command", "no-such-program %port"}}));
    ASSERT_TRUE(t.terminal->ctsFlowControlOn());
    // The first transmit tries the launch once; the program does not exist.
    for (uint32_t i = 0; i < 16383; ++i) {
        ASSERT_EQ(t.uartSide.signalsGet(), 0x0E) << i;
        t.uartSide.dataTransmit(static_cast<uint16_t>('a' + i % 26));
    }
    EXPECT_EQ(t.uartSide.signalsGet(), 0x0C);
    EXPECT_FALSE(t.terminal->hasLostData());
    Client c;
    ASSERT_TRUE(c.connect(t.waitForPort()));
    EXPECT_EQ(c.receive(1), "a");
    ASSERT_TRUE(qntest::eventually([&] { return t.uartSide.signalsGet() == 0x0E; }));
}

// The control behaviour terminate stops the socket thread: the client is let go and the port
// closed.
TEST(RawTerminal, TerminateStopsTheListener) {
    TerminalUnderTest t(quietParams({{"mode", "raw"}}));
    const uint16_t port = t.waitForPort();
    Client c;
    ASSERT_TRUE(c.connect(port));
    ASSERT_TRUE(qntest::eventually([&] { return t.terminal->getSocketIO().isConnected(); }));
    t.parent.terminate();
    EXPECT_TRUE(c.closedByPeer());
    ASSERT_TRUE(qntest::eventually([&] { return !Client().connect(port); }));
}

// What the UART sent just before the run's end reaches a slow client whole before the
// connection closes, in both modes (telnet: each 0xFF doubled).
TEST(RawTerminal, BytesWaitingAtTheRunsEndReachTheClientBeforeItCloses) {
    using terminal::TelnetIO;
    for (const std::string mode : {"raw", "telnet"}) {
        SCOPED_TRACE(mode);
        TerminalUnderTest t(quietParams({{"mode", mode}}));
        Client client;
        ASSERT_TRUE(client.connect(t.waitForPort()));
        ASSERT_TRUE(qntest::eventually([&] { return t.terminal->getSocketIO().isConnected(); }));
        std::string expected;
        if (mode == "telnet")
            for (const TelnetIO::Option& o : TelnetIO::kOptions)
                expected += {char(TelnetIO::IAC), char(o.command), char(o.option)};
        for (uint32_t i = 0; i < 16000; ++i) {
            const uint8_t byte = i % 97 == 0 ? 0xFF : static_cast<uint8_t>('a' + i % 26);
            t.uartSide.dataTransmit(byte);
            expected.push_back(char(byte));
            if (byte == 0xFF && mode == "telnet") expected.push_back(char(byte));
        }
        std::string got;
        std::thread reader([&] {
            for (;;) {
                const std::string piece = client.receive(512, 10s);
                if (piece.empty()) return;
                got += piece;
                std::this_thread::sleep_for(1ms);
            }
        });
        // The run's end: terminate, then the terminal goes.
        t.parent.terminate();
        t.terminal.reset();
        reader.join();
        EXPECT_EQ(got.size(), expected.size());
        EXPECT_TRUE(got == expected);
    }
}

// A console driven by a script: the UART's side answers each line in two parts, "ok: " at once
// and the line after 2 ms of work, as an interpreter does, or (a line that begins with '=') in
// one piece after the work. The answer's last part reaches the client as soon in the first case
// as in the second, without waiting for the client's delayed acknowledgement of the part
// before (40 ms), in both modes.
TEST(RawTerminal, AnAnswerInTwoPartsWaitsForNoAcknowledgement) {
    using Clock = std::chrono::steady_clock;
    constexpr int kExchanges = 200;
    for (const std::string mode : {"raw", "telnet"}) {
        SCOPED_TRACE(mode);
        TerminalUnderTest t(quietParams({{"mode", mode}}));
        Client client;
        ASSERT_TRUE(client.connect(t.waitForPort()));
        std::atomic<bool> done{false};
        // When the board's side began to write an answer's last part.
        std::atomic<Clock::rep> written{0};
        std::thread board([&] {
            std::string line;
            while (!done.load()) {
                const uint16_t c = t.uartSide.dataReceive();
                if (c == RawTerminal::kNoCharacter) {
                    std::this_thread::sleep_for(20us);
                    continue;
                }
                line.push_back(static_cast<char>(c));
                if (c != '\n') continue;
                const bool whole = line[0] == '=';
                if (whole) std::this_thread::sleep_for(2ms);
                for (char o : std::string("ok: ")) t.uartSide.dataTransmit(uint8_t(o));
                if (!whole) std::this_thread::sleep_for(2ms);
                written = Clock::now().time_since_epoch().count();
                for (char o : line) t.uartSide.dataTransmit(uint8_t(o));
                line.clear();
            }
        });
        std::vector<double> late[2];  // split, whole: from the last part's writing to its arrival
        std::string received;
        for (int i = 0; i < kExchanges; ++i) {
            const bool whole = i % 2;
            const std::string line = (whole ? "=q" : "q") + std::to_string(i) + "\n";
            ASSERT_TRUE(client.send(line));
            while (received.find("ok: " + line) == std::string::npos) {
                const std::string piece = client.receive(1, 10s);
                ASSERT_FALSE(piece.empty()) << received;
                received += piece;
            }
            const Clock::time_point last{Clock::duration(written.load())};
            late[whole].push_back(std::chrono::duration<double>(Clock::now() - last).count());
            received.clear();
        }
        done = true;
        board.join();
        for (std::vector<double>& l : late) std::sort(l.begin(), l.end());
        const double split = late[0][late[0].size() / 2], whole = late[1][late[1].size() / 2];
        // A millisecond, and room for a loaded machine.
        EXPECT_LT(split - whole, 0.010) << "medians: split " << split << " s, whole " << whole;
    }
}

TEST(RawTerminal, SignalsSetKeepsOnlyTheUpperFourBits) {
    TerminalUnderTest t(quietParams());
    EXPECT_EQ(t.uartSide.signalsGet(), 0x0E);
    t.uartSide.signalsSet(0xA5);
    EXPECT_EQ(t.uartSide.signalsGet(), 0xAE);
    t.uartSide.signalsSet(0x0F);
    EXPECT_EQ(t.uartSide.signalsGet(), 0x0E);
}

}  // namespace
