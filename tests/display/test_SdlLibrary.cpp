// The SDL loader and the window without a usable SDL: a missing library, and no display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "devices/window/SDLVisualisation.h"
#include "tests/display/SdlForTests.h"

using display_test::ScopedEnv;

namespace {

// Tests how the SDL entry points are loaded and what a window does when SDL or a display is
// missing. The list here is the expected order of the loader's table, and the tests use it both to
// compare names and to predict the messages for a missing library, line by line. Diagnostics are
// captured from stderr, so each capture must enclose the construction that prints them.
// Environment variables are set per scope, before the window is created, because they decide which
// video driver SDL picks.
const char* const kTableOrder[] = {"SDL_Init",
                                   "SDL_Quit",
                                   "SDL_GetError",
                                   "SDL_RWFromFile",
                                   "SDL_CreateWindow",
                                   "SDL_CreateRenderer",
                                   "SDL_CreateTexture",
                                   "SDL_CreateTextureFromSurface",
                                   "SDL_GetWindowID",
                                   "SDL_GetWindowFlags",
                                   "SDL_HideWindow",
                                   "SDL_DestroyWindow",
                                   "SDL_DestroyRenderer",
                                   "SDL_DestroyTexture",
                                   "SDL_SetRelativeMouseMode",
                                   "SDL_RenderCopy",
                                   "SDL_UpdateTexture",
                                   "SDL_RenderPresent",
                                   "SDL_GetWindowPixelFormat",
                                   "SDL_ConvertSurface",
                                   "SDL_GetWindowSurface",
                                   "SDL_PeepEvents",
                                   "SDL_PumpEvents",
                                   "SDL_GetWindowWMInfo",
                                   "SDL_UpperBlit",
                                   "SDL_ShowCursor",
                                   "SDL_CreateRGBSurface",
                                   "SDL_CreateRGBSurfaceFrom",
                                   "SDL_LoadBMP_RW",
                                   "SDL_MapRGB",
                                   "SDL_SetColorKey",
                                   "SDL_FillRect",
                                   "SDL_PollEvent",
                                   "SDL_LockSurface",
                                   "SDL_UnlockSurface",
                                   "SDL_FreeSurface",
                                   "SDL_OpenAudio",
                                   "SDL_CloseAudio",
                                   "SDL_PauseAudio"};

// Splits on newlines and drops them. A final newline adds no empty element, so "a\nb\n" gives two
// lines and an empty text gives none, which makes the size a count of messages.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Must be a name that no library on the host has, or the tests of a missing library would load a
// real one.
constexpr const char* kMissing = "libSDL2-no-such-file.so.0";

}  // namespace

TEST(SdlLibrary, TableNamesTheEntryPointsInOrder) {
    // Stops on a wrong count, because the loop below indexes both tables up to 38.
    ASSERT_EQ(SdlLibrary::kEntryPointCount, 39);
    for (int i = 0; i < 39; ++i) EXPECT_STREQ(SdlLibrary::kTable[i].name, kTableOrder[i]) << i;
}

