// The terminal attached to each simulated UART: a raw terminal whose clients are greeted with
// a telnet option negotiation, which switches CTS flow control on, and which starts a host
// terminal program connected to its port the first time the UART sends or polls while no
// client is connected. Its debug interface shows the port as the read-only register "Port".
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "devices/terminal/RawTerminal.h"
#include "framework/skiv/SKIVInterface.h"
#include "framework/tq/component/ComponentFactory.h"
#include "framework/tq/param/Params.h"

namespace ksnapi {
struct SKIVTargetInfo_t;
struct SKIVParameterInfo_t;
}  // namespace ksnapi

namespace tq {
class SimulationContext;
}

namespace terminal {

// Telnet on the terminal's connections (on the socket thread). Every client that connects is
// sent the terminal's option requests, all at once; the client's telnet commands (its answers,
// its own requests, subnegotiations) are taken out of the byte stream wherever they come,
// answered where an answer is due, and never reach the UART. IAC IAC is one 0xFF data byte,
// both ways: a 0xFF from the UART goes out doubled. Every other byte passes unchanged (binary
// transmission is asked for both ways, so CR needs nothing). CTS flow control is switched on
// at connect. A handler set not to negotiate (raw mode) sends nothing and passes every byte
// unchanged.
class TelnetIO : public SocketIO::EventHandler {
  public:
    static constexpr uint8_t IAC = 0xFF, WILL = 0xFB, WONT = 0xFC, DO = 0xFD, DONT = 0xFE;
    static constexpr uint8_t SB = 0xFA, SE = 0xF0;
    static constexpr uint8_t SUPPRESS_GO_AHEAD = 0x03, TRANSMIT_BINARY = 0x00, ECHO = 0x01;
    struct Option {
        uint8_t command, option;
    };
    // The requests sent to each client, in this order.
    static const Option kOptions[5];
    // How many commands taken and answers sent the handler keeps for observers.
    static constexpr size_t kKeptCommands = 64;

    explicit TelnetIO(RawTerminal* owner) : terminal(owner) {}
    ~TelnetIO() override;
    // Leaves the previous SocketIO and installs itself in this one.
    void attach(SocketIO* io);
    void setNegotiate(bool on) { negotiate = on; }

    void onConnect(int clientSocket) override;
    void onDisconnect() override;
    uint32_t filterReceived(uint8_t* buffer, uint32_t count) override;
    // In telnet mode: the UART's bytes with each 0xFF doubled.
    bool filtersTransmit() const override { return negotiate; }
    uint32_t transmit(int clientSocket, uint8_t* buffer, uint32_t count) override;
    bool owesBytes() const override { return owedBytes > 0; }
    // A client that sends commands faster than it reads the answers is held back (by TCP).
    bool holdsInput() const override { return owedBytes > SocketIO::kChunk; }

    // The telnet commands taken from the current (or last) client and the answers sent to it,
    // each as its bytes (a subnegotiation as IAC SB and its option), the first kKeptCommands of
    // each; and how many connections have been set up.
    std::vector<std::vector<uint8_t>> commandsTaken() const;
    std::vector<std::vector<uint8_t>> answersSent() const;
    uint32_t negotiations() const { return completed.load(std::memory_order_acquire); }

  private:
    // An option's state on one side of the connection (ours: local; the client's: remote).
    enum class State : uint8_t { No, Yes, WantNo, WantYes };
    enum class Parse : uint8_t { Data, Command, Option, Subnegotiation, SubnegotiationCommand };

    // Takes the client's WILL, WONT, DO or DONT for an option, queueing the answer it needs.
    void takeOption(uint8_t command, uint8_t option);
    void answer(uint8_t command, uint8_t option);
    // Sends bytes of the handler's own (requests, answers): what the socket does not take now
    // is owed, after what is owed already.
    void sendOwn(const uint8_t* bytes, uint32_t count);
    // Sends what is owed; true when nothing is owed any more.
    bool sendOwed(int socket);
    void keep(std::vector<std::vector<uint8_t>>& list, std::initializer_list<uint8_t> bytes);

