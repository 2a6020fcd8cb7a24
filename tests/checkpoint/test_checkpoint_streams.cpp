/*
 * Checks the transfer helpers of cp::StreamInterface, and tq::readFully and tq::writeFully,
 * against two fake streams. The helpers call the fakes' open, read, write and close, and have to
 * cope with short transfers, errors and the end of the data. OneStream keeps real bytes and limits
 * or fails its calls, while BoundedStream only notes the sizes asked for, so that a transfer of
 * more than 2 GiB needs no memory.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "framework/checkpoint/CheckpointInterface.h"
#include "framework/tq/support/StreamTransfer.h"

namespace {

// One in-memory stream that hands out at most `piece` bytes a call and can fail or stall.
class OneStream : public cp::StreamInterface {
  public:
    std::string data;
    uint32_t piece = 1024;
    // Counts from 0, over reads and writes together: with 1 the first call works and the second
    // fails. A negative value turns this off.
    int failAfterCalls = -1;  // the call that returns -1
    bool stall = false;       // writes accept nothing
    // The sizes requested, not those delivered; a call that fails is not recorded.
    std::vector<uint32_t> sizesAsked;
    int opened = 0, closed = 0;
    bool openFails = false;

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
    // Opening for writing empties the data, and either mode goes back to the start. The handle is
    // 1 each time, and the other methods ignore it.
    int32_t open(const char*, uint32_t mode) override {
        if (openFails) return -1;
        ++opened;
        if (mode == Write) data.clear();
        position_ = 0;
        return 1;
    }
    void close(int32_t) override { ++closed; }
    int32_t read(int32_t, void* buffer, uint32_t size) override {
        if (failing()) return -1;
        sizesAsked.push_back(size);
        // Takes the least of the request, the piece limit and what is left, so at the end of the
        // data it gives 0.
        const size_t n = std::min<size_t>({size, piece, data.size() - position_});
        std::memcpy(buffer, data.data() + position_, n);
        position_ += n;
        return static_cast<int32_t>(n);
    }
    int32_t write(int32_t, const void* buffer, uint32_t size) override {
        if (failing()) return -1;
        sizesAsked.push_back(size);
        if (stall) return 0;
        const uint32_t n = std::min(size, piece);
        data.append(static_cast<const char*>(buffer), n);
        return static_cast<int32_t>(n);
    }

  private:
    // Calls are counted only while a failure is set. The counter moves on past the failing call,
    // so just that one call fails and later ones work again.
    bool failing() { return failAfterCalls >= 0 && calls_++ == failAfterCalls; }
    size_t position_ = 0;
    int calls_ = 0;
};

}  // namespace

TEST(StreamInterface, ReadStreamIntoReadsWholePieces) {
    OneStream s;
    s.data = std::string(2500, 'x') + "end";
    std::istringstream text("old");
    ASSERT_TRUE(s.readStreamInto("root", text));
    EXPECT_EQ(text.str(), s.data);
    // The 2503 bytes arrive as 1024, 1024 and 455, and a fourth call gets 0 and ends the loop.
    EXPECT_EQ(s.sizesAsked, (std::vector<uint32_t>{1024, 1024, 1024, 1024}));
    EXPECT_EQ(s.closed, 1);
}

TEST(StreamInterface, ReadStreamIntoFailureLeavesTheText) {
    OneStream s;
    s.data = std::string(3000, 'x');
    // The first 1024 bytes arrive and the second read fails. The text must still be "old", so what
    // was read may not reach it before the whole stream is in.
    s.failAfterCalls = 1;
    std::istringstream text("old");
    EXPECT_FALSE(s.readStreamInto("root", text));
    EXPECT_EQ(text.str(), "old");
    EXPECT_EQ(s.closed, 1);
    OneStream none;
    none.openFails = true;
    EXPECT_FALSE(none.readStreamInto("root", text));
    // A stream that did not open has no handle to close.
    EXPECT_EQ(none.closed, 0);
}

TEST(StreamInterface, WriteStreamFrom) {
    OneStream s;
    s.piece = 3;
    std::ostringstream text;
    text << "0123456789";
    ASSERT_TRUE(s.writeStreamFrom("root", text));
    // Ten bytes at three a call take four writes: 3, 3, 3 and 1.
    EXPECT_EQ(s.data, "0123456789");
    EXPECT_EQ(s.closed, 1);

    OneStream empty;
    EXPECT_TRUE(empty.writeStreamFrom("root", std::ostringstream()));
    // Empty text succeeds without a single write call.
    EXPECT_TRUE(empty.sizesAsked.empty());

    OneStream failing;
    failing.piece = 3;
    // Two writes get through and the third fails; the handle must be closed all the same.
    failing.failAfterCalls = 2;
    EXPECT_FALSE(failing.writeStreamFrom("root", text));
    EXPECT_EQ(failing.closed, 1);

    // A stream that accepts nothing must not keep the writer looping.
    OneStream stalled;
    stalled.stall = true;
    EXPECT_FALSE(stalled.writeStreamFrom("root", text));
}

TEST(StreamInterface, ReadAllAndWriteAll) {
    OneStream s;
    s.piece = 4;
    const std::string bytes = "abcdefghij";
    ASSERT_TRUE(s.writeAll(1, bytes.data(), bytes.size()));
    EXPECT_EQ(s.data, bytes);
    // Sets the read position back to the start; the data written above stays.
    s.open("data", cp::StreamInterface::Read);
    char in[10] = {};
    ASSERT_TRUE(s.readAll(1, in, sizeof in));
    EXPECT_EQ(std::string(in, sizeof in), bytes);
    // A truncated stream ends the read with a failure instead of waiting for more.
    s.open("data", cp::StreamInterface::Read);
    char more[11];
    // Asks for 11 bytes of 10: the reads give 4, 4 and 2, then 0.
    EXPECT_FALSE(s.readAll(1, more, sizeof more));
    // Counting starts with this setting, so the very next call is the one that fails.
    s.failAfterCalls = 0;
    EXPECT_FALSE(s.writeAll(1, bytes.data(), bytes.size()));
    // Zero bytes are a success even though the stream stands at its end.
    EXPECT_TRUE(s.readAll(1, more, 0));
}

namespace {

// Takes every piece it is offered below 0x7FFFFFFF bytes and refuses the rest, as the
// engine's checkpoint files do; the bytes themselves are never touched.
class BoundedStream : public cp::StreamInterface {
  public:
    std::vector<uint32_t> pieces;
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
    int32_t open(const char*, uint32_t) override { return 1; }
    void close(int32_t) override {}
    int32_t read(int32_t, void*, uint32_t size) override { return take(size); }
    int32_t write(int32_t, const void*, uint32_t size) override { return take(size); }

  private:
    // 0x7FFFFFFE is the largest size accepted, and it still fits the int32_t that is returned.
    int32_t take(uint32_t size) {
        pieces.push_back(size);
        return size >= 0x7FFFFFFFu ? -1 : static_cast<int32_t>(size);
    }
};

// Address space for a transfer past 2 GiB, reserved but never backed.
struct Reserved {
    // PROT_NONE makes any access to the pages fault, so the test would crash if a helper touched
    // the bytes itself.
    explicit Reserved(size_t n) : size(n) {
        at = mmap(nullptr, n, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    }
    ~Reserved() {
        // A failed mmap gives MAP_FAILED, not null, and leaves nothing to unmap.
        if (at != MAP_FAILED) munmap(at, size);
    }
    size_t size;
    void* at;
};

}  // namespace

TEST(StreamInterface, TransfersPastTwoGiBGoInPiecesTheStreamAccepts) {
    // 2^31 + 5 bytes, more than one call can take: a first piece of 0x7FFFFFFE leaves 7 for the
    // second.
    const uint64_t total = 0x80000000ull + 5;
    Reserved buffer(total);
    ASSERT_NE(buffer.at, MAP_FAILED);
    using Transfer = std::function<bool(BoundedStream&, void*)>;
    const struct {
        const char* name;
        Transfer transfer;
    } cases[] = {
        {"readAll", [&](BoundedStream& s, void* b) { return s.readAll(1, b, total); }},
        {"writeAll", [&](BoundedStream& s, void* b) { return s.writeAll(1, b, total); }},
        {"tq::readFully", [&](BoundedStream& s, void* b) { return tq::readFully(s, 1, b, total); }},
        {"tq::writeFully",
         [&](BoundedStream& s, void* b) { return tq::writeFully(s, 1, b, total); }},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        BoundedStream s;
        EXPECT_TRUE(t.transfer(s, buffer.at));
        EXPECT_EQ(s.pieces, (std::vector<uint32_t>{0x7FFFFFFE, 7}));
    }
}
