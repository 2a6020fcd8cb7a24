// A program of the build started as a child process that the test can talk to while it runs:
// wait for a text on its standard output, send it signals, then collect the end.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace qntest {

class RunningProgram {
  public:
    RunningProgram(const std::string& path, const std::vector<std::string>& args,
                   const std::map<std::string, std::string>& env);
    ~RunningProgram();

    // Reads until standard output holds `text` (true) or the time runs out or the output ends.
    bool waitForOutput(const std::string& text, int seconds = 30);
    // The number standard output holds after the first `text` (a port the program announced,
    // say), read once its line has ended; 0 when that does not come in time.
    int numberAfter(const std::string& text, int seconds = 60);
    void signal(int number) { kill(pid_, number); }
    pid_t pid() const { return pid_; }
    // Collects everything and the exit status (128 + signal when killed by one).
    int wait(int seconds = 30);

    std::string out, err;

  private:
    // One round of reading; false when both streams ended or the deadline passed.
    bool pump(std::chrono::steady_clock::time_point deadline);
    static void readInto(const pollfd& p, int& fd, std::string& into);

    pid_t pid_ = -1;
    int outFd_ = -1, errFd_ = -1;
    int status_ = -1;
};

}  // namespace qntest
