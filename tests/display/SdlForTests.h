// The test side's own handle on the SDL library the window loads (the same loaded copy), for
// what only a test does: pushing events, naming scan codes, writing bitmaps.
#pragma once

#include <SDL2/SDL.h>

#include <string>

namespace display_test {

struct SdlForTests {
    SdlForTests();
    ~SdlForTests();
    bool ok() const { return handle != nullptr; }
    void* handle = nullptr;
    decltype(&::SDL_PushEvent) PushEvent = nullptr;
    decltype(&::SDL_GetScancodeFromName) GetScancodeFromName = nullptr;
    decltype(&::SDL_SaveBMP_RW) SaveBMP_RW = nullptr;
    decltype(&::SDL_RWFromFile) RWFromFile = nullptr;
    decltype(&::SDL_GetWindowID) GetWindowID = nullptr;
};

// The pixel value at (x, y) of a 32-bit surface.
uint32_t pixelAt(const SDL_Surface* s, int x, int y);

// Sets a variable for the life of the object and puts the old value back.
class ScopedEnv {
  public:
    ScopedEnv(const char* name, const char* value);  // null value: unset
    ~ScopedEnv();

  private:
    std::string name_, old_;
    bool had_;
};

}  // namespace display_test
