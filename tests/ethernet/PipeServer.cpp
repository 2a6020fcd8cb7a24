/*
 * Runs a Python script as a child process and talks to it in text lines over two pipes. The
 * constructor counts the server as started only once it has reported its port. Output collects in
 * a buffer that readLine cuts into lines; waitFor and packet both file packet and end-of-stream
 * lines in shared members, so waiting for one thing does not lose another.
 */
#include "tests/ethernet/PipeServer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ethbench {

namespace {

std::vector<uint8_t> unhex(const std::string& text) {
    std::vector<uint8_t> out;
    // Two digits make a byte and an odd last digit is ignored: "0aff3" gives 0a ff.
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::strtoul(text.substr(i, 2).c_str(), nullptr, 16)));
    return out;
}

}  // namespace

std::string hex(const std::vector<uint8_t>& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

PipeServer::PipeServer() {
    int in[2], out[2];
    if (pipe2(in, O_CLOEXEC) != 0) return;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    // Put together before the fork, so the child allocates nothing between fork and exec.
    const std::string script = std::string(QN_ETHERNET_TEST_DIR) + "/pipe_server.py";
    child = fork();
    if (child == 0) {
        // The copies made by dup2 do not carry O_CLOEXEC, so they survive the exec while the
        // original pipe ends close.
        dup2(in[0], 0);
        dup2(out[1], 1);
        char* const argv[] = {const_cast<char*>("python3"), const_cast<char*>(script.c_str()),
                              nullptr};
        execvp("python3", argv);
        // Reached only if the exec failed; _exit keeps the child from running the parent's exit
        // handlers or flushing its buffers a second time.
        _exit(127);
    }
    close(in[0]);
    // With its own copy of the write end open, the parent would never see end of file when the
    // child exits.
    close(out[1]);
    toServer = in[1];
    fromServer = out[0];
    if (child < 0) return;
    std::string line;
    if (readLine(line, std::chrono::seconds(10)) && line.rfind("PORT ", 0) == 0)
        port = static_cast<uint16_t>(std::atoi(line.c_str() + 5));
}

PipeServer::~PipeServer() {
    if (toServer >= 0) close(toServer);
    if (child > 0) {
        // Standard input closed: the server ends by itself; a stuck one is ended.
        for (int i = 0; i < 200; ++i) {
            if (waitpid(child, nullptr, WNOHANG) == child) {
                // Marks the child as reaped, so the kill below is skipped. The loop allows about
                // two seconds, 200 times 10 ms.
                child = -1;
                break;
            }
            usleep(10000);
        }
        if (child > 0) {
            kill(child, SIGKILL);
            waitpid(child, nullptr, 0);
        }
    }
    if (fromServer >= 0) close(fromServer);
}

void PipeServer::command(const std::string& line) {
    const std::string text = line + "\n";
    size_t done = 0;
    while (done < text.size()) {
        // A write may take only part of the text, so the loop goes on from what was accepted.
        const ssize_t n = write(toServer, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += size_t(n);
    }
}

bool PipeServer::readLine(std::string& line, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Looks in the buffer before the pipe, since one read can bring several lines. An
        // unfinished line stays for the next call.
        const size_t end = pending.find('\n');
        if (end != std::string::npos) {
            line = pending.substr(0, end);
            pending.erase(0, end + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fromServer, POLLIN, 0};
        if (poll(&p, 1, int(left.count())) <= 0) return false;
        char buffer[8192];
        const ssize_t n = read(fromServer, buffer, sizeof buffer);
        if (n <= 0) return false;
        pending.append(buffer, size_t(n));
    }
}

bool PipeServer::waitFor(const std::string& word, std::chrono::milliseconds limit) {
    std::string line;
    while (readLine(line, limit)) {
        if (line.rfind("RECV ", 0) == 0) {
            packets.push_back(unhex(line.substr(5)));
        } else if (line == "EOF") {
            ended = true;
        }
        if (line == word) return true;
    }
    return false;
}

bool PipeServer::sync() {
    command("sync");
    return waitFor("SYNC", std::chrono::seconds(10));
}

std::vector<uint8_t> PipeServer::packet(std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    while (packets.empty()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // One deadline covers the whole call, so other lines arriving do not extend the wait.
        if (left.count() <= 0 || !readLine(line, left)) return {};
        if (line.rfind("RECV ", 0) == 0) packets.push_back(unhex(line.substr(5)));
        if (line == "EOF") ended = true;
    }
    std::vector<uint8_t> first = packets.front();
    packets.pop_front();
    return first;
}

bool PipeServer::clientClosed(std::chrono::milliseconds limit) {
    // The EOF line may already have been consumed by an earlier wait, so the flag is checked
    // first.
    if (ended) return true;
    return waitFor("EOF", limit) || ended;
}

}  // namespace ethbench
