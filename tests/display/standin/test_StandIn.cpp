// An SDL2 of this program's own folder, lacking one entry point, is taken before the host's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "devices/window/SDLVisualisation.h"

TEST(SdlStandIn, TheLibraryBesideTheProgramIsTakenAndItsGapReported) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    testing::internal::CaptureStderr();
    SDLVisualisation window("stand-in");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "##########----- Could not resolve symbol 'SDL_GetWindowWMInfo'\n");
    // Its SDL_Init fails: no window (the host's library would have given one).
    EXPECT_FALSE(window.isAvailable());
    EXPECT_NE(window.library().entry(0), nullptr);
}
