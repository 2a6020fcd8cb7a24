// The panel window of a board on a virtual X server the test starts: the instruction counter
// of the counting image read off the screen glyph by glyph against the window's own character
// set; the LEDs and push buttons of an image that drives them, against the pictures the build
// drew; the panel without a display, and after its display went away.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>

#include "devices/window/SDLVisualisation.h"
#include "tests/board_firmware/BoardRun.h"
#include "tests/board_firmware/LiveBoard.h"
#include "tests/display/XServer.h"

namespace {

using boardfw::LiveBoard;
using display_test::XServer;

const std::string kTitle = "CLCD QXEv8M TQB2";
const std::string kNoDisplay = "no display: the panel is off\n";
constexpr uint32_t kGrey = 0xC0C0C0, kBlack = 0;
// The panel's region lies 8 rows above the window's top.
constexpr int kPanelTop = -8;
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

// What a board whose window did not come has said, and the windows the server has: its
// streams are read for a second first (they are read only while the test waits on them).
std::string whyNoWindow(LiveBoard& board, XServer& x) {
    board.program.waitForOutput("\x01", 1);
    std::string tree;
    x.run("xwininfo", {"-root", "-tree"}, &tree);
    return "standard output:\n" + board.program.out + "\nstandard error:\n" + board.program.err +
           "\nwindows:\n" + tree;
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
    ASSERT_TRUE(x.findWindow(kTitle, id, wx, wy, 120000)) << whyNoWindow(board, x);
    ASSERT_TRUE(board.waitForConsoleLines(2)) << board.console();

    // A first count, then one that differs; every screenshot from the first count on must read
    // as a count. Before it the window may not be shown, drawn or in its place yet: the place
    // of the counter may hold anything, and screenshots agree on it for as long as a loaded
    // machine takes to get there.
    uint64_t first = UINT64_MAX, last = UINT64_MAX;
    std::string before;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < end) {
        // The window is looked up again each time: while it is being shown it may still move.
        ASSERT_TRUE(x.findWindow(kTitle, id, wx, wy, 30000)) << "the window went away";
        Reading r;
        bool settled = false;
        ASSERT_TRUE(settledReading(x, wx, wy, r, settled)) << "no screenshot";
        if (!settled) continue;
        const uint64_t count = r.fault.empty() ? countIn(r.text) : UINT64_MAX;
        if (first == UINT64_MAX && count == UINT64_MAX) {
            before = r.fault.empty() ? "\"" + r.text + "\"" : r.fault;
            continue;
        }
        ASSERT_TRUE(r.fault.empty())
            << r.fault << " (read \"" << r.text << "\", window at " << wx << ", " << wy << ")";
        ASSERT_NE(count, UINT64_MAX) << "\"" << r.text << "\" is no count";
        if (first == UINT64_MAX) first = count;
        last = count;
        if (last != first) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_NE(first, UINT64_MAX) << "no count on the screen (last read: " << before << ")";
    EXPECT_GT(last, first) << "the counter did not grow";

    board.program.signal(SIGINT);
    ASSERT_EQ(board.program.wait(180), 0) << board.program.out << board.program.err;
    const uint64_t reported = reportedInstructions(board.program.out);
    ASSERT_NE(reported, UINT64_MAX) << board.program.out;
    EXPECT_LE(last, reported);
}

// ---- LEDs and push buttons ----

// A picture of the build's, pixels as 0xRRGGBB from the top row down.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
};

// An uncompressed 24-bit bitmap beside the program.
bool readPicture(const std::string& name, Picture& out) {
    const std::string program = qntest::simulatorPath();
    std::ifstream in(program.substr(0, program.rfind('/') + 1) + name, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto u32 = [&](size_t at) {
        uint32_t v = 0;
        std::memcpy(&v, file.data() + at, 4);
        return v;
    };
    if (file.size() < 54 || file.compare(0, 2, "BM") != 0 || (u32(28) & 0xFFFF) != 24 ||
        u32(30) != 0)
        return false;
    const uint32_t offset = u32(10);
    out.width = int(u32(18));
    out.height = int(u32(22));
    if (out.width <= 0 || out.height <= 0 || out.width > 4096 || out.height > 4096) return false;
    const size_t stride = (size_t(out.width) * 3 + 3) & ~size_t(3);
    if (file.size() < offset + stride * size_t(out.height)) return false;
    out.rgb.clear();
    for (int y = 0; y < out.height; ++y) {
        const char* row = file.data() + offset + stride * size_t(out.height - 1 - y);
        for (int x = 0; x < out.width; ++x) {
            const auto* p = reinterpret_cast<const uint8_t*>(row + 3 * x);
            out.rgb.push_back(uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0]);
        }
    }
    return true;
}

