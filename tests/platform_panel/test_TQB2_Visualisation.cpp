// The front panel's record, parameters and children, the window and widgets it builds at init,
// and the panel with its display disabled.
#include <gtest/gtest.h>

#include "framework/scaffold/ParameterFilters.h"
#include "tests/platform_panel/PanelBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace panel_build {

using namespace panel_bench;

// Builds a panel on the bench and checks it from outside, through its static record, its parameter
// accessors and the requests its recording window collects. Tests that need the state before init
// construct the rig with start set to false, and the others let the rig run init and reset. Taking
// the window's requests also clears them, so a test drains them before the step it wants to
// observe. The lists of windows and heartbeats belong to the whole process, so the newest entry is
// the one the latest panel made.
TEST(TQB2_Visualisation, RecordParametersAndChildFilter) {
    const ComponentDescription& d = Component__TQB2_Visualisation::description;
    EXPECT_STREQ(d.name, "TQB2_Visualisation");
    EXPECT_STREQ(d.version, "11.8.59");
    EXPECT_STREQ(d.text, "Display window for TQB2 using Visualisation library.");
    EXPECT_STREQ(d.componentType, "Peripheral");
    ASSERT_EQ(d.childTable.size(), 2u);
    EXPECT_STREQ(d.childTable.items[0].name, "idler");
    EXPECT_STREQ(d.childTable.items[1].name, "timer");

    // Not started: the parameter definitions and the heartbeat child already exist after
    // construction, before init.
    PanelRig rig({}, false);
    const struct {
        uint32_t id;
        const char* name;
        uint32_t type;
        const char* defaultText;
        const char* description;
    } expected[] = {
        {0x10000084, "rate_limit-enable", ksnapi::SKIV_PARAM_BOOL, "true",
         "Rate limit simulation."},
        {0x10000085, "disable-visualisation", ksnapi::SKIV_PARAM_BOOL, "false",
         "Enable/disable visualisation"},
        {0x10000086, "window_title", ksnapi::SKIV_PARAM_STRING, "CLCD %cpu%",
         "Window title (%cpu% is replaced by cpu_name)"},
        {0x10000007, "cpu_name", ksnapi::SKIV_PARAM_STRING, "",
         "CPU name displayed in window title"},
    };
    const auto& defs = rig.panel->ownParameterDescriptions();
    // The panel may own more definitions than these, but the first four must come in this order.
    // The assertion also keeps the indexing below in range.
    ASSERT_GE(defs.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(defs[i].id, expected[i].id);
        EXPECT_EQ(ksnapi::recordText(defs[i].name), expected[i].name);
        EXPECT_EQ(defs[i].dataType, expected[i].type);
        EXPECT_EQ(ksnapi::recordText(defs[i].defaultString), expected[i].defaultText);
        EXPECT_EQ(ksnapi::recordText(defs[i].description), expected[i].description);
        EXPECT_EQ(defs[i].isRunTime, 0u);
        // Compared as bit patterns, these are the lowest and highest signed 64-bit values, so the
        // range excludes nothing, and strings and flags carry it too.
        EXPECT_EQ(static_cast<uint64_t>(defs[i].minValue), 0x8000000000000000ull);
        EXPECT_EQ(static_cast<uint64_t>(defs[i].maxValue), 0x7FFFFFFFFFFFFFFFull);
        EXPECT_EQ(rig.panel->parameterIdFromName(expected[i].name), expected[i].id);
    }

    // The heartbeat's period, re-described by the panel and given its default when unset.
    const ParameterFilter_idler_of_GUIPoll_to_TQB2_Visualisation filter;
    // The filter knows the entry by the child's own name for it, while a panel's parameter bag
    // needs the child prefix, as in idler.delay_ms below.
    const ksnapi::SKIVParameterInfo_t* e = filter.findEntry("delay_ms");
    ASSERT_NE(e, nullptr);
    // Only the low 30 bits of the id are compared, so the top two may differ.
    EXPECT_EQ(e->id & 0x3FFFFFFFu, 0x10000087u & 0x3FFFFFFFu);
    EXPECT_EQ(e->dataType, ksnapi::SKIV_PARAM_INT);
    EXPECT_EQ(e->defaultValue, 50);
    EXPECT_EQ(ksnapi::recordText(e->defaultString), "50");
    EXPECT_EQ(ksnapi::recordText(e->description),
              "Determines the period, in milliseconds of real time, between gui_callback() "
              "calls.");
    ASSERT_NE(lastGuiPoll(), nullptr);
    EXPECT_EQ((long long)(static_cast<const tq::Params&>(lastGuiPoll()->params)["delay_ms"]), 50);
    tq::Params params;
    params["idler.delay_ms"] = 20;
    PanelRig tuned(params, false);
    // The first rig is still alive, but the newest heartbeat is now the second panel's, and the
    // prefix is gone from its bag.
    EXPECT_EQ((long long)(static_cast<const tq::Params&>(lastGuiPoll()->params)["delay_ms"]), 20);
}

