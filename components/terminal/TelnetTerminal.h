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

#include "components/terminal/RawTerminal.h"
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
// answered where an answer is due, and never reach the UART. IAC IAC is one 0xFF data byte.
// Every other byte reaches the UART as it arrives. CTS flow control is switched on at connect.
// A handler set not to negotiate (raw mode) sends nothing and passes every byte unchanged.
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
    void onDisconnect() override { client = -1; }
    uint32_t filterReceived(uint8_t* buffer, uint32_t count) override;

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
    uint8_t answers[SocketIO::kChunk];  // a chunk's commands are at least 2 bytes each
    uint32_t answerBytes = 0;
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
    TelnetIO& getTelnetIO() { return *telnetIO; }
    TelnetTerminal_SKIV& getSKIV() { return *skiv; }

  private:
    void launchTelnetClient();
    [[gnu::noinline]] void launchThenTransmit(uint16_t data);

    std::unique_ptr<TelnetIO> telnetIO;
    std::unique_ptr<TelnetTerminal_SKIV> skiv;
    bool telnetMode = true;
    bool startTelnet = true;
    std::string terminalCommand;
    bool launchAttempted = false;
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
