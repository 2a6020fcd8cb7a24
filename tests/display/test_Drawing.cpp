// The window's drawing rules on SDL's dummy video driver: geometry, the dirty rectangle, text,
// region views, images and push buttons, read back from the window surface.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "devices/window/SDLRegions.h"
#include "devices/window/SDLVisualisation.h"
#include "tests/display/SdlForTests.h"

using display_test::pixelAt;
using display_test::ScopedEnv;

namespace {

// GoogleTest makes a new fixture for each test, so no window state passes from one test to the
// next. The driver member sets the variable while the fixture is constructed, before SetUp makes
// the window, and puts it back after TearDown has destroyed the window.
class Drawing : public testing::Test {
  protected:
    void SetUp() override {
        window = std::make_unique<SDLVisualisation>("drawing");
        ASSERT_TRUE(window->isAvailable());
    }
    void TearDown() override { window.reset(); }
    SDL_Surface* surface() { return window->surface(); }
    struct Rect {
        int32_t l, t, r, b;
        bool operator==(const Rect& o) const {
            return l == o.l && t == o.t && r == o.r && b == o.b;
        }
    };
    // Right and bottom are exclusive: a mark at x 10 with width 5 gives 10 and 15.
    Rect dirtyRect() {
        return {window->dirtyLeft, window->dirtyTop, window->dirtyRight, window->dirtyBottom};
    }
    // The caller owns the image and frees it with freeImage. The pixel vector ends with this call,
    // so the image must not depend on it afterwards.
    VisImage* solid(int w, int h, uint32_t pixel) {
        std::vector<uint32_t> px(size_t(w) * h, pixel);
        return window->createImageFromPixels(w, h, px.data());
    }

    ScopedEnv driver{"SDL_VIDEODRIVER", "dummy"};
    std::unique_ptr<SDLVisualisation> window;
};

}  // namespace

TEST_F(Drawing, ConfigurationSetsTheGeometryAndTheDepth) {
    // Depths 24 and 32 come out as 32, while 16 and 23 come out as 16; the pair 23 and 24 pins
    // down where the choice changes.
    const struct {
        int32_t w, h, d, depth;
    } cases[] = {{640, 777, 24, 32}, {320, 240, 16, 16}, {100, 50, 23, 16}, {64, 64, 32, 32}};
    for (const auto& c : cases) {
        // The same window is configured again and again, and each change has to be complete on
        // return, with nothing pending and nothing dirty.
        window->configureWindow(c.w, c.h, c.d);
        EXPECT_EQ(window->depth, c.depth) << c.d;
        EXPECT_FALSE(window->reconfigurePending);
        ASSERT_NE(surface(), nullptr);
        EXPECT_EQ(surface()->w, c.w);
        EXPECT_EQ(surface()->h, c.h);
        EXPECT_FALSE(window->dirty);
    }
}

// The first case spans x -10 to 10 and keeps 0 to 10. The second would reach 700 and 800 and is
// cut to 640 and 777. An empty or wholly outside rectangle must leave the window not dirty.
TEST_F(Drawing, MarkDirtyClipsToTheWindowAndGrows) {
    const struct {
        int32_t x, y, w, h;
        bool dirty;
        Rect want;
    } cases[] = {
        {-10, 5, 20, 3, true, {0, 5, 10, 8}},
        {600, 700, 100, 100, true, {600, 700, 640, 777}},
        {10, 10, 0, 5, false, {}},
        {10, 10, 5, 0, false, {}},
        {700, 10, 5, 5, false, {}},  // wholly outside
    };
    for (const auto& c : cases) {
        // Configuring clears the dirty rectangle; without it the cases would add up.
        window->configureWindow(640, 777, 24);
        window->markDirty(c.x, c.y, c.w, c.h);
        EXPECT_EQ(window->dirty, c.dirty) << c.x << "," << c.y;
        if (c.dirty) {
            EXPECT_TRUE(dirtyRect() == c.want) << c.x << "," << c.y;
        }
    }
    window->configureWindow(640, 777, 24);
    window->markDirty(10, 10, 5, 5);
    window->markDirty(100, 2, 1, 1);
    // The marks cover 10,10 to 15,15 and 100,2 to 101,3; the result is the smallest rectangle
    // around both.
    EXPECT_TRUE(dirtyRect() == (Rect{10, 2, 101, 15}));
}

