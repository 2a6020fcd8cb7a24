// The README's marked blocks, as the tests that run them read them: the lines between
// "<!-- NAME -->" and "<!-- /NAME -->".
#pragma once

#include <string>
#include <vector>

namespace readmetest {

// The block's non-empty lines, in order (a failure of the test when the README has no such
// block).
std::vector<std::string> readmeBlock(const std::string& name);

}  // namespace readmetest
