/*
 * Supplies the terminal tests with terminals wired to test ports or to a UART, TCP clients,
 * occupied ports, child processes and scratch folders. The waits for a port, for bytes, for output
 * or for an exit take a limit in host time and end with what they have when it passes. Child
 * output goes to a file in Process and through pipes into out and err in LiveProgram.
 * UartTerminalRig advances the UART's cycles itself while it transmits and receives, whereas the
 * terminal's socket runs in host time. Destructors end children still running and remove the files
 * and folders made here.
 */
#include "tests/terminal/TerminalBench.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "host/EnvironmentVariables.h"
#include "tests/support/Eventually.h"
#include "tests/support/RunProgram.h"

extern char** environ;

namespace terminal_bench {

using Uart = KDR_TQB2_QXEv8M_QKT_NMS::Component__NUBRA_UART;

tq::Params quietParams(std::initializer_list<std::pair<const char*, std::string>> extra) {
    tq::Params p;
    p["start_telnet"] = "0";
    p["quiet"] = "1";
    p["start_port"] = "0";
    // The extras are applied last, so they win over the defaults: an extra quiet of "0" replaces
    // the "1" above.
    for (const auto& [name, value] : extra) p[name] = value;
    return p;
}

TerminalUnderTest::TerminalUnderTest(const tq::Params& params, const std::string& name,
                                     bool initNow) {
    // The ports are connected before init() runs. With initNow false the test calls init() itself
    // and can prepare more first. A failed connection marks the test as failed but does not stop
    // construction.
    terminal = std::make_unique<terminal::TelnetTerminal>(name, nullptr, params);
    EXPECT_TRUE(uartSide.connectTo(terminal->findPort("serial")));
    EXPECT_TRUE(parent.connectTo(terminal->findPort("$control")));
    if (initNow) init();
}

// Reads the port again after the wait, so a terminal that has none by then gives 0.
uint16_t TerminalUnderTest::waitForPort(std::chrono::milliseconds timeout) {
    qntest::eventually([&] { return terminal->getSocketIO().getPort() != 0; }, timeout);
    return terminal->getSocketIO().getPort();
}

// ---- HeldPorts ----

HeldPorts::HeldPorts(uint16_t first, uint32_t count) {
    // The 32-bit counter can pass 65535, where a 16-bit one would wrap to 0 and never meet the
    // limit. From 65534 with a count of 5, just 65534 and 65535 are tried.
    for (uint32_t p = first; p < first + count && p <= 0xFFFF; ++p) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(p));
        // A port that cannot be bound is skipped without a failure, so fds_ may hold fewer sockets
        // than count.
        if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd, 1) == 0)
            fds_.push_back(fd);
        else
            ::close(fd);
    }
}

void HeldPorts::release() {
    for (int fd : fds_) ::close(fd);
    fds_.clear();
}

// ---- Client ----

Client::~Client() { close(); }

bool Client::connect(uint16_t port, const char* address) {
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The receive buffer has to be set before connecting, because TCP settles its window scaling
    // during the connection handshake.
    if (receiveBuffer_ > 0)
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer_, sizeof receiveBuffer_);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close();
        return false;
    }
    return true;
}

// The socket is blocking and send() may take only part, hence the loop. False means the connection
// failed, perhaps after some bytes went out.
bool Client::send(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string Client::receive(size_t count, std::chrono::milliseconds timeout) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + timeout;
    char buffer[65536];
    while (out.size() < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        // Asks for no more than is still missing, so that later bytes stay in the socket for the
        // next call: with count 10 and 6 received, at most 4 are read. A timeout or a closed peer
        // returns the shorter text.
        const ssize_t n = ::recv(fd_, buffer, std::min(sizeof buffer, count - out.size()), 0);
        if (n <= 0) break;
        out.append(buffer, static_cast<size_t>(n));
    }
    return out;
}

// Throws away data that arrives before the end, so call receive() first for bytes that matter. A
// reset counts as closed too. Waiting in 50 ms slices can overrun the limit by up to one slice.
bool Client::closedByPeer(std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 50) <= 0) continue;
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) return true;
    }
    return false;
}

void Client::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

// ---- Process ----

