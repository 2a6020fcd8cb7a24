// The panel's inputs and what they draw: LEDs, DIP switches and buttons clicked with the mouse,
// LCD pixels, the touch screen, and the VGA console and image written over a real bus through
// the VGA interface.
#include <gtest/gtest.h>

#include <cstdio>

#include "models/display/TQB2_VGA.h"
#include "tests/platform_display/DisplayBench.h"
#include "tests/platform_panel/PanelBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace panel_ports {

using namespace panel_bench;

constexpr int kA = 0, kB = 1;  // the panel region and the LCD region

// Image files blitted at each x of the LED row (y 40), in order.
std::vector<std::string> ledBlits(const std::vector<Op>& ops) {
    std::vector<std::string> out;
    for (const Op& o : only(ops, Op::Blit, kA))
        if (o.y == 40 && o.x >= 250) out.push_back(o.text);
    return out;
}

TEST(TQB2_VisualisationPorts, UserLedsLightLeftToRightFromBitSevenAndRedrawOnlyOnChange) {
    PanelRig rig;
    rig.beat(4);  // the first LED drawing, all off
    rig.win().take();

    rig.leds.setValue(0x81);
    EXPECT_EQ(rig.leds.getValue(), 0x81u);
    rig.beat(4);
    std::vector<std::string> lit(8, "led_off.bmp");
    lit[0] = lit[7] = "led_on.bmp";
    EXPECT_EQ(ledBlits(rig.win().take()), lit);

    rig.leds.setValue(0x81);  // the same word: nothing to draw
    rig.beat(8);
    EXPECT_TRUE(only(rig.win().take(), Op::Blit).empty());

    rig.fpgaLed.setValue(2);
    rig.beat(4);
    const std::vector<Op> blits = only(rig.win().take(), Op::Blit);
    ASSERT_EQ(blits.size(), 10u);
    EXPECT_EQ(blits[8].x, 100);
    EXPECT_EQ(blits[8].text, "led_off.bmp");
    EXPECT_EQ(blits[9].y, 50);
    EXPECT_EQ(blits[9].text, "led_on.bmp");
}

TEST(TQB2_VisualisationPorts, DipSwitchesAndButtonsFollowClicks) {
    PanelRig rig;
    struct Click {
        int32_t x, y;
        uint32_t switches, buttons;
    } clicks[] = {
        {150, 40, 0x80, 0},  // upper half of the leftmost switch: up
        {177, 47, 0x90, 0},  // switch 3, upper half
        {177, 48, 0x80, 0},  // switch 3, lower half: down again
        {220, 47, 0x81, 0},  // the rightmost switch, last pixel of its upper half
        {221, 40, 0x81, 0},  // just right of the bank
        {50, 30, 0x81, 1},   // PB0 pressed
        {64, 44, 0x81, 0},   // PB0 again: released
        {50, 30, 0x81, 1},   // PB0
        {55, 55, 0x81, 3},   // PB1
    };
    for (const Click& c : clicks) {
        SCOPED_TRACE(testing::Message() << "click at " << c.x << "," << c.y);
        rig.win().press(kA, c.x, c.y);
        rig.win().release(kA, c.x, c.y);
        rig.beat();
        EXPECT_EQ(rig.dipSwitches.getValue(), c.switches);
        EXPECT_EQ(rig.buttons.getValue(), c.buttons);
    }
    // A click on a widget redraws the panel: both buttons and the bank.
    rig.win().take();
    rig.win().press(kA, 150, 50);
    rig.beat();
    const std::vector<Op> ops = rig.win().take();
    const std::vector<Op> blits = only(ops, Op::Blit);
    ASSERT_GE(blits.size(), 2u);
    EXPECT_EQ(blits[blits.size() - 2].text, "button0_pushed.bmp");
    EXPECT_EQ(blits.back().text, "button0_pushed.bmp");
    EXPECT_EQ(rig.dipSwitches.getValue(), 0x01u);
}

