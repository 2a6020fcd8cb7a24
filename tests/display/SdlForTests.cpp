#include "tests/display/SdlForTests.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace display_test {

SdlForTests::SdlForTests() {
    handle = dlopen("libSDL2-2.0.so.0", RTLD_NOW);
    if (!handle) return;
    PushEvent = reinterpret_cast<decltype(PushEvent)>(dlsym(handle, "SDL_PushEvent"));
    GetScancodeFromName =
        reinterpret_cast<decltype(GetScancodeFromName)>(dlsym(handle, "SDL_GetScancodeFromName"));
    SaveBMP_RW = reinterpret_cast<decltype(SaveBMP_RW)>(dlsym(handle, "SDL_SaveBMP_RW"));
    RWFromFile = reinterpret_cast<decltype(RWFromFile)>(dlsym(handle, "SDL_RWFromFile"));
    GetWindowID = reinterpret_cast<decltype(GetWindowID)>(dlsym(handle, "SDL_GetWindowID"));
}

SdlForTests::~SdlForTests() {
    if (handle) dlclose(handle);
}

uint32_t pixelAt(const SDL_Surface* s, int x, int y) {
    uint32_t v;
    std::memcpy(&v, static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4, 4);
    return v;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
    const char* old = std::getenv(name);
    had_ = old != nullptr;
    if (had_) old_ = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (had_)
        setenv(name_.c_str(), old_.c_str(), 1);
    else
        unsetenv(name_.c_str());
}

}  // namespace display_test

// Host libraries SDL starts (the session bus client) keep allocations for the life of the
// process; they are not this program's leaks.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libSDL2-2.0.so\nleak:libX\nleak:libxkbcommon\n";
}

namespace {
// Keeps SDL and the window-system libraries it loads for itself loaded to the end, so that what
// they leave behind is still attributed to them when the leak check runs.
// The window surface is kept in plain memory: through GL, SDL would load the graphics driver,
// whose allocations outlive its unloading where the leak check cannot name them.
const bool g_keptLoaded = [] {
    setenv("SDL_FRAMEBUFFER_ACCELERATION", "0", 0);
    for (const char* name :
         {"libSDL2-2.0.so.0", "libX11.so.6", "libXext.so.6", "libXcursor.so.1", "libXinerama.so.1",
          "libXi.so.6", "libXfixes.so.3", "libXrandr.so.2", "libXss.so.1", "libxkbcommon.so.0"})
        dlopen(name, RTLD_NOW);
    return true;
}();
}  // namespace