Process::Process(const std::vector<std::string>& argv) {
    // The process id separates test programs that run side by side, and the serial separates the
    // children of one program.
    static int serial = 0;
    const char* base = std::getenv("TMPDIR");
    outputPath_ = std::string(base && *base ? base : "/tmp") + "/terminal_proc_" +
                  std::to_string(getpid()) + "_" + std::to_string(serial++);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // File actions run in order: descriptor 1 must already be the file when 2 becomes its copy.
    // Sharing one open file, both streams append at a common position and do not overwrite each
    // other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
    // The zero wait reaps a child that has already ended and sets pid_ to -1, so the kill goes
    // only to one still running.
    if (pid_ > 0 && !waitExit(0ms)) {
        ::kill(pid_, SIGKILL);
        waitExit(5s);
    }
    std::remove(outputPath_.c_str());
}

// Checks the child before the clock, so a timeout of 0 is a single look. Once the child is reaped,
// or if it never started, calls return true at once and leave *status untouched.
bool Process::waitExit(std::chrono::milliseconds timeout, int* status) {
    if (pid_ <= 0) return true;
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int s = 0;
        const pid_t r = ::waitpid(pid_, &s, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            if (status) *status = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
            return true;
        }
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(10ms);
    }
}

// Reads the file afresh on each call, so a child still running shows what it has written so far.
std::string Process::output() const { return TempDir::read(outputPath_); }

// ---- LiveProgram ----

LiveProgram::LiveProgram(const std::vector<std::string>& argv,
                         const std::map<std::string, std::string>& env) {
    int outPipe[2], errPipe[2];
    if (::pipe2(outPipe, O_CLOEXEC) != 0) return;
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        ::close(outPipe[0]);
        ::close(outPipe[1]);
        return;
    }
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // Variables named in env replace inherited ones, and an empty value removes the variable
        // for the child.
        if (!env.count(entry.substr(0, entry.find('=')))) environment.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (!value.empty()) environment.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (std::string& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // The copies on 1 and 2 lose the close-on-exec flag and are what the child keeps of the pipes.
    // The parent closes its own write ends after the spawn, or the end of the output would never
    // be seen.
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    outFd_ = outPipe[0];
    errFd_ = errPipe[0];
}

// The kill comes first so that the blocking waitpid() has an ended child to collect.
LiveProgram::~LiveProgram() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (outFd_ >= 0) ::close(outFd_);
    if (errFd_ >= 0) ::close(errFd_);
}

// Makes one step: a poll, then at most one read from each stream. False means both streams have
// ended; a timeout gives true, so callers check the deadline themselves.
bool LiveProgram::pump(std::chrono::steady_clock::time_point deadline) {
    if (outFd_ < 0 && errFd_ < 0) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    // poll() skips entries with a negative descriptor, so a stream that has ended can keep its
    // place in the array.
    pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
    if (::poll(fds, 2, static_cast<int>(left.count())) <= 0) return true;
    const auto take = [](const pollfd& p, int& fd, std::string& into) {
        // A hang-up can be reported without readable data. The read must still happen, since its
        // result of 0 is what closes the descriptor; otherwise each later poll() would return at
        // once.
        if (fd < 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) return;
        char buffer[65536];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(fd);
            fd = -1;
        }
    };
    take(fds[0], outFd_, out);
    take(fds[1], errFd_, err);
    return true;
}

// Searches all text collected since the start, so a line printed earlier matches at once and
// repeating a pattern finds the same first match. Both streams are pumped whichever is searched,
// which keeps the child from blocking on the other. The text is searched before the clock is
// checked, so the last bytes read still count.
bool LiveProgram::waitFor(const std::string& stream, const std::string& pattern,
                          std::chrono::milliseconds timeout, std::string* match) {
    const std::regex expression(pattern);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const std::string& text = stream == "out" ? out : err;
        std::smatch m;
        if (std::regex_search(text, m, expression)) {
            if (match) *match = m.str();
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline || !pump(deadline)) return false;
    }
}

bool LiveProgram::waitForOut(const std::string& pattern, std::chrono::milliseconds timeout,
                             std::string* match) {
    return waitFor("out", pattern, timeout, match);
}

bool LiveProgram::waitForErr(const std::string& pattern, std::chrono::milliseconds timeout,
                             std::string* match) {
    return waitFor("err", pattern, timeout, match);
}

