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

// Negotiates telnet options with every client that connects (on the socket thread), then
// switches the terminal's CTS flow control on. Bytes are passed both ways unchanged.
class TelnetIO : public SocketIO::EventHandler {
  public:
    static constexpr uint8_t IAC = 0xFF, WILL = 0xFB, WONT = 0xFC, DO = 0xFD, DONT = 0xFE;
    static constexpr uint8_t SUPPRESS_GO_AHEAD = 0x03, TRANSMIT_BINARY = 0x00, ECHO = 0x01;
    struct Option {
        uint8_t command, option;
    };
    static const Option kOptions[5];
    static constexpr int kReplyWaitMs = 2000;

    explicit TelnetIO(RawTerminal* owner) : terminal(owner) {}
    ~TelnetIO() override;
    // Leaves the previous SocketIO and installs itself in this one.
    void attach(SocketIO* io);
    void setNegotiate(bool on) { negotiate = on; }

    void onConnect(int clientSocket) override;

    // The bytes each exchange of the last negotiation took from the client (empty where none
    // came), and how many negotiations have completed.
    std::vector<std::vector<uint8_t>> lastReplies() const;
    uint32_t negotiations() const { return completed.load(std::memory_order_acquire); }
    // True when the reply is the expected answer to command and option.
    static bool isAnswer(const uint8_t* reply, size_t length, uint8_t command, uint8_t option);

  private:
    // Sends IAC, command, option and takes at most 3 bytes of answer (one receive) within 2 s.
    std::vector<uint8_t> negotiateOption(int socket, uint8_t command, uint8_t option);

    SocketIO* socketIO = nullptr;
    RawTerminal* terminal;
    bool negotiate = true;
    mutable std::mutex repliesLock;
    std::vector<std::vector<uint8_t>> replies;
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
