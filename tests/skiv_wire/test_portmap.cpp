// The port-map record and the port-map file: the process information, the instance list, the
// file's location and form, other processes' elements, files that are not ours, and several
// processes changing the file at once.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "remote/skiv/PortmapDatabase.h"

namespace {

// A file that cannot be opened reads as an empty string, so a comparison with non-empty text also
// fails when the file is missing.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
    // The temporary stream is closed at the end of this statement, so the content is on file
    // before the caller goes on. Existing content is replaced.
    std::ofstream(path, std::ios::binary) << text;
}

bool exists(const std::string& path) {
    struct stat st;
    // lstat looks at the entry itself, so a link counts as existing even if its target is gone.
    return lstat(path.c_str(), &st) == 0;
}

// A directory of its own per test process, named by HOVRAPATH while the fixture lives.
class PortmapFile : public testing::Test {
  protected:
    void SetUp() override {
        std::string pattern =
            testing::TempDir() + "portmap_" + std::to_string(getpid()) + "_XXXXXX";
        // mkdtemp overwrites the X's in place and needs a writable, null-terminated buffer, which
        // the pushed 0 completes.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back(0);
        ASSERT_NE(mkdtemp(buffer.data()), nullptr);
        dir = buffer.data();
        setenv("HOVRAPATH", dir.c_str(), 1);
        path = dir + "/target.xml";
    }
    void TearDown() override {
        unsetenv("HOVRAPATH");
        // Names a test did not create simply fail to unlink. rmdir removes only an empty
        // directory, so a test that leaves a file of another name here must have it added to this
        // list.
        for (const char* name : {"target.xml", "target.xml.lock", "elsewhere"})
            unlink((dir + "/" + name).c_str());
        rmdir(dir.c_str());
    }

    // A process that has ended: its pid is free (until reused, which a test run does not
    // reach).
    static std::string endedPid() {
        const pid_t child = fork();
        if (child == 0) _exit(0);
        // Reaping matters: until it is waited for, an ended child remains a zombie whose pid still
        // exists, and it would look alive to a check by signal.
        waitpid(child, nullptr, 0);
        return std::to_string(child);
    }

    // Builds an element in the same form that publish writes. Both arguments are inserted as they
    // are, so a host name must already be escaped, and a malformed pid such as "12a" can be passed
    // on purpose.
    static std::string element(const std::string& pid, const std::string& host) {
        return " <simulation pid=\"" + pid + "\" hostname=\"" + host +
               "\" workingdirectory=\"/w\" user=\"Unknown\" starttime=\"Mon Jan  5 10:00:00 "
               "2026\" simulatortype=\"hvsim\" port=\"7001\">\n"
               "  <target id=\"x.cpu\" type=\"Core\" port=\"7001\"/>\n"
               " </simulation>\n";
    }
    // With an empty argument this is a port map without simulations, from which a test can also
    // cut the opening part.
    static std::string file(const std::string& elements) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<portmap>\n" + elements +
               "</portmap>\n";
    }

    std::string dir, path;
};

TEST(PortmapDatabase, GathersTheProcessInformation) {
    PortmapDatabase db("target.xml");
    EXPECT_EQ(db.pid(), std::to_string(getpid()));
    EXPECT_EQ(db.user(), "Unknown");
    EXPECT_EQ(db.simulatortype(), "hvsim");
    EXPECT_EQ(db.fileName(), "target.xml");
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(db.workingdirectory(), cwd);
    char host[256] = {};
    // The zeroed buffer and the size reduced by one keep the name terminated, even where
    // gethostname cuts a long name without adding a terminator.
    gethostname(host, sizeof host - 1);
    EXPECT_EQ(db.hostname(), std::string(host).substr(0, 99));
    // The form is that of ctime without its line end: "Thu Jan  1 00:00:00 1970" has 24
    // characters. Days below 10 are padded with a space, which the pattern's [ 123] allows.
    EXPECT_EQ(db.starttime().size(), 24u);
    EXPECT_TRUE(
        std::regex_match(db.starttime(), std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 123][0-9] "
                                                    "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}")))
        << db.starttime();
    EXPECT_EQ(db.instanceCount(), 0u);
}

