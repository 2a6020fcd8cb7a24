#include "devices/window/SDLVisualisation.h"

#include <dlfcn.h>
#include <signal.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "devices/window/SDLRegions.h"
#include "host/EnvironmentVariables.h"

namespace {

constexpr int kWindowPosUndefined = 0x1FFF0000;
constexpr uint32_t kShownFlags = 0x204;  // shown, with the input focus
constexpr uint32_t kHiddenFlags = 0x8;
constexpr uint32_t kMouseFocus = 0x400, kInputFocus = 0x200;
constexpr uint32_t kQuitEvent = 0x100, kWindowEvent = 0x200, kKeyDown = 0x300, kKeyUp = 0x301;
constexpr uint32_t kMouseMotion = 0x400, kMouseDown = 0x401, kMouseUp = 0x402;
constexpr uint8_t kWindowExposed = 3, kWindowClose = 14;
constexpr int kScanCodes = 512;

// Every live window of the process: an event none of them claims is taken off SDL's shared
// queue, where it would otherwise block every window.
std::vector<SDLVisualisation*>& liveWindows() {
    static std::vector<SDLVisualisation*> windows;
    return windows;
}
// Windows that started SDL: SDL_Quit ends SDL for the whole process, so only the last one
// calls it.
int g_sdlUsers = 0;

// A display SDL could draw for. Without one SDL falls back to a window nobody sees.
bool displayPresent() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
        std::string value;
        if (QNEnvironmentVariables::try_get_env(name, value) && !value.empty()) return true;
    }
    return false;
}

// Whether SDL started a video driver that shows its windows. When it reaches none of the
// displays it tries (the X server named by DISPLAY refusing or failing the connection, say),
// SDL starts a driver that draws into memory only: a window there is one nobody sees, so it
// counts as no display, said once here with the display SDL could not reach. A user who names
// SDL's drivers gets the one named, whatever it shows.
bool driverShowsWindows(SdlLibrary& sdl) {
    std::string named;
    if (QNEnvironmentVariables::try_get_env("SDL_VIDEODRIVER", named) && !named.empty())
        return true;
    const char* driver = sdl.SDL_GetCurrentVideoDriver ? sdl.SDL_GetCurrentVideoDriver() : nullptr;
    if (!driver) return true;
    for (const char* unseen : {"offscreen", "dummy", "evdev"}) {
        if (std::strcmp(driver, unseen) != 0) continue;
        std::string display;
        if (!QNEnvironmentVariables::try_get_env("DISPLAY", display) || display.empty())
            QNEnvironmentVariables::try_get_env("WAYLAND_DISPLAY", display);
        std::fprintf(stderr, SDLVisualisation::kUnreachableDisplayFormat, display.c_str(), driver);
        std::fflush(stderr);
        return false;
    }
    return true;
}

void ignoreSignal(int) {}

// Xlib ends the process from inside whichever call finds its connection broken (its default
// handlers call exit on the simulation thread, in the middle of a poll, and the process hangs
// or crashes in its own teardown there). Our handlers only note the loss and return:
// every later Xlib call on that connection fails at once, and the windows stop calling SDL's
// video functions.
// A protocol error about one of our windows (BadWindow, BadDrawable: another client destroyed
// it, say) is the same to us: the window is as good as gone. Other protocol errors (of requests
// SDL makes for us and does not guard) are let pass, as Xlib would not.
std::atomic<bool> g_displayLost{false};
constexpr size_t kWatchedWindows = 16;
std::array<std::atomic<unsigned long>, kWatchedWindows> g_windows{};  // 0: a free entry

int noteBrokenConnection(void*) {
    g_displayLost.store(true);
    return 0;
}

void noteDisplayLost(void*, void*) { g_displayLost.store(true); }

// XErrorEvent as far as this needs it, declared here so that no window-system header is needed.
struct ProtocolError {
    int type;
    void* display;
    unsigned long resource;
    unsigned long serial;
    unsigned char errorCode;
};
constexpr unsigned char kBadWindow = 3, kBadDrawable = 9;

int noteProtocolError(void*, void* event) {
    const auto* e = static_cast<const ProtocolError*>(event);
    if (!e || (e->errorCode != kBadWindow && e->errorCode != kBadDrawable)) return 0;
    for (const auto& w : g_windows)
        if (w.load() != 0 && w.load() == e->resource) g_displayLost.store(true);
    return 0;
}

