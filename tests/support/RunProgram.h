// Runs a program of the build as a child process and collects what it printed.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace qntest {

struct ProgramResult {
    int exitStatus = -1;  // exit code; 128 + signal number when killed by a signal
    std::string out;      // standard output
    std::string err;      // standard error
};

// Runs `path` with `args` (argv[1..]). `env` entries are set (an empty value unsets the
// variable) on top of the current environment. `input` is written to the child's standard
// input, which is then closed. The child is killed after `timeoutSeconds`.
ProgramResult runProgram(const std::string& path, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {},
                         const std::string& input = {}, int timeoutSeconds = 60);

// The build tree's top directory (where the simulator program is) and the source tree.
std::string buildDir();
std::string sourceDir();

// The simulator program of this build.
std::string simulatorPath();

// The test platform program of this build (the real engine around the test platform).
std::string testPlatformPath();

// The host's python3, for the example clients and the test clients written in Python.
std::string python3();

}  // namespace qntest
