// The host window of the board's displays, drawn through the run-time loaded SDL2 library: a
// window surface that the regions draw into, a dirty rectangle copied to the screen at the
// next event poll, and the translation of keys and mouse input into the window's events.
//
// Without the library, without a display (or with one SDL cannot reach), or when SDL cannot
// start, the window is not available: every operation then does nothing, or answers null, 0 or
// an empty image. A window whose display goes away (its X server ended) becomes unavailable at
// its next poll or refresh.
//
// Threads: every operation runs on the simulation thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "devices/window/SdlLibrary.h"
#include "models/display/Visualisation.h"

// A new window titled `title` with its first "%cpu%" replaced by `cpuName`; owned by the caller.
Visualisation* createVisualisation(const char* cpuName, const char* title);

class SDLRenderRegion;
class SDLPushButtonRegion;

// The glyphs of one colour pair, drawn once into a surface of the window's format.
struct VisFont {
    static constexpr uint16_t kAdvance = 6, kLineHeight = 10, kGlyphWidth = 7, kGlyphHeight = 8;
    static constexpr int kSurfaceWidth = 28, kSurfaceHeight = 192;
    VisFont(SdlLibrary& sdl, SDL_Surface* surface) : sdl(sdl), surface(surface) {}
    ~VisFont();
    VisFont(const VisFont&) = delete;
    VisFont& operator=(const VisFont&) = delete;
    SdlLibrary& sdl;
    SDL_Surface* surface;
    uint16_t advance = kAdvance, lineHeight = kLineHeight;
    uint16_t glyphWidth = kGlyphWidth, glyphHeight = kGlyphHeight;
};

// 95 glyphs for 0x20 to 0x7E, 8 rows each from the top; bit 6 of a row is its leftmost column.
extern const uint8_t kVisGlyphs[95][8];

class SDLVisualisation : public Visualisation {
  public:
    static constexpr const char* kWindowFailedFormat =
        "Window could not be created! SDL Error: %s\n";
    static constexpr const char* kRendererFailedFormat =
        "Renderer could not be created! SDL Error: %s\n";
    static constexpr const char* kTextureFailedFormat =
        "Texture could not be created! SDL Error: %s\n";
    static constexpr const char* kSurfaceFailedFormat =
        "Window surface could not be returned! SDL Error: %s\n";
    // The display SDL could not reach, and the driver it started instead.
    static constexpr const char* kUnreachableDisplayFormat =
        "no window: the display \"%s\" could not be reached (SDL started its \"%s\" video "
        "driver, which shows nothing)\n";
    static constexpr const char* kQueueErrorFormat = "Error reading the event queue: %s\n";
    static constexpr const char* kUndefinedScanFormat =
        "Warning! Undefined scan symbol: '%d'. Event will be discarded!\n";

    explicit SDLVisualisation(const char* title,
                              const std::string& libraryName = SdlLibrary::kLibraryName);
    ~SDLVisualisation() override;
    SDLVisualisation(const SDLVisualisation&) = delete;
    SDLVisualisation& operator=(const SDLVisualisation&) = delete;

    // ---- Visualisation ----
    void configureWindow(int32_t width, int32_t height, int32_t depth) override;
    VisImage* createImageFromPixels(uint32_t width, uint32_t height,
                                    const uint32_t* pixels) override;
    VisImage* loadImage(const char* path) override;
    VisImage* loadImageWithColourKey(const char* path, uint8_t red, uint8_t green,
                                     uint8_t blue) override;
    VisImage* createSubImage(VisImage* image, int32_t x, int32_t y, int32_t width,
                             int32_t height) override;
    void freeImage(VisImage* image) override;
    void setBackground(VisImage* image, int32_t x, int32_t y) override;
    VisRenderRegion* createRenderRegion() override;
    VisPushButtonRegion* createPushButtonRegion() override;
    bool pollEvent(VisEvent* event) override;
    bool grabMouse(VisRegion* region) override;
    void releaseMouse() override;
    bool isQuitRequested() override { return quitRequested; }
    // False from the moment the display is lost, too.
    bool isAvailable() override { return available; }

    // ---- Drawing primitives of the regions ----
    void blit(const VisImage* image, int32_t x, int32_t y);
    void fillRect(uint32_t pixel, int32_t x, int32_t y, int32_t w, int32_t h);
    uint32_t mapRGB(uint8_t red, uint8_t green, uint8_t blue);
    void drawBackground(int32_t x, int32_t y, int32_t w, int32_t h);
    int32_t drawText(uint32_t foreground, uint32_t background, const char* text, int32_t x,
                     int32_t y);
    int32_t textWidth(const char* text);
    void markDirty(int32_t x, int32_t y, int32_t w, int32_t h);
    VisRasterInfo* lockRaster();
    void unlockRaster();
    void applyConfiguration();
    void present();

    void forgetRegion(SDLRenderRegion* region);
    void forgetRegion(SDLPushButtonRegion* region);
    const std::string& windowTitle() const { return title; }
    SDL_Window* sdlWindow() const { return window; }
    SDL_Surface* surface() const { return windowSurface; }
    SdlLibrary& library() { return *sdl; }

    // The key code of each scan code below 512 (0: no key).
    static const int32_t* keyTable();

    // ---- State (read by the tests) ----
    bool dirty = true;
    int32_t dirtyLeft = 0, dirtyTop = 0, dirtyRight = 640, dirtyBottom = 20;
    bool reconfigurePending = true;
    int32_t width = 640, height = 20, depth = 32;

  private:
    using FontKey = std::tuple<uint32_t, uint32_t, bool>;

    bool createWindow(const char* windowTitle, int32_t w, int32_t h, bool shown);
    void destroyWindowObjects();
    VisImage* newImage(SDL_Surface* surface);
    VisImage* copyOf(const VisImage* image);
    void release(VisImage* image);
    VisFont* fontFor(uint32_t foreground, uint32_t background);
    bool ownsEvent(const SDL_Event& e);
    bool takeEvent(SDL_Event& e);
    void translate(const SDL_Event& e, VisEvent* out);
    void routeMouse(const SDL_Event& e, VisEvent* out);
    bool hasFocus(uint32_t flag);
    // After the display's connection broke: the window gives up its display (no SDL video call
    // from then on) and answers false.
    bool checkConnection();

    std::unique_ptr<SdlLibrary> sdl;
    std::vector<SDLRenderRegion*> renderRegions;
    std::vector<SDLPushButtonRegion*> buttonRegions;
    VisImage* background = nullptr;
    int32_t backgroundX = 0, backgroundY = 0;
    VisRegion* grabRegion = nullptr;
    VisRegion* captureRegion = nullptr;
    SDLPushButtonRegion* hoverButton = nullptr;
    bool grabIsButton = false;
    bool lastHitWasButton = false;
    bool available = false;
    bool lost = false;
    bool quitRequested = false;
    std::unique_ptr<std::map<FontKey, std::unique_ptr<VisFont>>> fontCache;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    SDL_Surface* windowSurface = nullptr;
    VisRasterInfo raster;
    bool rasterLocked = false;
    int rasterLocks = 0;
    std::string title;
};