void watchWindow(unsigned long window) {
    for (auto& w : g_windows) {
        unsigned long none = 0;
        if (w.load() == window || w.compare_exchange_strong(none, window)) return;
    }
}

// SDL_SysWMinfo as far as the X11 part, declared here so that no window-system header is needed.
struct WindowSystemInfo {
    SDL_version version;
    int subsystem;
    union {
        struct {
            void* display;
            unsigned long window;
        } x11;
        uint8_t dummy[64];
    } info;
};
constexpr int kWindowSystemX11 = 2;

void watchConnection(SdlLibrary& sdl, SDL_Window* window) {
    if (!sdl.SDL_GetWindowWMInfo) return;
    WindowSystemInfo wm{};
    SDL_VERSION(&wm.version);
    if (!sdl.SDL_GetWindowWMInfo(window, reinterpret_cast<SDL_SysWMinfo*>(&wm))) return;
    if (wm.subsystem != kWindowSystemX11 || !wm.info.x11.display) return;
    watchWindow(wm.info.x11.window);
    // SDL loaded Xlib itself; a library too old for the exit handler keeps its own behaviour.
    void* xlib = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
    if (!xlib) return;
    using ErrorHandler = int (*)(void*);
    using SetErrorHandler = ErrorHandler (*)(ErrorHandler);
    using ExitHandler = void (*)(void*, void*);
    using SetExitHandler = void (*)(void*, ExitHandler, void*);
    using ProtocolHandler = int (*)(void*, void*);
    using SetProtocolHandler = ProtocolHandler (*)(ProtocolHandler);
    // Both or neither: the error handler alone would still end in the default exit.
    auto setExit = reinterpret_cast<SetExitHandler>(dlsym(xlib, "XSetIOErrorExitHandler"));
    auto setError = reinterpret_cast<SetErrorHandler>(dlsym(xlib, "XSetIOErrorHandler"));
    if (setExit && setError) {
        setExit(wm.info.x11.display, &noteDisplayLost, nullptr);
        setError(&noteBrokenConnection);
    }
    // SDL sets handlers of its own only around the calls it expects to fail, and puts this one
    // back after them.
    if (auto setProtocol = reinterpret_cast<SetProtocolHandler>(dlsym(xlib, "XSetErrorHandler")))
        setProtocol(&noteProtocolError);
    dlclose(xlib);
}

int32_t clampInto(int64_t v, int32_t size) {
    return int32_t(std::max<int64_t>(0, std::min<int64_t>(v, int64_t(size) - 1)));
}

}  // namespace

VisFont::~VisFont() {
    if (surface && sdl.SDL_FreeSurface) sdl.SDL_FreeSurface(surface);
}

// ---- Construction ----

SDLVisualisation::SDLVisualisation(const char* windowTitle, const std::string& libraryName) {
    keyTable();
    sdl = std::make_unique<SdlLibrary>(libraryName);

    // SDL installs handlers of its own for these unless it finds one there: a do-nothing one
    // stands in while it starts, so that the program's console handling stays as it was.
    const int signals[2] = {SIGINT, SIGTERM};
    bool wasDefault[2] = {false, false};
    for (int i = 0; i < 2; ++i) {
        struct sigaction stand {
        }, previous{};
        stand.sa_handler = &ignoreSignal;
        sigemptyset(&stand.sa_mask);
        sigaction(signals[i], &stand, &previous);
        wasDefault[i] = !(previous.sa_flags & SA_SIGINFO) && previous.sa_handler == SIG_DFL;
        if (!wasDefault[i]) sigaction(signals[i], &previous, nullptr);
    }

    sdl->checkEntryPoints();
    // A library lacking an entry point the window calls is not used at all, so that no missing
    // one is ever called.
    if (sdl->complete() && displayPresent() && sdl->SDL_Init(SDL_INIT_VIDEO) == 0) {
        ++g_sdlUsers;
        available =
            driverShowsWindows(*sdl) && createWindow(windowTitle ? windowTitle : "", 1, 1, false);
        destroyWindowObjects();
        if (!available && --g_sdlUsers == 0) sdl->SDL_Quit();
    }

    for (int i = 0; i < 2; ++i) {
        if (!wasDefault[i]) continue;
        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset(&dfl.sa_mask);
        sigaction(signals[i], &dfl, nullptr);
    }
    if (available) fontCache = std::make_unique<std::map<FontKey, std::unique_ptr<VisFont>>>();
    title = windowTitle ? windowTitle : "";
    liveWindows().push_back(this);
}

