// Flush-delimited message streams and tee streams.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/tq/component/MessageStreams.h"

namespace {

// Stands in for a component: records every message it is handed.
struct RecordingComponent {
    // The level given to the stream's constructor comes back here with each text, so a test can
    // check both together.
    void message(const std::string& text, int level) { messages.emplace_back(text, level); }
    std::vector<std::pair<std::string, int>> messages;
};
using LevelStream = tq::ComponentMessageStream<RecordingComponent>;

TEST(ComponentMessageStream, EachFlushIsOneMessage) {
    RecordingComponent component;
    LevelStream stream(&component, 1);
    stream << "abc";
    EXPECT_TRUE(component.messages.empty());  // nothing before a flush
    stream.flush();
    ASSERT_EQ(component.messages.size(), 1u);
    EXPECT_EQ(component.messages[0], std::make_pair(std::string("abc"), 1));

    stream.flush();  // nothing written: no message
    EXPECT_EQ(component.messages.size(), 1u);

    // std::endl writes the newline before it flushes, so the newline belongs to this message and
    // not to the next.
    stream << "line " << 42 << std::endl;
    ASSERT_EQ(component.messages.size(), 2u);
    EXPECT_EQ(component.messages[1].first, "line 42\n");
}

// The lengths lie just below, at and just above 256, then far beyond it. A text that outgrows the
// put area must be gathered and still arrive as one message, not as one message per filled area.
TEST(ComponentMessageStream, TextsAroundThePutAreaSizeArriveWhole) {
    for (size_t length : {255u, 256u, 257u, 300u, 5000u}) {
        RecordingComponent component;
        LevelStream stream(&component, -1);
        std::string text;
        // The alphabet does not divide 256 evenly: index 256 gives 256 % 26 = 22, a 'w', not an
        // 'a'. Pieces of that size therefore differ, and a swapped or repeated one would be
        // noticed.
        for (size_t i = 0; i < length; ++i) text += static_cast<char>('a' + i % 26);
        stream << text << std::flush;
        ASSERT_EQ(component.messages.size(), 1u) << length;
        EXPECT_EQ(component.messages[0].first, text) << length;
        EXPECT_EQ(component.messages[0].second, -1);

        // The next message carries nothing of this one.
        stream << "next" << std::flush;
        ASSERT_EQ(component.messages.size(), 2u);
        EXPECT_EQ(component.messages[1].first, "next") << length;
    }
}

// An emitter that fails once.
class ThrowingStream : public tq::tvostream {
  public:
    // Eight characters is less than the test texts need, so collecting them has to go beyond the
    // first put area.
    ThrowingStream() : tq::tvostream(8) {}
    bool failNext = true;
    std::vector<std::string> emitted;

  protected:
    void emit(const char* text) override {
        if (failNext) {
            // Cleared before the throw, so that the next emit succeeds.
            failNext = false;
            throw std::runtime_error("sink failed");
        }
        emitted.emplace_back(text);
    }
};

TEST(TvStreamBuf, FailedEmitDropsTheCollectedText) {
    ThrowingStream stream;
    stream << "longer than eight";
    // The buffer is synced directly because std::ostream::flush() would by default catch the
    // exception and set badbit. The expectation would then see no throw, and the following "x"
    // would not be written.
    EXPECT_THROW(stream.rdbuf()->pubsync(), std::runtime_error);
    stream << "x";
    EXPECT_EQ(stream.rdbuf()->pubsync(), 0);
    // Only "x" arrives: the text whose emit failed is neither sent again nor put in front of the
    // next one.
    EXPECT_EQ(stream.emitted, std::vector<std::string>{"x"});
}

TEST(TvStreamBuf, UsableAsAPlainStreamBuffer) {
    ThrowingStream stream;
    stream.failNext = false;
    // This stream borrows the buffer without owning it; its flush reaches emit() through the
    // buffer's sync.
    std::ostream other(stream.rdbuf());
    other << "via another stream" << std::flush;
    EXPECT_EQ(stream.emitted, std::vector<std::string>{"via another stream"});
}

// Counts how often it is flushed.
class CountingBuf : public std::stringbuf {
  public:
    int syncs = 0;

