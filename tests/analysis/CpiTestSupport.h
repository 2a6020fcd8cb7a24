// Helpers of the CPI description tests: captured diagnostics, descriptions read from texts,
// and files in a folder of their own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "analysis/cpi/CPIPerClassParser.h"
#include "analysis/cpi/Mappings.h"
#include "analysis/cpi/Utils.h"

namespace cpitest {

// Catches this thread's diagnostics and informational lines while it lives.
struct Captured {
    std::ostringstream err, out;
    CPIPerClass::Utils::StreamRedirect redirect{err, out};
    std::string Err() const { return err.str(); }
    std::string Out() const { return out.str(); }
};

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Reads the text's lines under the file name "f".
inline int ReadText(CPIPerClass::CPIPerClassParser& parser, const std::string& text) {
    parser.FileName = "f";
    return parser.ReadLines(Lines(text));
}

// The reader's "Line Contains Errors" report of line `n` of "f".
inline std::string Failed(int n, const std::string& line) {
    return "ERROR [f, Line:" + std::to_string(n) + "] \"" + line + "\" Line Contains Errors\n";
}

// A fresh folder, removed with its files at the end.
class TempDir {
  public:
    TempDir() {
        char pattern[] = "/tmp/cpi_test_XXXXXX";
        const char* made = ::mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        path_ = made ? made : "/tmp";
    }
    ~TempDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& Path() const { return path_; }
    std::string Write(const std::string& name, const std::string& text) const {
        const std::string full = path_ + "/" + name;
        std::ofstream(full, std::ios::binary) << text;
        return full;
    }

  private:
    std::string path_;
};

}  // namespace cpitest