SDLVisualisation::~SDLVisualisation() {
    liveWindows().erase(std::remove(liveWindows().begin(), liveWindows().end(), this),
                        liveWindows().end());
    if (grabRegion) releaseMouse();
    release(background);
    background = nullptr;
    fontCache.reset();
    if (available) {
        while (rasterLocked) unlockRaster();
        destroyWindowObjects();
        if (--g_sdlUsers == 0) sdl->SDL_Quit();
    } else if (lost) {
        // The window objects and SDL itself stay as they are: taking them down talks to the
        // display. The library stays loaded, so that what SDL holds stays reachable.
        --g_sdlUsers;
        sdl->keepLoaded();
    }
    sdl.reset();
    renderRegions.clear();
    buttonRegions.clear();
}

bool SDLVisualisation::createWindow(const char* windowTitle, int32_t w, int32_t h, bool shown) {
    window = sdl->SDL_CreateWindow(windowTitle, kWindowPosUndefined, kWindowPosUndefined, w, h,
                                   shown ? kShownFlags : kHiddenFlags);
    if (!window) {
        std::fprintf(stderr, kWindowFailedFormat, sdl->SDL_GetError());
        return false;
    }
    renderer = sdl->SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!renderer) {
        std::fprintf(stderr, kRendererFailedFormat, sdl->SDL_GetError());
        return false;
    }
    texture = sdl->SDL_CreateTexture(renderer, sdl->SDL_GetWindowPixelFormat(window),
                                     SDL_TEXTUREACCESS_STREAMING, w, h);
    if (!texture) {
        std::fprintf(stderr, kTextureFailedFormat, sdl->SDL_GetError());
        return false;
    }
    windowSurface = sdl->SDL_GetWindowSurface(window);
    if (!windowSurface) {
        std::fprintf(stderr, kSurfaceFailedFormat, sdl->SDL_GetError());
        return false;
    }
    sdl->SDL_FillRect(windowSurface, nullptr, 0);
    watchConnection(*sdl, window);
    return true;
}

// The window surface belongs to the window: it is forgotten with it.
void SDLVisualisation::destroyWindowObjects() {
    while (rasterLocked) unlockRaster();
    if (texture) sdl->SDL_DestroyTexture(texture);
    if (renderer) sdl->SDL_DestroyRenderer(renderer);
    if (window) sdl->SDL_DestroyWindow(window);
    texture = nullptr;
    renderer = nullptr;
    window = nullptr;
    windowSurface = nullptr;
}

// ---- Configuration ----

void SDLVisualisation::configureWindow(int32_t w, int32_t h, int32_t d) {
    width = w;
    height = h;
    depth = d;
    reconfigurePending = true;
    if (!available) return;
    destroyWindowObjects();
    if (createWindow(title.c_str(), width, height, true)) applyConfiguration();
}

void SDLVisualisation::applyConfiguration() {
    if (!reconfigurePending || !available) return;
    depth = depth < 24 ? 16 : 32;
    raster.width = width;
    raster.height = height;
    dirty = false;
    if (background) drawBackground(backgroundX, backgroundY, background->width, background->height);
    for (SDLRenderRegion* r : renderRegions) r->fullRedrawPending = true;
    reconfigurePending = false;
}

// ---- Images ----

VisImage* SDLVisualisation::newImage(SDL_Surface* s) {
    auto* data = new VisImageData;
    data->owner = this;
    data->refCount = 1;
    data->surface = s;
    auto* image = new VisImage;
    image->data = data;
    image->width = s ? s->w : 0;
    image->height = s ? s->h : 0;
    return image;
}

VisImage* SDLVisualisation::copyOf(const VisImage* image) {
    if (!image) return nullptr;
    ++image->data->refCount;
    return new VisImage(*image);
}

void SDLVisualisation::release(VisImage* image) {
    if (!image) return;
    VisImageData* data = image->data;
    delete image;
    if (!data || --data->refCount > 0) return;
    if (data->surface && (available || lost)) sdl->SDL_FreeSurface(data->surface);
    delete data;
}