TEST(TQB2_Visualisation, FlagParametersThroughTheAccessors) {
    PanelRig rig({}, false);
    // Any nonzero write reads back as 1, so 7 and -1 both give 1. The -5 start value matches no
    // expected result, so a read that stores nothing fails.
    for (const auto& c : {std::pair<int64_t, int64_t>{7, 1}, {0, 0}, {-1, 1}}) {
        int64_t v = c.first, back = -5;
        EXPECT_EQ(rig.panel->parameter_write_func(0x10000085, &v), ksnapi::SKIV_STATUS_OK);
        EXPECT_EQ(rig.panel->parameter_read_func(0x10000085, &back), ksnapi::SKIV_STATUS_OK);
        EXPECT_EQ(back, c.second) << c.first;
    }
}

TEST(TQB2_Visualisation, InitBuildsTheWindowAndTheWidgetsInLayoutOrder) {
    tq::Params params;
    params["cpu_name"] = std::string("cpu%d%s");  // text, never a format
    params["window_title"] = std::string("CLCD %cpu% / %cpu%");
    PanelRig rig(params, false);
    // Init is called directly so that no reset drawing mixes with the build's requests. The rig's
    // window pointer must then be set by hand before win() is used.
    rig.panel->init();
    rig.window = windowsMade().back();
    ASSERT_NE(rig.window, nullptr);
    RecordingWindow& w = rig.win();
    // Only the first %cpu% is replaced, and the percent signs brought in by the CPU name come
    // through untouched.
    EXPECT_EQ(w.shownTitle, "CLCD cpu%d%s / %cpu%");
    EXPECT_EQ(w.width, 640);
    EXPECT_EQ(w.height, 777);
    EXPECT_EQ(w.depth, 24);
    EXPECT_EQ(w.background, "TQB2_panel.bmp");
    ASSERT_EQ(w.regions.size(), 2u);
    // The LCD region ends exactly at the window's bottom, 517 + 260 = 777, and is centred, with
    // 160 pixels on either side of its 320.
    const int32_t a[4] = {0, -8, 640, 517}, b[4] = {160, 517, 320, 260};
    EXPECT_TRUE(std::equal(a, a + 4, w.regions[0]->rect));
    EXPECT_TRUE(std::equal(b, b + 4, w.regions[1]->rect));
    EXPECT_TRUE(w.regions[0]->visible && w.regions[1]->visible);

    const std::vector<Op> ops = w.take();
    ASSERT_FALSE(ops.empty());
    EXPECT_EQ(ops[0].kind, Op::Fill);  // the read-out strip, black
    EXPECT_EQ(ops[0].x, 40);
    EXPECT_EQ(ops[0].w, 560);
    EXPECT_EQ(ops[0].colour, 0u);
    std::vector<std::string> texts;
    for (const Op& o : only(ops, Op::Text)) texts.push_back(o.text);
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "PB0", "PB1", "LED 0", "LED 1", "MCC switches", "MCC user LEDs",
                         "Total Instr:", "Total Time :", "Instr / sec:", "Perf Index :", "",
                         "Rate Limit ON ", "Rate Limit OFF"}));
    for (const Op& o : only(ops, Op::Text)) {
        EXPECT_EQ(o.colour, 0xC0C0C0u);
        EXPECT_EQ(o.background, 0u);
    }
    // Each of the two buttons loads its own pair of images, hence the repeated names. Seven loads
    // less the background leave the six live images checked next.
    EXPECT_EQ(w.loadedImages, (std::vector<std::string>{
                                  "TQB2_panel.bmp", "led_on.bmp", "led_off.bmp", "button0.bmp",
                                  "button0_pushed.bmp", "button0.bmp", "button0_pushed.bmp"}));
    EXPECT_EQ(w.liveImages, 6);  // the background went back at once

    // The DIP bank: blue, with every knob down.
    const std::vector<Op> fills = only(ops, Op::Fill);
    auto blue =
        std::find_if(fills.begin(), fills.end(), [](const Op& o) { return o.colour == 0x0000FFu; });
    ASSERT_NE(blue, fills.end());
    EXPECT_EQ((std::vector<int32_t>{blue->x, blue->y, blue->w, blue->h}),
              (std::vector<int32_t>{150, 40, 71, 16}));
    // The knob fills must directly follow the bank's fill, leftmost first. They step by 9 from x
    // 150 to 213, and y 48 is the lower half of the 16-pixel bank, which means down.
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(blue[1 + i].x, 150 + 9 * i);
        EXPECT_EQ(blue[1 + i].y, 48);
        EXPECT_EQ(blue[1 + i].colour, 0xC8C8C8u);
    }

    // Terminate gives back every widget, region and image, then the window.
    rig.panel->terminate();
    EXPECT_EQ(windowsMade().back(), nullptr);
    // Destroys the panel after its window has gone, so the destructor has to cope with a
    // terminated panel.
    rig.panel.reset();
}

