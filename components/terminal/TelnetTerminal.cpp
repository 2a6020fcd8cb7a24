#include "components/terminal/TelnetTerminal.h"

#include <sys/socket.h>

#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "components/terminal/TerminalLaunch.h"
#include "framework/skiv/SKIVParameter.h"
#include "framework/tq/param/ParameterGetters.h"

namespace terminal {

// ---- Telnet negotiation ----

const TelnetIO::Option TelnetIO::kOptions[5] = {
    {DO, SUPPRESS_GO_AHEAD},
    {WILL, SUPPRESS_GO_AHEAD},
    {DO, TRANSMIT_BINARY},
    {WILL, TRANSMIT_BINARY},
    {WILL, ECHO},
};

TelnetIO::~TelnetIO() {
    if (socketIO) socketIO->setHandler(nullptr);
}

void TelnetIO::attach(SocketIO* io) {
    if (socketIO) socketIO->setHandler(nullptr);
    socketIO = io;
    if (socketIO) socketIO->setHandler(this);
}

namespace {

// The options each side may have in force: the client's suppression of go-ahead and binary
// transmission, and ours, with our echo.
bool remoteSupported(uint8_t option) {
    return option == TelnetIO::SUPPRESS_GO_AHEAD || option == TelnetIO::TRANSMIT_BINARY;
}
bool localSupported(uint8_t option) { return remoteSupported(option) || option == TelnetIO::ECHO; }

}  // namespace

// The requests go out in one send, and their answers are taken wherever they come in the
// stream: a client that answers nothing loses no byte and waits for nothing.
void TelnetIO::onConnect(int clientSocket) {
    client = clientSocket;
    parse = Parse::Data;
    answerBytes = 0;
    for (State& s : local) s = State::No;
    for (State& s : remote) s = State::No;
    {
        std::lock_guard<std::mutex> hold(keptLock);
        taken.clear();
        sent.clear();
    }
    if (negotiate) {
        uint8_t requests[3 * std::size(kOptions)];
        size_t n = 0;
        for (const Option& o : kOptions) {
            (o.command == DO ? remote : local)[o.option] = State::WantYes;
            requests[n++] = IAC;
            requests[n++] = o.command;
            requests[n++] = o.option;
        }
        // A socket just accepted takes 15 bytes; should it not, the options stay unasked.
        [[maybe_unused]] const ssize_t s =
            ::send(clientSocket, requests, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    terminal->setCtsFlowControl(true);
    completed.fetch_add(1, std::memory_order_acq_rel);
}

void TelnetIO::keep(std::vector<std::vector<uint8_t>>& list, std::initializer_list<uint8_t> bytes) {
    std::lock_guard<std::mutex> hold(keptLock);
    if (list.size() < kKeptCommands) list.emplace_back(bytes);
}

void TelnetIO::answer(uint8_t reply, uint8_t option) {
    if (answerBytes + 3 > sizeof answers) return;
    answers[answerBytes++] = IAC;
    answers[answerBytes++] = reply;
    answers[answerBytes++] = option;
    keep(sent, {IAC, reply, option});
}

// Each side's option moves between No and Yes; a request we made (Want...) is settled by the
// client's answer without a reply, and a client's request is answered once, agreeing to what
// we support and refusing the rest. An option already in the asked state is not answered again,
// so that two sides never answer each other's answers.
void TelnetIO::takeOption(uint8_t what, uint8_t option) {
    keep(taken, {IAC, what, option});
    const bool enable = what == WILL || what == DO;
    const bool theirs = what == WILL || what == WONT;
    State& s = (theirs ? remote : local)[option];
    const uint8_t agree = theirs ? (enable ? DO : DONT) : (enable ? WILL : WONT);
    const uint8_t refuse = theirs ? DONT : WONT;
    switch (s) {
        case State::No:
            if (!enable) break;
            if (theirs ? remoteSupported(option) : localSupported(option)) {
                s = State::Yes;
                answer(agree, option);
            } else {
                answer(refuse, option);
            }
            break;
        case State::Yes:
            if (enable) break;
            s = State::No;
            answer(agree, option);
            break;
        case State::WantYes:
        case State::WantNo:
            s = enable && s == State::WantYes ? State::Yes : State::No;
            break;
    }
}

uint32_t TelnetIO::filterReceived(uint8_t* buffer, uint32_t count) {
    if (!negotiate) return count;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t b = buffer[i];
        switch (parse) {
            case Parse::Data:
                if (b == IAC)
                    parse = Parse::Command;
                else
                    buffer[kept++] = b;
                break;
            case Parse::Command:
                parse = Parse::Data;
                if (b == IAC) {
                    buffer[kept++] = b;
                } else if (b >= WILL) {
                    command = b;
                    parse = Parse::Option;
                } else if (b == SB) {
                    command = SB;
                    parse = Parse::Subnegotiation;
                } else {
                    keep(taken, {IAC, b});  // a command without an option: dropped
                }
                break;
            case Parse::Option:
                parse = Parse::Data;
                takeOption(command, b);
                break;
            case Parse::Subnegotiation:
                // Its first byte names the option; the rest is dropped as it comes.
                if (command == SB) {
                    command = 0;
                    keep(taken, {IAC, SB, b});
                }
                if (b == IAC) parse = Parse::SubnegotiationCommand;
                break;
            case Parse::SubnegotiationCommand:
                parse = b == SE ? Parse::Data : Parse::Subnegotiation;
                break;
        }
    }
    if (answerBytes > 0 && client >= 0) {
        // Answers are a few bytes now and then: a client that reads nothing loses them.
        [[maybe_unused]] const ssize_t s =
            ::send(client, answers, answerBytes, MSG_NOSIGNAL | MSG_DONTWAIT);
    }
    answerBytes = 0;
    return kept;
}

std::vector<std::vector<uint8_t>> TelnetIO::commandsTaken() const {
    std::lock_guard<std::mutex> hold(keptLock);
    return taken;
}

std::vector<std::vector<uint8_t>> TelnetIO::answersSent() const {
    std::lock_guard<std::mutex> hold(keptLock);
    return sent;
}

// ---- Parameters ----

namespace {

struct ParameterTable {
    ParameterTable() {
        using P = tq::BasicSKIVParameter;
        constexpr uint32_t S = ksnapi::SKIV_PARAM_STRING, B = ksnapi::SKIV_PARAM_BOOL,
                           I = ksnapi::SKIV_PARAM_INT;
        const P table[TelnetTerminal::kParameterCount] = {
            {"mode", S, "Terminal initialisation mode", 0, 0, 0, 0, "telnet"},
            {"start_telnet", B, "Start telnet if nothing connected", 0, 0, 1, 1, ""},
            {"start_port", I, "Telnet TCP Port Number", 0, 0, 0xFFFFFFFF, 5000, ""},
            {"quiet", B, "Avoid output on stdout/stderr", 0, 0, 0xFFFFFFFF, 0, ""},
            {"terminal_command", S,
             "Commandline to launch a terminal application and connect to the opened TCP port. "
             "Keywords %port and %title will be replaced with the opened port number and "
             "component name respectively. An empty string (default behaviour) will launch "
             "xterm (Linux) or telnet.exe (Windows)",
             0, 0, 0xFFFFFFFF, 0, ""},
        };
        // Ids in table order, so that each parameter can be told apart by its id.
        for (uint32_t i = 0; i < TelnetTerminal::kParameterCount; ++i) {
            infos[i] = table[i].info();
            infos[i].id = i + 1;
        }
    }
    ksnapi::SKIVParameterInfo_t infos[TelnetTerminal::kParameterCount];
};

}  // namespace

const ksnapi::SKIVParameterInfo_t* TelnetTerminal::parameterInfos() {
    static const ParameterTable table;
    return table.infos;
}

// ---- Component ----

TelnetTerminal::TelnetTerminal(const std::string& instanceName, tq::SimulationContext* context,
                               const tq::Params& params)
    : RawTerminal(instanceName) {
    useForwardersOf<TelnetTerminal>();
    telnetIO = std::make_unique<TelnetIO>(this);
    telnetIO->attach(&getSocketIO());
    telnetMode = tq::getStringParameter(params, "mode", "telnet") == "telnet";
    const uint32_t startPort = tq::getIntParameter(params, "start_port", 5000u);
    // Only the low 16 bits name a port; a larger number is most likely a slip, so say so.
    if (startPort > 0xFFFF && !tq::getBoolParameter(params, "quiet", false))
        message(getName() + ": start_port " + std::to_string(startPort) +
                    " is not a TCP port (0 to 65535): the port search starts at its low 16 bits, " +
                    std::to_string(startPort & 0xFFFF),
                Warning);
    getSocketIO().setStartPort(static_cast<uint16_t>(startPort & 0xFFFF));
    terminalCommand = tq::getStringParameter(params, "terminal_command", "");
    setQuiet(tq::getBoolParameter(params, "quiet", false));
    telnetIO->setNegotiate(telnetMode);
    startTelnet = tq::getBoolParameter(params, "start_telnet", true);
    if (startTelnet) setCtsFlowControl(true);
    start();
    skiv = std::make_unique<TelnetTerminal_SKIV>(instanceName, context, this);
    registerSKIVTarget("", skiv->ObtainInterface("ksnapi.SKIV2", 0, nullptr));
    bindPopulateSKIVMap();
}

// The handler is used by the socket thread: it goes only after the thread has ended.
TelnetTerminal::~TelnetTerminal() {
    stopSocketThread();
    telnetIO.reset();
    unregisterSKIVTarget("");
    skiv.reset();
}

void TelnetTerminal::launchThenTransmit(uint16_t data) {
    launchTelnetClient();
    RawTerminal::dataTransmit(data);
}

uint16_t TelnetTerminal::dataReceive() {
    if (!launchAttempted) launchTelnetClient();
    return RawTerminal::dataReceive();
}

std::vector<std::string> TelnetTerminal::launchCommand() const {
    const std::string portText = std::to_string(getSocketIO().getPort());
    if (!terminalCommand.empty() && terminalCommand.find("%port") != std::string::npos) {
        std::vector<std::string> arguments = splitCommand(terminalCommand);
        replaceFirst(arguments, "%port", portText);
        replaceFirst(arguments, "%title", getName());
        return arguments;
    }
    return {"xterm", "-T", getName(), "-e", "telnet", "127.0.0.1", portText};
}

// Once in the terminal's life; a program that cannot be started is not reported. The UART may
// call while no port is bound (every candidate was busy when the terminal was built, and the
// thread's search has not found one yet): a program started then would be given port 0 and
// could never connect, so the start waits for the first call that finds the port bound.
void TelnetTerminal::launchTelnetClient() {
    if (startTelnet && getSocketIO().getPort() == 0) return;
    launchAttempted = true;
    if (getSocketIO().isConnected() || !startTelnet) return;
    runDetached(launchCommand());
}

// ---- Debug interface ----

TelnetTerminal_SKIV::TelnetTerminal_SKIV(const std::string& instanceName,
                                         tq::SimulationContext* context, TelnetTerminal* owner)
    : tv::SKIVInterface(instanceName, nullptr), terminal(owner) {
    // The context's engine handle is opaque here: debug calls run on the calling thread.
    (void)context;
    ksnapi::copySKIVText(targetFeatures().targetName, TelnetTerminal::kTargetName);
    ksnapi::copySKIVText(targetFeatures().targetVersion, TelnetTerminal::kVersion);
    setRegisterGroup("Default", {this, &TelnetTerminal_SKIV::readPort},
                     {this, &TelnetTerminal_SKIV::writePort}, false);
    addRegister("Port", 1, 16, "Telnet TCP Port Number", 1, false, 0, -1);
}

uint32_t TelnetTerminal_SKIV::readPort(void* self, uint32_t, void* bytes, uint64_t) {
    const uint16_t port =
        static_cast<TelnetTerminal_SKIV*>(self)->terminal->getSocketIO().getPort();
    auto* out = static_cast<uint8_t*>(bytes);
    out[0] = static_cast<uint8_t>(port & 0xFF);
    out[1] = static_cast<uint8_t>(port >> 8);
    return ksnapi::SKIV_STATUS_OK;
}

uint32_t TelnetTerminal_SKIV::writePort(void*, uint32_t, void*, uint64_t) {
    return ksnapi::SKIV_STATUS_ArgNotSupported;
}

// ---- Factory ----

TelnetTerminal_Factory::TelnetTerminal_Factory() {
    targetInfo = std::make_unique<ksnapi::SKIVTargetInfo_t>(
        0, TelnetTerminal::kTargetName, "", TelnetTerminal::kVersion, TelnetTerminal::kDescription,
        TelnetTerminal::kComponentType, TelnetTerminal::kParameterCount);
    tq::TargetInfoEntry entry;
    entry.targetInfo = targetInfo.get();
    entry.parameterCount = TelnetTerminal::kParameterCount;
    entry.parameters = TelnetTerminal::parameterInfos();
    targetInfos.push_back(entry);
}

TelnetTerminal_Factory::~TelnetTerminal_Factory() = default;

tq::ComponentBase* TelnetTerminal_Factory::instantiate(const std::string& instanceName,
                                                       tq::SimulationContext* context,
                                                       const tq::Params& params) {
    try {
        return new TelnetTerminal(instanceName, context, params);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

}  // namespace terminal

tq::ComponentFactory* TelnetTerminal_GetFactory() {
    return new (std::nothrow) terminal::TelnetTerminal_Factory;
}