VisImage* SDLVisualisation::createImageFromPixels(uint32_t w, uint32_t h, const uint32_t* pixels) {
    if (!windowSurface || !pixels || w > 0x7FFFFFFF || h > 0x7FFFFFFF) return nullptr;
    const SDL_PixelFormat* f = windowSurface->format;
    SDL_Surface* s =
        sdl->SDL_CreateRGBSurface(0, int(w), int(h), 32, f->Rmask, f->Gmask, f->Bmask, f->Amask);
    if (!s) return nullptr;
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            SDL_Rect r{int(x), int(y), 1, 1};
            sdl->SDL_FillRect(s, &r, pixels[size_t(y) * w + x]);
        }
    return newImage(s);
}

VisImage* SDLVisualisation::loadImage(const char* path) {
    if (!available) return newImage(nullptr);
    if (!path) return nullptr;
    auto load = [this](const std::string& file) -> SDL_Surface* {
        SDL_RWops* rw = sdl->SDL_RWFromFile(file.c_str(), "rb");
        return rw ? sdl->SDL_LoadBMP_RW(rw, 1) : nullptr;
    };
    // A relative name is the one beside the program first, then the current folder's.
    SDL_Surface* s = nullptr;
    if (path[0] != '/') s = load(sdl->moduleDirectory() + path);
    if (!s) s = load(path);
    if (!s) return nullptr;
    if (SDL_Surface* converted = sdl->SDL_ConvertSurface(s, s->format, 0)) {
        sdl->SDL_FreeSurface(s);
        s = converted;
    }
    return newImage(s);
}

VisImage* SDLVisualisation::loadImageWithColourKey(const char* path, uint8_t red, uint8_t green,
                                                   uint8_t blue) {
    VisImage* image = loadImage(path);
    if (!image) return nullptr;
    if (!image->data->surface) {
        release(image);
        return nullptr;
    }
    SDL_Surface* s = image->data->surface;
    sdl->SDL_SetColorKey(s, 1, sdl->SDL_MapRGB(s->format, red, green, blue));
    return image;
}

VisImage* SDLVisualisation::createSubImage(VisImage* image, int32_t x, int32_t y, int32_t w,
                                           int32_t h) {
    VisImage* sub = copyOf(image);
    if (!sub) return nullptr;
    sub->x = image->x + x;
    sub->y = image->y + y;
    sub->width = w;
    sub->height = h;
    return sub;
}

void SDLVisualisation::freeImage(VisImage* image) { release(image); }

void SDLVisualisation::setBackground(VisImage* image, int32_t x, int32_t y) {
    release(background);
    background = copyOf(image);
    backgroundX = x;
    backgroundY = y;
    if (reconfigurePending)
        applyConfiguration();
    else
        drawBackground(0, 0, width, height);
}

// ---- Regions ----

VisRenderRegion* SDLVisualisation::createRenderRegion() {
    auto* r = new SDLRenderRegion(this);
    renderRegions.push_back(r);
    return r;
}

VisPushButtonRegion* SDLVisualisation::createPushButtonRegion() {
    auto* b = new SDLPushButtonRegion(this);
    buttonRegions.push_back(b);
    return b;
}

// A region that goes leaves the mouse state too, so nothing points at it any more.
void SDLVisualisation::forgetRegion(SDLRenderRegion* region) {
    renderRegions.erase(std::remove(renderRegions.begin(), renderRegions.end(), region),
                        renderRegions.end());
    if (grabRegion == region) grabRegion = nullptr;
    if (captureRegion == region) captureRegion = nullptr;
}

void SDLVisualisation::forgetRegion(SDLPushButtonRegion* region) {
    buttonRegions.erase(std::remove(buttonRegions.begin(), buttonRegions.end(), region),
                        buttonRegions.end());
    if (grabRegion == region) grabRegion = nullptr;
    if (captureRegion == region) captureRegion = nullptr;
    if (hoverButton == region) hoverButton = nullptr;
}

// ---- Drawing ----

void SDLVisualisation::blit(const VisImage* image, int32_t x, int32_t y) {
    if (!available || !windowSurface || !image || !image->data || !image->data->surface) return;
    SDL_Rect source{image->x, image->y, image->width, image->height};
    SDL_Rect target{x, y, 0, 0};
    sdl->SDL_UpperBlit(image->data->surface, &source, windowSurface, &target);
}