// Whether the screen shows the picture with its top-left corner at (x, y).
bool shows(const XServer::Screen& screen, const Picture& p, int x, int y) {
    if (x < 0 || y < 0 || x + p.width > screen.width || y + p.height > screen.height) return false;
    for (int row = 0; row < p.height; ++row)
        for (int col = 0; col < p.width; ++col)
            if (screen.at(x + col, y + row) != p.rgb[size_t(row) * p.width + col]) return false;
    return true;
}

// Whether the screen shows `text` in the panel's grey on black, its first cell at (x, y) (the
// glyphs one row below).
bool showsText(const XServer::Screen& screen, const std::string& text, int x, int y) {
    for (size_t i = 0; i < text.size(); ++i) {
        const int g = text[i] - 0x20;
        for (int row = 0; row < VisFont::kGlyphHeight; ++row)
            for (int col = 0; col < VisFont::kGlyphWidth; ++col) {
                const int sx = x + int(i) * VisFont::kAdvance + col, sy = y + 1 + row;
                if (sx >= screen.width || sy >= screen.height) return false;
                const bool on = (kVisGlyphs[g][row] >> (VisFont::kGlyphWidth - 1 - col)) & 1;
                if (on && screen.at(sx, sy) != kGrey) return false;
            }
    }
    return true;
}

struct PanelPictures {
    Picture ledOn, ledOff, button, pushed;
    bool read() {
        return readPicture("led_on.bmp", ledOn) && readPicture("led_off.bmp", ledOff) &&
               readPicture("button0.bmp", button) && readPicture("button0_pushed.bmp", pushed);
    }
};

// What the panel should show: the two FPGA LEDs, the user LEDs' word (bit 0 the rightmost),
// the two buttons pushed or not; and the captions the pictures sit beside.
struct PanelView {
    bool fpgaLed[2];
    uint32_t userLeds;
    bool pushed[2];

    // "" when the window at (wx, wy) shows it all, else what it does not show.
    std::string missing(const XServer::Screen& s, const PanelPictures& p, int wx, int wy) const {
        const int top = wy + kPanelTop;
        for (int i = 0; i < 2; ++i) {
            if (!shows(s, fpgaLed[i] ? p.ledOn : p.ledOff, wx + 100, top + 30 + 20 * i))
                return "LED " + std::to_string(i) + (fpgaLed[i] ? " lit" : " dark");
            if (!shows(s, pushed[i] ? p.pushed : p.button, wx + 50, top + 30 + 20 * i))
                return "PB" + std::to_string(i) + (pushed[i] ? " pushed" : " released");
        }
        for (int k = 0; k < 8; ++k) {
            const bool lit = (userLeds >> (7 - k)) & 1;
            if (!shows(s, lit ? p.ledOn : p.ledOff, wx + 250 + 15 * k, top + 40))
                return "user LED " + std::to_string(7 - k) + (lit ? " lit" : " dark");
        }
        const struct {
            const char* text;
            int x, y;
        } captions[] = {{"PB0", 50, 20},
                        {"PB1", 50, 40},
                        {"LED 0", 100, 20},
                        {"LED 1", 100, 40},
                        {"MCC user LEDs", 250, 30}};
        for (const auto& c : captions)
            if (!showsText(s, c.text, wx + c.x, top + c.y))
                return std::string("the caption \"") + c.text + "\"";
        return "";
    }
};

