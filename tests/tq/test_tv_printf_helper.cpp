// The growing printf buffer: capacity rules, accumulation, reset, the cut of very long texts,
// failed formats, and the three framework formatters that use it.
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

#include "framework/tq/component/Component.h"
#include "framework/tq/support/ShortText.h"
#include "framework/tq/trace/TvPrintfHelper.h"
#include "tests/support/ExpectedReports.h"

using tv::TvPrintfHelper;

namespace {

TEST(TvPrintfHelper, CapacityGrowsOnlyWhenTheReservationIsNotBelowFreeSpace) {
    struct Case {
        size_t length;
        uint32_t capacity;  // after formatting that many characters into a new object
    };
    // 100: reserve(200) with 256 free does nothing; 127: reserve(254) still fits; 128:
    // reserve(256) is not below 256 free and grows by 512; 300: 256 + 2 x 600.
    for (const Case& c :
         {Case{0, 256}, Case{100, 256}, Case{127, 256}, Case{128, 768}, Case{300, 1456}}) {
        SCOPED_TRACE(c.length);
        TvPrintfHelper h;
        EXPECT_EQ(h.capacity(), 256u);
        EXPECT_STREQ(h.text(), "");
        const std::string text(c.length, 'a');
        EXPECT_EQ(std::string(h.formatf("%s", text.c_str())), text);
        EXPECT_EQ(h.capacity(), c.capacity);
        EXPECT_EQ(h.freeBytes(), c.capacity - c.length);
        EXPECT_TRUE(h.guardIntact());
    }
}

TEST(TvPrintfHelper, AccumulatesUntilReset) {
    TvPrintfHelper h;
    h.formatf("%d apples", 3);
    EXPECT_STREQ(h.formatf(", %s", "two pears"), "3 apples, two pears");
    // Growing keeps what was there.
    const std::string big(1000, 'b');
    const std::string all = h.formatf("%s", big.c_str());
    EXPECT_EQ(all, "3 apples, two pears" + big);
    EXPECT_TRUE(h.guardIntact());
    const uint32_t capacity = h.capacity();
    h.reset();
    EXPECT_STREQ(h.text(), "");
    EXPECT_EQ(h.freeBytes(), capacity);
    EXPECT_STREQ(h.formatf("%s", "new"), "new");
    EXPECT_EQ(h.capacity(), capacity);
}

TEST(TvPrintfHelper, TextPutStraightIntoTheFreeSpaceStays) {
    TvPrintfHelper h;
    h.formatf("a");
    std::strcpy(h.writePosition(), "bc");
    EXPECT_STREQ(h.formatf("%d", 4), "abc4");
    EXPECT_EQ(h.freeBytes(), 256u - 4);
}

TEST(TvPrintfHelper, PiecesAreCutAtTheLimit) {
    const uint32_t limit = TvPrintfHelper::kCutLimit;
    struct Case {
        size_t length;
        size_t kept;
    };
    for (const Case& c :
         {Case{limit - 1, limit - 1}, Case{limit, limit - 1}, Case{limit + 100000, limit - 1}}) {
        SCOPED_TRACE(c.length);
        const std::string text(c.length, 'x');
        TvPrintfHelper h;
        const char* out = h.formatf("%s", text.c_str());
        EXPECT_EQ(strlen(out), c.kept);
        EXPECT_TRUE(h.guardIntact());
    }
}

TEST(TvPrintfHelper, AFormatTheFormatterRejectsReservesNothing) {
    // A wide character with no multibyte form in the C locale makes the formatter fail.
    std::setlocale(LC_ALL, "C");
    TvPrintfHelper h;
    h.formatf("kept");
    const wchar_t bad[] = {static_cast<wchar_t>(0x20AC), 0};
    EXPECT_STREQ(h.formatf("%ls", bad), "kept");
    EXPECT_EQ(h.capacity(), 256u);
    EXPECT_EQ(h.freeBytes(), 256u - 4);
}

// --- Users ---

TEST(TvPrintfHelperUsers, ComponentMessagesOfAnyLengthArriveWhole) {
    qntest::ExpectReports reports;  // every report: the test is about them
    tq::Component c("top", nullptr);
    const std::string long1(5000, 'L');
    testing::internal::CaptureStdout();
    c.messagef(tq::Component::Warning, "%s=%d", long1.c_str(), 7);
    c.messagef(tq::Component::Info, "short %d", 1);
    // Nothing of the first message is left in the second.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "WARNING: " + long1 + "=7\nINFO: short 1\n");
}

TEST(TvPrintfHelperUsers, ShortTextLongFormIsAnExactHeapCopy) {
    for (size_t length : {253u, 254u, 300u, 70000u}) {
        SCOPED_TRACE(length);
        tq::ShortText t;
        const std::string text(length, 's');
        t.format("%s", text.c_str());
        EXPECT_EQ(std::string(t.text()), text);
        EXPECT_EQ(t.isInline(), length <= 253);
    }
}

}  // namespace