void SDLVisualisation::fillRect(uint32_t pixel, int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!available || !windowSurface) return;
    SDL_Rect r{int16_t(x), int16_t(y), uint16_t(w), uint16_t(h)};
    sdl->SDL_FillRect(windowSurface, &r, pixel);
}

uint32_t SDLVisualisation::mapRGB(uint8_t red, uint8_t green, uint8_t blue) {
    if (!available || !windowSurface) return 0;
    return sdl->SDL_MapRGB(windowSurface->format, red, green, blue);
}

void SDLVisualisation::drawBackground(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (!available) return;
    if (background) {
        VisImage* part = createSubImage(background, x - backgroundX, y - backgroundY, w, h);
        blit(part, x, y);
        release(part);
    }
    markDirty(x, y, width, height);
}

VisFont* SDLVisualisation::fontFor(uint32_t foreground, uint32_t background) {
    const FontKey key{foreground, background, false};
    auto found = fontCache->find(key);
    if (found != fontCache->end()) return found->second.get();
    if (!windowSurface) return nullptr;
    const SDL_PixelFormat* f = windowSurface->format;
    SDL_Surface* s = sdl->SDL_CreateRGBSurface(0, VisFont::kSurfaceWidth, VisFont::kSurfaceHeight,
                                               32, f->Rmask, f->Gmask, f->Bmask, f->Amask);
    if (!s) return nullptr;
    for (int i = 0; i < 95; ++i)
        for (int row = 0; row < VisFont::kGlyphHeight; ++row)
            for (int column = 0; column < VisFont::kGlyphWidth; ++column) {
                SDL_Rect r{(i % 4) * VisFont::kGlyphWidth + column,
                           (i / 4) * VisFont::kGlyphHeight + row, 1, 1};
                const bool on = (kVisGlyphs[i][row] >> (6 - column)) & 1;
                sdl->SDL_FillRect(s, &r, on ? foreground : background);
            }
    auto font = std::make_unique<VisFont>(*sdl, s);
    VisFont* out = font.get();
    fontCache->emplace(key, std::move(font));
    return out;
}

int32_t SDLVisualisation::drawText(uint32_t foreground, uint32_t background, const char* text,
                                   int32_t x, int32_t y) {
    if (!fontCache || !text) return x;
    VisFont* font = fontFor(foreground, background);
    if (!font) return x;
    for (const char* c = text; *c; ++c) {
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (ch >= 0x21 && ch <= 0x7E && windowSurface) {
            const int i = ch - 0x20;
            SDL_Rect source{(i % 4) * font->glyphWidth, (i / 4) * font->glyphHeight,
                            font->glyphWidth, font->glyphHeight};
            SDL_Rect target{uint16_t(x), uint16_t(y + 1), 0, 0};
            sdl->SDL_UpperBlit(font->surface, &source, windowSurface, &target);
        }
        x += font->advance;
    }
    return x;
}

int32_t SDLVisualisation::textWidth(const char* text) {
    if (!fontCache || fontCache->empty() || !text) return 0;
    return int32_t(std::strlen(text)) * fontCache->begin()->second->advance;
}

void SDLVisualisation::markDirty(int32_t x, int32_t y, int32_t w, int32_t h) {
    if (w == 0 || h == 0 || !available) return;
    const int32_t left = int32_t(std::clamp<int64_t>(x, 0, width));
    const int32_t right = int32_t(std::clamp<int64_t>(int64_t(x) + w, 0, width));
    const int32_t top = int32_t(std::clamp<int64_t>(y, 0, height));
    const int32_t bottom = int32_t(std::clamp<int64_t>(int64_t(y) + h, 0, height));
    // Nothing of it inside the window (or a negative extent): nothing to show.
    if (right <= left || bottom <= top) return;
    if (!dirty) {
        dirtyLeft = left;
        dirtyTop = top;
        dirtyRight = right;
        dirtyBottom = bottom;
    } else {
        dirtyLeft = std::min(dirtyLeft, left);
        dirtyTop = std::min(dirtyTop, top);
        dirtyRight = std::max(dirtyRight, right);
        dirtyBottom = std::max(dirtyBottom, bottom);
    }
    dirty = true;
}

