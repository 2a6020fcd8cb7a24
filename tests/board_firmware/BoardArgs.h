// Command lines of the suite's runs: the quiet board and what a test adds to it.
#pragma once

#include <string>
#include <vector>

#include "tests/board_firmware/BoardRun.h"

namespace boardfw {

inline std::vector<std::string> quietBoardWith(const std::vector<std::string>& extra) {
    std::vector<std::string> args = quietBoard();
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// The image's own lines followed by SystemC's closing report.
inline std::vector<std::string> thenClosingReport(std::vector<std::string> lines) {
    lines.insert(lines.end(), kClosingReport.begin(), kClosingReport.end());
    return lines;
}

}  // namespace boardfw
