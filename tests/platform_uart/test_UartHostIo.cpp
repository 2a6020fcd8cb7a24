// The serial port's host side on its own: the input script with its prompts, the output file
// or standard output and when their bytes reach the host, and the texts that end the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/ConsoleLineGate.h"
#include "models/serial/UartHostIo.h"
#include "tests/platform_uart/UartBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace uart_host_io {

using uart_bench::TempFile;

// The back end with the settings it reads, as the port holds them.
struct HostRig {
    std::string outFile, inFile, escape = "##", tag;
    bool unbuffered = false, eot = false;
    UartHostIo io{{outFile, inFile, unbuffered, escape, eot, tag}};

    // As the port starts: initialised, then reset.
    void start() {
        io.close();
        io.beginScript();
        ASSERT_TRUE(io.openOutput());
        ASSERT_TRUE(io.openInput());
    }
    // The script's characters until it holds input back or is used up.
    std::string take() {
        std::string got;
        while (io.hasScriptInput()) {
            const uint32_t c = io.nextScriptCharacter();
            if (c & UartHostIo::kNoCharacter) break;
            got.push_back(static_cast<char>(c));
        }
        return got;
    }
    // Transmits `text`: '^' for each character after which the run should end, '.' otherwise.
    std::string send(const std::string& text) {
        std::string marks;
        for (char c : text) marks.push_back(io.transmit(static_cast<uint8_t>(c)) ? '^' : '.');
        return marks;
    }
};

struct ScriptCase {
    const char* name;
    std::string script;
    std::string escape;
    // Each step transmits its first text, then takes what the script gives.
    std::vector<std::pair<std::string, std::string>> steps;
};

TEST(UartHostIo, ScriptLinesAndPrompts) {
    const ScriptCase cases[] = {
        {"lines fed whole, line ends and empty lines included",
         "ab\n\ncd\r\n",
         "##",
         {{"", "ab\n\ncd\r\n"}}},
        {"a prompt holds the next line until transmitted",
         "##WaitForPrompt login:\nroot\n",
         "##",
         {{"", ""}, {"login", ""}, {":", "root\n"}}},
        {"a prompt met after a false start",
         "##WaitForPrompt aab\nx\n",
         "##",
         {{"", ""}, {"aa", ""}, {"ab", "x\n"}}},
        {"the prompt is the rest of its line, blanks inside and after kept",
         "##WaitForPrompt  Name > \nbob\n",
         "##",
         {{"", ""}, {"Name >", ""}, {" ", "bob\n"}}},
        {"output before the prompt line is read does not count",
         "##WaitForPrompt $\nx\n",
         "##",
         {{"$", ""}, {"$", "x\n"}}},
        {"a command line takes the blank lines and leading blanks after it",
         "##WaitForPrompt $\n\n   ls\n",
         "##",
         {{"", ""}, {"$", "ls\n"}}},
        {"a data line keeps its leading blanks",
         "  x\n##WaitForPrompt $\ny\n",
         "##",
         {{"", "  x\n"}, {"$", "y\n"}}},
        {"the escape alone is data",
         "##hello\n##WaitForPrompt\n",
         "##",
         {{"", "##hello\n##WaitForPrompt\n"}}},
        {"only the configured escape makes a command",
         "##WaitForPrompt $\n@@WaitForPrompt >\nz\n",
         "@@",
         {{"", "##WaitForPrompt $\n"}, {">", "z\n"}}},
        {"a prompt awaited at the end of the script",
         "a\n##WaitForPrompt $\n",
         "##",
         {{"", "a\n"}, {"$", ""}}},
        {"two prompts in a row",
         "##WaitForPrompt A\n##WaitForPrompt B\nq\n",
         "##",
         {{"", ""}, {"B", ""}, {"A", ""}, {"AB", "q\n"}}},
    };
    for (const ScriptCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile in("script.txt", c.script);
        HostRig rig;
        rig.inFile = in.path();
        rig.escape = c.escape;
        rig.start();
        for (const auto& [sent, taken] : c.steps) {
            rig.send(sent);
            EXPECT_EQ(rig.take(), taken) << "after \"" << sent << "\"";
        }
        EXPECT_FALSE(rig.io.hasScriptInput()) << "the script is used up";
        EXPECT_FALSE(rig.io.waitingForPrompt());
    }
}

