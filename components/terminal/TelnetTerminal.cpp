#include "components/terminal/TelnetTerminal.h"

#include <poll.h>
#include <sys/socket.h>

#include <cstring>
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

bool TelnetIO::isAnswer(const uint8_t* reply, size_t length, uint8_t command, uint8_t option) {
    uint8_t expected = 0;
    switch (command) {
        case DO:
            expected = WILL;
            break;
        case WILL:
            expected = DO;
            break;
        case WONT:
            expected = DONT;
            break;
        case DONT:
            expected = WONT;
            break;
        default:
            return false;
    }
    return length == 3 && reply[0] == IAC && reply[1] == expected && reply[2] == option;
}

// The outcome is not used: a missing, late or different answer neither stops the following
// exchanges nor closes the connection. The wait ends early once the terminal stops.
std::vector<uint8_t> TelnetIO::negotiateOption(int socket, uint8_t command, uint8_t option) {
    const uint8_t request[3] = {IAC, command, option};
    if (::send(socket, request, sizeof request, MSG_NOSIGNAL) != 3) return {};
    if (socketIO) {
        if (!socketIO->waitReadable(socket, kReplyWaitMs)) return {};
    } else {
        pollfd readable{socket, POLLIN, 0};
        if (::poll(&readable, 1, kReplyWaitMs) <= 0) return {};
    }
    uint8_t reply[3];
    const ssize_t n = ::recv(socket, reply, sizeof reply, 0);
    if (n <= 0) return {};
    return std::vector<uint8_t>(reply, reply + n);
}

void TelnetIO::onConnect(int clientSocket) {
    if (negotiate) {
        std::vector<std::vector<uint8_t>> taken;
        for (const Option& o : kOptions)
            taken.push_back(negotiateOption(clientSocket, o.command, o.option));
        std::lock_guard<std::mutex> hold(repliesLock);
        replies.swap(taken);
    }
    terminal->setCtsFlowControl(true);
    completed.fetch_add(1, std::memory_order_acq_rel);
}

std::vector<std::vector<uint8_t>> TelnetIO::lastReplies() const {
    std::lock_guard<std::mutex> hold(repliesLock);
    return replies;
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
