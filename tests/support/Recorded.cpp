/*
 * Compares a listing with its recorded file in the source tree, or overwrites that file when
 * QN_RECORD is exactly "1". The mode is read anew on each call.
 */
#include "tests/support/Recorded.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/RunProgram.h"

namespace qntest {

namespace {

std::string recordedPath(const std::string& name) {
    return sourceDir() + "/tests/recorded/" + name;
}

bool recording() {
    const char* v = std::getenv("QN_RECORD");
    return v != nullptr && std::string(v) == "1";
}

}  // namespace

::testing::AssertionResult matchesRecorded(const std::string& name, const std::string& actual) {
    const std::string path = recordedPath(name);
    if (recording()) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << actual;
        // Buffered text reaches the file only on the flush, so a failed open and a failed write
        // both show up here.
        if (!out.flush()) return ::testing::AssertionFailure() << "cannot write " << path;
        return ::testing::AssertionSuccess();
    }
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return ::testing::AssertionFailure()
               << "no recorded file " << path << "; make it with: bash scripts/record.sh";
    std::ostringstream all;
    all << in.rdbuf();
    const std::string expected = all.str();
    if (expected == actual) return ::testing::AssertionSuccess();

    std::istringstream want(expected), got(actual);
    std::string w, g;
    for (size_t line = 1;; ++line) {
        const bool moreWanted = static_cast<bool>(std::getline(want, w));
        const bool moreGot = static_cast<bool>(std::getline(got, g));
        if (moreWanted && moreGot && w == g) continue;
        return ::testing::AssertionFailure()
               << "differs from " << path << " at line " << line
               << ":\n  recorded: " << (moreWanted ? w : std::string("(end of file)"))
               << "\n  now:      " << (moreGot ? g : std::string("(end of listing)"))
               << "\nif the change is meant, refresh the file with: bash scripts/record.sh"
                  " (and review its difference)";
    }
}

}  // namespace qntest