TEST_F(Drawing, TextIsOneGlyphCellPerCharacter) {
    window->configureWindow(640, 777, 24);
    std::unique_ptr<VisRenderRegion> region(window->createRenderRegion());
    region->setRect(0, 0, 640, 777);
    EXPECT_EQ(region->textWidth("abc"), 0);  // no font yet
    const uint32_t fg = window->mapRGB(255, 255, 0), bg = window->mapRGB(0, 0, 255);
    // The return value is the x for the next character: 10 plus three advances of 6 is 28.
    EXPECT_EQ(region->drawText(fg, bg, "A0~", 10, 20), 28);
    const char text[] = "A0~";
    for (int k = 0; k < 3; ++k)
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 7; ++col) {
                // The glyph table starts at the space, 0x20, so 'A' (0x41) is entry 33. Bit 6 of a
                // row is its leftmost pixel. Cells are 7 wide but advance by 6, so the last column
                // of one cell falls on the first of the next.
                const bool on = (kVisGlyphs[text[k] - 0x20][row] >> (6 - col)) & 1;
                ASSERT_EQ(pixelAt(surface(), 10 + 6 * k + col, 21 + row), on ? fg : bg)
                    << "char " << k << " row " << row << " col " << col;
            }
    EXPECT_EQ(pixelAt(surface(), 10, 20), 0u);  // the row above the cells
    // The third cell starts at 10 + 12 = 22 and ends at column 28.
    EXPECT_EQ(pixelAt(surface(), 29, 21), 0u);  // past the last cell
    // The same region measures text once it has drawn some: four advances of 6.
    EXPECT_EQ(region->textWidth("abcd"), 24);

    // A space advances without drawing; so does a character outside the glyphs.
    EXPECT_EQ(region->drawText(fg, bg, " \x01", 100, 100), 112);
    // Covers both cells, from 100 to 112, on a row in the middle of the glyph height.
    for (int x = 100; x < 113; ++x) EXPECT_EQ(pixelAt(surface(), x, 104), 0u) << x;
    EXPECT_FALSE(window->dirty);  // text leaves the dirty rectangle alone
}

// An origin left of, above or beyond the window refuses the lock, while one inside gives a view
// cut at the window's edge: at 500,700 there remain 640 - 500 = 140 columns and 777 - 700 = 77
// rows.
TEST_F(Drawing, RegionViewsOfTheWindowSurface) {
    window->configureWindow(640, 777, 24);
    std::unique_ptr<VisRenderRegion> region(window->createRenderRegion());
    const struct {
        int32_t x, y, w, h;
        bool locks;
        int32_t viewW, viewH;
    } cases[] = {
        {160, 517, 320, 260, true, 320, 260},
        {500, 700, 320, 260, true, 140, 77},
        {0, -8, 640, 517, false, 0, 0},
        {-1, 0, 10, 10, false, 0, 0},
        {641, 0, 10, 10, false, 0, 0},
        {640, 777, 10, 10, true, 0, 0},  // on the corner: an empty view
    };
    for (const auto& c : cases) {
        region->setRect(c.x, c.y, c.w, c.h);
        VisRasterInfo* view = region->lock();
        EXPECT_EQ(view != nullptr, c.locks) << c.x << "," << c.y;
        if (!view) continue;
        // The view points straight into the surface and shares its pitch, so writing through it
        // changes the window without a copy.
        EXPECT_EQ(static_cast<uint8_t*>(view->pixels),
                  static_cast<uint8_t*>(surface()->pixels) + c.x * 4 + c.y * surface()->pitch);
        EXPECT_EQ(view->pitch, surface()->pitch);
        EXPECT_EQ(view->width, c.viewW);
        EXPECT_EQ(view->height, c.viewH);
        EXPECT_EQ(view->bytesPerPixel, 4);
        EXPECT_EQ(view->redBits + view->greenBits + view->blueBits, 24);
        region->unlock();
    }
}

// The request is held by the region and used up by its next lock, so the first lock after a
// configuration reports it and later ones don't.
TEST_F(Drawing, AConfigurationAsksEachRegionForOneFullRedraw) {
    std::unique_ptr<VisRenderRegion> region(window->createRenderRegion());
    region->setRect(10, 10, 20, 20);
    // The region exists before this call, so the configuration has to reach regions already
    // created.
    window->configureWindow(640, 777, 24);
    for (bool want : {true, false, false}) {
        VisRasterInfo* view = region->lock();
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(view->fullRedraw, want);
        region->unlock();
    }
    auto fullRedrawOfNextLock = [&] {
        VisRasterInfo* view = region->lock();
        EXPECT_NE(view, nullptr);
        const bool full = view && view->fullRedraw;
        region->unlock();
        return full;
    };
    window->configureWindow(320, 240, 16);
    EXPECT_TRUE(fullRedrawOfNextLock());
    EXPECT_FALSE(fullRedrawOfNextLock());
    // A region that cannot be locked drops its pending redraw.
    window->configureWindow(320, 240, 16);
    region->setRect(0, -8, 10, 10);
    EXPECT_EQ(region->lock(), nullptr);
    region->setRect(0, 0, 10, 10);
    EXPECT_FALSE(fullRedrawOfNextLock());
}

