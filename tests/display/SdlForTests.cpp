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
