// The remote SKIV server of the real test platform program: a 4-byte LORV_MEM_READ of cpu0 over
// loopback, handed over to the simulation thread by the engine. While the simulation runs,
// against a bare TCP echo of a frame of the request's size in the same run (one connection, no
// idle sockets); and with the platform stopped, the same read with every call logged (-L)
// against the program without, the two programs side by side (stopped, so that neither
// simulation takes the CPU from the other). 2000 sequential round trips a block, best block of
// each.
//
// The program is the build's test_platform, found beside the bench's folder (QN_TEST_PLATFORM
// names another). Pin the bench (taskset): the program inherits its CPUs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/LoopbackEcho.h"
#include "bench/support/SkivRoundTrip.h"

namespace {

using namespace benchnet;
using Clock = std::chrono::steady_clock;
constexpr int kRoundTrips = 2000;
const std::string kPortLine = "SKIV server started listening to port ";

std::string testPlatform() {
    if (const char* named = getenv("QN_TEST_PLATFORM")) return named;
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "test_platform";
    std::string path(self, size_t(n));
    path.erase(path.rfind('/'));  // the bench's folder
    path.erase(path.rfind('/'));  // the build's
    return path + "/test_platform";
}

// The test platform serving its targets, running or stopped, in a directory of its own; cpu0's
// memory reads 1, 2, 3, 4 at 0. Ended by Ctrl-C.
class Platform {
  public:
    Platform(bool running, bool logged) {
        if (!mkdtemp(m_dir)) return;
        const std::string image = std::string(m_dir) + "/app.txt";
        if (FILE* f = fopen(image.c_str(), "w")) {
            fputs("entry 0x100\n0x0: 01 02 03 04\n0x100: 00 00 00 00\n", f);
            fclose(f);
        }
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        std::vector<std::string> args{testPlatform(), "-S", "-a", "cpu0=" + image};
        if (running) args.push_back("--run");
        if (logged) args.push_back("-L");
        m_pid = fork();
        if (m_pid == 0) {
            setenv("SERVER_SKIV_PRINT_PORT", "1", 1);
            setenv("HOVRAPATH", m_dir, 1);
            setenv("ZYL_DISABLE_ANALYTICS", "1", 1);
            setenv("SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1", 1);
            unsetenv("ORVI_START_SERVER");
            unsetenv("TQ_ENABLE_SKIV_LOG");
            if (chdir(m_dir) != 0) _exit(126);
            const int devnull = open("/dev/null", O_RDWR);
            dup2(devnull, 0);
            dup2(out[1], 1);
            dup2(devnull, 2);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        m_out = out[0];
        m_port = waitForPort();
    }
    ~Platform() {
        if (m_pid > 0) {
            kill(m_pid, SIGINT);
            int status = 0;
            for (int i = 0; i < 300 && waitpid(m_pid, &status, WNOHANG) == 0; ++i) usleep(10000);
            if (waitpid(m_pid, &status, WNOHANG) == 0) {
                kill(m_pid, SIGKILL);
                waitpid(m_pid, &status, 0);
            }
        }
        if (m_out >= 0) close(m_out);
        if (m_dir[0]) {
            const std::string command = std::string("rm -rf -- ") + m_dir;
            if (std::system(command.c_str()) != 0) fprintf(stderr, "left %s\n", m_dir);
        }
    }
    int port() const { return m_port; }

  private:
    int waitForPort() {
        std::string text;
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        while (Clock::now() < deadline) {
            const size_t at = text.find(kPortLine);
            if (at != std::string::npos && text.find('\n', at) != std::string::npos)
                return std::atoi(text.c_str() + at + kPortLine.size());
            pollfd p{m_out, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) continue;
            char chunk[4096];
            const ssize_t n = read(m_out, chunk, sizeof chunk);
            if (n <= 0) return 0;
            text.append(chunk, size_t(n));
        }
        return 0;
    }

    char m_dir[64] = "/tmp/qn_bench_running_XXXXXX";
    pid_t m_pid = -1;
    int m_out = -1;
    int m_port = 0;
};

// A connection bound to cpu0 with the protocol version agreed.
int boundToCpu0(int port) {
    const int fd = connectLoopback(port);
    uint8_t hello[12];
    receiveAll(fd, hello, sizeof hello);
    skivRoundTrip(fd, skivFrame({7}, std::string("cpu0") + '\0'));
    return fd;
}

void BM_RunningMemReadVersusEcho(benchmark::State& state) {
    Platform platform(true, false);
    if (platform.port() <= 0) return state.SkipWithError("the program did not start its server");
    EchoServer echo;
    const int fd = boundToCpu0(platform.port());
    raceMemReadAgainstEcho(state, fd, echo.port, kRoundTrips);
    ::close(fd);
}
BENCHMARK(BM_RunningMemReadVersusEcho)
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_StoppedMemReadLoggedVersusBare(benchmark::State& state) {
    Platform bare(false, false), logged(false, true);
    if (bare.port() <= 0 || logged.port() <= 0)
        return state.SkipWithError("a program did not start its server");
    const int bareFd = boundToCpu0(bare.port());
    const int loggedFd = boundToCpu0(logged.port());
    const std::string version = "LORV_VERSION 7.0";
    const std::vector<uint8_t> announce =
        skivFrame({0, 6, uint32_t(version.size() + 1)}, version + '\0' + std::string(4, '\0'));
    skivRoundTrip(bareFd, announce);
    skivRoundTrip(loggedFd, announce);
    // Kind 0, code 25; address: overlay, space, 8-byte address; 4 units of 1 byte.
    const std::vector<uint8_t> read = skivFrame({0, 25, 0, 0, 0, 0, 4, 1}, std::string(1, '\0'));
    const std::vector<uint8_t> expected = {0, 0, 0, 0, 25, 0, 0, 0, 4, 0,
                                           0, 0, 1, 2, 3,  4, 0, 0, 0, 0};
    if (skivRoundTrip(bareFd, read) != expected || skivRoundTrip(loggedFd, read) != expected)
        state.SkipWithError("unexpected reply");
    auto block = [&](int fd) {
        const auto start = Clock::now();
        for (int i = 0; i < kRoundTrips; ++i) skivRoundTrip(fd, read);
        return std::chrono::duration<double>(Clock::now() - start).count();
    };
    double bareSeconds = 1e9, loggedSeconds = 1e9;
    for (auto _ : state) {
        bareSeconds = std::min(bareSeconds, block(bareFd));
        loggedSeconds = std::min(loggedSeconds, block(loggedFd));
    }
    state.counters["bare_us"] = bareSeconds / kRoundTrips * 1e6;
    state.counters["logged_us"] = loggedSeconds / kRoundTrips * 1e6;
    state.counters["ratio"] = loggedSeconds / bareSeconds;
    ::close(bareFd);
    ::close(loggedFd);
}
BENCHMARK(BM_StoppedMemReadLoggedVersusBare)
    ->Iterations(10)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
