/*
 * Locates the programs and folders the tests need and runs a program as a child with all three
 * standard streams on pipes. One poll loop feeds the input and drains both outputs together, so
 * that a full pipe on one stream cannot block the child while the parent waits on another. The
 * child is reaped after both outputs have ended.
 */
#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace qntest {

namespace {

// A variable that is set but empty counts as unset and gives the fallback.
std::string envOr(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v && *v ? v : fallback;
}

}  // namespace

std::string buildDir() { return envOr("QN_TEST_BINARY_DIR", QN_BUILD_DIR); }
std::string sourceDir() { return envOr("QN_TEST_SOURCE_DIR", QN_SOURCE_DIR); }
std::string simulatorPath() { return buildDir() + "/KDR_TQB2_QXEv8M_QKT"; }

std::string testPlatformPath() { return buildDir() + "/test_platform"; }

std::string python3() {
    for (const char* p : {"/usr/bin/python3", "/usr/local/bin/python3", "/bin/python3"})
        if (access(p, X_OK) == 0) return p;
    return "python3";
}

ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& input,
                         int timeoutSeconds) {
    int inPipe[2], outPipe[2], errPipe[2];
    // With O_CLOEXEC the child keeps only the copies dup2 makes on 0, 1 and 2. Were it to inherit
    // the write end of its own input, it would never see that input end.
    if (pipe2(inPipe, O_CLOEXEC) || pipe2(outPipe, O_CLOEXEC) || pipe2(errPipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    // Build argv and the environment before forking: the child only calls async-safe functions.
    std::vector<std::string> envStrings;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        // Inherited entries that env names are left out, so no name appears twice and an empty
        // value leaves the variable unset.
        if (!env.count(name)) envStrings.push_back(entry);
    }
    for (const auto& [name, value] : env)
        if (!value.empty()) envStrings.push_back(name + "=" + value);
    // Pointers are taken only once the vector is complete, since growing it would move the strings
    // and leave the pointers dangling.
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{path};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(inPipe[0], 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        execve(path.c_str(), argv.data(), envp.data());
        // _exit skips the exit handlers and buffered output copied from the parent. 127 is the
        // shell's code for a command that could not be run.
        _exit(127);
    }
    // While the parent held these write ends, reading the outputs would never report their end.
    close(inPipe[0]);
    close(outPipe[1]);
    close(errPipe[1]);

    // Writing to a child that has stopped reading now fails with an error instead of ending the
    // test program. The setting stays in force after this call.
    signal(SIGPIPE, SIG_IGN);
    size_t written = 0;
    if (input.empty()) {
        close(inPipe[1]);
        inPipe[1] = -1;
    }
    // A blocking write of a large input would stop this loop from draining the outputs.
    fcntl(inPipe[1], F_SETFL, O_NONBLOCK);

    ProgramResult result;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool outOpen = true, errOpen = true, killed = false;
    while (outOpen || errOpen) {
        pollfd fds[3];
        int n = 0;
        if (outOpen) fds[n++] = {outPipe[0], POLLIN, 0};
        if (errOpen) fds[n++] = {errPipe[0], POLLIN, 0};
        if (inPipe[1] >= 0) fds[n++] = {inPipe[1], POLLOUT, 0};
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                        deadline - std::chrono::steady_clock::now())
                        .count();
        if (left <= 0) {
            // The loop goes on after the kill, so output already in the pipes is still collected.
            if (!killed) kill(pid, SIGKILL);
            killed = true;
            left = 1000;
        }
        poll(fds, n, static_cast<int>(left));
        for (int i = 0; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == inPipe[1]) {
                ssize_t w = write(inPipe[1], input.data() + written, input.size() - written);
                if (w > 0) written += static_cast<size_t>(w);
                if (w < 0 || written == input.size()) {
                    close(inPipe[1]);
                    inPipe[1] = -1;
                }
                continue;
            }
            char buf[4096];
            ssize_t r = read(fds[i].fd, buf, sizeof buf);
            if (r <= 0) {
                if (fds[i].fd == outPipe[0])
                    outOpen = false;
                else
                    errOpen = false;
                continue;
            }
            (fds[i].fd == outPipe[0] ? result.out : result.err).append(buf, static_cast<size_t>(r));
        }
    }
    if (inPipe[1] >= 0) close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed at the timeout reports 128 + 9 = 137.
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace qntest