TEST(PortmapDatabase, StartTimeHostNameAndEscaping) {
    // The text is in local time, so the zone is fixed to make the expected strings hold on any
    // machine; tzset makes the change take effect, here and when it is undone.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(PortmapDatabase::startTimeText(0), "Thu Jan  1 00:00:00 1970");
    EXPECT_EQ(PortmapDatabase::startTimeText(1797482479), "Thu Dec 17 04:41:19 2026");
    unsetenv("TZ");
    tzset();

    // Reports success with a 120-character name. strncpy adds no terminator when the buffer is 120
    // bytes or smaller, so hostNameFrom has to bound the result itself.
    auto longName = [](char* buffer, size_t size) {
        const std::string name(120, 'h');
        std::strncpy(buffer, name.c_str(), size);
        return 0;
    };
    EXPECT_EQ(PortmapDatabase::hostNameFrom(longName), std::string(99, 'h'));
    // Leaves the buffer untouched, so the empty name must not depend on anything this function
    // wrote.
    auto failing = [](char*, size_t) { return -1; };
    EXPECT_EQ(PortmapDatabase::hostNameFrom(failing), "");

    // Each character is escaped once: "<" becomes "&lt;", not "&amp;lt;". The line end becomes a
    // character reference because an XML parser turns a raw one inside an attribute into a space.
    EXPECT_EQ(PortmapDatabase::escapeXml("a<b>&\"c'\n"), "a&lt;b&gt;&amp;&quot;c&apos;&#10;");
}

TEST(PortmapDatabase, AddInstanceReplacesByIdAndAppends) {
    PortmapDatabase db("target.xml");
    db.addInstance({"Core", "top.cpu0", "6666"});
    db.addInstance({"Uart", "top.uart", "6666"});
    db.addInstance({"Core2", "top.cpu0", "6667"});
    ASSERT_EQ(db.instanceCount(), 2u);
    // The second "top.cpu0" does not take over the old slot: the earlier entry goes and the new
    // one is appended, so "top.uart" moves up to index 0.
    EXPECT_EQ(db.instance(0).id, "top.uart");
    EXPECT_EQ(db.instance(1).id, "top.cpu0");
    EXPECT_EQ(db.instance(1).type, "Core2");
    EXPECT_EQ(db.instance(1).port, "6667");
}

TEST(PortmapDatabase, FileLocation) {
    PortmapDatabase db("target.xml");
    struct Case {
        const char* value;  // null: unset
        const char* location;
    };
    // One object serves all the cases, which shows that the variable is read at each call and not
    // kept from construction. An empty value counts as unset; otherwise the result would be
    // "/target.xml", in the root directory.
    for (const Case& c : {Case{"/srv/pm", "/srv/pm/target.xml"}, Case{nullptr, "target.xml"},
                          Case{"", "target.xml"}}) {
        if (c.value)
            setenv("HOVRAPATH", c.value, 1);
        else
            unsetenv("HOVRAPATH");
        EXPECT_EQ(db.fileLocation(), c.location);
    }
    unsetenv("HOVRAPATH");
}

