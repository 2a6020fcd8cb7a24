// Path decomposition, joining, absolute names and directory creation.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/FilePaths.h"

namespace fs = std::filesystem;

namespace {

using Parts = std::deque<std::string>;

std::string cwd() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

TEST(FilePath, Decomposition) {
    struct Case {
        const char* text;
        Parts components;
        const char* root;
        const char* directory;
        const char* stem;
        const char* extension;
        bool absolute;
    } cases[] = {
        {"/a/b.txt", {"/", "a", "b.txt"}, "/", "/a/", "b", ".txt", true},
        {"a/b/c.txt", {"a", "b", "c.txt"}, "", "a/b/", "c", ".txt", false},
        {"a/b/", {"a", "b", ""}, "", "a/b/", "", "", false},  // ends with an empty part
        {"/", {"/", ""}, "/", "/", "", "", true},
        {"file", {"file"}, "", "", "file", "", false},
        {"x.tar.gz", {"x.tar.gz"}, "", "", "x.tar", ".gz", false},
        {".profile", {".profile"}, "", "", "", ".profile", false},
        {"d.ir/name", {"d.ir", "name"}, "", "d.ir/", "name", "", false},
        {"", {}, "", "", "", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        FilePath p(c.text);
        EXPECT_EQ(p.text(), c.text);
        EXPECT_EQ(p.components(), c.components);
        EXPECT_EQ(p.root().text(), c.root);
        EXPECT_EQ(p.driveRoot().text(), c.root);
        EXPECT_FALSE(p.hasDrive());
        EXPECT_EQ(p.directory().text(), c.directory);
        EXPECT_EQ(p.stem().text(), c.stem);
        EXPECT_EQ(p.extension().text(), c.extension);
        EXPECT_EQ(p.filename().text(), std::string(c.stem) + c.extension);
        EXPECT_EQ(p.isAbsolute(), c.absolute);
        EXPECT_EQ(p.isRelative(), !c.absolute);
    }
}

TEST(FilePath, OverlongPartsLeaveThePathUndecomposed) {
    const std::string longName(256, 'n');
    for (const std::string& text :
         {"/a/" + longName + "/b", "/a/" + longName, "/a/b." + longName}) {
        FilePath p(text);
        EXPECT_EQ(p.text(), text);
        EXPECT_TRUE(p.components().empty());
        EXPECT_FALSE(p.hasRoot());
        EXPECT_FALSE(p.hasDirectory());
        EXPECT_FALSE(p.hasFilename());
        EXPECT_FALSE(p.isAbsolute());
    }
    // Names within the limit: decomposed, however long the whole path.
    std::string deep;
    for (int i = 0; i < 10; ++i) deep += "/" + std::string(255, 'd');
    FilePath p(deep + "/f");
    EXPECT_EQ(p.components().size(), 12u);
    EXPECT_TRUE(p.isAbsolute());
}

TEST(FilePath, Append) {
    FilePath p("/a");
    p.append(FilePath("b"));
    EXPECT_EQ(p.text(), "/a/b");
    EXPECT_EQ(p.components(), (Parts{"/", "a", "b"}));
    EXPECT_EQ(p.filename().text(), "b");

    // An absolute path replaces whatever was there.
    FilePath q("rel/x.c");
    q.append(FilePath("/x"));
    EXPECT_EQ(q.text(), "/x");
    EXPECT_EQ(q.components(), (Parts{"/", "x"}));

    // Joining onto an empty path keeps the other one relative; a trailing separator is not doubled.
    FilePath empty;
    empty.append(FilePath("b/c"));
    EXPECT_EQ(empty.text(), "b/c");
    EXPECT_TRUE(empty.isRelative());
    FilePath dir("/a/");
    dir.append(FilePath("b"));
    EXPECT_EQ(dir.text(), "/a/b");

    // Each component can be made into a path of its own.
    std::vector<std::string> rebuilt;
    for (const auto& part : FilePath("/u/v.w")) rebuilt.push_back(FilePath(part).text());
    EXPECT_EQ(rebuilt, (std::vector<std::string>{"/", "u", "v.w"}));
}

TEST(FilePath, StreamsTextInDoubleQuotes) {
    std::ostringstream out;
    out << FilePath("a b/c");
    EXPECT_EQ(out.str(), "\"a b/c\"");
}

TEST(FullPathName, AbsoluteNormalisedNames) {
    const std::string here = cwd();
    ASSERT_FALSE(here.empty());
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},     {"/x//y/", "/x/y/"},           {"/x/./y/../z", "/x/z"},
        {"/..", "/"}, {"a/./b/../c", here + "/a/c"}, {".", here},
    };
    for (const auto& c : cases) EXPECT_EQ(fullPathName(c.in), c.out) << c.in;

    // Much longer than any first buffer.
    std::string longName;
    for (int i = 0; i < 25; ++i) longName += std::string(200, 'l') + "/";
    longName += "end";
    EXPECT_EQ(fullPathName(longName), here + "/" + longName);
}

class DirectoriesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/qn_paths_XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        base = tmpl;
    }
    void TearDown() override { fs::remove_all(base); }
    void makeFile(const std::string& path) { std::ofstream(path) << "x"; }
    std::string base;
};

TEST_F(DirectoriesTest, KindsOfNames) {
    makeFile(base + "/f");
    EXPECT_TRUE(isDirectory(base));
    EXPECT_FALSE(isRegularFile(base));
    EXPECT_TRUE(isRegularFile(base + "/f"));
    EXPECT_FALSE(isDirectory(base + "/f"));
    EXPECT_FALSE(isDirectory(base + "/missing"));
    EXPECT_FALSE(isRegularFile(base + "/missing"));

    EXPECT_TRUE(ensureDirectory(base));
    EXPECT_FALSE(ensureDirectory(base + "/f"));
    EXPECT_TRUE(ensureDirectory(base + "/new"));
    EXPECT_TRUE(isDirectory(base + "/new"));
    EXPECT_FALSE(ensureDirectory(base + "/no/parent"));
}

TEST_F(DirectoriesTest, MakeDirectoriesCreatesEachLevel) {
    EXPECT_EQ(makeDirectories(base, "a/b"), base + "/a/b");
    EXPECT_TRUE(isDirectory(base + "/a"));
    EXPECT_TRUE(isDirectory(base + "/a/b"));
    // Existing levels are fine.
    EXPECT_EQ(makeDirectories(base, "a/b/c"), base + "/a/b/c");
}

TEST_F(DirectoriesTest, MakeDirectoriesStopsAtARegularFile) {
    makeFile(base + "/a");
    EXPECT_EQ(makeDirectories(base, "a/b"), "");
    EXPECT_TRUE(isRegularFile(base + "/a"));
}

TEST_F(DirectoriesTest, MakeDirectoriesRefusesRelativeBasesAndAbsoluteParts) {
    const std::string dir = cwd() + "/qn_relative_base_probe";
    ASSERT_FALSE(fs::exists(dir));
    EXPECT_EQ(makeDirectories("qn_relative_base_probe", "x"), "");
    EXPECT_FALSE(fs::exists(dir));
    EXPECT_EQ(makeDirectories(base, base + "/x"), "");
    EXPECT_FALSE(fs::exists(base + "/x"));
    EXPECT_EQ(makeDirectories(base, ""), "");
    EXPECT_EQ(makeDirectories(base, "a/" + std::string(300, 'n')), "");
    EXPECT_FALSE(fs::exists(base + "/a"));
}

}  // namespace
