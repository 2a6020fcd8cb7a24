// The option scanner and the help printer over small record tables.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/OptionScanner.h"

using vov::OptionRecord;

namespace {

const OptionRecord kRecords[] = {
    {"list-instances", 0, nullptr, 2, "instances"},
    {"list-params", 0, nullptr, 'l', "params"},
    {"list-memory", 0, nullptr, 3, "memory"},
    {"list-regs", 0, nullptr, 8, "registers"},
    {"plugin", 1, nullptr, 9,
     "load plugin FILE\x01"
     "FILE"},
    {"help", 0, nullptr, 'h', "help"},
    {"quiet", 0, nullptr, 'q', "quiet"},
    {"application", 1, nullptr, 'a',
     "application\x01"
     "FILE"},
    {nullptr, 0, nullptr, 0, nullptr},
};

struct Scan {
    std::vector<std::string> options;  // "code=argument@index"
    int result;                        // the last code returned (-1 or the error)
    std::vector<std::string> vector;   // the vector afterwards
    int index;
    std::string err;
};

// Runs the scanner to its end on a fresh vector of its own.
Scan scanAll(std::vector<std::string> args) {
    args.insert(args.begin(), "/usr/bin/prog");
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    Scan s;
    testing::internal::CaptureStderr();
    int code;
    while ((code = vov::getOptLong(static_cast<int>(args.size()), argv.data(), nullptr, kRecords,
                                   nullptr)) != -1 &&
           code != vov::kOptionError)
        s.options.push_back(std::to_string(code) + "=" + vov::optionArgument + "@" +
                            std::to_string(vov::optionIndex));
    s.err = testing::internal::GetCapturedStderr();
    s.result = code;
    if (code == -1) {
        s.index = vov::optionIndex;
        for (size_t i = 0; i < args.size(); ++i) s.vector.push_back(argv[i]);
    } else {
        // Leave the scanner finished for the next case.
        while (vov::getOptLong(static_cast<int>(args.size()), argv.data(), nullptr, kRecords,
                               nullptr) != -1) {
        }
    }
    return s;
}

}  // namespace

TEST(OptionScanner, LongOptions) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> options;
        std::string err;
    };
    const Case cases[] = {
        {{"--list-p"}, {"108=@1"}, ""},
        {{"--list-params"}, {"108=@1"}, ""},
        {{"--list"}, {}, "prog: option `--list' is ambiguous\n"},
        {{"--plugin="}, {"9=@1"}, ""},
        {{"--plugin=a=b"}, {"9=a=b@1"}, ""},
        {{"--plugin", "--quiet"}, {"9=--quiet@2"}, ""},
        {{"--pl", "x.so"}, {"9=x.so@2"}, ""},
        {{"--help=1"}, {}, "prog: option `--help=1' doesn't allow an argument\n"},
        {{"--plugin"}, {}, "prog: option `--plugin' requires an argument\n"},
        {{"--nothing=3"}, {}, "prog: unrecognized option `--nothing=3'\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Scan s = scanAll(c.args);
        EXPECT_EQ(s.options, c.options);
        EXPECT_EQ(s.err, c.err);
        EXPECT_EQ(s.result, c.err.empty() ? -1 : vov::kOptionError);
    }
}

TEST(OptionScanner, ShortOptionsAndOperands) {
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> options;
        std::string err;
    };
    const Case cases[] = {
        {{"-ab"}, {"97=b@1"}, ""},
        {{"-qab"}, {"113=@1", "97=b@1"}, ""},
        {{"-qa", "file"}, {"113=@1", "97=file@1"}, ""},
        {{"-a"}, {}, "prog: option requires an argument -- a\n"},
        {{"-z"}, {}, "prog: invalid option -- z\n"},
        {{"-q:"}, {}, "prog: invalid option -- :\n"},
        {{"-", "-q"}, {"113=@2"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0]);
        const Scan s = scanAll(c.args);
        EXPECT_EQ(s.options, c.options);
        EXPECT_EQ(s.err, c.err);
    }
    // Operands move to the tail, the index points at the first.
    const Scan s = scanAll({"x", "-q", "y"});
    EXPECT_EQ(s.options, std::vector<std::string>{"113=@2"});
    EXPECT_EQ(s.index, 2);
    EXPECT_EQ(std::vector<std::string>(s.vector.begin() + 2, s.vector.end()),
              (std::vector<std::string>{"x", "y"}));
    // After "--" everything is an operand.
    const Scan dashes = scanAll({"--", "-q"});
    EXPECT_TRUE(dashes.options.empty());
    EXPECT_EQ(dashes.index, 2);
    EXPECT_EQ(dashes.vector.back(), "-q");
}

TEST(OptionScanner, AfterAnErrorTheOptionsBeforeItAreStillHandedOut) {
    std::vector<std::string> args = {"prog", "-q", "--list", "-h"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vov::getOptLong(4, argv.data(), nullptr, kRecords, nullptr), vov::kOptionError);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(vov::getOptLong(4, argv.data(), nullptr, kRecords, nullptr), 'q');
    EXPECT_EQ(vov::getOptLong(4, argv.data(), nullptr, kRecords, nullptr), -1);
}

TEST(OptionScanner, FilterHelpText) {
    struct Case {
        const char* help;
        const char* context;
        std::string expected;
    };
    const Case cases[] = {
        {"@hidden", nullptr, "hidden"},  {"%ctx%only here", "ctx", "only here"},
        {"%ctx%only here", "other", ""}, {"%ctx%only here", nullptr, ""},
        {"@%ctx%both", "ctx", "both"},   {"100% sure", nullptr, "100% sure"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vov::filterHelpText(c.help, c.context), c.expected) << c.help;
}

TEST(OptionScanner, HelpLayout) {
    const OptionRecord records[] = {
        {"alpha", 0, nullptr, 'a', "first line\nsecond line\n@flush left"},
        {"data", 1, nullptr, 4,
         "with an argument name\x01"
         "FILE@ADDR"},
        {"value", 1, nullptr, 'v', "no argument name"},
        {"secret", 0, nullptr, 129, "@not in plain help"},
        {"bare", 0, nullptr, 130, nullptr},
        {nullptr, 0, nullptr, 0, nullptr},
    };
    testing::internal::CaptureStdout();
    vov::printOptionHelp("Usage: x\n", records, "trailer", false, nullptr);
    const std::string plain = testing::internal::GetCapturedStdout();
    // Width: "--data FILE@ADDR" (16 characters); text starts at column 22.
    const std::string pad(22, ' ');
    EXPECT_EQ(plain,
              "Usage: x\n\n"
              "-a, --alpha           first line\n" +
                  pad + "second line\nflush left\n" +
                  "    --data FILE@ADDR  with an argument name\n"
                  "-v, --value ARG       no argument name\n"
                  "trailer\n\n");
    testing::internal::CaptureStdout();
    vov::printOptionHelp(nullptr, records, nullptr, true, nullptr);
    const std::string hidden = testing::internal::GetCapturedStdout();
    EXPECT_NE(hidden.find("    --secret          not in plain help\n"), std::string::npos)
        << hidden;
    EXPECT_NE(hidden.find("    --bare            (no help)\n"), std::string::npos) << hidden;
    EXPECT_EQ(hidden.substr(hidden.size() - 2), "\n\n");
}