TEST_F(PortmapFile, PublishWritesOurElementAndWithdrawRemovesTheFile) {
    PortmapDatabase db("target.xml");
    db.addInstance({"Core", "top.cpu<0>", "6666"});
    db.addInstance({"Uart & co", "top.uart", "6666"});
    ASSERT_TRUE(db.publish(7003));
    // The instances were added with port 6666, yet each target carries 7003: the port given to
    // publish replaces theirs. Ids and types come out escaped.
    const std::string expected =
        file(" <simulation pid=\"" + db.pid() + "\" hostname=\"" +
             PortmapDatabase::escapeXml(db.hostname()) + "\" workingdirectory=\"" +
             PortmapDatabase::escapeXml(db.workingdirectory()) +
             "\" user=\"Unknown\" starttime=\"" + db.starttime() +
             "\" simulatortype=\"hvsim\" port=\"7003\">\n"
             "  <target id=\"top.cpu&lt;0&gt;\" type=\"Core\" port=\"7003\"/>\n"
             "  <target id=\"top.uart\" type=\"Uart &amp; co\" port=\"7003\"/>\n"
             " </simulation>\n");
    EXPECT_EQ(readFile(path), expected);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((path + ".lock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // Publishing again replaces our element rather than adding one.
    ASSERT_TRUE(db.publish(7004));
    const std::string again = readFile(path);
    EXPECT_EQ(again.find("port=\"7003\""), std::string::npos);
    // The first and the last occurrence being at the same position means there is exactly one
    // element.
    EXPECT_EQ(again.find("<simulation"), again.rfind("<simulation"));

    // Ours was the only element, so withdrawing deletes the file instead of leaving an empty port
    // map.
    EXPECT_TRUE(db.withdraw());
    EXPECT_FALSE(exists(path));
    // Nothing published: withdrawing leaves other files alone.
    writeFile(path, file(element("1", db.hostname())));
    EXPECT_TRUE(db.withdraw());
    EXPECT_TRUE(exists(path));
}

TEST_F(PortmapFile, KeepsLiveElementsAndDropsThoseOfEndedProcessesOfThisHost) {
    PortmapDatabase db("target.xml");
    const std::string host = PortmapDatabase::escapeXml(db.hostname());
    // The parent process is running for as long as this test does, so its pid is a dependable live
    // one.
    const std::string live = element(std::to_string(getppid()), host);
    const std::string ended = element(endedPid(), host);
    // The pid has ended here as well, but a pid says nothing about a process on another host, so
    // this element has to be kept.
    const std::string otherHost = element(endedPid(), "another-host");
    writeFile(path, file(ended + live + otherHost));
    ASSERT_TRUE(db.publish(7005));
    const std::string after = readFile(path);
    EXPECT_EQ(after.find(ended), std::string::npos);
    // The others in their order, then ours.
    EXPECT_EQ(after.rfind(file("").substr(0, file("").rfind("</portmap>")) + live + otherHost +
                              " <simulation pid=\"" + db.pid() + "\"",
                          0),
              0u)
        << after;
    // Withdrawing keeps the others' elements and so the file.
    ASSERT_TRUE(db.withdraw());
    // The whole text is compared, so the kept elements must survive both rewrites byte for byte.
    EXPECT_EQ(readFile(path), file(live + otherHost));
}

TEST_F(PortmapFile, FilesNotOfOurFormAreLeftAlone) {
    PortmapDatabase db("target.xml");
    const std::string target = dir + "/elsewhere";
    struct Case {
        const char* what;
        std::string content;
    };
    const std::vector<Case> cases = {
        {"plain text", "hello\n"},
        {"no trailing root", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<portmap>\n"},
        {"unknown attribute", file(" <simulation pid=\"1\" evil=\"x\">\n </simulation>\n")},
        {"non-numeric pid", file(element("12a", "h"))},
        {"unclosed simulation",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<portmap>\n" +
             element("1", "h").substr(0, element("1", "h").rfind(" </simulation>")) +
             "</portmap>\n"},
        {"over 1 MiB", file(element("1", "h")) + std::string(1 << 20, ' ')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeFile(path, c.content);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(db.publish(7006));
        const std::string warning = testing::internal::GetCapturedStderr();
        // One refusal gives exactly one line, and that line names the file, so a user can find
        // what blocked the publishing.
        EXPECT_EQ(std::count(warning.begin(), warning.end(), '\n'), 1) << warning;
        EXPECT_NE(warning.find(path), std::string::npos);
        EXPECT_EQ(readFile(path), c.content);
    }
    // A link in the file's place is not followed, and what it points to stays as it was.
    unlink(path.c_str());
    writeFile(target, "theirs");
    ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(db.publish(7006));
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
    EXPECT_EQ(readFile(target), "theirs");
    // This removes the link and not its target.
    unlink(path.c_str());
    // An unwritable place: one warning, no failure beyond the result.
    setenv("HOVRAPATH", (dir + "/missing/dir").c_str(), 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(db.publish(7006));
    EXPECT_FALSE(testing::internal::GetCapturedStderr().empty());
}

// Several simulations publish and withdraw at the same moment: the lock keeps every element.
TEST_F(PortmapFile, ConcurrentProcessesLoseNoElement) {
    constexpr int kChildren = 8;
    // Each child reports its result as one byte through "ready". "go" never carries data: its
    // closing is the signal that releases all the children at once.
    int go[2], ready[2];
    ASSERT_EQ(pipe(go), 0);
    ASSERT_EQ(pipe(ready), 0);
    std::vector<pid_t> children;
    for (int i = 0; i < kChildren; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // A read on "go" ends only when every copy of the write end is closed. A child that
            // kept its own copy would wait for ever.
            close(go[1]);
            close(ready[0]);
            // Created after the fork, so that the recorded pid is the child's own and not the
            // parent's.
            PortmapDatabase db("target.xml");
            db.addInstance({"Core", "child" + std::to_string(i), "6666"});
            char byte = db.publish(7000 + static_cast<uint32_t>(i)) ? 'y' : 'n';
            if (write(ready[1], &byte, 1) != 1) _exit(3);
            // Wait until the parent has looked, then withdraw together with the others.
            if (read(go[0], &byte, 1) < 0) _exit(4);
            // _exit keeps the child from returning into the test runner, where TearDown would
            // delete files the others still use. The codes tell the failures apart: 2 for
            // withdraw, 3 for the write, 4 for the read.
            _exit(db.withdraw() ? 0 : 2);
        }
        children.push_back(child);
    }
    close(go[0]);
    // With the parent's copy closed, children that die without reporting make the read below
    // return 0 and fail the test, where it would otherwise block.
    close(ready[1]);
    for (int i = 0; i < kChildren; ++i) {
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        EXPECT_EQ(byte, 'y');
    }
    // All eight have reported and are now blocked on "go", so they are alive and none of their
    // elements may have been dropped as ended.
    const std::string all = readFile(path);
    for (pid_t child : children)
        EXPECT_NE(all.find("<simulation pid=\"" + std::to_string(child) + "\""), std::string::npos)
            << child;
    close(go[1]);  // every child reads end of file and withdraws
    for (pid_t child : children) {
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    close(ready[0]);
    // Whichever child withdraws last finds no other element and removes the file; a lost update
    // would leave one behind.
    EXPECT_FALSE(exists(path));
}

}  // namespace
