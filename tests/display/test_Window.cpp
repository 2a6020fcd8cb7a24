// The real window under a virtual X server: the front panel showing an LCD frame sent through
// the real LCD, read back from the server's screen; keys and the mouse through xdotool; the
// per-window event filter with two windows.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "devices/window/GUIPoll.h"
#include "devices/window/SDLRegions.h"
#include "devices/window/SDLVisualisation.h"
#include "models/display/TQB2_LCD.h"
#include "models/display/TQB2_Visualisation.h"
#include "tests/display/SdlForTests.h"
#include "tests/display/XServer.h"
#include "tests/platform_basic/PlatformBench.h"

using display_test::XServer;
using namespace KDR_TQB2_QXEv8M_QKT_NMS;

namespace {

using Clock = std::chrono::steady_clock;

#define START_X_OR_SKIP(x) \
    XServer x;             \
    if (!x.ok()) GTEST_SKIP() << "no virtual X server: " << x.why();

// The colour of frame pixel (x, y): every pixel differs from its neighbours in each component.
uint16_t frameColour(uint32_t x, uint32_t y) {
    return uint16_t((x * 0x0841u + y * 0x2125u + (x * y) * 3u) & 0xFFFF);
}
uint32_t shownRgb(uint16_t c) {
    return uint32_t((c >> 8) & 0xF8) << 16 | uint32_t((c >> 3) & 0xFC) << 8 |
           uint32_t(c & 0x1F) << 3;
}

// The panel with its real heartbeat and the real LCD in front of its "LCD" port.
struct PanelWithLcd {
    PanelWithLcd() {
        tq::Params params;
        params["cpu_name"] = "cpu0";
        params["rate_limit-enable"] = "false";
        panel = std::make_unique<Component__TQB2_Visualisation>("top.tqb2_visualisation",
                                                                &clock.sim, params);
        lcd = std::make_unique<Component__TQB2_LCD>("top.tqb2_lcd", &clock.sim, tq::Params());
        EXPECT_TRUE(lcd->findPort("LCD")->connectTo(panel->findPort("LCD")));
        EXPECT_TRUE(rx.connectTo(lcd->findPort("rxData")));
        EXPECT_TRUE(cs.connectTo(lcd->findPort("LCD_CS")));
        EXPECT_TRUE(panel->findPort("clock_50Hz")->connectTo(clock.clockOut()) ||
                    clock.clockOut()->connectTo(panel->findPort("clock_50Hz")));
        panel->init();
        panel->reset(0);
        lcd->init();
        cs.setValue(tq::Signal::Set);
    }
    ~PanelWithLcd() { panel->terminate(); }
    void send(std::initializer_list<uint32_t> bytes) {
        for (uint32_t b : bytes) rx.setValue(b);
    }
    void release() {
        cs.setValue(tq::Signal::Clear);
        cs.setValue(tq::Signal::Set);
    }
    void index(uint32_t reg) {
        send({0x70, 0x00, reg});
        release();
    }
    // One memory-write burst of the whole 320 x 240 frame; a first short burst leaves the low
    // byte of pixel 0 held, as the burst's first byte completes a pixel with it.
    void sendFrame() {
        index(0x22);
        send({0x72, 0x00, frameColour(0, 0) & 0xFFu});
        release();
        index(0x22);
        send({0x72, uint32_t(frameColour(0, 0) >> 8)});
        for (uint32_t i = 1; i < 320 * 240; ++i) {
            const uint16_t c = frameColour(i % 320, i / 320);
            send({c & 0xFFu, uint32_t(c >> 8)});
        }
        release();
    }
    // Runs the simulation, as a run does, until `done` or `ms` of host time.
    bool runUntil(const std::function<bool()>& done, int ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (Clock::now() < end) {
            sc_core::sc_start(10, sc_core::SC_MS);
            if (done()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    platform_basic::ClockBench clock{50};
    std::unique_ptr<Component__TQB2_Visualisation> panel;
    std::unique_ptr<Component__TQB2_LCD> lcd;
    Value_EA rx;
    Signal_EA cs;
};

}  // namespace

TEST(Window, ThePanelShowsAnLcdFrameExactly) {
    START_X_OR_SKIP(x);
    PanelWithLcd rig;
    ASSERT_NE(rig.panel->window, nullptr);
    ASSERT_TRUE(rig.panel->window->isAvailable());
    rig.sendFrame();
    std::string id;
    int wx = 0, wy = 0;
    ASSERT_TRUE(x.findWindow("CLCD cpu0", id, wx, wy));
    XServer::Screen screen;
    size_t wrong = 0;
    auto frameShown = [&] {
        if (!x.readScreen(screen) || screen.width < wx + 480 || screen.height < wy + 767)
            return false;
        wrong = 0;
        for (uint32_t fy = 0; fy < 240; ++fy)
            for (uint32_t fx = 0; fx < 320; ++fx)
                if (screen.at(wx + 160 + int(fx), wy + 527 + int(fy)) !=
                    shownRgb(frameColour(fx, fy)))
                    ++wrong;
        return wrong == 0;
    };
    EXPECT_TRUE(rig.runUntil(frameShown, 20000)) << wrong << " of 76800 pixels differ";
    if (wrong) {
        const uint32_t got = screen.at(wx + 160 + 5, wy + 527 + 7);
        ADD_FAILURE() << std::hex << "pixel (5, 7): " << got << " for "
                      << shownRgb(frameColour(5, 7));
    }
}

namespace {

// A bare window with a render region at (40, 20), 200 x 100, and push button 30 at
// (250, 150), 40 x 40, shown on the virtual server.
struct InputRig {
    explicit InputRig(XServer& server, const char* title = "input test") : x(server) {
        window = std::make_unique<SDLVisualisation>(title);
        if (!window->isAvailable()) return;
        window->configureWindow(320, 240, 32);
        region.reset(window->createRenderRegion());
        region->setRect(40, 20, 200, 100);
        region->setVisible(true);
        button.reset(window->createPushButtonRegion());
        button->setRect(250, 150, 40, 40);
        button->setId(30);
        button->setVisible(true);
        pump();
        found = x.findWindow(title, id, wx, wy);
    }
    // Polls until nothing is left for a while.
    std::vector<VisEvent> pump(int quietMs = 300, int maxMs = 5000) {
        std::vector<VisEvent> got;
        const auto end = Clock::now() + std::chrono::milliseconds(maxMs);
        auto lastEvent = Clock::now();
        while (Clock::now() < end) {
            VisEvent e;
            if (window->pollEvent(&e)) {
                if (e.type != VisEvent::None) got.push_back(e);
                lastEvent = Clock::now();
                continue;
            }
            if (Clock::now() - lastEvent > std::chrono::milliseconds(quietMs)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return got;
    }
    int tool(const std::vector<std::string>& args) { return x.run("xdotool", args); }
    SDLPushButtonRegion& sdlButton() { return *static_cast<SDLPushButtonRegion*>(button.get()); }

    XServer& x;
    std::unique_ptr<SDLVisualisation> window;
    std::unique_ptr<VisRenderRegion> region;
    std::unique_ptr<VisPushButtonRegion> button;
    bool found = false;
    std::string id;
    int wx = 0, wy = 0;
};

std::vector<VisEvent> only(const std::vector<VisEvent>& events, int type) {
    std::vector<VisEvent> out;
    for (const VisEvent& e : events)
        if (e.type == type) out.push_back(e);
    return out;
}

}  // namespace

TEST(Window, KeysAndTheMouseBecomeTheWindowsEvents) {
    START_X_OR_SKIP(x);
    if (display_test::findProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    InputRig rig(x);
    ASSERT_TRUE(rig.window->isAvailable());
    ASSERT_TRUE(rig.found);
    ASSERT_EQ(rig.tool({"windowfocus", "--sync", rig.id}), 0);
    rig.pump();

    ASSERT_EQ(rig.tool({"key", "a"}), 0);
    std::vector<VisEvent> keys = rig.pump();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].type, VisEvent::KeyDown);
    EXPECT_EQ(keys[0].key, 49);
    EXPECT_EQ(keys[1].type, VisEvent::KeyUp);
    EXPECT_EQ(keys[1].key, 49);

    // A press in the render region, a drag out of it, the release outside.
    ASSERT_EQ(rig.tool({"mousemove", "--window", rig.id, "100", "50"}), 0);
    rig.pump();
    ASSERT_EQ(rig.tool({"mousedown", "1"}), 0);
    ASSERT_EQ(rig.tool({"mousemove", "--window", rig.id, "300", "200"}), 0);
    ASSERT_EQ(rig.tool({"mouseup", "1"}), 0);
    std::vector<VisEvent> drag = rig.pump();
    const std::vector<VisEvent> presses = only(drag, VisEvent::MouseButtonDown);
    ASSERT_EQ(presses.size(), 1u);
    EXPECT_EQ(presses[0].region, rig.region.get());
    EXPECT_EQ(presses[0].x, 60);
    EXPECT_EQ(presses[0].y, 30);
    EXPECT_EQ(presses[0].button, 1);
    const std::vector<VisEvent> moves = only(drag, VisEvent::MouseMotion);
    ASSERT_FALSE(moves.empty());
    EXPECT_EQ(moves.back().region, rig.region.get());  // still the pressed region's
    EXPECT_EQ(moves.back().x, 199);
    EXPECT_EQ(moves.back().y, 99);
    const std::vector<VisEvent> releases = only(drag, VisEvent::MouseButtonUp);
    ASSERT_EQ(releases.size(), 1u);
    EXPECT_EQ(releases[0].region, rig.region.get());
    EXPECT_EQ(releases[0].x, 199);
    EXPECT_EQ(releases[0].y, 99);

    // The push button: highlighted under the mouse, pressed, highlighted again, normal when
    // the mouse goes elsewhere.
    ASSERT_EQ(rig.tool({"mousemove", "--window", rig.id, "260", "160"}), 0);
    EXPECT_TRUE(rig.pump().empty());
    EXPECT_EQ(rig.sdlButton().state, SDLPushButtonRegion::Highlighted);
    ASSERT_EQ(rig.tool({"mousedown", "1"}), 0);
    std::vector<VisEvent> down = rig.pump();
    ASSERT_EQ(down.size(), 1u);
    EXPECT_EQ(down[0].type, VisEvent::KeyDown);
    EXPECT_EQ(down[0].key, 30);
    EXPECT_EQ(rig.sdlButton().state, SDLPushButtonRegion::Pressed);
    ASSERT_EQ(rig.tool({"mouseup", "1"}), 0);
    std::vector<VisEvent> up = rig.pump();
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0].type, VisEvent::KeyUp);
    EXPECT_EQ(up[0].key, 30);
    EXPECT_EQ(rig.sdlButton().state, SDLPushButtonRegion::Highlighted);
    ASSERT_EQ(rig.tool({"mousemove", "--window", rig.id, "10", "200"}), 0);
    EXPECT_TRUE(rig.pump().empty());  // over no region
    EXPECT_EQ(rig.sdlButton().state, SDLPushButtonRegion::Normal);
}

TEST(Window, EventsNoWindowClaimsAndScanCodesOutsideTheTable) {
    START_X_OR_SKIP(x);
    if (display_test::findProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    display_test::SdlForTests sdl;
    InputRig rig(x);
    ASSERT_TRUE(rig.window->isAvailable());
    ASSERT_TRUE(rig.found);
    ASSERT_EQ(rig.tool({"windowfocus", "--sync", rig.id}), 0);
    rig.pump();

    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = static_cast<SDL_Scancode>(600);
    ASSERT_EQ(sdl.PushEvent(&e), 1);
    testing::internal::CaptureStderr();
    VisEvent got;
    const bool taken = rig.window->pollEvent(&got);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning! Undefined scan symbol: '600'. Event will be discarded!\n");
    EXPECT_TRUE(taken);
    EXPECT_EQ(got.type, VisEvent::None);
    EXPECT_FALSE(rig.window->pollEvent(&got));

    // A key while no window has the focus: taken off the queue and dropped, not left there to
    // block every window.
    std::string root;
    ASSERT_EQ(x.run("xdotool", {"search", "--maxdepth", "0", "--name", ""}, &root), 0);
    ASSERT_EQ(rig.tool({"windowfocus", "--sync", root.substr(0, root.find('\n'))}), 0);
    rig.pump();
    e = SDL_Event{};
    e.type = SDL_KEYDOWN;
    e.key.keysym.scancode = SDL_SCANCODE_A;
    ASSERT_EQ(sdl.PushEvent(&e), 1);
    VisEvent dropped;
    int dropCount = 0;
    while (dropCount < 100 && rig.window->pollEvent(&dropped)) {
        EXPECT_EQ(dropped.type, VisEvent::None);
        ++dropCount;
    }
    EXPECT_GE(dropCount, 1);
    EXPECT_LT(dropCount, 100);  // the queue empties: nothing stays at its head

    // Closing the window: quit, for the rest of the run.
    e = SDL_Event{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    e.window.windowID = sdl.GetWindowID(rig.window->sdlWindow());
    ASSERT_EQ(sdl.PushEvent(&e), 1);
    std::vector<VisEvent> quit = rig.pump();
    ASSERT_EQ(quit.size(), 1u);
    EXPECT_EQ(quit[0].type, VisEvent::Quit);
    EXPECT_TRUE(rig.window->isQuitRequested());
}

TEST(Window, EachWindowTakesOnlyItsOwnEvents) {
    START_X_OR_SKIP(x);
    if (display_test::findProgram("xdotool").empty()) GTEST_SKIP() << "xdotool is not installed";
    InputRig a(x, "window a"), b(x, "window b");
    ASSERT_TRUE(a.found);
    ASSERT_TRUE(b.found);
    ASSERT_EQ(b.tool({"windowfocus", "--sync", b.id}), 0);
    a.pump();
    b.pump();
    ASSERT_EQ(b.tool({"key", "a"}), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    VisEvent e;
    EXPECT_FALSE(a.window->pollEvent(&e));  // b's key stays queued for b
    std::vector<VisEvent> keys = b.pump();
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_EQ(keys[0].type, VisEvent::KeyDown);
    EXPECT_EQ(keys[0].key, 49);
    EXPECT_TRUE(a.pump(100, 500).empty());

    // Destroying a window leaves the other working.
    a.region.reset();
    a.button.reset();
    a.window.reset();
    ASSERT_EQ(b.tool({"key", "b"}), 0);
    std::vector<VisEvent> more = b.pump();
    ASSERT_EQ(more.size(), 2u);
    EXPECT_EQ(more[0].key, 66);
}