TEST(TQB2_Visualisation, ResetDrawsTheReadoutAndTheModeLabels) {
    PanelRig rig;
    ASSERT_NE(rig.window, nullptr);
    // Discards what the rig's own init and reset drew, leaving only the second reset to be
    // compared.
    rig.win().take();
    rig.panel->reset(0);
    std::vector<std::string> texts;
    for (const Op& o : only(rig.win().take(), Op::Text)) texts.push_back(o.text);
    // The values come before their labels, and only the label of the active mode is drawn, whereas
    // init draws both. Rate limiting is on by default.
    EXPECT_EQ(texts, (std::vector<std::string>{"0", "0s",
                                               "Total Time :", "Total Instr:", "Rate Limit ON "}));
}

TEST(TQB2_Visualisation, DisabledAsksForNoWindowAndStillKeepsLedsAndConsole) {
    // Earlier tests in the same process leave their entries in the list, so the count is compared
    // with this one and not with zero.
    const size_t before = windowsMade().size();
    tq::Params params;
    params["disable-visualisation"] = true;
    PanelRig rig(params);
    EXPECT_EQ(windowsMade().size(), before);
    EXPECT_EQ(rig.window, nullptr);

    rig.leds.setValue(0x81);
    EXPECT_EQ(rig.leds.getValue(), 0x81u);
    // The line feed is not stored: it ends the row and moves the console to row 1.
    for (char c : std::string("AB\n")) rig.panel->vgaRamWrite(0, uint8_t(c));
    EXPECT_STREQ(rig.panel->consoleText[0], "AB");
    EXPECT_EQ(rig.panel->consoleRow, 1);

    rig.fpgaLed.setValue(3);  // ignored
    EXPECT_FALSE(rig.panel->fpgaLed[0] || rig.panel->fpgaLed[1]);
    // Packs x 5 above bit 32, y 6 in bits 16 to 31 and the colour in the low 16 bits, a pixel that
    // would be drawn if there were a window.
    rig.lcd.setValue(uint64_t(5) << 32 | uint64_t(6) << 16 | 0xFFFF);
    rig.panel->vgaRamWrite(0x100000, 0xF00);
    rig.beat(8, 100);
    EXPECT_EQ(rig.buttons.getValue(), 0u);
    EXPECT_EQ(rig.dipSwitches.getValue(), 0u);
    EXPECT_EQ(rig.pen.getValue(), 0u);
    rig.panel->reset(0);
    // Rate limiting is still at its default of on, yet 800 ms of beats and a reset ask for no host
    // sleep.
    EXPECT_TRUE(rig.host.sleeps.empty());
}

}  // namespace panel_build
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
