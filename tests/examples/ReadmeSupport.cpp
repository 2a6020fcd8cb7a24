#include "tests/examples/ReadmeSupport.h"

#include <gtest/gtest.h>

#include <sstream>

#include "tests/engine_e2e/E2eSupport.h"
#include "tests/support/RunProgram.h"

namespace readmetest {

std::vector<std::string> readmeBlock(const std::string& name) {
    const std::string begin = "<!-- " + name + " -->", end = "<!-- /" + name + " -->";
    const std::string readme = e2e::readFile(qntest::sourceDir() + "/README.md");
    const size_t from = readme.find(begin), to = readme.find(end);
    if (from == std::string::npos || to == std::string::npos || to < from) {
        ADD_FAILURE() << "README.md has no block between " << begin << " and " << end;
        return {};
    }
    std::istringstream in(readme.substr(from + begin.size(), to - from - begin.size()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

}  // namespace readmetest