struct TagCase {
    const char* name;
    std::string tag;
    bool shutdownOnEot;
    std::string sent;
    std::string ends;  // '^' where the run should end
};

TEST(UartHostIo, ShutdownTagAndEndOfTransmission) {
    const TagCase cases[] = {
        {"the tag ends the run at its last character", "END", false, "xxEND", "....^"},
        {"a tag whose start repeats inside it", "abac", false, "ababac", ".....^"},
        {"each occurrence ends it again", "ab", false, "abab", ".^.^"},
        {"a NUL between breaks the tag", "ab", false, std::string("a\0b", 3), "..."},
        {"no tag, no end", "", false, "abc", "..."},
        {"EOT ends the run when asked", "", true, "a\x04z", ".^."},
        {"EOT is a byte like any other otherwise", "", false, "a\x04z", "..."},
        {"EOT and a tag both watched", "z", true, "\x04z", "^^"},
    };
    for (const TagCase& c : cases) {
        SCOPED_TRACE(c.name);
        HostRig rig;
        rig.tag = c.tag;
        rig.eot = c.shutdownOnEot;
        rig.start();
        EXPECT_EQ(rig.send(c.sent), c.ends);
    }
}

TEST(UartHostIo, TagSplitAcrossWritesChangedAndRestarted) {
    HostRig rig;
    rig.tag = "XY";
    rig.start();
    EXPECT_EQ(rig.send("aX"), "..");
    EXPECT_EQ(rig.io.tagPosition(), 1u);
    EXPECT_EQ(rig.send("Y"), "^");
    // A tag changed while running is looked for from its start: "Y" no longer follows "X".
    EXPECT_EQ(rig.send("X"), ".");
    rig.tag = "YZ";
    EXPECT_EQ(rig.send("YZ"), ".^");
    // A reset looks afresh; the character finished at the end of the run is not watched.
    EXPECT_EQ(rig.send("Y"), ".");
    rig.io.restartTagWatch();
    EXPECT_EQ(rig.send("Z"), ".");
    rig.io.finish('Y');
    EXPECT_EQ(rig.send("Z"), ".");
}

// Standard output moved to a file for a while (its FILE keeps its buffer and its mode).
class StdoutToFile {
  public:
    explicit StdoutToFile(const std::string& path) {
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(fd, STDOUT_FILENO);
        ::close(fd);
    }
    ~StdoutToFile() {
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }

  private:
    int saved_ = -1;
};

struct OutputCase {
    const char* name;
    bool toStandardOutput;
    bool unbuffered;
    bool shutdownOnEot;
    std::string sent;
    std::string beforeClose;  // what the host sees while the file is open
    std::string afterClose;
};