    SocketIO* socketIO = nullptr;
    RawTerminal* terminal;
    bool negotiate = true;
    // The socket thread's own.
    int client = -1;
    Parse parse = Parse::Data;
    uint8_t command = 0;
    State local[256] = {};
    State remote[256] = {};
    // The answers to one received chunk: a command that ends in it takes three of its bytes,
    // save the first, which may be just the option of a command begun in the chunk before.
    static constexpr uint32_t kAnswerRoom = 3 * ((SocketIO::kChunk + 2) / 3);
    uint8_t answers[kAnswerRoom];
    uint32_t answerBytes = 0;
    // What must reach the client before any other byte: the second half of a doubled 0xFF whose
    // first half went out alone, what the socket did not take of the handler's own bytes. Input
    // is held while more than a chunk is owed, so that one chunk's answers always fit.
    uint8_t owed[SocketIO::kChunk + kAnswerRoom];
    uint32_t owedBytes = 0;
    // The bytes of a chunk as they go out.
    uint8_t wire[2 * SocketIO::kChunk];
    // Shared with observers.
    mutable std::mutex keptLock;
    std::vector<std::vector<uint8_t>> taken, sent;
    std::atomic<uint32_t> completed{0};
};

class TelnetTerminal;

class TelnetTerminal_SKIV : public tv::SKIVInterface {
  public:
    TelnetTerminal_SKIV(const std::string& instanceName, tq::SimulationContext* context,
                        TelnetTerminal* terminal);
    // Register "Port": the listening port, two bytes, low byte first.
    static uint32_t readPort(void* self, uint32_t registerId, void* bytes, uint64_t argument);
    // Changes nothing: ArgNotSupported.
    static uint32_t writePort(void* self, uint32_t registerId, void* bytes, uint64_t argument);

  private:
    TelnetTerminal* terminal;
};

class TelnetTerminal final : public RawTerminal {
  public:
    static constexpr const char* kTargetName = "TelnetTerminal";
    static constexpr const char* kVersion = "11.8.59";
    static constexpr const char* kDescription = "Telnet terminal interface";
    static constexpr const char* kComponentType = "Target";
    static constexpr uint32_t kParameterCount = 5;
    static const ksnapi::SKIVParameterInfo_t* parameterInfos();

    TelnetTerminal(const std::string& instanceName, tq::SimulationContext* context,
                   const tq::Params& params);
    ~TelnetTerminal() override;

    // Until the launch is done, out of line: a character costs no call or stack frame more.
    // Inline, so that the forwarder holds the whole path.
    void dataTransmit(uint16_t data) override {
        if (!launchAttempted) return launchThenTransmit(data);
        RawTerminal::dataTransmit(data);
    }
    uint16_t dataReceive() override;

    // The argument vector the launch starts (with the current port).
    std::vector<std::string> launchCommand() const;
    bool isTelnetMode() const { return telnetMode; }
    bool launchWasAttempted() const { return launchAttempted; }
    // The line that said the started program is of no use (it could not be started, or it
    // failed before any client connected), empty while there is none. Printed on standard
    // error unless quiet. Any thread.
    std::string launchFailure() const;
    TelnetIO& getTelnetIO() { return *telnetIO; }
    TelnetTerminal_SKIV& getSKIV() { return *skiv; }

  private:
    // What the thread that collects the started program shares with the terminal (it may
    // outlive the terminal: `terminal` is null then). Made by the constructor.
    struct LaunchWatch {
        std::mutex lock;
        TelnetTerminal* terminal = nullptr;
        std::string failure;
    };

    void launchTelnetClient();
    [[gnu::noinline]] void launchThenTransmit(uint16_t data);
    // The started program has ended: reports it when it failed while nobody had connected.
    static void launchEnded(LaunchWatch& watch, const std::string& program, bool noDisplay,
                            uint32_t connections, int waitStatus);
    // Keeps and prints the line; under the watch's lock.
    void reportLaunchFailure(LaunchWatch& watch, const std::string& what);

    std::unique_ptr<TelnetIO> telnetIO;
    std::unique_ptr<TelnetTerminal_SKIV> skiv;
    bool telnetMode = true;
    bool startTelnet = true;
    bool quietOutput = false;
    std::string terminalCommand;
    bool launchAttempted = false;
    std::shared_ptr<LaunchWatch> launchWatch;
};

// The factory: one target entry, "TelnetTerminal" with its five parameters.
class TelnetTerminal_Factory : public tq::TVComponentFactory {
  public:
    TelnetTerminal_Factory();
    ~TelnetTerminal_Factory() override;
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;

  private:
    std::unique_ptr<ksnapi::SKIVTargetInfo_t> targetInfo;
};

}  // namespace terminal

// A new factory holding one reference (the caller releases it), or null.
extern "C" tq::ComponentFactory* TelnetTerminal_GetFactory();