TEST_F(Drawing, RegionDrawingLandsInTheWindowAndMarksItsPart) {
    window->configureWindow(640, 777, 24);
    std::unique_ptr<VisRenderRegion> region(window->createRenderRegion());
    region->setRect(100, 100, 320, 260);
    // The rectangle is in region coordinates and is cut to the region first: -5 to 15 becomes 0 to
    // 15, then moves by 100.
    region->markDirty(-5, -5, 20, 20);
    EXPECT_TRUE(dirtyRect() == (Rect{100, 100, 115, 115}));

    // Clears the mark made above, so that the next check sees the image alone.
    window->configureWindow(640, 777, 24);
    const uint32_t red = window->mapRGB(255, 0, 0);
    VisImage* image = solid(50, 50, red);
    ASSERT_NE(image, nullptr);
    // The region is 320 by 260, so 20 columns and 10 rows of the 50 by 50 image fit from 300,250.
    // In the window that is 400,350 up to, but not including, 420,360.
    region->blitImage(image, 300, 250);
    window->freeImage(image);
    EXPECT_TRUE(dirtyRect() == (Rect{400, 350, 420, 360}));
    EXPECT_EQ(pixelAt(surface(), 400, 350), red);
    EXPECT_EQ(pixelAt(surface(), 419, 359), red);
    EXPECT_EQ(pixelAt(surface(), 420, 350), 0u);
    EXPECT_EQ(pixelAt(surface(), 400, 360), 0u);

    // Fills x 101 to 103 and y 102 to 105; the checks take two filled pixels and the first one
    // past each far edge.
    region->fillRect(red, 1, 2, 3, 4);
    EXPECT_EQ(pixelAt(surface(), 101, 102), red);
    EXPECT_EQ(pixelAt(surface(), 103, 105), red);
    EXPECT_EQ(pixelAt(surface(), 104, 105), 0u);
    EXPECT_EQ(pixelAt(surface(), 101, 106), 0u);
}

TEST_F(Drawing, SubImagesShareThePixels) {
    window->configureWindow(64, 64, 32);
    const uint32_t blue = window->mapRGB(0, 0, 255);
    std::vector<uint32_t> px(16 * 16, 0);
    for (int i = 0; i < 16; ++i) px[size_t(i) * 16 + 8] = blue;  // column 8
    VisImage* image = window->createImageFromPixels(16, 16, px.data());
    // The part begins at column 8, so the blue column becomes its column 0.
    VisImage* part = window->createSubImage(image, 8, 0, 4, 4);
    window->freeImage(image);  // the part keeps the pixels
    // One reference is left after the parent is freed, the one the part holds.
    ASSERT_EQ(part->data->refCount, 1);
    window->blit(part, 0, 0);
    EXPECT_EQ(pixelAt(surface(), 0, 3), blue);
    EXPECT_EQ(pixelAt(surface(), 1, 0), 0u);
    window->freeImage(part);
    // Freeing null must do nothing.
    window->freeImage(nullptr);
}

TEST_F(Drawing, APushButtonWithoutAHighlightShowsTheBackgroundWhenReleased) {
    window->configureWindow(64, 64, 32);
    const uint32_t green = window->mapRGB(0, 255, 0), red = window->mapRGB(255, 0, 0);
    VisImage* back = solid(64, 64, green);
    // The background shows at once, with no redraw asked for. It also has to outlive the caller's
    // freeImage, since the button brings it back at the end.
    window->setBackground(back, 0, 0);
    window->freeImage(back);
    EXPECT_EQ(pixelAt(surface(), 30, 30), green);
    std::unique_ptr<VisPushButtonRegion> button(window->createPushButtonRegion());
    // setState is reached through the concrete class, which lets the test change state without
    // mouse events.
    auto* b = static_cast<SDLPushButtonRegion*>(button.get());
    VisImage* pressed = solid(8, 8, red);
    button->setPressedImage(pressed);
    window->freeImage(pressed);
    button->setRect(20, 20, 8, 8);
    button->setVisible(true);
    b->setState(SDLPushButtonRegion::Pressed);
    EXPECT_EQ(pixelAt(surface(), 20, 20), red);
    EXPECT_EQ(pixelAt(surface(), 27, 27), red);
    // With no highlighted image set, this state has to restore the background over the whole 8 by
    // 8 area; the two corners checked are 20 and 27.
    b->setState(SDLPushButtonRegion::Highlighted);
    EXPECT_EQ(pixelAt(surface(), 20, 20), green);
    EXPECT_EQ(pixelAt(surface(), 27, 27), green);
}

