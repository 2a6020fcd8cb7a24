// Parameter files: how each line reads, the reports that name the file and the line, and
// that the first refused setting ends the file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "ParamsTestSupport.h"
#include "runtime/engine/ParameterFile.h"

namespace {

using vov::ParameterFileLine;

TEST(ParameterFile, Lines) {
    struct Case {
        const char* line;
        ParameterFileLine::Kind kind;
        const char* name;
        const char* value;
    };
    const Case cases[] = {
        {"", ParameterFileLine::Empty, "", ""},
        {" \t\r", ParameterFileLine::Empty, "", ""},
        {"# only a comment = x", ParameterFileLine::Empty, "", ""},
        {"   # indented comment", ParameterFileLine::Empty, "", ""},
        {"a.b=1", ParameterFileLine::Setting, "a.b", "1"},
        {"  a.b \t=  \"two words \"  # why", ParameterFileLine::Setting, "a.b", "two words "},
        {"a=b=c", ParameterFileLine::Setting, "a", "b=c"},
        {"a=", ParameterFileLine::Setting, "a", ""},
        {"a=\"\"", ParameterFileLine::Setting, "a", ""},
        {"a=''", ParameterFileLine::Setting, "a", ""},
        {"a='say \"hi\"'", ParameterFileLine::Setting, "a", "say \"hi\""},
        {"a=\"it's\"", ParameterFileLine::Setting, "a", "it's"},
        {"a=\"x # y\"", ParameterFileLine::Setting, "a", "\"x"},  // '#' wins over quotes
        {"a=a\"b\"c", ParameterFileLine::Setting, "a", "a\"b\"c"},
        {"a=\"abc", ParameterFileLine::Setting, "a", "\"abc"},
        {"a=abc'", ParameterFileLine::Setting, "a", "abc'"},
        {"a=\"abc'", ParameterFileLine::Setting, "a", "\"abc'"},
        {"a=\"", ParameterFileLine::Setting, "a", "\""},
        {"a=\"x\"y\"", ParameterFileLine::Setting, "a", "x\"y"},
        {"a = 1\r", ParameterFileLine::Setting, "a", "1"},
        {"a\f=\v1", ParameterFileLine::Setting, "a", "1"},
        {"no equals here", ParameterFileLine::MissingEquals, "", ""},
        {"=5", ParameterFileLine::MissingName, "", ""},
        {"  \t= 5", ParameterFileLine::MissingName, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ParameterFileLine parsed = vov::parseParameterFileLine(c.line);
        EXPECT_EQ(parsed.kind, c.kind);
        EXPECT_EQ(parsed.name, c.name);
        EXPECT_EQ(parsed.value, c.value);
    }
}

class ParameterFileTest : public ::testing::Test {
  protected:
    void SetUp() override { paramstest::recordReports(); }
    void TearDown() override { std::remove(path_.c_str()); }

    const std::string& write(const std::string& content) {
        std::ofstream(path_, std::ios::binary) << content;
        return path_;
    }
    void load(const std::string& path) {
        vov::loadParameterFile(path, [this](const std::string& n, const std::string& v) {
            set_.push_back(n + "=" + v);
            return !refused_.count(n);
        });
    }

    // One file per test process ('%' kept in the name: paths are not formats).
    std::string path_ =
        ::testing::TempDir() + "engine_params_%d_" + std::to_string(getpid()) + ".cfg";
    std::vector<std::string> set_;
    std::set<std::string> refused_;
};

TEST_F(ParameterFileTest, AppliesSettingsInOrder) {
    load(
        write("\xEF\xBB\xBF# settings, saved with a byte-order mark\n"
              "\n"
              "top.a = 1\n"
              "top.b='x y'   # comment\r\n"
              "top.c=last"));  // no end of line
    EXPECT_EQ(set_, (std::vector<std::string>{"top.a=1", "top.b=x y", "top.c=last"}));
    EXPECT_TRUE(paramstest::takeReports().empty());
    // The mark only counts at the very start of the file.
    load(write("\xEF\xBB\xBFtop.d=4\n\xEF\xBB\xBFtop.e=5\n"));
    EXPECT_EQ(set_.size(), 5u);
    EXPECT_EQ(set_.at(3), "top.d=4");
    EXPECT_EQ(set_.at(4), "\xEF\xBB\xBFtop.e=5");
}

// A line the reader cannot take ends the file with an error naming the file and the line: the
// setting it was meant to be would be missing from the run.
TEST_F(ParameterFileTest, AMalformedLineEndsTheFile) {
    using namespace std::string_literals;
    struct Case {
        std::string content;
        std::vector<std::string> set;
        std::string report;
    };
    const Case cases[] = {
        {"top.a = 1\noops\ntop.b=2\n", {"top.a=1"}, ": 2: 'oops' '2' missing '='\n"},
        {"top.a = 1\n\n= 3\ntop.b=2\n", {"top.a=1"}, ": 3: '= 3' '3' missing lvalue\n"},
        // The line number once, before the line.
        {"top.a=1\0"
         "2\ntop.b=2\n"s,
         {},
         ": 1: 'top.a=1\\02' holds a NUL character\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        set_.clear();
        load(write(c.content));
        EXPECT_EQ(set_, c.set);
        EXPECT_EQ(
            paramstest::takeReports(),
            (std::vector<std::string>{
                "E|configuration file error|Error parsing config file: " + path_ + c.report}));
    }
}

TEST_F(ParameterFileTest, TheFirstRefusedSettingEndsTheFile) {
    refused_ = {"two"};
    load(write("one=1\ntwo=2\nthree=3\n"));
    EXPECT_EQ(set_, (std::vector<std::string>{"one=1", "two=2"}));
    EXPECT_EQ(
        paramstest::takeReports(),
        (std::vector<std::string>{"E|configuration file error|Could not set parameter 'two'"}));
}

TEST_F(ParameterFileTest, AFileThatCannotBeOpenedSetsNothing) {
    const std::string missing = ::testing::TempDir() + "no_such_dir/params.cfg";
    load(missing);
    load("");  // an empty path is no file at all
    EXPECT_TRUE(set_.empty());
    EXPECT_EQ(paramstest::takeReports(),
              (std::vector<std::string>{"E|configuration file error|Fatal error: error opening "
                                        "parameter file '" +
                                        missing + "'\n"}));
}

}  // namespace
