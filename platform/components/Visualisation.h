// The host display window the board's front panel draws into, and the GUI heartbeat component
// that calls the panel back on the simulation thread. Only the operations the panel uses are
// declared here; the window service and the heartbeat are provided by the host-device layer. The
// panel refers to them weakly: a program linked without that layer has a panel with no window
// and no heartbeat.
//
// Threads: every operation runs on the simulation thread.
#pragma once

#include <cstdint>
#include <string>

#include "framework/tq/component/ComponentFactory.h"

struct VisImageData;

// An image handle; the caller owns it and gives it back with Visualisation::freeImage.
struct VisImage {
    VisImageData* data = nullptr;
    int32_t x = 0, y = 0, width = 0, height = 0;
};

class VisRegion {
  public:
    virtual ~VisRegion() = default;
    virtual void setVisible(bool visible) = 0;
    // Window coordinates.
    virtual void setRect(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
};

// A rectangle of the window that a component draws into, in region coordinates. Drawing
// changes the window surface only; markDirty asks for that part to be shown at the next poll.
class VisRenderRegion : public VisRegion {
  public:
    virtual void markDirty(int32_t x, int32_t y, int32_t width, int32_t height) = 0;
    // Answers the window x after the text.
    virtual int32_t drawText(uint32_t foreground, uint32_t background, const char* text, int32_t x,
                             int32_t y) = 0;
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
    // Null when the file cannot be read.
    virtual VisImage* loadImage(const char* path) = 0;
    virtual void freeImage(VisImage* image) = 0;  // null is allowed
    virtual void setBackground(VisImage* image, int32_t x, int32_t y) = 0;
    // Owned by the caller.
    virtual VisRenderRegion* createRenderRegion() = 0;
    // Takes the next event of this window; false when there is none.
    virtual bool pollEvent(VisEvent* event) = 0;
};

// A new window titled `title` with its first "%cpu%" replaced by `cpuName`; owned by the caller.
Visualisation* createVisualisation(const char* cpuName, const char* title);

// The title with the first "%cpu%" replaced by the CPU name, taken as plain text.
std::string visualisationWindowTitle(const std::string& title, const std::string& cpuName);

// The GUI heartbeat component: its "gui_callback" port is called every "delay_ms" milliseconds of
// real time on the simulation thread.
extern "C" tq::ComponentFactory* GUIPoll_GetFactory();