TEST(UartHostIo, OutputBytesAndWhenTheyReachTheHost) {
    const std::string nul("\0", 1);
    const OutputCase cases[] = {
        {"a file keeps its buffering, all there once closed", false, false, false, "ab\ncd", "",
         "ab\ncd"},
        {"unbuffered: each byte at once", false, true, false, "ab\ncd", "ab\ncd", "ab\ncd"},
        {"NUL is written as a mark", false, true, false, "a" + nul + "b", "a<NUL>b", "a<NUL>b"},
        {"EOT is written when it does not end the run", false, true, false, "a\x04z", "a\x04z",
         "a\x04z"},
        {"EOT that ends the run is not written", false, true, true, "a\x04z", "az", "az"},
        {"standard output not a terminal: each line at its end", true, false, false, "ab\ncd",
         "ab\n", "ab\ncd"},
        {"standard output unbuffered: each byte at once", true, true, false, "ab\ncd", "ab\ncd",
         "ab\ncd"},
    };
    for (const OutputCase& c : cases) {
        SCOPED_TRACE(c.name);
        TempFile out("out.txt");
        HostRig rig;
        rig.unbuffered = c.unbuffered;
        rig.eot = c.shutdownOnEot;
        rig.outFile = c.toStandardOutput ? "-" : out.path();
        // Looked at once standard output is back, where a failure is printed.
        bool opened = false;
        std::string before, after;
        {
            std::unique_ptr<StdoutToFile> redirect;
            if (c.toStandardOutput) redirect = std::make_unique<StdoutToFile>(out.path());
            rig.start();
            opened = rig.io.hasOutputFile();
            rig.send(c.sent);
            before = out.contents();
            rig.io.close();
            after = out.contents();
            // The device's line ended, so that nothing else printed waits for it.
            if (c.toStandardOutput) ConsoleLineGate::deviceWrite(stdout, "\n", 1, true);
        }
        EXPECT_TRUE(opened);
        EXPECT_EQ(before, c.beforeClose);
        EXPECT_EQ(after, c.afterClose);
        EXPECT_FALSE(rig.io.hasOutputFile());
    }
}

TEST(UartHostIo, FinishedCharacterGoesToTheFileOnly) {
    TempFile out("out.txt");
    HostRig rig;
    rig.outFile = out.path();
    rig.unbuffered = true;
    rig.eot = true;
    rig.tag = "qr";
    rig.start();
    rig.io.finish(0x04);
    rig.io.finish('q');
    EXPECT_EQ(rig.io.tagPosition(), 0u);
    EXPECT_EQ(out.contents(), "q");
}

TEST(UartHostIo, FilesThatCannotBeOpened) {
    TempFile folder("no_such_folder_here");
    HostRig rig;
    rig.outFile = folder.path() + "/out.txt";
    rig.inFile = folder.path() + "/in.txt";
    EXPECT_FALSE(rig.io.openOutput());
    EXPECT_FALSE(rig.io.openInput());
    EXPECT_FALSE(rig.io.hasOutputFile());
    EXPECT_FALSE(rig.io.hasInputFile());
    EXPECT_FALSE(rig.io.hasScriptInput());
    EXPECT_EQ(rig.io.nextScriptCharacter(), UartHostIo::kNoCharacter);
    // None asked for is no failure.
    rig.outFile.clear();
    rig.inFile.clear();
    EXPECT_TRUE(rig.io.openOutput());
    EXPECT_TRUE(rig.io.openInput());
    EXPECT_FALSE(rig.io.hasOutputFile());
}

// An output file whose reader goes away (a pipe): the port says so once, naming the file, and
// lets the file go; the run's characters still pass through it (the tag is still watched).
TEST(UartHostIo, AnOutputFileThatCannotBeWrittenIsLetGoOnce) {
    char folder[] = "/tmp/uart_host_io_XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string fifo = std::string(folder) + "/out";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // As the program does: a write to a pipe without a reader fails instead of ending it.
    void (*const previous)(int) = std::signal(SIGPIPE, SIG_IGN);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    HostRig rig;
    rig.outFile = fifo;
    rig.unbuffered = true;
    rig.tag = "zz";
    rig.start();
    EXPECT_EQ(rig.send("ab"), "..");
    char got[8] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 2);
    EXPECT_STREQ(got, "ab");
    ::close(reader);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rig.send("cdz"), "...");
    EXPECT_EQ(rig.send("z"), "^");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "warning: the UART's output file \"" + fifo +
                  "\" could not be written (Broken pipe): the output to it stops there; the run "
                  "goes on\n");
    EXPECT_FALSE(rig.io.hasOutputFile());
    std::signal(SIGPIPE, previous);
    ::unlink(fifo.c_str());
    ::rmdir(folder);
}

}  // namespace uart_host_io
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