// Waits until the window shows `view`; "" then, else what it did not show at the end.
std::string waitForView(XServer& x, const PanelView& view, const PanelPictures& pictures,
                        std::string& id, int seconds = 60) {
    std::string missing = "no screenshot";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        int wx = 0, wy = 0;
        XServer::Screen screen;
        if (x.findWindow(kTitle, id, wx, wy, 10000) && x.readScreen(screen)) {
            missing = view.missing(screen, pictures, wx, wy);
            if (missing.empty()) return "";
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return missing;
}

std::map<std::string, std::string> windowEnvironment() {
    // The window's host libraries keep the session bus client's memory to the end; the window
    // surface in plain memory keeps the graphics driver out.
    return {{"SDL_FRAMEBUFFER_ACCELERATION", "0"},
            {"LSAN_OPTIONS",
             "suppressions=" + qntest::sourceDir() + "/tests/board_firmware/window.lsan"}};
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST(LivePanel, LedsTheFirmwareLightsAndAClickedButtonShowTheirPictures) {
    XServer x;
    ASSERT_TRUE(x.ok()) << "no virtual X server (install xvfb): " << x.why();
    if (display_test::findProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    PanelPictures pictures;
    ASSERT_TRUE(pictures.read()) << "the panel's pictures are not beside the program";
    const std::string elf = boardfw::image("panel_io");
    ASSERT_FALSE(HasFailure()) << "no image to run";
    // At real time, as users meet the panel: the idle image would pass the suite's guard on
    // simulated time in moments.
    LiveBoard board({"-C", "kdr_tqb2.tqb2_visualisation.disable-visualisation=false", "-C",
                     "kdr_tqb2.tqb2_visualisation.rate_limit-enable=true", "--simlimit", "3600",
                     "-a", "cpu0=" + elf},
                    windowEnvironment());
    std::string id;
    int wx = 0, wy = 0;
    ASSERT_TRUE(x.findWindow(kTitle, id, wx, wy, 120000)) << whyNoWindow(board, x);
    ASSERT_TRUE(board.waitForConsoleLines(1)) << board.console();
    ASSERT_EQ(board.console(), "leds on\r\n");

    // LED 0 and user LED 0 lit, the rest dark, neither button pushed.
    EXPECT_EQ(waitForView(x, {{true, false}, 0x01, {false, false}}, pictures, id), "");

    // A click pushes PB0; the image lights LED 1 and user LED 7 while it reads it pushed.
    ASSERT_EQ(x.run("xdotool", {"mousemove", "--window", id, "56", "25"}), 0);
    ASSERT_EQ(x.run("xdotool", {"click", "1"}), 0);
    ASSERT_TRUE(board.waitForConsoleLines(2)) << board.console();
    EXPECT_EQ(board.console(), "leds on\r\nbuttons 1\r\n");
    EXPECT_EQ(waitForView(x, {{true, true}, 0x81, {true, false}}, pictures, id), "");

    board.program.signal(SIGINT);
    EXPECT_EQ(board.program.wait(60), 0) << board.program.out << board.program.err;
}

// ---- Without a display ----

// The rate limiter holds a board to real time only while its window is shown: without one the
// idle image's 60 simulated seconds pass in a fraction of that (a few seconds here; held, they
// would take the full minute, less at most the limiter's half-second budget). No display, and a
// display no X server answers (SDL would draw for it in memory, a window nobody sees); no
// session's Wayland display stands in (the folder it is looked for in is empty).
TEST(LivePanel, WithoutADisplayThePanelSaysSoOnceAndTheBoardRunsFree) {
    const std::string elf = boardfw::image("panel_io");
    ASSERT_FALSE(HasFailure()) << "no image to run";
    std::vector<std::string> args = boardfw::quietBoard();
    for (const char* a :
         {"-C", "kdr_tqb2.tqb2_visualisation.disable-visualisation=false", "-C",
          "kdr_tqb2.tqb2_visualisation.rate_limit-enable=true", "--simlimit", "60", "--stat", "-a"})
        args.push_back(a);
    args.push_back("cpu0=" + elf);
    const e2e::TempDir runtime;
    for (const char* display : {"", ":65000"}) {
        SCOPED_TRACE(std::string("DISPLAY=") + display);
        // SDL starts for the unreachable one: its session bus client keeps its memory.
        std::map<std::string, std::string> env = windowEnvironment();
        env.insert({{"DISPLAY", display},
                    {"WAYLAND_DISPLAY", ""},
                    {"SDL_VIDEODRIVER", ""},
                    {"XDG_RUNTIME_DIR", runtime.path()}});
        const boardfw::BoardRun run = boardfw::runBoard(args, env, 300);
        ASSERT_EQ(run.result.exitStatus, 0) << run.result.out << run.result.err;
        EXPECT_EQ(occurrences(run.result.err, kNoDisplay), 1u) << run.result.err;
        EXPECT_DOUBLE_EQ(boardfw::simulatedSeconds(run.result.out), 60.0) << run.result.out;
        std::smatch wall;
        ASSERT_TRUE(std::regex_search(run.result.out, wall, std::regex("Wall time +: ([0-9.]+)s")))
            << run.result.out;
        EXPECT_LT(std::stod(wall[1]), 50.0) << "held to real time";
    }
}

// The X server ends under a running board: the panel turns off, said once, and the run still
// ends in order on SIGTERM.
TEST(LivePanel, SigtermEndsARunWhoseXServerWasKilled) {
    auto x = std::make_unique<XServer>();
    ASSERT_TRUE(x->ok()) << "no virtual X server (install xvfb): " << x->why();
    const std::string elf = boardfw::image("panel_io");
    ASSERT_FALSE(HasFailure()) << "no image to run";
    LiveBoard board({"-C", "kdr_tqb2.tqb2_visualisation.disable-visualisation=false", "-C",
                     "kdr_tqb2.tqb2_visualisation.rate_limit-enable=true", "--simlimit", "3600",
                     "-a", "cpu0=" + elf},
                    windowEnvironment());
    std::string id;
    int wx = 0, wy = 0;
    ASSERT_TRUE(x->findWindow(kTitle, id, wx, wy, 120000)) << whyNoWindow(board, *x);
    ASSERT_TRUE(board.waitForConsoleLines(1)) << board.console();
    x.reset();

    // Standard error is read while waiting for standard output (for a text that never comes).
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (board.program.err.find(kNoDisplay) == std::string::npos &&
           std::chrono::steady_clock::now() < end)
        board.program.waitForOutput("\x01", 1);
    EXPECT_NE(board.program.err.find(kNoDisplay), std::string::npos) << board.program.err;

    board.program.signal(SIGTERM);
    EXPECT_EQ(board.program.wait(60), 0) << board.program.out << board.program.err;
    EXPECT_EQ(occurrences(board.program.err, kNoDisplay), 1u) << board.program.err;
}

// Another X client takes the window away: destroys it, or kills the program's connection. The
// panel turns off as it does when the X server goes, said once, and the run goes on and still
// ends in order on SIGTERM.
TEST(LivePanel, TheWindowTakenAwayByAnotherClientTurnsThePanelOff) {
    const struct {
        const char* what;
        const char* tool;
        std::vector<std::string> args;  // the window's id follows
    } cases[] = {{"destroyed", "xdotool", {"windowclose"}},
                 {"its client killed", "xkill", {"-id"}}};
    const std::string elf = boardfw::image("live_count");
    ASSERT_FALSE(HasFailure()) << "no image to run";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        XServer x;
        ASSERT_TRUE(x.ok()) << "no virtual X server (install xvfb): " << x.why();
        if (display_test::findProgram(c.tool).empty()) GTEST_SKIP() << "no " << c.tool;
        LiveBoard board({"-C", "kdr_tqb2.tqb2_visualisation.disable-visualisation=false",
                         "--simlimit", "3600", "-a", "cpu0=" + elf},
                        windowEnvironment());
        std::string id;
        int wx = 0, wy = 0;
        ASSERT_TRUE(x.findWindow(kTitle, id, wx, wy, 120000)) << whyNoWindow(board, x);
        ASSERT_TRUE(board.waitForConsoleLines(1)) << board.console();
        std::vector<std::string> args = c.args;
        args.push_back(id);
        std::string said;
        ASSERT_EQ(x.run(c.tool, args, &said), 0) << said;

        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (board.program.err.find(kNoDisplay) == std::string::npos &&
               std::chrono::steady_clock::now() < end &&
               waitpid(board.program.pid(), nullptr, WNOHANG) == 0)
            board.program.waitForOutput("\x01", 1);
        ASSERT_NE(board.program.err.find(kNoDisplay), std::string::npos)
            << board.program.out << board.program.err;
        // The run goes on: the image's console lines keep coming.
        const std::string console = board.console();
        const size_t lines = size_t(std::count(console.begin(), console.end(), '\n'));
        EXPECT_TRUE(board.waitForConsoleLines(lines + 2)) << board.console();

        board.program.signal(SIGTERM);
        EXPECT_EQ(board.program.wait(60), 0) << board.program.out << board.program.err;
        EXPECT_EQ(occurrences(board.program.err, kNoDisplay), 1u) << board.program.err;
    }
}

}  // namespace
