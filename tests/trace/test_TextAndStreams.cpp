#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <iomanip>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "framework/tq/support/HexDump.h"
#include "framework/tq/support/ShortText.h"
#include "framework/tq/support/StreamTransfer.h"

namespace {

int bounded(char (&buffer)[256], int maxCount, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const int n = tq::formatBounded(buffer, maxCount, format, args);
    va_end(args);
    return n;
}

// Named streams in memory; each read hands out at most `readPiece` bytes, a write takes at most
// `writePiece`, and `failAfter` calls in, every call fails.
class MemoryStreams : public cp::StreamInterface {
  public:
    std::map<std::string, std::string> files;
    uint32_t readPiece = 1u << 30;
    uint32_t writePiece = 1u << 30;
    int failAfter = -1;
    bool endEarly = false;
    std::vector<int32_t> reads;
    int opened = 0, closed = 0;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
    int32_t open(const char* name, uint32_t mode) override {
        if (mode == Read && !files.count(name)) return -1;
        if (mode == Write) files[name].clear();
        current_ = name;
        position_ = 0;
        ++opened;
        return 3;
    }
    void close(int32_t) override { ++closed; }
    int32_t read(int32_t, void* buffer, uint32_t size) override {
        if (failing()) return record(-1);
        if (endEarly) return record(0);
        const std::string& f = files[current_];
        uint32_t n = std::min<uint64_t>({size, readPiece, f.size() - position_});
        std::memcpy(buffer, f.data() + position_, n);
        position_ += n;
        return record(static_cast<int32_t>(n));
    }
    int32_t write(int32_t, const void* buffer, uint32_t size) override {
        if (failing()) return -1;
        if (endEarly) return 0;
        const uint32_t n = std::min(size, writePiece);
        files[current_].append(static_cast<const char*>(buffer), n);
        return static_cast<int32_t>(n);
    }

  private:
    bool failing() { return failAfter >= 0 && failAfter-- == 0 ? (failAfter = 0, true) : false; }
    int32_t record(int32_t n) {
        reads.push_back(n);
        return n;
    }
    std::string current_;
    size_t position_ = 0;
};

}  // namespace

TEST(ShortText, BoundedFormattingCutsAndSays) {
    char buffer[256];
    EXPECT_EQ(bounded(buffer, -1, "%s-%d", "ab", 12), 5);
    EXPECT_STREQ(buffer, "ab-12");
    EXPECT_EQ(bounded(buffer, 3, "%s", "abcdef"), -1);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(bounded(buffer, -1, "%s", std::string(300, 'z').c_str()), -1);
    EXPECT_EQ(std::strlen(buffer), 255u);
    EXPECT_EQ(bounded(buffer, 1000, "%s", std::string(255, 'z').c_str()), 255);
}

TEST(ShortText, ShortResultsStayInlineLongOnesMoveToTheHeap) {
    struct Case {
        size_t length;
        bool inlined;
    };
    for (const Case& k :
         {Case{0, true}, Case{253, true}, Case{254, false}, Case{255, false}, Case{5000, false}}) {
        const std::string expected(k.length, 'a');
        tq::ShortText t;
        t.format("%s", expected.c_str());
        EXPECT_EQ(t.isInline(), k.inlined) << k.length;
        EXPECT_EQ(t.text(), expected) << k.length;
        t.format("again %d", 1);  // a heap copy is freed before the next text
        EXPECT_STREQ(t.text(), "again 1");
        EXPECT_TRUE(t.isInline());
    }
}

TEST(HexDump, SixteenBytesALineForwardOrReversed) {
    std::vector<uint8_t> bytes(17);
    for (int i = 0; i < 17; ++i) bytes[i] = static_cast<uint8_t>(i * 16 + 1);
    std::string line;
    for (int i = 0; i < 16; ++i) {
        char b[4];
        std::snprintf(b, sizeof b, " %02x", i * 16 + 1);
        line += b;
    }
    std::ostringstream out;
    out << std::uppercase << std::setfill('#') << std::dec;
    tq::writeHexDump(out, bytes.data(), bytes.size(), "P", false, true);
    EXPECT_EQ(out.str(), line + "\nP 01\n");
    out << std::setw(4) << 255;  // the stream's own formatting is back
    EXPECT_EQ(out.str(), line + "\nP 01\n#255");

    std::ostringstream rev;
    tq::writeHexDump(rev, bytes.data(), bytes.size(), "P", true, false);
    EXPECT_EQ(rev.str().substr(0, 3), " 01");
    EXPECT_EQ(rev.str().substr(3, 3), " f1");
    EXPECT_EQ(rev.str().substr(rev.str().size() - 5), "\nP 01");
}

