/*
 * Starts an Xvfb child process, learns its display number through a pipe and points DISPLAY at it
 * for as long as the object lives. The constructor does the whole set-up; where a step fails it
 * leaves a reason in why_ and pid_ at -1, which is what ok() looks at. Window queries go from
 * findWindow through run to the program found on PATH, while readScreen goes round the X protocol
 * and decodes the screen file in dir_. The destructor ends the server before it removes that file
 * and its folder.
 */
#include "tests/display/XServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

#include "tests/support/RunProgram.h"

namespace display_test {

// Tries the folders in PATH order and takes the first executable match; with PATH unset it looks
// in /usr/bin and then /bin.
std::string findProgram(const char* name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

XServer::XServer() {
    const std::string xvfb = findProgram("Xvfb");
    if (xvfb.empty()) {
        why_ = "Xvfb is not installed";
        return;
    }
    char dirTemplate[] = "/tmp/display_xvfb_XXXXXX";
    if (!mkdtemp(dirTemplate)) {
        why_ = "no folder for the screen file";
        return;
    }
    // Stored before the later steps can fail, so the destructor removes the folder even when no
    // server came up.
    dir_ = dirTemplate;
    int fds[2];
    if (pipe(fds) != 0) {
        why_ = "no pipe";
        return;
    }
    // Just the read end closes on exec: the write end has to stay open in the server, which gets
    // its number through -displayfd.
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    // No reset when the last client leaves: a reset closes every connection whose set-up the
    // server has not answered yet, and a tool the test runs (xwininfo, each poll) is often the
    // last client just as the program under test connects; that program then has no display.
    std::vector<std::string> args = {xvfb,        "-displayfd",  fd,        "-screen",
                                     "0",         "1024x800x24", "-fbdir",  dir_,
                                     "-nolisten", "tcp",         "-noreset"};
    // The pointers refer into args, which must stay unchanged until execv. Building the list
    // before fork keeps allocation out of the child.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const pid_t child = fork();
    if (child == 0) {
        // The server answers the signals it is ended with, whatever this process blocks.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execv(xvfb.c_str(), argv.data());
        // _exit skips the exit handlers and stream buffers the child inherited from the test
        // process.
        _exit(127);
    }
    // Without this close the pipe would keep a writer here, and a server that dies early would not
    // show up as end of file below.
    close(fds[1]);
    if (child < 0) {
        close(fds[0]);
        why_ = "fork failed";
        return;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (number.find('\n') == std::string::npos && std::chrono::steady_clock::now() < end) {
        pollfd p{fds[0], POLLIN, 0};
        // Waiting in slices of 100 ms lets the loop look at the 20 second limit again; a timeout
        // or an interrupted poll just goes round once more.
        if (poll(&p, 1, 100) <= 0) continue;
        char buffer[32];
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        // The number may come in pieces, so it counts as complete at the newline: "9" and then
        // "9\n" give ":99".
        number.append(buffer, size_t(n));
    }
    close(fds[0]);
    if (number.find('\n') == std::string::npos) {
        kill(child, SIGTERM);
        waitpid(child, nullptr, 0);
        why_ = "Xvfb did not start";
        return;
    }
    pid_ = child;
    display_ = ":" + number.substr(0, number.find('\n'));
    const char* old = std::getenv("DISPLAY");
    hadDisplay_ = old != nullptr;
    if (old) oldDisplay_ = old;
    setenv("DISPLAY", display_.c_str(), 1);
}

XServer::~XServer() {
    // The check also keeps -1 away from kill, where it would address every process this one may
    // signal.
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        // Given a few seconds to go, then made to.
        int status = 0;
        for (int i = 0; i < 100 && waitpid(pid_, &status, WNOHANG) == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // If the loop above already collected the child, this returns -1 rather than 0 and the
        // kill is skipped. The loop allows 100 waits of 50 ms, about five seconds.
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (hadDisplay_)
            setenv("DISPLAY", oldDisplay_.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    if (!dir_.empty()) {
        // rmdir takes only an empty folder, so the screen file goes first.
        std::remove((dir_ + "/Xvfb_screen0").c_str());
        rmdir(dir_.c_str());
    }
}

int XServer::run(const char* tool, const std::vector<std::string>& args, std::string* out) {
    const std::string path = findProgram(tool);
    if (path.empty()) return 127;
    const qntest::ProgramResult r = qntest::runProgram(path, args, {{"DISPLAY", display_}}, {}, 30);
    if (out) *out = r.out;
    return r.exitStatus;
}

// Tries at least once, even with ms at 0. On false, id, x and y are left as they were.
bool XServer::findWindow(const std::string& title, std::string& id, int& x, int& y, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    do {
        std::string out;
        if (run("xwininfo", {"-name", title}, &out) == 0) {
            const size_t at = out.find("Window id: ");
            const size_t ax = out.find("Absolute upper-left X:");
            const size_t ay = out.find("Absolute upper-left Y:");
            if (at != std::string::npos && ax != std::string::npos && ay != std::string::npos) {
                // The offsets are the label lengths, 11 and 22 characters. Reading by >> stops at
                // the next blank, so the window's title is not taken into id.
                std::istringstream(out.substr(at + 11)) >> id;
                x = std::atoi(out.c_str() + ax + 22);
                y = std::atoi(out.c_str() + ay + 22);
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

bool XServer::readScreen(Screen& out) {
    std::ifstream in(dir_ + "/Xvfb_screen0", std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Header fields are 32-bit, most significant byte first: 00 00 04 00 reads as 1024.
    auto field = [&](int i) -> uint32_t {
        const auto* b = reinterpret_cast<const uint8_t*>(file.data()) + 4 * i;
        return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    };
    // This must come before the first field() call. The last field used, 19, ends at byte 80.
    if (file.size() < 100) return false;
    const uint32_t headerSize = field(0), width = field(4), height = field(5);
    const uint32_t byteOrder = field(7), bitsPerPixel = field(11), bytesPerLine = field(12);
    const uint32_t redMask = field(14), greenMask = field(15), blueMask = field(16);
    const uint32_t colours = field(19);
    // The pixels follow the header and a colour table of 12 bytes an entry.
    const size_t data = size_t(headerSize) + size_t(colours) * 12;
    if (bitsPerPixel != 32 || file.size() < data + size_t(bytesPerLine) * height) return false;
    // Moves the masked bits down to bit 0: 0x123456 with mask 0xFF00 gives 0x34. A zero mask
    // returns early, as the search for its lowest set bit would not end.
    auto component = [](uint32_t v, uint32_t mask) {
        if (!mask) return 0u;
        int shift = 0;
        while (!((mask >> shift) & 1)) ++shift;
        return (v & mask) >> shift;
    };
    out.width = int(width);
    out.height = int(height);
    out.rgb.assign(size_t(width) * height, 0);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Rows are stepped by bytesPerLine, which may be more than width * 4.
            const auto* p = reinterpret_cast<const uint8_t*>(file.data()) + data +
                            size_t(y) * bytesPerLine + size_t(x) * 4;
            const uint32_t v = byteOrder == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 |
                                                    uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                                              : uint32_t(p[3]) | uint32_t(p[2]) << 8 |
                                                    uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
            out.rgb[size_t(y) * width + x] =
                component(v, redMask) << 16 | component(v, greenMask) << 8 | component(v, blueMask);
        }
    return true;
}

}  // namespace display_test