TEST(SdlLibrary, TheHostLibraryResolvesEveryEntryPointSilently) {
    testing::internal::CaptureStderr();
    {
        // The inner scope destroys the library before the capture is read, so output from its
        // destructor would count as noise too.
        SdlLibrary sdl;
        ASSERT_TRUE(sdl.loaded());
        EXPECT_TRUE(sdl.complete());
        for (int i = 0; i < 39; ++i) EXPECT_NE(sdl.entry(i), nullptr) << kTableOrder[i];
        EXPECT_FALSE(sdl.moduleDirectory().empty());
        // The directory ends in a slash, so a file name can be appended to it directly.
        EXPECT_EQ(sdl.moduleDirectory().back(), '/');
        sdl.checkEntryPoints();
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(SdlLibrary, AMissingLibraryIsReportedAndTheWindowIsNotAvailable) {
    ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    testing::internal::CaptureStderr();
    auto window = std::make_unique<SDLVisualisation>("CLCD cpu0", kMissing);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::vector<std::string> got = lines(err);
    // The loader's three attempts, then one line per entry point but the window query.
    ASSERT_EQ(got.size(), 3u + 38u) << err;
    for (int i = 0; i < 3; ++i) EXPECT_NE(got[i].find(kMissing), std::string::npos) << got[i];
    size_t at = 3;
    for (const char* name : kTableOrder) {
        // No message is expected for this entry point. The index at does not advance here, so the
        // names after it still line up with the output.
        if (std::string(name) == "SDL_GetWindowWMInfo") continue;
        // The newline that lines() removed is put back on the left, since the expected text is
        // written as a full line. Comparing in sequence also checks that the messages follow the
        // table order.
        EXPECT_EQ(got[at++] + "\n", std::string(SdlLibrary::kMissingPrefix) + name + "()\n");
    }

    EXPECT_FALSE(window->isAvailable());
    window->configureWindow(320, 240, 16);
    EXPECT_EQ(window->width, 320);
    EXPECT_EQ(window->height, 240);
    EXPECT_EQ(window->depth, 16);  // stored as given: nothing applied
    // The requested size is kept and marked as outstanding, although there is no window to apply
    // it to.
    EXPECT_TRUE(window->reconfigurePending);
    // Without SDL this call still returns an image object, of size 0 x 0, which has to be given
    // back through freeImage. The two other ways to make an image, tested below, return null
    // instead.
    VisImage* image = window->loadImage("anything.bmp");
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 0);
    EXPECT_EQ(image->height, 0);
    window->freeImage(image);
    const uint32_t pixels[4] = {1, 2, 3, 4};
    EXPECT_EQ(window->createImageFromPixels(2, 2, pixels), nullptr);
    EXPECT_EQ(window->loadImageWithColourKey("anything.bmp", 1, 2, 3), nullptr);
    VisEvent e;
    EXPECT_FALSE(window->pollEvent(&e));
    // Regions can be created and used without a window on screen. Drawing calls must return
    // harmless values: a null lock, colour 0, and 5 from drawText, the value of its last two
    // arguments.
    std::unique_ptr<VisRenderRegion> region(window->createRenderRegion());
    region->setRect(0, 0, 10, 10);
    region->setVisible(true);
    EXPECT_EQ(region->lock(), nullptr);
    EXPECT_EQ(region->mapRGB(255, 255, 255), 0u);
    EXPECT_EQ(region->drawText(1, 2, "abc", 5, 5), 5);
    EXPECT_EQ(region->textWidth("abc"), 0);
    region->fillRect(1, 0, 0, 5, 5);
    EXPECT_FALSE(window->grabMouse(region.get()));
    window->releaseMouse();
    EXPECT_FALSE(window->isQuitRequested());
    // The region is released while the window that created it still exists.
    region.reset();
    window.reset();
}

// Without any display, or with one SDL cannot reach (no X server has that number), SDL would
// start a window nobody sees: no window, SDL not started, and an unreachable display said once.
// No session's Wayland display stands in for the X one: the folder SDL looks in is empty.
TEST(SdlLibrary, NoDisplayOrAnUnreachableOneMeansNoWindow) {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char folder[] = "/tmp/display_runtime_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    // What SDL starts instead of a display it cannot reach depends on its version: a driver
    // that shows nothing, which is named, or none.
    const struct {
        const char* display;
        // A regular expression for the whole of stderr. The empty one accepts silence only; the
        // trailing ? in the second accepts either the full message or silence.
        const char* said;
    } cases[] = {
        {nullptr, ""},
        {":65000",
         "(no window: the display \":65000\" could not be reached \\(SDL started its "
         "\"[a-z]+\" video driver, which shows nothing\\)\n)?"},
    };
    for (const auto& c : cases) {
        // The four variables are set together, because a driver or a Wayland display taken from
        // the caller's session could give SDL a way to start after all.
        ScopedEnv display("DISPLAY", c.display), wayland("WAYLAND_DISPLAY", nullptr),
            driver("SDL_VIDEODRIVER", nullptr), runtime("XDG_RUNTIME_DIR", folder);
        testing::internal::CaptureStderr();
        auto window = std::make_unique<SDLVisualisation>("t");
        EXPECT_FALSE(window->isAvailable()) << (c.display ? c.display : "no display");
        // Destroyed before the capture ends, so that messages from the teardown are matched as
        // well.
        window.reset();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(std::regex_match(err, std::regex(c.said))) << err;
    }
    // rmdir removes only an empty directory, which fits a folder meant to stay empty.
    rmdir(folder);
}

TEST(SdlLibrary, CreateVisualisationNamesTheWindowAfterTheCpu) {
    ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
    // Only the first %cpu% is replaced: with cpu c1, "%cpu% and %cpu%" becomes "c1 and %cpu%". A
    // title without the placeholder stays as it is, and the cpu name is not appended.
    const struct {
        const char* title;
        const char* cpu;
        const char* shown;
    } cases[] = {
        {"CLCD %cpu%", "cpu0", "CLCD cpu0"},
        {"Panel", "cpu0", "Panel"},
        {"%cpu% and %cpu%", "c1", "c1 and %cpu%"},
    };
    for (const auto& c : cases) {
        // The factory takes the cpu name first and the title second. Both are strings, so the
        // compiler would not notice a swap.
        std::unique_ptr<Visualisation> w(createVisualisation(c.cpu, c.title));
        ASSERT_NE(w, nullptr);
        // The cast is unchecked and relies on the factory returning an SDLVisualisation; a
        // different class behind the interface would make it undefined behaviour.
        EXPECT_EQ(static_cast<SDLVisualisation*>(w.get())->windowTitle(), c.shown);
    }
}
