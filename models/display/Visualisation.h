// The host display window the board's front panel draws into, and the GUI heartbeat component
// that calls the panel back on the simulation thread. The window service and the heartbeat are
// the host-device layer's (devices/window), which hands the panel their makers as the
// program starts (visualisationHost()); a program linked without that layer has a panel with no
// window and no heartbeat.
//
// Threads: every operation runs on the simulation thread.
#pragma once

#include <cstdint>
#include <string>

#include "framework/tq/component/ComponentFactory.h"

class Visualisation;
struct SDL_Surface;

// The pixels an image stands for, shared by the image handles made from it; the last handle
// given back frees them.
struct VisImageData {
    Visualisation* owner = nullptr;
    int32_t refCount = 0;
    SDL_Surface* surface = nullptr;
};

// An image handle; the caller owns it and gives it back with Visualisation::freeImage. The
// rectangle is the part of the shared pixels the handle stands for.
struct VisImage {
    VisImageData* data = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// A view of the window surface for direct pixel access. Colour fields: bits per component and
// the component's shift in a pixel value. `fullRedraw` is set in a region's view when the
// whole region must be drawn again (the window was configured since the last lock).
struct VisRasterInfo {
    void* pixels = nullptr;
    int32_t pitch = 0;  // bytes per row
    int32_t width = 0, height = 0;
    int32_t redBits = 0, greenBits = 0, blueBits = 0;
    int32_t redShift = 0, greenShift = 0, blueShift = 0;
    int32_t bytesPerPixel = 0;
    bool fullRedraw = false;
};

class VisRegion {
  public:
    virtual ~VisRegion() = default;
    virtual void setVisible(bool visible) = 0;
    // Window coordinates.
    virtual void setRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
};

// A rectangle that shows one of three images and, clicked, gives key events carrying its id.
class VisPushButtonRegion : public VisRegion {
  public:
    virtual void setNormalImage(VisImage* image) = 0;  // images may be null
    virtual void setPressedImage(VisImage* image) = 0;
    virtual void setHighlightImage(VisImage* image) = 0;
    virtual void setId(int32_t id) = 0;
};

// A rectangle of the window that a component draws into, in region coordinates. Drawing
// changes the window surface only; markDirty asks for that part to be shown at the next poll.
class VisRenderRegion : public VisRegion {
  public:
    // The region's view of the window pixels, or null; the window surface stays locked until
    // unlock.
    virtual VisRasterInfo* lock() = 0;
    virtual void unlock() = 0;
    virtual void markDirty(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Answers the window x after the text.
    virtual int32_t drawText(uint32_t foreground, uint32_t background, const char* text, int32_t x,
                             int32_t y) = 0;
    virtual int32_t textWidth(const char* text) = 0;
    virtual void blitImage(VisImage* image, int32_t x, int32_t y) = 0;
    virtual uint32_t mapRGB(uint8_t red, uint8_t green, uint8_t blue) = 0;
    virtual void fillRect(uint32_t pixel, int32_t x, int32_t y, int32_t width, int32_t height) = 0;
};

// One input event. Mouse positions are relative to `region` and clamped into it.
struct VisEvent {
    enum Type : int32_t {
        None = 0,
        KeyDown = 1,
        KeyUp = 2,
        MouseButtonDown = 3,
        MouseButtonUp = 4,
        MouseMotion = 5,
        Quit = 6
    };
    int32_t type = None;
    int32_t key = 0;
    int32_t relX = 0, relY = 0;
    int32_t x = 0, y = 0;
    int32_t button = 0;
    VisRenderRegion* region = nullptr;
};

class Visualisation {
  public:
    virtual ~Visualisation() = default;
    virtual void configureWindow(int32_t width, int32_t height, int32_t depth) = 0;
    // Pixel values of the window's format, row by row; null without a window.
    virtual VisImage* createImageFromPixels(uint32_t width, uint32_t height,
                                            const uint32_t* pixels) = 0;
    // Null when the file cannot be read.
    virtual VisImage* loadImage(const char* path) = 0;
    // Pixels of the key colour are transparent when the image is drawn.
    virtual VisImage* loadImageWithColourKey(const char* path, uint8_t red, uint8_t green,
                                             uint8_t blue) = 0;
    // A new handle on part of the image's pixels.
    virtual VisImage* createSubImage(VisImage* image, int32_t x, int32_t y, int32_t width,
                                     int32_t height) = 0;
    virtual void freeImage(VisImage* image) = 0;  // null is allowed
    virtual void setBackground(VisImage* image, int32_t x, int32_t y) = 0;
    // Regions are owned by the caller.
    virtual VisRenderRegion* createRenderRegion() = 0;
    virtual VisPushButtonRegion* createPushButtonRegion() = 0;
    // Takes the next event of this window; false when there is none.
    virtual bool pollEvent(VisEvent* event) = 0;
    // Mouse input goes to `region` (relative motion) until releaseMouse; answers whether the
    // region is a push button.
    virtual bool grabMouse(VisRegion* region) = 0;
    virtual void releaseMouse() = 0;
    virtual bool isQuitRequested() = 0;
    // Whether a host window can be shown at all.
    virtual bool isAvailable() = 0;
};

// The title with the first "%cpu%" replaced by the CPU name, taken as plain text.
std::string visualisationWindowTitle(const std::string& title, const std::string& cpuName);

// What makes the panel's window and its heartbeat: null until the host display layer (or a
// test's stand-in) sets them, which it does while the program's static objects are made,
// before the simulation starts.
struct VisualisationHost {
    // A new window titled `title` with its first "%cpu%" replaced by `cpuName`; owned by the
    // caller.
    Visualisation* (*makeWindow)(const char* cpuName, const char* title) = nullptr;
    // The GUI heartbeat component's factory: its "gui_callback" port is called every
    // "delay_ms" milliseconds of real time on the simulation thread.
    tq::ComponentFactory* (*heartbeatFactory)() = nullptr;
};
VisualisationHost& visualisationHost();