  protected:
    // Counts flushes that reach a target, which its text alone would not reveal.
    int sync() override {
        ++syncs;
        return std::stringbuf::sync();
    }
};

TEST(TeeStream, EveryTargetGetsTheSameBytesAndIsFlushed) {
    CountingBuf firstBuf, secondBuf;
    std::ostream first(&firstBuf), second(&secondBuf);
    tq::teeostream tee(8, &first);
    tee.addTarget(&second);

    std::string expected;
    // Ten pieces of 8 bytes and twenty of 9 make 260 bytes, sent through a put area of 8.
    for (int i = 0; i < 30; ++i) expected += "piece " + std::to_string(i) + ";";
    tee << expected;  // many times the put area
    tee.put('!');
    expected += '!';
    tee.flush();
    EXPECT_EQ(firstBuf.str(), expected);
    EXPECT_EQ(secondBuf.str(), expected);
    // The put area was passed on many times, yet each target was flushed once: handing over a full
    // area writes bytes but does not flush the targets.
    EXPECT_EQ(firstBuf.syncs, 1);
    EXPECT_EQ(secondBuf.syncs, 1);

    tee << "more" << std::endl;
    EXPECT_EQ(firstBuf.str(), expected + "more\n");
    EXPECT_EQ(secondBuf.str(), expected + "more\n");
    EXPECT_EQ(firstBuf.syncs, 2);
}

// Having nowhere to write is not an error, so the stream stays good. Dropped text is not kept for
// later either: a target added afterwards receives "seen" alone.
TEST(TeeStream, WithoutTargetsEverythingIsDropped) {
    tq::teeostream tee(4);
    tee << "dropped text, longer than the buffer" << std::endl;
    EXPECT_TRUE(tee.good());
    std::ostringstream late;
    tee.addTarget(&late);
    tee << "seen" << std::flush;
    EXPECT_EQ(late.str(), "seen");
}

}  // namespace

// A stream's put area comes with its first character: a flush before any text is one empty
// piece, and the first texts arrive whole whatever the put area's size, none included.
TEST(TvStreamBuf, TheFirstTextsArriveWholeWhateverThePutAreaSize) {
    // Keeps each emitted piece, empty ones included, so that the number of syncs can be checked as
    // well as the text.
    class Recording : public tq::tvostream {
      public:
        explicit Recording(size_t capacity) : tq::tvostream(capacity) {}
        std::vector<std::string> emitted;

      protected:
        void emit(const char* text) override { emitted.emplace_back(text); }
    };
    // Capacities 0 and 1 leave the least room, and all but 8 are far shorter than the ten-letter
    // text; even that one must grow to hold it.
    for (size_t capacity : {0u, 1u, 2u, 8u}) {
        SCOPED_TRACE(capacity);
        Recording flushedFirst(capacity);
        EXPECT_EQ(flushedFirst.rdbuf()->pubsync(), 0);
        flushedFirst << "abcdefghij";
        EXPECT_EQ(flushedFirst.rdbuf()->pubsync(), 0);
        flushedFirst << 'x';
        EXPECT_EQ(flushedFirst.rdbuf()->pubsync(), 0);
        EXPECT_EQ(flushedFirst.emitted, (std::vector<std::string>{"", "abcdefghij", "x"}));

        // A fresh stream, since here the first character arrives with no earlier flush and by
        // itself. The second text then shows that nothing of 'y' is left over.
        Recording oneCharacter(capacity);
        oneCharacter << 'y';
        EXPECT_EQ(oneCharacter.rdbuf()->pubsync(), 0);
        oneCharacter << "z";
        EXPECT_EQ(oneCharacter.rdbuf()->pubsync(), 0);
        EXPECT_EQ(oneCharacter.emitted, (std::vector<std::string>{"y", "z"}));
    }
}