// Each lock is matched by one unlock: two regions may hold the surface at once.
VisRasterInfo* SDLVisualisation::lockRaster() {
    if (!available) return nullptr;
    applyConfiguration();
    if (!windowSurface || sdl->SDL_LockSurface(windowSurface) != 0) return nullptr;
    const SDL_PixelFormat* f = windowSurface->format;
    if (!f->palette) {
        raster.redBits = 8 - f->Rloss;
        raster.greenBits = 8 - f->Gloss;
        raster.blueBits = 8 - f->Bloss;
        raster.redShift = f->Rshift;
        raster.greenShift = f->Gshift;
        raster.blueShift = f->Bshift;
        raster.bytesPerPixel = f->BytesPerPixel;
    } else if (f->BitsPerPixel < 8) {
        sdl->SDL_UnlockSurface(windowSurface);
        return nullptr;
    }
    raster.pitch = windowSurface->pitch;
    raster.pixels = windowSurface->pixels;
    ++rasterLocks;
    rasterLocked = true;
    return &raster;
}

void SDLVisualisation::unlockRaster() {
    if (!rasterLocked || !available) return;
    if (windowSurface) sdl->SDL_UnlockSurface(windowSurface);
    rasterLocked = --rasterLocks > 0;
}

void SDLVisualisation::present() {
    applyConfiguration();
    if (!available || !dirty || !texture || !renderer || !windowSurface) return;
    // Only the dirty part of the texture is copied to the screen, so only that part of the
    // surface is copied into it.
    SDL_Rect r{dirtyLeft, dirtyTop, dirtyRight - dirtyLeft, dirtyBottom - dirtyTop};
    const uint8_t* first = static_cast<const uint8_t*>(windowSurface->pixels) +
                           size_t(r.y) * windowSurface->pitch +
                           size_t(r.x) * windowSurface->format->BytesPerPixel;
    sdl->SDL_UpdateTexture(texture, &r, first, windowSurface->pitch);
    sdl->SDL_RenderCopy(renderer, texture, &r, &r);
    sdl->SDL_RenderPresent(renderer);
    dirty = false;
    checkConnection();
}

bool SDLVisualisation::checkConnection() {
    if (!available || !g_displayLost.load()) return available;
    available = false;
    lost = true;
    return false;
}

// ---- Events ----

bool SDLVisualisation::hasFocus(uint32_t flag) {
    return window && (sdl->SDL_GetWindowFlags(window) & flag) != 0;
}

bool SDLVisualisation::ownsEvent(const SDL_Event& e) {
    switch (e.type) {
        case kWindowEvent:
            if (e.window.event == kWindowClose)
                return window && e.window.windowID == sdl->SDL_GetWindowID(window);
            if (e.window.event == kWindowExposed) dirty = true;
            return true;
        case kMouseMotion:
            return window && e.motion.windowID == sdl->SDL_GetWindowID(window);
        case kMouseDown:
        case kMouseUp:
            return hasFocus(kMouseFocus);
        default:
            return hasFocus(kInputFocus);
    }
}

bool SDLVisualisation::pollEvent(VisEvent* event) {
    *event = VisEvent();
    if (!available) return false;
    present();
    if (!checkConnection()) return false;
    sdl->SDL_PumpEvents();
    if (!checkConnection()) return false;
    SDL_Event e;
    const int n = sdl->SDL_PeepEvents(&e, 1, SDL_PEEKEVENT, 0, 0xFFFF);
    if (n == 0) return false;
    if (n < 0) {
        std::fprintf(stderr, kQueueErrorFormat, sdl->SDL_GetError());
        return false;
    }
    if (!ownsEvent(e)) {
        // Left for the window it belongs to; taken and dropped when no live window claims it.
        for (SDLVisualisation* other : liveWindows())
            if (other != this && other->available && other->ownsEvent(e)) return false;
        takeEvent(e);
        return true;
    }
    if (!takeEvent(e)) return false;
    translate(e, event);
    return true;
}

// Takes the event just peeked at: the first of its type is that one. (SDL_PollEvent would
// answer "nothing" at the marker it keeps in the queue between its own polls, with the peeked
// event still there.)
bool SDLVisualisation::takeEvent(SDL_Event& e) {
    return sdl->SDL_PeepEvents(&e, 1, SDL_GETEVENT, e.type, e.type) == 1;
}

