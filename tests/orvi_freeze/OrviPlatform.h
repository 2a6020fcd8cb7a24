// The test platform program with its Orvi server, as a debugger on loopback meets it: the port
// printed, the server quiet, `env` on top of that environment. orviPort() is the port it
// announced, 0 when it did not within a minute.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "tests/program/RunningProgram.h"
#include "tests/support/RunProgram.h"

namespace freezetest {

inline std::unique_ptr<qntest::RunningProgram> startOrviPlatform(
    std::map<std::string, std::string> env = {}) {
    env.insert({{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
                {"ZYL_DISABLE_ANALYTICS", "1"},
                {"ORVI_START_SERVER", ""},
                {"ORVI_ALLOW_REMOTE_CONNECTION", ""},
                {"ORVI_GLOBAL_INSTANCE_LOG_MESSAGES", ""},
                {"ORVI_TCP_SERVER_VERBOSE", ""}});
    return std::make_unique<qntest::RunningProgram>(
        qntest::testPlatformPath(),
        std::vector<std::string>{"--orvi-server", "--print-port-number"}, env);
}

inline uint16_t orviPort(qntest::RunningProgram& program) {
    return uint16_t(program.numberAfter("Orvi server started listening to port ", 60));
}

}  // namespace freezetest
