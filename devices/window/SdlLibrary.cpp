/*
 * Loads the SDL library at run time and fills the inherited function pointers by name, so callers
 * use them like ordinary SDL functions. One table pairs each name with its pointer's offset; the
 * constructor writes through those offsets, and the two checks read back through them by index.
 * Failures are printed and leave pointers null, so completeness has to be tested before the
 * pointers are called.
 */
#include "devices/window/SdlLibrary.h"

#include <cstddef>
#include <cstdio>
#include <sstream>

namespace {
// An address in this library's code: the library is looked for next to the module holding it.
void anchor() {}
}  // namespace

#define QN_SDL_ENTRY(name) \
    { #name, offsetof(SdlEntryPoints, name) }
// Positions matter: the index lists below and the loops over the table refer to entries by number,
// so an insertion or a move shifts them all.
const SdlLibrary::EntryPoint SdlLibrary::kTable[kEntryPointCount] = {
    QN_SDL_ENTRY(SDL_Init),
    QN_SDL_ENTRY(SDL_Quit),
    QN_SDL_ENTRY(SDL_GetError),
    QN_SDL_ENTRY(SDL_RWFromFile),
    QN_SDL_ENTRY(SDL_CreateWindow),
    QN_SDL_ENTRY(SDL_CreateRenderer),
    QN_SDL_ENTRY(SDL_CreateTexture),
    QN_SDL_ENTRY(SDL_CreateTextureFromSurface),
    QN_SDL_ENTRY(SDL_GetWindowID),
    QN_SDL_ENTRY(SDL_GetWindowFlags),
    QN_SDL_ENTRY(SDL_HideWindow),
    QN_SDL_ENTRY(SDL_DestroyWindow),
    QN_SDL_ENTRY(SDL_DestroyRenderer),
    QN_SDL_ENTRY(SDL_DestroyTexture),
    QN_SDL_ENTRY(SDL_SetRelativeMouseMode),
    QN_SDL_ENTRY(SDL_RenderCopy),
    QN_SDL_ENTRY(SDL_UpdateTexture),
    QN_SDL_ENTRY(SDL_RenderPresent),
    QN_SDL_ENTRY(SDL_GetWindowPixelFormat),
    QN_SDL_ENTRY(SDL_ConvertSurface),
    QN_SDL_ENTRY(SDL_GetWindowSurface),
    QN_SDL_ENTRY(SDL_PeepEvents),
    QN_SDL_ENTRY(SDL_PumpEvents),
    QN_SDL_ENTRY(SDL_GetWindowWMInfo),
    QN_SDL_ENTRY(SDL_UpperBlit),
    QN_SDL_ENTRY(SDL_ShowCursor),
    QN_SDL_ENTRY(SDL_CreateRGBSurface),
    QN_SDL_ENTRY(SDL_CreateRGBSurfaceFrom),
    QN_SDL_ENTRY(SDL_LoadBMP_RW),
    QN_SDL_ENTRY(SDL_MapRGB),
    QN_SDL_ENTRY(SDL_SetColorKey),
    QN_SDL_ENTRY(SDL_FillRect),
    QN_SDL_ENTRY(SDL_PollEvent),
    QN_SDL_ENTRY(SDL_LockSurface),
    QN_SDL_ENTRY(SDL_UnlockSurface),
    QN_SDL_ENTRY(SDL_FreeSurface),
    QN_SDL_ENTRY(SDL_OpenAudio),
    QN_SDL_ENTRY(SDL_CloseAudio),
    QN_SDL_ENTRY(SDL_PauseAudio),
};
#undef QN_SDL_ENTRY

namespace {
constexpr int kWMInfo = 23;  // SDL_GetWindowWMInfo's place in the table
// Entry points the window never calls (events are taken with SDL_PeepEvents), or calls only when
// there (the window-information query, which finds the display's connection).
constexpr int kUncalled[] = {7, 10, 27, 32, 36, 37, 38, kWMInfo};
}  // namespace

// The first twelve looked up out of table order (the window-information query early), then the
// rest in table order.
const int SdlLibrary::kResolveOrder[kEntryPointCount] = {
    0,  1,  2,  3,  23, 4,  5,  6,  8,  9,  10, 7,  11, 12, 13, 14, 15, 16, 17, 18,
    19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38};

SdlLibrary::SdlLibrary(const std::string& fileName) {
    std::ostringstream diagnostics;
    handle = loadDynamicLibrary(reinterpret_cast<const void*>(&anchor), fileName, diagnostics);
    // With no handle every pointer keeps its null initialiser and the module directory stays
    // empty.
    if (!handle) {
        std::fprintf(stderr, "%s", diagnostics.str().c_str());
        std::fflush(stderr);
        return;
    }
    getModuleDirectory(reinterpret_cast<const void*>(&anchor), moduleDirectory_);
    // The offsets count from the start of SdlEntryPoints, so the cast to that base has to come
    // before the cast to bytes.
    auto* base = reinterpret_cast<char*>(static_cast<SdlEntryPoints*>(this));
    for (int index : kResolveOrder) {
        const EntryPoint& e = kTable[index];
        void* address = getProcAddress(handle, e.name);
        *reinterpret_cast<void**>(base + e.offset) = address;
        // A failed lookup does not end the loop: the remaining entries are still resolved, and
        // each missing one gets its own line.
        if (!address) {
            std::fprintf(stderr, kUnresolvedFormat, e.name);
            std::fflush(stderr);
        }
    }
    // Being outside the table, this pointer has no influence on complete(); test it for null
    // before calling it.
    SDL_GetCurrentVideoDriver =
        reinterpret_cast<const char* (*)()>(getProcAddress(handle, "SDL_GetCurrentVideoDriver"));
}

SdlLibrary::~SdlLibrary() {
    // Unloading leaves every copied entry point dangling, unless keepLoaded() was called first.
    if (handle && !keep) unloadDynamicLibrary(handle);
}

// The index is not checked: it must lie between 0 and 38.
void* SdlLibrary::entry(int index) const {
    const auto* base = reinterpret_cast<const char*>(static_cast<const SdlEntryPoints*>(this));
    return *reinterpret_cast<void* const*>(base + kTable[index].offset);
}

void SdlLibrary::checkEntryPoints() const {
    for (int i = 0; i < kEntryPointCount; ++i)
        if (i != kWMInfo && !entry(i))
            std::fprintf(stderr, "%s%s()\n", kMissingPrefix, kTable[i].name);
}

bool SdlLibrary::complete() const {
    for (int i = 0; i < kEntryPointCount; ++i) {
        bool called = true;
        // Stays true only if the index matches nothing in the list: a null SDL_PollEvent (32) is
        // tolerated, a null SDL_PeepEvents (21) makes the result false.
        for (int u : kUncalled) called = called && u != i;
        if (called && !entry(i)) return false;
    }
    return true;
}
