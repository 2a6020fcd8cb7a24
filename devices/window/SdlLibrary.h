// The SDL2 library, loaded by name at run time and never linked: a table of its entry points,
// each null until resolved. A missing library or entry point is reported on standard error and
// tolerated; whoever uses the table must not call a null entry.
#pragma once

#include <SDL2/SDL.h>

#include <string>

#include "host/HostPortability.h"

struct SDL_SysWMinfo;

// One pointer per entry point, in table order, with SDL2's own signature (SDL_GetWindowWMInfo's
// structure is declared by a header that pulls in the window system's: it stays opaque).
struct SdlEntryPoints {
    using WindowWMInfoFn = SDL_bool (*)(SDL_Window*, SDL_SysWMinfo*);
    decltype(&::SDL_Init) SDL_Init = nullptr;
    decltype(&::SDL_Quit) SDL_Quit = nullptr;
    decltype(&::SDL_GetError) SDL_GetError = nullptr;
    decltype(&::SDL_RWFromFile) SDL_RWFromFile = nullptr;
    decltype(&::SDL_CreateWindow) SDL_CreateWindow = nullptr;
    decltype(&::SDL_CreateRenderer) SDL_CreateRenderer = nullptr;
    decltype(&::SDL_CreateTexture) SDL_CreateTexture = nullptr;
    decltype(&::SDL_CreateTextureFromSurface) SDL_CreateTextureFromSurface = nullptr;
    decltype(&::SDL_GetWindowID) SDL_GetWindowID = nullptr;
    decltype(&::SDL_GetWindowFlags) SDL_GetWindowFlags = nullptr;
    decltype(&::SDL_HideWindow) SDL_HideWindow = nullptr;
    decltype(&::SDL_DestroyWindow) SDL_DestroyWindow = nullptr;
    decltype(&::SDL_DestroyRenderer) SDL_DestroyRenderer = nullptr;
    decltype(&::SDL_DestroyTexture) SDL_DestroyTexture = nullptr;
    decltype(&::SDL_SetRelativeMouseMode) SDL_SetRelativeMouseMode = nullptr;
    decltype(&::SDL_RenderCopy) SDL_RenderCopy = nullptr;
    decltype(&::SDL_UpdateTexture) SDL_UpdateTexture = nullptr;
    decltype(&::SDL_RenderPresent) SDL_RenderPresent = nullptr;
    decltype(&::SDL_GetWindowPixelFormat) SDL_GetWindowPixelFormat = nullptr;
    decltype(&::SDL_ConvertSurface) SDL_ConvertSurface = nullptr;
    decltype(&::SDL_GetWindowSurface) SDL_GetWindowSurface = nullptr;
    decltype(&::SDL_PeepEvents) SDL_PeepEvents = nullptr;
    decltype(&::SDL_PumpEvents) SDL_PumpEvents = nullptr;
    WindowWMInfoFn SDL_GetWindowWMInfo = nullptr;
    decltype(&::SDL_UpperBlit) SDL_UpperBlit = nullptr;
    decltype(&::SDL_ShowCursor) SDL_ShowCursor = nullptr;
    decltype(&::SDL_CreateRGBSurface) SDL_CreateRGBSurface = nullptr;
    decltype(&::SDL_CreateRGBSurfaceFrom) SDL_CreateRGBSurfaceFrom = nullptr;
    decltype(&::SDL_LoadBMP_RW) SDL_LoadBMP_RW = nullptr;
    decltype(&::SDL_MapRGB) SDL_MapRGB = nullptr;
    decltype(&::SDL_SetColorKey) SDL_SetColorKey = nullptr;
    decltype(&::SDL_FillRect) SDL_FillRect = nullptr;
    decltype(&::SDL_PollEvent) SDL_PollEvent = nullptr;
    decltype(&::SDL_LockSurface) SDL_LockSurface = nullptr;
    decltype(&::SDL_UnlockSurface) SDL_UnlockSurface = nullptr;
    decltype(&::SDL_FreeSurface) SDL_FreeSurface = nullptr;
    decltype(&::SDL_OpenAudio) SDL_OpenAudio = nullptr;
    decltype(&::SDL_CloseAudio) SDL_CloseAudio = nullptr;
    decltype(&::SDL_PauseAudio) SDL_PauseAudio = nullptr;
};

class SdlLibrary : public SdlEntryPoints {
  public:
    static constexpr const char* kLibraryName = "libSDL2-2.0.so.0";
    static constexpr const char* kUnresolvedFormat =
        "##########----- Could not resolve symbol '%s'\n";
    static constexpr const char* kMissingPrefix = "##########----- Error loading sdl function ";
    static constexpr int kEntryPointCount = 39;

    // An entry point of the table: its name and its place in SdlEntryPoints.
    struct EntryPoint {
        const char* name;
        size_t offset;
    };
    // In table order.
    static const EntryPoint kTable[kEntryPointCount];
    // The order in which they are looked up.
    static const int kResolveOrder[kEntryPointCount];

    // Looks for the library next to the program first, then through the host's search.
    explicit SdlLibrary(const std::string& fileName = kLibraryName);
    ~SdlLibrary();
    SdlLibrary(const SdlLibrary&) = delete;
    SdlLibrary& operator=(const SdlLibrary&) = delete;

    // One line on standard error per missing entry point other than SDL_GetWindowWMInfo.
    void checkEntryPoints() const;
    // The program's own directory (ending in the separator); empty unless the library loaded.
    const std::string& moduleDirectory() const { return moduleDirectory_; }
    bool loaded() const { return handle != nullptr; }
    // The library stays in the process when this object goes (what it holds stays reachable).
    void keepLoaded() { keep = true; }
    // Every entry point the window calls is there (the audio ones, SDL_HideWindow,
    // SDL_CreateTextureFromSurface, SDL_CreateRGBSurfaceFrom, SDL_PollEvent and
    // SDL_GetWindowWMInfo aside).
    bool complete() const;

    void* entry(int index) const;

    // Looked up beside the table and never reported missing: the name of the video driver SDL
    // started (null when the library has no such entry point).
    const char* (*SDL_GetCurrentVideoDriver)() = nullptr;

  private:
    ModuleHandle handle = nullptr;
    bool keep = false;
    std::string moduleDirectory_;
};