int LiveProgram::wait(std::chrono::milliseconds timeout) {
    if (pid_ <= 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Output is drained before the exit is awaited, because a child stuck on a full pipe would
    // never exit. One deadline covers both phases.
    while (std::chrono::steady_clock::now() < deadline && pump(deadline)) {
    }
    int raw = 0;
    pid_t r;
    while ((r = ::waitpid(pid_, &raw, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    // A timeout leaves pid_ set, so wait() can be called again; after a success pid_ is -1 and
    // further calls return -1.
    if (r != pid_) return -1;  // the destructor kills it
    pid_ = -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// ---- TempDir ----

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/terminal_XXXXXX";
    // mkdtemp() writes the chosen name over the X's, so it needs a writable, zero-terminated copy.
    // If it fails, path_ stays empty and the destructor removes nothing.
    std::vector<char> text(pattern.begin(), pattern.end());
    text.push_back('\0');
    if (::mkdtemp(text.data())) path_ = text.data();
}

TempDir::~TempDir() {
    if (!path_.empty()) qntest::runProgram("/bin/rm", {"-rf", path_});
}

// A file that cannot be opened reads as an empty string, just like an empty one; exists() tells
// them apart.
std::string TempDir::read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TempDir::exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

namespace {
// "python3" may be a wrapper script that starts further programs before the interpreter (a
// version manager's shim): on a loaded machine that start takes seconds. The interpreter's
// own folder goes first in PATH, so that every "python3" the tests start is the interpreter.
bool preferTheInterpreter() {
    const qntest::ProgramResult r =
        qntest::runProgram("/usr/bin/env", {"python3", "-c", "import sys; print(sys.executable)"});
    // Takes the first output line and keeps its folder: /opt/py/bin/python3 puts /opt/py/bin in
    // front of the old PATH. Without a slash, or after a failed run, PATH stays unchanged.
    std::string path = r.out.substr(0, r.out.find('\n'));
    const size_t slash = path.rfind('/');
    if (r.exitStatus != 0 || slash == std::string::npos) return false;
    std::string old;
    QNEnvironmentVariables::try_get_env("PATH", old);
    return QNEnvironmentVariables::set_env_nonempty("PATH", path.substr(0, slash) + ":" + old);
}
}  // namespace

std::string script(const std::string& name) {
    // The static runs the lookup once per process, at the first call, so later calls do not pay
    // for starting an interpreter or lengthen PATH again.
    static const bool preferred = preferTheInterpreter();
    (void)preferred;
    return qntest::sourceDir() + "/tests/terminal/" + name;
}

// ---- UART and terminal ----

namespace {
// Leaves out the rig's own peer, since UartTerminalRig connects the UART's serial_out to the
// terminal.
uart_bench::UartRig::Options unconnectedUart() {
    uart_bench::UartRig::Options o;
    o.connectPeer = false;
    return o;
}
constexpr uint32_t kData = 0x000, kState = 0x004, kCtrl = 0x008, kBaudDiv = 0x010;
// A character every 10 input-clock cycles.
constexpr uint64_t kCharacterCycles = 10;
}  // namespace

// Everything is connected before init goes out through the control port. The baud divider is
// written before the transmitter and receiver are enabled, so both start with it.
UartTerminalRig::UartTerminalRig(const tq::Params& terminalParams, const std::string& name)
    : uart(unconnectedUart()) {
    terminal = std::make_unique<terminal::TelnetTerminal>(name, nullptr, terminalParams);
    EXPECT_TRUE(uart.uart->findPort("serial_out")->connectTo(terminal->findPort("serial")));
    EXPECT_TRUE(parent.connectTo(terminal->findPort("$control")));
    parent.init();
    uart.write(kBaudDiv, 1);
    uart.write(kCtrl, Uart::kTxEnable | Uart::kRxEnable);
}

void UartTerminalRig::transmit(uint8_t c) {
    while (uart.read(kState) & Uart::kTxFull) uart.runCycles(kCharacterCycles);
    // The wait before keeps this character from being written while the register is full. The wait
    // after it means that, on return, the transmitter can take another.
    uart.write(kData, c);
    while (uart.read(kState) & Uart::kTxFull) uart.runCycles(kCharacterCycles);
}

void UartTerminalRig::transmit(const std::string& text) {
    // The cast keeps bytes above 127 positive where char is signed: 0xE9 goes out as 233.
    for (char c : text) transmit(static_cast<uint8_t>(c));
}

std::string UartTerminalRig::receive(size_t count, std::chrono::milliseconds timeout) {
    std::string out;
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
        // Runs one character time per round and then takes at most one character, so each is read
        // before the next is due. The limit is host time; when it passes, the characters received
        // so far are returned.
        uart.runCycles(kCharacterCycles);
        if (uart.read(kState) & Uart::kRxFull) {
            out.push_back(static_cast<char>(uart.read(kData) & 0xFF));
        } else {
            // The socket thread works in host time: leave it some.
            std::this_thread::sleep_for(200us);
        }
    }
    return out;
}

}  // namespace terminal_bench
