// The telnet terminal behind a real UART on real SystemC time: the option negotiation with
// python3 clients and with the host's telnet client on a pseudo-terminal, raw mode, and the
// component's factory record and debug register.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "tests/support/Eventually.h"
#include "tests/terminal/TerminalBench.h"

namespace {

using namespace terminal_bench;
using namespace std::string_literals;
using terminal::TelnetTerminal;

std::string hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::string hexList(const std::vector<std::vector<uint8_t>>& list) {
    std::string out;
    for (const auto& bytes : list) out += (out.empty() ? "" : " ") + hex(bytes);
    return out;
}

const char* kRequests =
    "{\"requests\": [\"fffd03\", \"fffb03\", \"fffd00\", \"fffb00\", \"fffb01\"], ";

// A client that answers every request (the first with IAC WILL SUPPRESS-GO-AHEAD): the
// answers are taken and need no answer back; only its later bytes reach the UART, including
// two that came in the same segment as the last answer.
TEST(TelnetTerminal, AnswersAreTakenAndLaterBytesReachTheUart) {
    UartTerminalRig rig(quietParams());
    const uint16_t port = [&] {
        qntest::eventually([&] { return rig.terminal->getSocketIO().getPort() != 0; });
        return rig.terminal->getSocketIO().getPort();
    }();
    Process client({"python3", script("telnet_client.py"), "answer", std::to_string(port)});
    ASSERT_TRUE(client.started());
    EXPECT_EQ(rig.receive(4, 20s), "ABCD");
    EXPECT_TRUE(rig.terminal->ctsFlowControlOn());
    rig.transmit("ok");
    int status = -1;
    ASSERT_TRUE(client.waitExit(20s, &status));
    EXPECT_EQ(status, 0) << client.output();
    EXPECT_EQ(client.output().rfind(kRequests, 0), 0u) << client.output();
    EXPECT_EQ(hexList(rig.terminal->getTelnetIO().commandsTaken()),
              "fffb03 fffd03 fffb00 fffd00 fffd01");
    EXPECT_EQ(hexList(rig.terminal->getTelnetIO().answersSent()), "");
}

// A client that answers nothing and sends at once: its byte is not taken for an answer, and
// the five requests come together, not one per wait for an answer.
TEST(TelnetTerminal, SilentClientsBytesPassAtOnce) {
    UartTerminalRig rig(quietParams());
    qntest::eventually([&] { return rig.terminal->getSocketIO().getPort() != 0; });
    Process client({"python3", script("telnet_client.py"), "silent",
                    std::to_string(rig.terminal->getSocketIO().getPort())});
    EXPECT_EQ(rig.receive(1, 20s), "Z");
    rig.transmit("ok");
    int status = -1;
    ASSERT_TRUE(client.waitExit(20s, &status));
    EXPECT_EQ(status, 0) << client.output();
    const std::string out = client.output();
    EXPECT_EQ(out.rfind(kRequests, 0), 0u) << out;
    const size_t at = out.find("\"times\": [");
    ASSERT_NE(at, std::string::npos);
    double times[5] = {};
    ASSERT_EQ(std::sscanf(out.c_str() + at, "\"times\": [%lf, %lf, %lf, %lf, %lf]", &times[0],
                          &times[1], &times[2], &times[3], &times[4]),
              5)
        << out;
    EXPECT_LT(times[4] - times[0], 1.5) << out;
    EXPECT_EQ(hexList(rig.terminal->getTelnetIO().commandsTaken()), "");
}

// The client's own commands, split across segments, between data bytes: what a client's
// "mode line" and "mode character" send, IAC IAC, a subnegotiation and a command without an
// option. The UART gets only the data, 0xFF once for IAC IAC; the terminal refuses the
// option it does not support and agrees to the ones it does, answering each request once.
TEST(TelnetTerminal, ClientCommandsAreTakenOutOfTheStream) {
    UartTerminalRig rig(quietParams());
    qntest::eventually([&] { return rig.terminal->getSocketIO().getPort() != 0; });
    Process client({"python3", script("telnet_client.py"), "commands",
                    std::to_string(rig.terminal->getSocketIO().getPort())});
    EXPECT_EQ(rig.receive(5, 20s),
              "ab\xFF"
              "cd");
    EXPECT_EQ(rig.runFor(200ms), "");
    rig.transmit("ok");
    int status = -1;
    ASSERT_TRUE(client.waitExit(20s, &status));
    EXPECT_EQ(status, 0) << client.output();
    EXPECT_NE(client.output().find("\"answers\": \"fffe22fffb03fffb01\""), std::string::npos)
        << client.output();
    EXPECT_EQ(hexList(rig.terminal->getTelnetIO().commandsTaken()),
              "fffe03 fffb22 fffe01 fffa1f fff1 fffd03 fffd01");
}

// A terminal destroyed while its requests are unanswered lets the client go at once.
TEST(TelnetTerminal, DestructionDuringTheNegotiationIsPrompt) {
    auto t = std::make_unique<TerminalUnderTest>(quietParams());
    Client c;
    ASSERT_TRUE(c.connect(t->waitForPort()));
    EXPECT_EQ(c.receive(3), "\xFF\xFD\x03");
    const auto start = std::chrono::steady_clock::now();
    t.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    EXPECT_TRUE(c.closedByPeer());
}

// Any mode other than "telnet" (letter case counts) sends nothing; CTS is switched on anyway.
TEST(TelnetTerminal, OtherModesSendNothing) {
    for (const char* mode : {"Telnet", "raw", ""}) {
        SCOPED_TRACE(mode);
        TerminalUnderTest t(quietParams({{"mode", mode}}));
        EXPECT_FALSE(t.terminal->isTelnetMode());
        EXPECT_FALSE(t.terminal->ctsFlowControlOn());
        Client c;
        ASSERT_TRUE(c.connect(t.waitForPort()));
        ASSERT_TRUE(qntest::eventually([&] { return t.terminal->ctsFlowControlOn(); }));
        EXPECT_EQ(c.receive(1, 300ms), "");
        ASSERT_TRUE(c.send("\xFF\xFD\x03"));
        // Telnet commands from the client reach the UART as they are.
        ASSERT_TRUE(
            qntest::eventually([&] { return t.terminal->getSocketIO().receiveRing.used() == 3; }));
        EXPECT_EQ(t.uartSide.dataReceive(), 0xFF);
        // And the UART's 0xFF reaches the client as one byte.
        t.uartSide.dataTransmit(0xFF);
        t.uartSide.dataTransmit('.');
        EXPECT_EQ(c.receive(3, 500ms), "\xFF.");
    }
}

// The data bytes of a telnet stream: IAC IAC is 0xFF, an option command is left out (and
// counted in `commands`).
std::string telnetData(const std::string& wire, size_t* commands = nullptr) {
    std::string out;
    for (size_t i = 0; i < wire.size(); ++i) {
        if (static_cast<uint8_t>(wire[i]) != 0xFF) {
            out.push_back(wire[i]);
        } else if (i + 1 < wire.size() && static_cast<uint8_t>(wire[i + 1]) == 0xFF) {
            out.push_back(wire[++i]);
        } else {
            i += 2;
            if (commands) ++*commands;
        }
    }
    return out;
}

// In telnet mode the UART's 0xFF goes out as IAC IAC: a client that answers nothing and reads
// the stream as telnet gets every byte, in order, while it reads slower than the UART sends.
TEST(TelnetTerminal, UartBytes0xFFAreDoubled) {
    TerminalUnderTest t(quietParams());
    Client c;
    c.setReceiveBuffer(4096);
    ASSERT_TRUE(c.connect(t.waitForPort()));
    constexpr uint32_t kTotal = 1u << 20;
    const auto byte = [](uint32_t i) {
        return static_cast<uint8_t>(i % 3 == 0 ? 0xFF : i * 7 + (i >> 12));
    };
    std::string sent;
    for (uint32_t i = 0; i < kTotal; ++i) sent.push_back(static_cast<char>(byte(i)));
    std::thread producer([&] {
        terminal::ByteRing& ring = t.terminal->getSocketIO().transmitRing;
        for (uint32_t i = 0; i < kTotal;)
            if (ring.put(byte(i)) > 0) ++i;
    });
    std::this_thread::sleep_for(300ms);  // the socket buffers fill
    const size_t doubled = static_cast<size_t>(std::count(sent.begin(), sent.end(), '\xFF'));
    const std::string wire = c.receive(15 + kTotal + doubled, 60s);
    producer.join();
    ASSERT_EQ(wire.size(), 15 + kTotal + doubled);
    EXPECT_EQ(wire.substr(0, 15), "\xFF\xFD\x03\xFF\xFB\x03\xFF\xFD\x00\xFF\xFB\x00\xFF\xFB\x01"s);
    const std::string got = telnetData(wire.substr(15));
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << std::mismatch(got.begin(), got.end(), sent.begin()).first -
                                    got.begin();
}

// Sends that take only part of what they are given (a small socket buffer, read slowly) cut
// the stream anywhere, also between the two IACs of a 0xFF: the second is owed and goes first
// on the next send, and what the handler says it has done with is exactly what went out. The
// answers to the client's commands, sent in between, are cut the same way: their rest goes
// before anything else too, and none is lost.
TEST(TelnetTerminal, ADoubled0xFFCutByAPartialSendIsCompleted) {
    using terminal::TelnetIO;
    TerminalUnderTest t(quietParams());
    TelnetIO io(t.terminal.get());
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    const int small = 4096;
    ::setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
    io.onConnect(pair[0]);
    // 0xFF at every third byte and wherever the pattern gives it.
    constexpr uint32_t kTotal = 1u << 20;
    std::string sent;
    for (uint32_t i = 0; i < kTotal; ++i)
        sent.push_back(static_cast<char>(i % 3 == 0 ? 0xFF : (i * 2654435761u) >> 24));
    std::string wire;
    std::thread reader([&] {
        char buffer[333];
        for (ssize_t n; (n = ::recv(pair[1], buffer, sizeof buffer, 0)) > 0;) {
            wire.append(buffer, static_cast<size_t>(n));
            if (wire.size() % 7 == 0) std::this_thread::sleep_for(20us);
        }
    });
    uint32_t at = 0, partial = 0, round = 0;
    size_t asked = 0;
    const auto end = std::chrono::steady_clock::now() + 60s;
    while ((at < kTotal || io.owesBytes()) && std::chrono::steady_clock::now() < end) {
        // As the socket thread does: no reading while the handler holds input.
        if (++round % 32 == 0 && !io.holdsInput()) {
            // Options the terminal refuses, one answer each: more answers than one send of the
            // small buffer takes.
            std::vector<uint8_t> commands;
            for (size_t k = 0; k < 1400; ++k)
                commands.insert(commands.end(), {TelnetIO::IAC, TelnetIO::WILL,
                                                 static_cast<uint8_t>(0x20 + k % 0x40)});
            EXPECT_EQ(io.filterReceived(commands.data(), static_cast<uint32_t>(commands.size())),
                      0u);
            asked += 1400;
        }
        uint8_t chunk[terminal::SocketIO::kChunk];
        const uint32_t count = std::min<uint32_t>(kTotal - at, sizeof chunk);
        std::memcpy(chunk, sent.data() + at, count);
        const uint32_t done = io.transmit(pair[0], chunk, count);
        ASSERT_LE(done, count);
        if (done > 0 && done < count) ++partial;
        at += done;
        if (done == 0) std::this_thread::sleep_for(10us);
    }
    ::shutdown(pair[0], SHUT_WR);
    reader.join();
    ::close(pair[0]);
    ::close(pair[1]);
    EXPECT_GT(partial, 10u);
    const std::string requests = "\xFF\xFD\x03\xFF\xFB\x03\xFF\xFD\x00\xFF\xFB\x00\xFF\xFB\x01"s;
    ASSERT_EQ(wire.substr(0, 15), requests);
    size_t answers = 0;
    const std::string got = telnetData(wire.substr(15), &answers);
    EXPECT_GT(asked, 0u);
    EXPECT_EQ(answers, asked);
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << std::mismatch(got.begin(), got.end(), sent.begin()).first -
                                    got.begin();
}

// A client that sends commands and reads the answers only later is held back by TCP once the
// terminal owes it a chunk's worth: every command gets its answer, none is dropped.
TEST(TelnetTerminal, AClientThatReadsLateGetsEveryAnswer) {
    TerminalUnderTest t(quietParams());
    Client c;
    c.setReceiveBuffer(4096);
    ASSERT_TRUE(c.connect(t.waitForPort()));
    constexpr size_t kCommands = 2000000;
    std::string commands;
    for (size_t k = 0; k < kCommands; ++k)
        commands += {'\xFF', '\xFB', static_cast<char>(0x20 + k % 0x40)};
    std::thread sender([&] { EXPECT_TRUE(c.send(commands)); });
    std::this_thread::sleep_for(500ms);
    const std::string wire = c.receive(15 + 3 * kCommands, 60s);
    sender.join();
    size_t answers = 0;
    EXPECT_EQ(telnetData(wire, &answers), "");
    EXPECT_EQ(answers, 5 + kCommands);
    EXPECT_EQ(wire.size(), 15 + 3 * kCommands);
    EXPECT_EQ(t.terminal->getSocketIO().receiveRing.used(), 0u);
}

// A 4096-byte read (the socket thread's chunk) that begins with the option byte of a command
// split off the read before, and is commands to its end, needs 1366 answers: every one is sent.
TEST(TelnetTerminal, EveryAnswerToAChunkOfCommandsIsSent) {
    using terminal::TelnetIO;
    TerminalUnderTest t(quietParams());
    TelnetIO io(t.terminal.get());
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    io.onConnect(pair[0]);
    uint8_t split[2] = {TelnetIO::IAC, TelnetIO::WILL};
    EXPECT_EQ(io.filterReceived(split, 2), 0u);
    // Options the terminal does not support: each WILL is refused with a DONT.
    std::vector<uint8_t> chunk(terminal::SocketIO::kChunk);
    std::string expected = "\xFF\xFD\x03\xFF\xFB\x03\xFF\xFD\x00\xFF\xFB\x00\xFF\xFB\x01"s;
    chunk[0] = 0x20;
    expected += "\xFF\xFE\x20";
    for (size_t i = 1; i < chunk.size(); i += 3) {
        const uint8_t option = static_cast<uint8_t>(0x20 + (i / 3) % 0x40);
        chunk[i] = TelnetIO::IAC;
        chunk[i + 1] = TelnetIO::WILL;
        chunk[i + 2] = option;
        expected += {'\xFF', '\xFE', static_cast<char>(option)};
    }
    EXPECT_EQ(io.filterReceived(chunk.data(), static_cast<uint32_t>(chunk.size())), 0u);
    std::string answers;
    char buffer[8192];
    for (ssize_t n; (n = ::recv(pair[1], buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        answers.append(buffer, static_cast<size_t>(n));
    EXPECT_EQ(expected.size(), 15u + 3 * 1366);
    EXPECT_EQ(answers.size(), expected.size());
    EXPECT_TRUE(answers == expected);
    io.onDisconnect();
    ::close(pair[0]);
    ::close(pair[1]);
}

// The host's telnet client on a pseudo-terminal: it answers each request, the typed "ab" and
// Return reach the UART's receive register, and the UART's text shows on its screen.
TEST(TelnetTerminal, HostTelnetClientOnAPseudoTerminal) {
    UartTerminalRig rig(quietParams());
    qntest::eventually([&] { return rig.terminal->getSocketIO().getPort() != 0; });
    const uint16_t port = rig.terminal->getSocketIO().getPort();
    rig.transmit("hello from the UART");
    Process telnet(
        {"python3", script("pty_telnet.py"), std::to_string(port), "hello from the UART"});
    EXPECT_EQ(rig.receive(3, 30s), "ab\r");
    // Nothing else follows the typed characters.
    EXPECT_EQ(rig.runFor(300ms), "");
    EXPECT_EQ(hexList(rig.terminal->getTelnetIO().commandsTaken()),
              "fffb03 fffd03 fffb00 fffd00 fffd01");
    // Closing the terminal ends the client.
    rig.terminal.reset();
    int status = -1;
    ASSERT_TRUE(telnet.waitExit(30s, &status));
    EXPECT_EQ(status, 0) << telnet.output();
}

TEST(TelnetTerminal, FactoryDescribesTheComponent) {
    tq::ComponentFactory* f = TelnetTerminal_GetFactory();
    ASSERT_NE(f, nullptr);
    tq::ComponentFactory* g = TelnetTerminal_GetFactory();
    EXPECT_NE(f, g);
    g->release();
    ASSERT_EQ(f->getTargetInfoCount(), 1u);
    const tq::TargetInfoEntry* e = f->getTargetInfo(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(ksnapi::recordText(e->targetInfo->targetName), "TelnetTerminal");
    EXPECT_EQ(ksnapi::recordText(e->targetInfo->instanceName), "");
    EXPECT_EQ(ksnapi::recordText(e->targetInfo->version), "11.8.59");
    EXPECT_EQ(ksnapi::recordText(e->targetInfo->description), "Telnet terminal interface");
    EXPECT_EQ(ksnapi::recordText(e->targetInfo->componentType), "Target");
    EXPECT_EQ(e->targetInfo->numberOfParameters, 5u);
    ASSERT_EQ(e->parameterCount, 5u);
    struct Expected {
        uint32_t id;
        const char* name;
        uint32_t type;
        int64_t minimum, maximum, defaultValue;
        const char* defaultString;
    };
    const Expected expected[] = {
        {1, "mode", ksnapi::SKIV_PARAM_STRING, 0, 0, 0, "telnet"},
        {2, "start_telnet", ksnapi::SKIV_PARAM_BOOL, 0, 1, 1, ""},
        {3, "start_port", ksnapi::SKIV_PARAM_INT, 0, 0xFFFFFFFF, 5000, ""},
        {4, "quiet", ksnapi::SKIV_PARAM_BOOL, 0, 0xFFFFFFFF, 0, ""},
        {5, "terminal_command", ksnapi::SKIV_PARAM_STRING, 0, 0xFFFFFFFF, 0, ""},
    };
    for (int i = 0; i < 5; ++i) {
        const ksnapi::SKIVParameterInfo_t& p = e->parameters[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(p.id, expected[i].id);
        EXPECT_EQ(ksnapi::recordText(p.name), expected[i].name);
        EXPECT_EQ(p.dataType, expected[i].type);
        EXPECT_EQ(p.isRunTime, 0u);
        EXPECT_EQ(p.minValue, expected[i].minimum);
        EXPECT_EQ(p.maxValue, expected[i].maximum);
        EXPECT_EQ(p.defaultValue, expected[i].defaultValue);
        EXPECT_EQ(ksnapi::recordText(p.defaultString), expected[i].defaultString);
    }
    EXPECT_EQ(ksnapi::recordText(e->parameters[4].description),
              "Commandline to launch a terminal application and connect to the opened TCP port. "
              "Keywords %port and %title will be replaced with the opened port number and "
              "component name respectively. An empty string (default behaviour) will launch "
              "xterm (Linux) or telnet.exe (Windows)");
    EXPECT_EQ(ksnapi::recordText(e->parameters[2].description), "Telnet TCP Port Number");

    tq::ComponentBase* made = f->instantiate("top:telnetterminal3", nullptr, quietParams());
    ASSERT_NE(made, nullptr);
    EXPECT_NE(dynamic_cast<TelnetTerminal*>(made), nullptr);
    EXPECT_NE(made->findPort("serial"), nullptr);
    delete made;
    f->release();
}

// "Port" in group "Default": 16 bits, low byte first, read-only; a write changes nothing.
TEST(TelnetTerminal, DebugRegisterShowsThePort) {
    TerminalUnderTest t(quietParams());
    const uint16_t port = t.waitForPort();
    terminal::TelnetTerminal_SKIV& skiv = t.terminal->getSKIV();
    EXPECT_EQ(ksnapi::recordText(skiv.targetFeatures().targetName), "TelnetTerminal");
    EXPECT_EQ(ksnapi::recordText(skiv.targetFeatures().targetVersion), "11.8.59");
    const auto& table = skiv.registerTable();
    ASSERT_EQ(table.size(), 1u);
    EXPECT_STREQ(table[0].name, "Port");
    EXPECT_STREQ(table[0].groups, "Default");
    EXPECT_EQ(table[0].bitsWide, 16u);
    EXPECT_STREQ(table[0].description, "Telnet TCP Port Number");
    EXPECT_EQ(table[0].attribute, ksnapi::SKIV_REG_READ_ONLY);

    uint8_t bytes[8] = {};
    EXPECT_EQ(terminal::TelnetTerminal_SKIV::readPort(&skiv, 1, bytes, 0), 0u);
    EXPECT_EQ(bytes[0], port & 0xFF);
    EXPECT_EQ(bytes[1], port >> 8);
    EXPECT_EQ(terminal::TelnetTerminal_SKIV::writePort(&skiv, 1, bytes, 0),
              ksnapi::SKIV_STATUS_ArgNotSupported);
    ksnapi::SKIVReg_t reg;
    reg.regNumber = 0;
    reg.bytes[0] = 1;
    reg.bytes[1] = 2;
    uint32_t n = 0;
    EXPECT_NE(skiv.SKIVRegWrite(1, &reg, &n, true), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(t.terminal->getSocketIO().getPort(), port);

    tq::SKIVMap map;
    t.parent.populateSKIVMap(map, "top.");
    EXPECT_EQ(map.size(), 1u);
}

// The register holds the port least significant byte first: port 5002 reads 8A 13. The port
// taken is the first free one from 5002 (the board's terminals of another test may hold 5002).
TEST(TelnetTerminal, DebugRegisterBytesAreThePortLowByteFirst) {
    TerminalUnderTest t(quietParams({{"start_port", "5002"}}));
    const uint16_t port = t.waitForPort();
    ASSERT_GE(port, 5002);
    ksnapi::SKIVReg_t reg;
    reg.regNumber = 0;
    uint32_t n = 0;
    ASSERT_EQ(t.terminal->getSKIV().SKIVRegRead(1, &reg, &n, true), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(reg.bytes[0], port & 0xFF);
    EXPECT_EQ(reg.bytes[1], port >> 8);
    if (port == 5002) {
        EXPECT_EQ(reg.bytes[0], 0x8A);
        EXPECT_EQ(reg.bytes[1], 0x13);
    }
}

}  // namespace