TEST(StreamTransfer, WholeStreamsToTextAndBack) {
    MemoryStreams s;
    s.files["mem"] = std::string(2500, 'm');
    std::stringstream text;
    text << "old";
    ASSERT_TRUE(tq::readStreamFile(s, "mem", text));
    EXPECT_EQ(text.str(), std::string(2500, 'm'));
    EXPECT_EQ(s.reads, (std::vector<int32_t>{1024, 1024, 452, 0}));
    EXPECT_EQ(s.closed, 1);

    std::ostringstream out;
    out << "written";
    ASSERT_TRUE(tq::writeStreamFile(s, "copy", out));
    EXPECT_EQ(s.files["copy"], "written");
    std::ostringstream empty;
    EXPECT_TRUE(tq::writeStreamFile(s, "none", empty));
    EXPECT_EQ(s.files["none"], "");

    std::istringstream missing("kept");
    EXPECT_FALSE(tq::readStreamFile(s, "absent", missing));
    EXPECT_EQ(missing.str(), "kept");
    EXPECT_EQ(s.opened, s.closed);
}

TEST(StreamTransfer, FailuresAndEarlyEndsFailTheTransfer) {
    struct Case {
        const char* label;
        int failAfter;
        bool endEarly;
    };
    for (const Case& k : {Case{"failed read", 1, false}, Case{"ended early", -1, true}}) {
        MemoryStreams s;
        s.files["mem"] = std::string(3000, 'x');
        s.readPiece = 1000;
        s.failAfter = k.failAfter;
        s.endEarly = k.endEarly;
        std::vector<char> buffer(3000);
        EXPECT_FALSE(tq::readFully(s, s.open("mem", 0), buffer.data(), buffer.size())) << k.label;
        EXPECT_FALSE(tq::writeFully(s, s.open("w", 1), buffer.data(), buffer.size())) << k.label;
    }
    MemoryStreams s;
    s.files["mem"] = std::string(3000, 'x');
    s.readPiece = 1000;
    s.writePiece = 700;
    std::vector<char> buffer(3000);
    EXPECT_TRUE(tq::readFully(s, s.open("mem", 0), buffer.data(), buffer.size()));
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(3000, 'x'));
    EXPECT_TRUE(tq::writeFully(s, s.open("w", 1), buffer.data(), buffer.size()));
    EXPECT_EQ(s.files["w"].size(), 3000u);

    s.failAfter = 1;
    std::stringstream text("unchanged");
    EXPECT_FALSE(tq::readStreamFile(s, "mem", text));
    EXPECT_EQ(text.str(), "unchanged");
}

namespace {
// Records the visitor calls of one array.
struct ArrayVisitor : cp::SerializationInterface {
    std::vector<std::string> calls;
    bool saving = true;
    uint64_t storedCount = 0;
    uint32_t next = 100;
    void report(const char*) override {}
    void field(const char*, std::string&) override {}
    void field(const char*, bool&) override {}
    void field(const char*, double&) override {}
    void field(const char*, int64_t&) override {}
    void field(const char*, int32_t&) override {}
    void field(const char*, int16_t&) override {}
    void field(const char*, int8_t&) override {}
    void field(const char*, uint64_t&) override {}
    void field(const char* name, uint32_t& v) override {
        calls.push_back(std::string(name ? name : "-") + "=" + std::to_string(v));
        if (!saving) v = next++;
    }
    void field(const char*, uint16_t&) override {}
    void field(const char*, uint8_t&) override {}
    void start_object(const char*) override {}
    void end_object(const char*) override {}
    void start_array(const char* name, uint64_t* count) override {
        calls.push_back(std::string("[") + name + " " + std::to_string(*count));
        if (!saving) *count = storedCount;
    }
    void end_array(const char* name) override { calls.push_back(std::string("]") + name); }
    bool isSaving() override { return saving; }
};
}  // namespace

TEST(StreamTransfer, U32ArraysAsOneCheckpointArray) {
    uint32_t values[3] = {1, 2, 3};
    ArrayVisitor save;
    tq::serializeU32Array(save, "regs", values, 3);
    EXPECT_EQ(save.calls, (std::vector<std::string>{"[regs 3", "-=1", "-=2", "-=3", "]regs"}));

    ArrayVisitor restore;
    restore.saving = false;
    restore.storedCount = 1000;  // a stored count never reads past the array
    tq::serializeU32Array(restore, "regs", values, 3);
    EXPECT_EQ(restore.calls.size(), 5u);
    EXPECT_EQ(values[2], 102u);
}
