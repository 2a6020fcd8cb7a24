// Mouse routing and window events on SDL's dummy driver, with events pushed onto SDL's queue:
// motion carries the window's id, so it reaches the window without any focus.
#include <gtest/gtest.h>

#include <memory>

#include "devices/window/SDLRegions.h"
#include "devices/window/SDLVisualisation.h"
#include "tests/display/SdlForTests.h"

namespace {

// Pushes synthetic SDL events at one window with two overlapping regions and checks which region
// each poll reports and in which coordinates. Region a is created first and lies over b, which
// fills the window, so a point outside a falls through to b. The motion helper relies on an empty
// queue, which SetUp provides by draining the start-up events.
class Routing : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sdl.ok());
        window = std::make_unique<SDLVisualisation>("routing");
        ASSERT_TRUE(window->isAvailable());
        window->configureWindow(320, 240, 32);
        a.reset(window->createRenderRegion());
        a->setRect(40, 20, 100, 50);
        b.reset(window->createRenderRegion());
        b->setRect(0, 0, 320, 240);  // under a, created after it
        VisEvent e;
        while (window->pollEvent(&e)) {
        }
    }
    // Regions go before the window that created them. This also runs after a failed SetUp, when
    // some pointers are still null and reset does nothing.
    void TearDown() override {
        a.reset();
        b.reset();
        window.reset();
    }
    // One pushed motion to (x, y), polled back.
    VisEvent motion(int x, int y, int dx = 0, int dy = 0) {
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.windowID = sdl.GetWindowID(window->sdlWindow());
        e.motion.x = x;
        e.motion.y = y;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        EXPECT_EQ(sdl.PushEvent(&e), 1);
        VisEvent got;
        EXPECT_TRUE(window->pollEvent(&got));
        return got;
    }

    // Declared first so that the driver is chosen before SDL is used and restored after the other
    // members are gone.
    display_test::ScopedEnv driver{"SDL_VIDEODRIVER", "dummy"};
    display_test::SdlForTests sdl;
    std::unique_ptr<SDLVisualisation> window;
    std::unique_ptr<VisRenderRegion> a, b;
};

}  // namespace

TEST_F(Routing, MotionGoesToTheFirstRegionUnderIt) {
    // Region a covers x 40 to 139 and y 20 to 69. So (139, 69) is its last pixel, reported as (99,
    // 49), and x = 140 already belongs to b.
    const struct {
        int x, y;
        int region;  // 0 a, 1 b
        int32_t rx, ry;
    } cases[] = {
        {40, 20, 0, 0, 0}, {139, 69, 0, 99, 49}, {140, 69, 1, 140, 69}, {39, 20, 1, 39, 20}};
    for (const auto& c : cases) {
        const VisEvent e = motion(c.x, c.y, 3, -2);
        EXPECT_EQ(e.type, VisEvent::MouseMotion);
        EXPECT_EQ(e.region, c.region == 0 ? a.get() : b.get()) << c.x << "," << c.y;
        EXPECT_EQ(e.x, c.rx);
        EXPECT_EQ(e.y, c.ry);
        EXPECT_EQ(e.relX, 3);
        EXPECT_EQ(e.relY, -2);
    }
}

TEST_F(Routing, AGrabbingRegionGetsEveryMotionClamped) {
    // The false result does not mean the grab was refused, as the next motion shows.
    EXPECT_FALSE(window->grabMouse(a.get()));  // not a push button
    const VisEvent e = motion(300, 200, 7, 8);
    EXPECT_EQ(e.region, a.get());
    // 300 - 40 = 260 is cut to the last column, 99, and 200 - 20 = 180 to the last row, 49. The
    // relative movement is not clamped.
    EXPECT_EQ(e.x, 99);
    EXPECT_EQ(e.y, 49);
    EXPECT_EQ(e.relX, 7);
    window->releaseMouse();
    EXPECT_EQ(motion(300, 200).region, b.get());
}

TEST_F(Routing, ADestroyedRegionLeavesTheHitTestsAtOnce) {
    EXPECT_EQ(motion(50, 30).region, a.get());
    window->grabMouse(a.get());
    a.reset();
    EXPECT_EQ(motion(50, 30).region, b.get());  // neither hit nor grab any more
    b.reset();
    // With no region left the motion is still consumed, but as an event of type None.
    EXPECT_EQ(motion(50, 30).type, VisEvent::None);
}

TEST_F(Routing, AnExposureShowsTheWindowAgain) {
    VisEvent got;
    EXPECT_FALSE(window->pollEvent(&got));
    EXPECT_FALSE(window->dirty);
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_EXPOSED;
    e.window.windowID = sdl.GetWindowID(window->sdlWindow());
    ASSERT_EQ(sdl.PushEvent(&e), 1);
    ASSERT_TRUE(window->pollEvent(&got));
    // The poll returned true for an event with nothing to report, so callers must look at the type
    // as well.
    EXPECT_EQ(got.type, VisEvent::None);
    EXPECT_TRUE(window->dirty);  // presented at the next poll
    EXPECT_FALSE(window->pollEvent(&got));
    EXPECT_FALSE(window->dirty);
}