TEST_F(Drawing, ImagesFromBitmapFilesAndTheirColourKey) {
    display_test::SdlForTests sdl;
    ASSERT_TRUE(sdl.ok());
    window->configureWindow(64, 64, 32);
    const uint32_t red = window->mapRGB(255, 0, 0), white = window->mapRGB(255, 255, 255);
    // A bitmap beside the program and one of the same name in the current folder: the
    // program's own is taken for a relative name.
    const std::string name = "display_test_" + std::to_string(getpid()) + ".bmp";
    // The name is appended directly, so moduleDirectory() has to end with a separator.
    const std::string besideProgram = window->library().moduleDirectory() + name;
    char cwdTemplate[] = "/tmp/display_cwd_XXXXXX";
    ASSERT_NE(mkdtemp(cwdTemplate), nullptr);
    const std::string inCwd = std::string(cwdTemplate) + "/" + name;
    // Takes over the image and frees it after writing. The final 1 tells SDL to close the file
    // stream as well, which puts the bitmap on disk before it is loaded.
    auto save = [&](VisImage* image, const std::string& path) {
        ASSERT_EQ(sdl.SaveBMP_RW(image->data->surface, sdl.RWFromFile(path.c_str(), "wb"), 1), 0);
        window->freeImage(image);
    };
    save(solid(4, 4, red), besideProgram);
    save(solid(4, 4, white), inCwd);
    char oldCwd[4096];
    // The current folder belongs to the whole process, so it is remembered here and put back at
    // the end.
    ASSERT_NE(getcwd(oldCwd, sizeof oldCwd), nullptr);
    ASSERT_EQ(chdir(cwdTemplate), 0);

    // Both files exist now; red shows that the program's folder was searched first.
    VisImage* relative = window->loadImage(name.c_str());
    ASSERT_NE(relative, nullptr);
    EXPECT_EQ(relative->width, 4);
    window->blit(relative, 0, 0);
    EXPECT_EQ(pixelAt(surface(), 0, 0), red);
    window->freeImage(relative);
    std::remove(besideProgram.c_str());
    VisImage* fromCwd = window->loadImage(name.c_str());  // now only the current folder's
    ASSERT_NE(fromCwd, nullptr);
    window->blit(fromCwd, 0, 0);
    EXPECT_EQ(pixelAt(surface(), 0, 0), white);
    window->freeImage(fromCwd);

    // The key colour is not drawn.
    VisImage* keyed = window->loadImageWithColourKey(inCwd.c_str(), 255, 255, 255);
    ASSERT_NE(keyed, nullptr);
    // The file is wholly white, which is the key colour, so the red laid down first must remain
    // after the blit.
    window->fillRect(red, 10, 10, 4, 4);
    window->blit(keyed, 10, 10);
    EXPECT_EQ(pixelAt(surface(), 11, 11), red);
    window->freeImage(keyed);

    EXPECT_EQ(window->loadImage("no-such-bitmap.bmp"), nullptr);
    EXPECT_EQ(window->loadImageWithColourKey("no-such-bitmap.bmp", 0, 0, 0), nullptr);
    // Leaves the temporary folder before it is removed; inCwd is an absolute path and still works
    // from here.
    ASSERT_EQ(chdir(oldCwd), 0);
    std::remove(inCwd.c_str());
    rmdir(cwdTemplate);
}

TEST_F(Drawing, AWindowThatCannotBeMadeIsReported) {
    // The first two sizes fail when the window is made. The zero size gets past that step and
    // fails at the texture, which has its own message.
    const struct {
        int32_t w, h;
        const char* text;
    } cases[] = {
        {100000, 10, "Window could not be created! SDL Error: "},
        {1 << 20, 1 << 20, "Window could not be created! SDL Error: "},
        {0, 0, "Texture could not be created! SDL Error: "},
    };
    for (const auto& c : cases) {
        testing::internal::CaptureStderr();
        window->configureWindow(c.w, c.h, 32);
        const std::string err = testing::internal::GetCapturedStderr();
        // rfind from position 0 is a prefix test; the rest of the line is SDL's own wording and is
        // not compared.
        EXPECT_EQ(err.rfind(c.text, 0), 0u) << err;
        EXPECT_EQ(err.back(), '\n');
        // Nothing to draw on, and nothing breaks.
        EXPECT_EQ(surface(), nullptr);
        std::unique_ptr<VisRenderRegion> region(window->createRenderRegion());
        region->setRect(0, 0, 10, 10);
        EXPECT_EQ(region->lock(), nullptr);
        region->fillRect(1, 0, 0, 5, 5);
        VisEvent e;
        window->pollEvent(&e);
    }
    // The next configuration makes a window again.
    window->configureWindow(64, 64, 32);
    // The failures above must not stick: the same object recovers with a valid size.
    EXPECT_NE(surface(), nullptr);
}
