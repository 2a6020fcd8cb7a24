// The front panel on a bench: a recording window service in place of the host window (every
// fill, text, blit and refresh it is asked for, and scripted mouse and window events), a GUI
// heartbeat double that the test beats by hand, a host millisecond clock and sleep the test
// owns, an instruction counter it sets, and driver ports on every panel input.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "framework/tq/component/Component.h"
#include "models/display/TQB2_Visualisation.h"
#include "tests/platform_basic/PlatformBench.h"

namespace panel_bench {

using Panel = KDR_TQB2_QXEv8M_QKT_NMS::Component__TQB2_Visualisation;

// One drawing request. Colours are 0xRRGGBB (the recording window's pixel values).
struct Op {
    enum Kind { Fill, Text, Blit, Refresh };
    Kind kind;
    int region;  // 0 the panel region, 1 the LCD region (creation order)
    int32_t x, y, w, h;
    uint32_t colour;      // fill colour, text foreground
    uint32_t background;  // text background
    std::string text;     // text, or the blitted image's file (empty for a null image)
};

class RecordingWindow;

// A push button: keeps what it is given.
class RecordingButton : public VisPushButtonRegion {
  public:
    void setVisible(bool v) override { visible = v; }
    void setRect(int32_t x, int32_t y, int32_t w, int32_t h) override {
        rect[0] = x;
        rect[1] = y;
        rect[2] = w;
        rect[3] = h;
    }
    void setNormalImage(VisImage* image) override { images[0] = image; }
    void setPressedImage(VisImage* image) override { images[2] = image; }
    void setHighlightImage(VisImage* image) override { images[1] = image; }
    void setId(int32_t value) override { id = value; }
    bool visible = false;
    int32_t rect[4] = {};
    VisImage* images[3] = {};
    int32_t id = 0;
};

class RecordingRegion : public VisRenderRegion {
  public:
    RecordingRegion(RecordingWindow* owner, int index) : owner_(owner), index_(index) {}
    void setVisible(bool v) override { visible = v; }
    void setRect(int32_t x, int32_t y, int32_t w, int32_t h) override;
    void markDirty(int32_t x, int32_t y, int32_t w, int32_t h) override;
    VisRasterInfo* lock() override { return nullptr; }
    void unlock() override {}
    int32_t drawText(uint32_t fg, uint32_t bg, const char* text, int32_t x, int32_t y) override;
    int32_t textWidth(const char* text) override { return 6 * int32_t(std::string(text).size()); }
    void blitImage(VisImage* image, int32_t x, int32_t y) override;
    uint32_t mapRGB(uint8_t r, uint8_t g, uint8_t b) override {
        return uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    }
    void fillRect(uint32_t pixel, int32_t x, int32_t y, int32_t w, int32_t h) override;

    bool visible = false;
    int32_t rect[4] = {};

  private:
    RecordingWindow* owner_;
    int index_;
};

class RecordingWindow : public Visualisation {
  public:
    RecordingWindow(std::string cpuName, std::string title);
    ~RecordingWindow() override;

    void configureWindow(int32_t w, int32_t h, int32_t d) override;
    VisImage* createImageFromPixels(uint32_t w, uint32_t h, const uint32_t* pixels) override;
    VisImage* loadImage(const char* path) override;
    VisImage* loadImageWithColourKey(const char* path, uint8_t r, uint8_t g, uint8_t b) override;
    VisImage* createSubImage(VisImage* image, int32_t x, int32_t y, int32_t w, int32_t h) override;
    void freeImage(VisImage* image) override;
    void setBackground(VisImage* image, int32_t x, int32_t y) override;
    VisRenderRegion* createRenderRegion() override;
    VisPushButtonRegion* createPushButtonRegion() override;
    bool pollEvent(VisEvent* event) override;
    bool grabMouse(VisRegion* region) override;
    void releaseMouse() override { grabbed = nullptr; }
    bool isQuitRequested() override { return quitRequested; }
    bool isAvailable() override { return available; }

    // The file an image of this service was loaded from ("" for none).
    static std::string pathOf(const VisImage* image);

    // Scripted input.
    void press(int region, int32_t x, int32_t y, int32_t button = 1);
    void release(int region, int32_t x, int32_t y);
    void move(int region, int32_t x, int32_t y);
    void close();

    // The drawing requests since the last take(), which clears them.
    std::vector<Op> take();
    std::vector<Op> ops;

    std::string cpuName, title;  // as asked for; `shownTitle` as the service names the window
    std::string shownTitle;
    int32_t width = 0, height = 0, depth = 0;
    std::string background;  // the background image's file
    std::vector<std::string> loadedImages;
    int liveImages = 0;
    std::vector<RecordingRegion*> regions;  // null once destroyed
    std::deque<VisEvent> events;
    std::vector<VisPushButtonRegion*> buttons;  // owned by their creators
    VisRegion* grabbed = nullptr;
    bool quitRequested = false;
    bool available = newWindowsAvailable();  // false: as a window with no display

    // Whether windows made from now on have a display.
    static bool& newWindowsAvailable();
};

// Windows the panels made in this process, oldest first; null once destroyed.
std::vector<RecordingWindow*>& windowsMade();

// The GUI heartbeat: beaten by the test instead of a host thread.
class GuiPollDouble : public tq::Component {
  public:
    GuiPollDouble(const std::string& name, tq::SimulationContext* context, const tq::Params& p);
    ~GuiPollDouble() override;
    void beat() { port.gui_callback(); }
    KDR_TQB2_QXEv8M_QKT_NMS::GUIPollCallback_EA port;
    tq::Params params;  // the construction bag
};
// The newest heartbeat made (null once destroyed).
GuiPollDouble*& lastGuiPoll();

// The host clock: time moves only when the test moves it, or by the sleeps asked for.
struct HostClock {
    void attach(Panel& panel);
    uint32_t nowMs = 100000;
    std::vector<uint32_t> sleeps;
};

// The processor's instruction count on "ticks".
struct InstructionCounter {
    InstructionCounter();
    uint64_t read() { return count; }
    uint32_t runState() { return 0; }
    KDR_TQB2_QXEv8M_QKT_NMS::InstructionCount_EA port;
    uint64_t count = 0;
};

// A panel with every input driven from the bench; built and reset unless told otherwise.
class PanelRig {
  public:
    explicit PanelRig(const tq::Params& params = {}, bool start = true);
    ~PanelRig();
    void start();  // init and reset
    // Heartbeats, each after `stepMs` of host time.
    void beat(int times = 1, uint32_t stepMs = 0);
    RecordingWindow& win() { return *window; }
    VisRenderRegion* panelRegion() { return window->regions.at(0); }
    VisRenderRegion* lcdRegion() { return window->regions.at(1); }

    platform_basic::ClockBench clock{50};
    HostClock host;
    InstructionCounter instructions;
    KDR_TQB2_QXEv8M_QKT_NMS::ValueState_EA leds, dipSwitches, buttons, touchX, touchY, pen;
    KDR_TQB2_QXEv8M_QKT_NMS::Value_EA fpgaLed;
    KDR_TQB2_QXEv8M_QKT_NMS::ValueState_64_EA lcd;
    std::unique_ptr<Panel> panel;
    RecordingWindow* window = nullptr;
};

// The ops of one kind (and region, unless -1).
std::vector<Op> only(const std::vector<Op>& ops, Op::Kind kind, int region = -1);

}  // namespace panel_bench