TEST(TQB2_VisualisationPorts, LcdPixelsAreWidenedDrawnTenRowsDownAndKeptInsideTheRegion) {
    PanelRig rig;
    rig.beat();
    rig.win().take();
    struct Case {
        uint32_t x, y;
        uint16_t colour;
        bool drawn;
        uint32_t rgb;
        bool outOfRange;
    } cases[] = {
        {0, 0, 0xFFFF, true, 0xF8FCF8, false},     {12, 34, 0xF800, true, 0xF80000, false},
        {319, 249, 0x07E0, true, 0x00FC00, false},  // lands on the region's last row
        {319, 250, 0x001F, false, 0, false},        // accepted, but below the region
        {5, 259, 0x001F, false, 0, false},         {320, 0, 0x1234, false, 0, true},
        {0, 260, 0xABCD, false, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        testing::internal::CaptureStdout();
        rig.lcd.setValue(uint64_t(c.x) << 32 | uint64_t(c.y) << 16 | c.colour);
        const std::string out = testing::internal::GetCapturedStdout();
        if (c.outOfRange) {
            char expected[128];
            std::snprintf(expected, sizeof expected,
                          "OUT OF RANGE - LCD write x:%d y:%d data:%x\n\n", int(c.x), int(c.y),
                          unsigned(c.colour));
            EXPECT_EQ(out, expected);
        } else {
            EXPECT_EQ(out, "");
        }
        const std::vector<Op> fills = only(rig.win().take(), Op::Fill);
        rig.beat();
        const std::vector<Op> refreshes = only(rig.win().take(), Op::Refresh, kB);
        if (!c.drawn) {
            EXPECT_TRUE(fills.empty());
            EXPECT_TRUE(refreshes.empty());
            continue;
        }
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].region, kB);
        EXPECT_EQ(fills[0].x, int32_t(c.x));
        EXPECT_EQ(fills[0].y, int32_t(c.y) + 10);
        EXPECT_EQ(fills[0].w * fills[0].h, 1);
        EXPECT_EQ(fills[0].colour, c.rgb);
        ASSERT_EQ(refreshes.size(), 1u);  // the whole LCD area, once
        EXPECT_EQ(
            (std::vector<int32_t>{refreshes[0].x, refreshes[0].y, refreshes[0].w, refreshes[0].h}),
            (std::vector<int32_t>{0, 0, 320, 260}));
    }
    EXPECT_EQ(rig.lcd.getValue(), 0u);
}

TEST(TQB2_VisualisationPorts, TouchScreenFromTheMouseOnTheLcdArea) {
    PanelRig rig;
    EXPECT_EQ(rig.pen.getValue(), 0u);
    rig.win().press(kB, 0, 0);
    rig.beat();
    EXPECT_EQ(rig.touchX.getValue(), 3740u);
    EXPECT_EQ(rig.touchY.getValue(), 300u);
    EXPECT_EQ(rig.pen.getValue(), 1u);

    rig.win().move(kB, 319, 259);  // dragged to the far corner (clamped by the window)
    rig.win().move(kA, 10, 10);    // motion over the panel leaves the touch alone
    rig.beat();
    EXPECT_EQ(rig.touchX.getValue(), 231u);
    EXPECT_EQ(rig.touchY.getValue(), 4185u);
    EXPECT_EQ(rig.pen.getValue(), 1u);

    rig.win().release(kA, 10, 10);
    rig.beat();
    EXPECT_EQ(rig.pen.getValue(), 0u);
    EXPECT_EQ(rig.touchX.getValue(), 231u);
}

// The VGA interface on the bus bench in front of the panel's video memory port.
struct VgaRig : PanelRig {
    static constexpr uint64_t kBase = 0x41000000;
    VgaRig() {
        vga = std::make_unique<Component__TQB2_VGA>("top.VGA_interface", &bus.bench.context,
                                                    tq::Params());
        bus.attach(*vga, "pvbus", kBase, 0x200000);
        EXPECT_TRUE(vga->findPort("VGA_memory")->connectTo(panel->findPort("VGA_RAM")));
        vga->init();
        beat();  // the build's full refresh
        win().take();
    }
    void put(const std::string& text) {
        for (char c : text) bus.write32(kBase, uint8_t(c));
    }
    display_bench::OnTheBus bus;
    std::unique_ptr<Component__TQB2_VGA> vga;
};