void SDLVisualisation::translate(const SDL_Event& e, VisEvent* out) {
    switch (e.type) {
        case kQuitEvent:
            quitRequested = true;
            out->type = VisEvent::Quit;
            return;
        case kWindowEvent:
            if (e.window.event == kWindowClose) {
                quitRequested = true;
                out->type = VisEvent::Quit;
            }
            return;
        case kKeyDown:
        case kKeyUp: {
            const int code = e.key.keysym.scancode;
            if (code == 0) return;
            if (code >= kScanCodes || code < 0) {
                std::fprintf(stderr, kUndefinedScanFormat, code);
                return;
            }
            out->type = e.type == kKeyDown ? VisEvent::KeyDown : VisEvent::KeyUp;
            out->key = keyTable()[code];
            return;
        }
        case kMouseMotion:
            out->type = VisEvent::MouseMotion;
            routeMouse(e, out);
            return;
        case kMouseDown:
            out->type = VisEvent::MouseButtonDown;
            routeMouse(e, out);
            return;
        case kMouseUp:
            out->type = VisEvent::MouseButtonUp;
            routeMouse(e, out);
            return;
        default:
            return;
    }
}

void SDLVisualisation::routeMouse(const SDL_Event& e, VisEvent* out) {
    const bool motion = e.type == kMouseMotion;
    const bool press = e.type == kMouseDown;
    const int32_t x = motion ? e.motion.x : e.button.x;
    const int32_t y = motion ? e.motion.y : e.button.y;
    auto buttonOf = [this](VisRegion* r) -> SDLPushButtonRegion* {
        for (SDLPushButtonRegion* b : buttonRegions)
            if (b == r) return b;
        return nullptr;
    };
    auto renderOf = [this](VisRegion* r) -> SDLRenderRegion* {
        for (SDLRenderRegion* b : renderRegions)
            if (b == r) return b;
        return nullptr;
    };

    VisRegion* target = nullptr;
    if (!press && captureRegion) {
        target = captureRegion;
    } else {
        if (grabRegion && grabIsButton) {
            target = grabRegion;
        } else {
            for (SDLPushButtonRegion* b : buttonRegions)
                if (b->contains(x, y)) {
                    target = b;
                    break;
                }
        }
        lastHitWasButton = target != nullptr;
        if (!target) {
            if (grabRegion) {
                target = grabRegion;
            } else {
                for (SDLRenderRegion* r : renderRegions)
                    if (r->contains(x, y)) {
                        target = r;
                        break;
                    }
            }
        }
    }
    if (press)
        captureRegion = target;
    else if (!motion)
        captureRegion = nullptr;
    if (hoverButton && hoverButton != target) {
        hoverButton->setState(SDLPushButtonRegion::Normal);
        hoverButton = nullptr;
    }
    out->type = VisEvent::None;
    if (!target) return;

    if (SDLPushButtonRegion* b = lastHitWasButton ? buttonOf(target) : nullptr) {
        // The button shown highlighted or pressed is the one put back when the mouse leaves.
        hoverButton = b;
        if (motion) {
            b->setState(SDLPushButtonRegion::Highlighted);
        } else if (press) {
            out->type = VisEvent::KeyDown;
            out->key = b->id;
            b->setState(SDLPushButtonRegion::Pressed);
        } else {
            out->type = VisEvent::KeyUp;
            out->key = b->id;
            b->setState(SDLPushButtonRegion::Highlighted);
        }
        return;
    }
    SDLRenderRegion* r = renderOf(target);
    if (!r) return;
    out->type = motion  ? VisEvent::MouseMotion
                : press ? VisEvent::MouseButtonDown
                        : VisEvent::MouseButtonUp;
    out->region = r;
    out->x = clampInto(int64_t(x) - r->x, r->width);
    out->y = clampInto(int64_t(y) - r->y, r->height);
    if (motion) {
        out->relX = e.motion.xrel;
        out->relY = e.motion.yrel;
    } else {
        out->button = e.button.button;
    }
}

bool SDLVisualisation::grabMouse(VisRegion* region) {
    if (available) {
        sdl->SDL_ShowCursor(0);
        sdl->SDL_SetRelativeMouseMode(SDL_TRUE);
    }
    grabRegion = region;
    grabIsButton = false;
    for (SDLPushButtonRegion* b : buttonRegions) grabIsButton = grabIsButton || b == region;
    return grabIsButton;
}

void SDLVisualisation::releaseMouse() {
    if (available) {
        sdl->SDL_SetRelativeMouseMode(SDL_FALSE);
        sdl->SDL_ShowCursor(1);
    }
    grabRegion = nullptr;
}
