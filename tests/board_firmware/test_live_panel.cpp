// The panel window of a board that runs the counting image, on a virtual X server the test
// starts: the instruction counter read off the screen glyph by glyph against the window's own
// character set.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <regex>
#include <thread>

#include "components/display/SDLVisualisation.h"
#include "tests/board_firmware/BoardRun.h"
#include "tests/board_firmware/LiveBoard.h"
#include "tests/display/XServer.h"

namespace {

using boardfw::LiveBoard;
using display_test::XServer;

const std::string kTitle = "CLCD QXEv8M TQB2";
constexpr uint32_t kGrey = 0xC0C0C0, kBlack = 0;
// The counter: its rectangle in the window (the panel's region lies 8 rows above the window's
// top) and the cell of its first character, one row below the rectangle's top.
constexpr int kCounterX = 478, kCounterY = 20 - 8, kCounterWidth = 90;
constexpr int kCellsX = kCounterX, kCellsY = kCounterY + 1;

struct Reading {
    std::string text;
    std::string fault;  // what was not a glyph of the character set in grey on black
};

// The text in the counter's rectangle of the window at (wx, wy) on the screen: one glyph per
// 6-pixel cell from the left, up to the first blank cell; every cell up to the rectangle's end
// must hold a glyph, and after the text only blanks.
Reading readCounter(const XServer::Screen& screen, int wx, int wy) {
    Reading r;
    bool ended = false;
    for (int cell = 0; (cell + 1) * VisFont::kAdvance <= kCounterWidth; ++cell) {
        const int x0 = wx + kCellsX + cell * VisFont::kAdvance, y0 = wy + kCellsY;
        if (x0 + VisFont::kGlyphWidth > screen.width ||
            y0 + VisFont::kGlyphHeight > screen.height) {
            r.fault = "the counter is off the screen";
            return r;
        }
        int match = -1;
        for (int g = 0; g < 95 && match < 0; ++g) {
            bool same = true;
            for (int row = 0; row < VisFont::kGlyphHeight && same; ++row)
                for (int col = 0; col < VisFont::kGlyphWidth && same; ++col) {
                    const bool on = (kVisGlyphs[g][row] >> (VisFont::kGlyphWidth - 1 - col)) & 1;
                    same = screen.at(x0 + col, y0 + row) == (on ? kGrey : kBlack);
                }
            if (same) match = g;
        }
        if (match < 0) {
            r.fault = "cell " + std::to_string(cell) + " is no glyph in grey on black";
            return r;
        }
        if (match == 0) {
            ended = true;
        } else if (ended) {
            r.fault = "a glyph after the text's end at cell " + std::to_string(cell);
            return r;
        } else {
            r.text += char(0x20 + match);
        }
    }
    return r;
}

// A reading of glyphs only, or a fault that two screenshots in a row agree on: the server may be
// drawing the counter while its screen is copied (a copy taken half-way reads as cells that are
// no glyph). False in `settled` when every copy was such a fault and no two agreed (on a loaded
// machine the counter changes between any two copies); false returned when there was no
// screenshot.
bool settledReading(XServer& x, int wx, int wy, Reading& out, bool& settled) {
    Reading before;
    settled = false;
    for (int attempt = 0; attempt < 20; ++attempt) {
        XServer::Screen screen;
        if (!x.readScreen(screen)) return false;
        out = readCounter(screen, wx, wy);
        if (out.fault.empty() ||
            (attempt > 0 && out.text == before.text && out.fault == before.fault)) {
            settled = true;
            return true;
        }
        before = out;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// The value of a counter text in the panel's form: groups of three digits after the first
// group, a comma between groups, at most 13 digits; UINT64_MAX when it is not one.
uint64_t countIn(const std::string& text) {
    static const std::regex form("[0-9]{1,3}(,[0-9]{3})*");
    if (!std::regex_match(text, form)) return UINT64_MAX;
    std::string digits;
    for (char c : text)
        if (c != ',') digits += c;
    return digits.size() > 13 ? UINT64_MAX : std::stoull(digits);
}

TEST(LivePanel, CounterTextsInThePanelsForm) {
    const struct {
        const char* text;
        uint64_t value;
    } cases[] = {{"0", 0},
                 {"999", 999},
                 {"1,000", 1000},
                 {"12,345,678", 12345678},
                 {"0,000,000,000,000", 0},
                 {"1000", UINT64_MAX},
                 {",100", UINT64_MAX},
                 {"1,00", UINT64_MAX},
                 {"10,000,000,000,000", UINT64_MAX},
                 {"", UINT64_MAX}};
    for (const auto& c : cases) EXPECT_EQ(countIn(c.text), c.value) << '"' << c.text << '"';
}

// The instruction count the run reported for cpu0 at its end (--stat); UINT64_MAX when none.
uint64_t reportedInstructions(const std::string& out) {
    static const std::regex line(
        "KDR_TQB2_QXEv8M_QKT\\.cpu0 +: +[0-9.]+ MIPS \\( *([0-9]+) Inst\\)");
    std::smatch m;
    return std::regex_search(out, m, line) ? std::stoull(m[1]) : UINT64_MAX;
}

TEST(LivePanel, TheCounterShowsTheRunningImagesInstructionCount) {
    XServer x;
    ASSERT_TRUE(x.ok()) << "no virtual X server (install xvfb): " << x.why();
    const std::string elf = boardfw::image("live_count");
    ASSERT_FALSE(HasFailure()) << "no image to run";
    // The window's host libraries keep the session bus client's memory to the end; the window
    // surface in plain memory keeps the graphics driver out.
    LiveBoard board({"-C", "kdr_tqb2.tqb2_visualisation.disable-visualisation=false", "--stat",
                     "--simlimit", "120", "-a", "cpu0=" + elf},
                    {{"SDL_FRAMEBUFFER_ACCELERATION", "0"},
                     {"LSAN_OPTIONS", "suppressions=" + qntest::sourceDir() +
                                          "/tests/board_firmware/window.lsan"}});
    std::string id;
    int wx = 0, wy = 0;
    ASSERT_TRUE(x.findWindow(kTitle, id, wx, wy, 120000)) << board.program.err;
    ASSERT_TRUE(board.waitForConsoleLines(2)) << board.console();

    // A first count, then one that differs; every screenshot from the first count on must read
    // as a count (before it the window may not be shown yet).
    uint64_t first = UINT64_MAX, last = UINT64_MAX;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < end) {
        // The window is looked up again each time: while it is being shown it may still move.
        ASSERT_TRUE(x.findWindow(kTitle, id, wx, wy, 10000)) << "the window went away";
        Reading r;
        bool settled = false;
        ASSERT_TRUE(settledReading(x, wx, wy, r, settled)) << "no screenshot";
        if (!settled) continue;
        ASSERT_TRUE(r.fault.empty())
            << r.fault << " (read \"" << r.text << "\", window at " << wx << ", " << wy << ")";
        if (r.text.empty() && first == UINT64_MAX) continue;
        const uint64_t count = countIn(r.text);
        ASSERT_NE(count, UINT64_MAX) << "\"" << r.text << "\" is no count";
        if (first == UINT64_MAX) first = count;
        last = count;
        if (last != first) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(first, UINT64_MAX) << "no count on the screen";
    EXPECT_GT(last, first) << "the counter did not grow";

    board.program.signal(SIGINT);
    ASSERT_EQ(board.program.wait(60), 0) << board.program.out << board.program.err;
    const uint64_t reported = reportedInstructions(board.program.out);
    ASSERT_NE(reported, UINT64_MAX) << board.program.out;
    EXPECT_LE(last, reported);
}

}  // namespace