TEST(TQB2_VisualisationPorts, VgaConsoleWrapsScrollsAndRedraws) {
    VgaRig rig;
    rig.put("AB\nAB\nAB\n");
    for (int r = 0; r < 3; ++r) EXPECT_STREQ(rig.panel->consoleText[r], "AB");
    EXPECT_EQ(rig.panel->consoleRow, 3);
    EXPECT_EQ(rig.panel->consoleColumn, 0);

    // Each character redraws the console box and its 28 rows.
    std::vector<Op> ops = rig.win().take();
    const std::vector<Op> texts = only(ops, Op::Text, kA);
    ASSERT_EQ(texts.size(), 9u * 28u);
    EXPECT_EQ(texts[8 * 28 + 0].text, "AB");
    EXPECT_EQ(texts[8 * 28 + 0].x, 80);
    EXPECT_EQ(texts[8 * 28 + 2].text, "AB");
    EXPECT_EQ(texts[8 * 28 + 2].y, 87 + 20);
    EXPECT_EQ(texts[8 * 28 + 27].y, 87 + 270);
    EXPECT_EQ(only(ops, Op::Fill)[0].x, 40);
    rig.beat();  // then the whole panel is refreshed once
    ops = only(rig.win().take(), Op::Refresh, kA);
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ((std::vector<int32_t>{ops[0].x, ops[0].y, ops[0].w, ops[0].h}),
              (std::vector<int32_t>{0, 0, 640, 777}));

    // A zero changes nothing and draws nothing.
    rig.bus.write32(VgaRig::kBase, 0);
    EXPECT_TRUE(rig.win().take().empty());
    EXPECT_EQ(rig.panel->consoleRow, 3);

    // 78 characters without a line feed: 77 on the row, the last on the next.
    rig.put(std::string(77, 'x') + "y");
    EXPECT_EQ(std::string(rig.panel->consoleText[3]), std::string(77, 'x'));
    EXPECT_STREQ(rig.panel->consoleText[4], "y");
    EXPECT_EQ(rig.panel->consoleRow, 4);
    EXPECT_EQ(rig.panel->consoleColumn, 1);

    // Down to row 27, then a line feed there scrolls by one row.
    rig.put("\n");
    while (rig.panel->consoleRow < 27) rig.put("z\n");
    rig.put("last");
    EXPECT_EQ(rig.panel->consoleRow, 27);
    rig.put("\n");
    EXPECT_EQ(rig.panel->consoleRow, 27);
    EXPECT_EQ(rig.panel->consoleColumn, 0);
    EXPECT_STREQ(rig.panel->consoleText[0], "AB");  // was row 1
    EXPECT_STREQ(rig.panel->consoleText[26], "last");
    EXPECT_STREQ(rig.panel->consoleText[27], "");
}

TEST(TQB2_VisualisationPorts, VgaImagePixelsAreDrawnAndRefreshedThroughTheDirtyRectangle) {
    VgaRig rig;
    const struct {
        uint32_t x, y, data, rgb;
    } pixels[] = {{10, 3, 0xF00, 0xF00000}, {0, 0, 0x0F0, 0x00F000}, {511, 127, 0xFFF, 0xF0F0F0}};
    for (const auto& p : pixels) {
        SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
        rig.bus.write32(VgaRig::kBase + 0x100000 + 2048 * p.y + 4 * p.x, p.data);
        const std::vector<Op> fills = rig.win().take();
        ASSERT_EQ(fills.size(), 1u);
        EXPECT_EQ(fills[0].kind, Op::Fill);
        EXPECT_EQ(fills[0].x, int32_t(64 + p.x));
        EXPECT_EQ(fills[0].y, int32_t(386 + p.y));
        EXPECT_EQ(fills[0].colour, p.rgb);
    }
    // The refresh covers exactly the pixels drawn, and comes every second callback.
    std::vector<int> refreshedAt;
    for (int beat = 0; beat < 4; ++beat) {
        rig.beat();
        for (const Op& o : only(rig.win().take(), Op::Refresh, kA))
            if (o.y >= 386) {
                EXPECT_EQ((std::vector<int32_t>{o.x, o.y, o.w, o.h}),
                          (std::vector<int32_t>{64, 386, 512, 128}));
                refreshedAt.push_back(beat);
            }
    }
    EXPECT_EQ(refreshedAt, (std::vector<int>{0, 2}));

    // Outside both windows: nothing; above 0x13FFFF the frame wraps.
    rig.bus.write32(VgaRig::kBase + 0x10000, 0xFFF);
    rig.bus.write32(VgaRig::kBase + 0x20000, 0xFFF);
    EXPECT_TRUE(rig.win().take().empty());
    rig.bus.write32(VgaRig::kBase + 0x140000 + 2048 * 2 + 4 * 5, 0x00F);
    const std::vector<Op> wrapped = rig.win().take();
    ASSERT_EQ(wrapped.size(), 1u);
    EXPECT_EQ(wrapped[0].x, 69);
    EXPECT_EQ(wrapped[0].y, 388);
    EXPECT_EQ(wrapped[0].colour, 0x0000F0u);

    // Reads answer OK and supply nothing.
    uint64_t value = 0;
    EXPECT_TRUE(rig.bus.read(VgaRig::kBase + 0x100000, 2, value));
    EXPECT_EQ(value, 0xEEEEEEEEu);
}

TEST(TQB2_VisualisationPorts, ClosingTheWindowAsksTheSimulationToQuit) {
    PanelRig rig;
    int quits = 0;
    struct QuitSink {
        int* count;
        void quit() { ++*count; }
    } sink{&quits};
    rig.win().close();
    rig.beat();  // nothing bound: nothing happens
    EXPECT_EQ(quits, 0);
    rig.panel->getControlPort().quit.bindMember<&QuitSink::quit>(&sink);
    rig.win().close();
    rig.beat();
    EXPECT_EQ(quits, 1);
}

}  // namespace panel_ports
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
