#include "devices/terminal/TelnetTerminal.h"

#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <iterator>
#include <new>
#include <string>

#include "devices/terminal/TerminalLaunch.h"
#include "framework/skiv/SKIVParameter.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/param/ParameterGetters.h"
#include "host/EnvironmentVariables.h"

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
    owedBytes = 0;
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
        sendOwn(requests, static_cast<uint32_t>(n));
    }
    terminal->setCtsFlowControl(true);
    completed.fetch_add(1, std::memory_order_acq_rel);
}

// What was owed to a client is of no use to the next one (half a doubled 0xFF, answers).
void TelnetIO::onDisconnect() {
    client = -1;
    owedBytes = 0;
}

bool TelnetIO::sendOwed(int socket) {
    if (owedBytes == 0) return true;
    const ssize_t s = ::send(socket, owed, owedBytes, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (s > 0) {
        owedBytes -= static_cast<uint32_t>(s);
        std::memmove(owed, owed + s, owedBytes);
    }
    return owedBytes == 0;
}

void TelnetIO::sendOwn(const uint8_t* bytes, uint32_t count) {
    if (client < 0 || count == 0) return;
    uint32_t sent = 0;
    if (sendOwed(client)) {
        const ssize_t s = ::send(client, bytes, count, MSG_NOSIGNAL | MSG_DONTWAIT);
        sent = s > 0 ? static_cast<uint32_t>(s) : 0;
    }
    // Room is there: input waits while more than a chunk is owed (sizeof owed holds one more
    // chunk's answers).
    if (sent < count && owedBytes + (count - sent) <= sizeof owed) {
        std::memcpy(owed + owedBytes, bytes + sent, count - sent);
        owedBytes += count - sent;
    }
}

// A 0xFF data byte is IAC IAC on the wire. A send that takes only the first IAC of a pair has
// sent that byte: its second IAC is owed, and goes before anything else.
uint32_t TelnetIO::transmit(int socket, uint8_t* buffer, uint32_t count) {
    if (!sendOwed(socket) || count == 0) return 0;
    if (!std::memchr(buffer, IAC, count)) return EventHandler::transmit(socket, buffer, count);
    uint32_t n = 0;
    for (uint32_t i = 0; i < count; ++i) {
        wire[n++] = buffer[i];
        if (buffer[i] == IAC) wire[n++] = IAC;
    }
    const ssize_t s = ::send(socket, wire, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (s <= 0) return 0;
    uint32_t done = 0, at = 0;
    for (; done < count; ++done) {
        const uint32_t size = buffer[done] == IAC ? 2 : 1;
        if (at + size > static_cast<uint32_t>(s)) break;
        at += size;
    }
    if (at < static_cast<uint32_t>(s)) {
        owed[owedBytes++] = IAC;
        ++done;
    }
    return done;
}

void TelnetIO::keep(std::vector<std::vector<uint8_t>>& list, std::initializer_list<uint8_t> bytes) {
    std::lock_guard<std::mutex> hold(keptLock);
    if (list.size() < kKeptCommands) list.emplace_back(bytes);
}

void TelnetIO::answer(uint8_t reply, uint8_t option) {
    if (answerBytes + 3 > sizeof answers) {
        sendOwn(answers, answerBytes);
        answerBytes = 0;
    }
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
    sendOwn(answers, answerBytes);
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
    launchWatch = std::make_shared<LaunchWatch>();
    launchWatch->terminal = this;
    telnetIO = std::make_unique<TelnetIO>(this);
    telnetIO->attach(&getSocketIO());
    const std::string mode = tq::getStringParameter(params, "mode", "telnet");
    telnetMode = mode == "telnet";
    // Any other mode is raw; a name that is neither is most likely a slip, so say so.
    if (!telnetMode && mode != "raw" && !tq::getBoolParameter(params, "quiet", false))
        message(getName() + ": mode \"" + mode +
                    "\" is not a terminal mode (\"telnet\" or \"raw\"): the port is a raw byte "
                    "stream",
                Warning);
    const uint32_t startPort = tq::getIntParameter(params, "start_port", 5000u);
    // Only the low 16 bits name a port; a larger number is most likely a slip, so say so.
    if (startPort > 0xFFFF && !tq::getBoolParameter(params, "quiet", false))
        message(getName() + ": start_port " + std::to_string(startPort) +
                    " is not a TCP port (0 to 65535): the port search starts at its low 16 bits, " +
                    std::to_string(startPort & 0xFFFF),
                Warning);
    getSocketIO().setStartPort(static_cast<uint16_t>(startPort & 0xFFFF));
    terminalCommand = tq::getStringParameter(params, "terminal_command", "");
    quietOutput = tq::getBoolParameter(params, "quiet", false);
    setQuiet(quietOutput);
    telnetIO->setNegotiate(telnetMode);
    startTelnet = tq::getBoolParameter(params, "start_telnet", true);
    if (startTelnet) setCtsFlowControl(true);
    start();
    skiv = std::make_unique<TelnetTerminal_SKIV>(instanceName, context, this);
    registerSKIVTarget("", skiv->ObtainInterface("ksnapi.SKIV2", 0, nullptr));
    bindPopulateSKIVMap();
}

// The handler is used by the socket thread: it goes only after the thread has ended. The end of
// a started program is of no more concern from here on.
TelnetTerminal::~TelnetTerminal() {
    {
        std::lock_guard<std::mutex> hold(launchWatch->lock);
        launchWatch->terminal = nullptr;
    }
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

// Once in the terminal's life. The UART may call while no port is bound (every candidate was
// busy when the terminal was built, and the thread's search has not found one yet): a program
// started then would be given port 0 and could never connect, so the start waits for the first
// call that finds the port bound.
//
// A program that is of no use is said once, with the way to reach the UART without it: one
// that cannot be started (not found), and one that fails (ends with a status other than 0, or
// by a signal) before any client has connected, as a terminal window does without a display.
// A program that ends well (a launcher that hands over to a window of its own) and one that
// has been connected to are not reported. The end is seen by the thread that collects the
// program, so the simulation neither waits for it nor looks for it.
void TelnetTerminal::launchTelnetClient() {
    if (startTelnet && getSocketIO().getPort() == 0) return;
    launchAttempted = true;
    if (getSocketIO().isConnected() || !startTelnet) return;
    const std::vector<std::string> command = launchCommand();
    const std::string program = command.empty() ? std::string() : command[0];
    std::string display;
    // The default program needs a display; what it says about one goes to /dev/null.
    const bool noDisplay =
        terminalCommand.find("%port") == std::string::npos &&
        (!QNEnvironmentVariables::try_get_env("DISPLAY", display) || display.empty());
    const uint32_t connections = telnetIO->negotiations();
    int error = 0;
    const std::shared_ptr<LaunchWatch> watch = launchWatch;
    const bool started =
        runDetached(command, &error, [watch, program, noDisplay, connections](int status) {
            launchEnded(*watch, program, noDisplay, connections, status);
        });
    if (!started) {
        std::lock_guard<std::mutex> hold(watch->lock);
        reportLaunchFailure(*watch, "could not start its terminal program \"" + program + "\" (" +
                                        std::strerror(error) + ")");
    }
}

void TelnetTerminal::launchEnded(LaunchWatch& watch, const std::string& program, bool noDisplay,
                                 uint32_t connections, int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    std::lock_guard<std::mutex> hold(watch.lock);
    TelnetTerminal* terminal = watch.terminal;
    if (!terminal || terminal->telnetIO->negotiations() != connections) return;
    const std::string how = WIFEXITED(status)
                                ? "with exit status " + std::to_string(WEXITSTATUS(status))
                                : "by signal " + std::to_string(WTERMSIG(status));
    terminal->reportLaunchFailure(watch, "its terminal program \"" + program + "\" ended " + how +
                                             " before a client connected" +
                                             (noDisplay ? " (no DISPLAY is set)" : ""));
}

void TelnetTerminal::reportLaunchFailure(LaunchWatch& watch, const std::string& what) {
    if (!watch.failure.empty()) return;
    const std::string port = std::to_string(getSocketIO().getPort());
    watch.failure = getName() + ": warning: " + what + "; the UART's output waits on port " + port +
                    ": connect with telnet 127.0.0.1 " + port +
                    ", or send it to standard output with the UART's out_file=- (UART0: -C "
                    "kdr_tqb2.UART0.out_file=-)";
    if (!quietOutput) std::fprintf(stderr, "%s\n", watch.failure.c_str());
}

std::string TelnetTerminal::launchFailure() const {
    std::lock_guard<std::mutex> hold(launchWatch->lock);
    return launchWatch->failure;
}

// ---- Debug interface ----

TelnetTerminal_SKIV::TelnetTerminal_SKIV(const std::string& instanceName,
                                         tq::SimulationContext* context, TelnetTerminal* owner)
    : tv::SKIVInterface(instanceName, context ? context->getEngineComponent() : nullptr),
      terminal(owner) {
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
