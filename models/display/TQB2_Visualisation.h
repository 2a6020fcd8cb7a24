// The board's front panel in a host window: the LCD picture, the VGA console and image, the user
// and FPGA LEDs, two push buttons, eight DIP switches and the performance read-outs; mouse
// actions become the switch, button and touch values the board reads back. A clock timer on the
// 50 Hz clock ticks every 100 ms of simulated time and throttles the simulation to real time.
//
// With "disable-visualisation" set no window is asked for and nothing is drawn; the LED word and
// the console text are still kept. A window that cannot open, or whose display goes away later,
// turns the panel off the same way, said once on standard error, and the rate limiter lets the
// simulation run free: nobody is watching it.
//
// Threads: all on the simulation thread; the rate limiter's sleep blocks it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/scaffold/GeneratedPorts.h"
#include "models/display/Visualisation.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

QN_DECLARE_GENERATED_COMPONENT(TQB2_Visualisation)

class Component__TQB2_Visualisation : public GeneratedComponent {
  public:
    static constexpr int32_t kWindowWidth = 640, kWindowHeight = 777, kWindowDepth = 24;
    static constexpr int32_t kLcdWidth = 320, kLcdHeight = 260;
    static constexpr int32_t kLcdRowOffset = 10;  // LCD rows are drawn this far down
    static constexpr int kConsoleRows = 28, kConsoleColumns = 77;
    static constexpr uint32_t kRateLimitTicks = 5;  // of the 50 Hz clock: 100 ms simulated
    static constexpr uint32_t kTickSimulatedMs = 100;
    static constexpr uint32_t kReadoutPeriodMs = 500;
    static constexpr int kCallbacksPerReadout = 4;
    static constexpr int32_t kSleepBudgetMin = -1000, kSleepBudgetMax = 500;
    static constexpr size_t kValueLabelCapacity = 257;  // with its terminating NUL
    static constexpr const char* kNoDisplayMessage = "no display: the panel is off\n";
    static constexpr const char* kOutOfRangeFormat =
        "OUT OF RANGE - LCD write x:%d y:%d data:%x\n\n";

    // ---- Widgets: a rectangle of the panel region and what is drawn there ----
    class Cui {
      public:
        Cui(VisRenderRegion* region, int32_t x, int32_t y, int32_t w, int32_t h)
            : region(region), x(x), y(y), width(w), height(h) {}
        virtual ~Cui() = default;
        bool contains(int32_t px, int32_t py) const {
            return px >= x && py >= y && px < x + width && py < y + height;
        }
        VisRenderRegion* region;
        int32_t x, y, width, height;

      protected:
        void fill(uint8_t r, uint8_t g, uint8_t b);
        void refresh() { region->markDirty(x, y, width, height); }
    };
    class Clabel : public Cui {
      public:
        Clabel(VisRenderRegion* region, int32_t x, int32_t y, int32_t w, int32_t h,
               const char* text, size_t capacity = 0);
        // Keeps at most capacity - 1 bytes.
        void setText(const char* text);
        const char* text() const { return buffer.data(); }
        void draw();

      private:
        std::vector<char> buffer;
    };
    class Cled : public Cui {
      public:
        Cled(VisRenderRegion* region, int32_t x, int32_t y, VisImage* on, VisImage* off)
            : Cui(region, x, y, 20, 20), onImage(on), offImage(off) {}
        void draw();
        uint32_t state = 0;  // bit i: lamp i lit

      private:
        VisImage* onImage;  // shared, owned by the component
        VisImage* offImage;
    };
    class Cbutton : public Cui {
      public:
        Cbutton(VisRenderRegion* region, Visualisation* window, int32_t x, int32_t y);
        ~Cbutton() override;
        void draw();
        bool pressed = false;

      private:
        Visualisation* window;
        VisImage* normalImage;
        VisImage* pushedImage;
    };
    class Cdipswitch : public Cui {
      public:
        Cdipswitch(VisRenderRegion* region, int32_t x, int32_t y) : Cui(region, x, y, 71, 16) {}
        void setState(uint32_t value);
        uint32_t value = 0;
    };
    class Cicount : public Cui {
      public:
        using Cui::Cui;
        void setCount(uint64_t count);
    };

    static const ComponentDescription description;
    Component__TQB2_Visualisation(const char* name, tq::SimulationContext* context,
                                  const tq::Params& params);
    ~Component__TQB2_Visualisation() override;

    // Parameters.
    bool rateLimitEnable = true;
    bool displayDisabled = false;
    std::string windowTitle;
    std::string cpuName;

    // The host's millisecond tick (wrapping) and its sleep of the calling thread; tests put a
    // clock of their own here.
    std::function<uint32_t()> hostTickMs;
    std::function<void(uint32_t)> hostSleepMs;

    // ---- Ports ----
    GUIPollCallback_EA gui_callback;
    ClockSignal_EA clock_50Hz;
    ValueState_EA LEDS;
    ValueState_EA DIP_switches;
    PVDevice_EA VGA_RAM;
    ValueState_EA FPGA_user_Buttons;
    Value_EA FPGA_LED;
    ValueState_64_EA LCD;
    InstructionCount_EA ticks;
    ValueState_EA TouchX;
    ValueState_EA TouchY;
    ValueState_EA TouchPenDown;
    // Internal: the rate-limit tick from the timer child, and the timer's control.
    TimerCallback_EA timerCallback;
    TimerControl_EA timerControl;

    // ---- Panel state ----
    std::unique_ptr<Visualisation> window;
    std::unique_ptr<VisRenderRegion> panelRegion;  // A: 640 x 517 at (0, -8)
    std::unique_ptr<VisRenderRegion> lcdRegion;    // B: 320 x 260 at (160, 517)
    bool fullRefreshPending = false;
    bool lcdRefreshPending = false;
    bool ledsDirty = false;
    // Image pixels drawn since the last full refresh, in panel-region coordinates.
    bool dirtyActive = false;
    int32_t dirtyX0 = 0, dirtyY0 = 0, dirtyX1 = 0, dirtyY1 = 0;
    int32_t dirtySkip = 0;

    uint32_t userLedWord = 0;
    bool userLedBits[8] = {};
    bool fpgaLed[2] = {};
    uint32_t dipSwitchValue = 0;  // bit i: switch i from the left, 1 up
    uint32_t touchX = 0, touchY = 0;
    bool penDown = false;

    char consoleText[kConsoleRows][kConsoleColumns + 1] = {};
    int32_t consoleColumn = 0, consoleRow = 0;

    // Read-outs and rate limit (host times in ms, differences unsigned 32-bit).
    bool showTotals = true;
    bool rateLimitOn = false;
    uint64_t instructionsPerSecond = 0;
    float perfIndex = 0.0f;
    uint32_t startTick = 0;
    uint32_t lastSampleTick = 0;
    uint64_t lastInstructionCount = 0;
    uint32_t realMsAccount = 0;
    uint32_t simMsAccount = 0;
    uint32_t limiterLastTick = 0;
    int32_t sleepDebt = 0;
    int32_t callbackCounter = 0;

    // Widgets, in creation order.
    std::vector<std::unique_ptr<Cui>> widgets;
    Cbutton* buttons[2] = {};
    Cled* fpgaLeds[2] = {};
    Cled* userLeds[8] = {};
    Cdipswitch* dipSwitches = nullptr;
    Clabel* totalInstrLabel = nullptr;
    Clabel* totalTimeLabel = nullptr;
    Clabel* instrPerSecLabel = nullptr;
    Clabel* perfIndexLabel = nullptr;
    Cicount* counter = nullptr;
    Clabel* valueLabel = nullptr;
    Clabel* rateOnLabel = nullptr;
    Clabel* rateOffLabel = nullptr;
    VisImage* ledOnImage = nullptr;
    VisImage* ledOffImage = nullptr;

    // Hit areas of the panel region (x, y, width, height).
    static constexpr int32_t kDipArea[4] = {150, 40, 71, 16};
    static constexpr int32_t kReadoutArea[4] = {406, 20, 234, 15};
    static constexpr int32_t kRateLimitArea[4] = {400, 50, 90, 9};

    // ---- Port behaviours ----
    void setLeds(uint32_t value);
    uint32_t getLeds() { return userLedWord; }
    uint32_t getDipSwitches();
    uint32_t getButtons();
    void setFpgaLed(uint32_t value);
    void setLcd(uint64_t value);
    uint64_t getLcd() { return 0; }
    uint32_t getTouchX() { return touchX; }
    uint32_t getTouchY() { return touchY; }
    uint32_t getTouchPenDown() { return penDown ? 1 : 0; }
    void ignoreValue(uint32_t) {}
    pv::Tx_Result vgaRead(pv::ReadTransaction) { return pv::Tx_Result::OK; }
    pv::Tx_Result vgaWrite(pv::WriteTransaction t);
    pv::Tx_Result vgaDebugWrite(pv::WriteTransaction) { return pv::Tx_Result::OK; }
    void guiCallback();
    uint32_t rateLimitTick();

    // ---- Life cycle ----
    void initBehaviour();
    void resetBehaviour(int level);
    void terminateBehaviour();

    // ---- Panel operations ----
    void buildPanel();
    void pollPanel();
    void updateReadout(bool forced);
    void drawReadout(uint32_t now, uint64_t count);
    void redrawPanel();
    void drawTitleLabels();
    void drawLeds();
    void vgaRamWrite(uint64_t address, uint32_t data);
    void writeConsoleChar(uint8_t c);
    void drawConsole();
    void plotImagePixel(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b);
    void plotLcdPixel(uint32_t x, uint32_t y, uint16_t colour);

    static std::string formatElapsedTime(uint32_t ms);
    static std::string formatCount(uint64_t value);

  protected:
    void bindBehaviours() override;

  private:
    uint32_t now() { return hostTickMs(); }
    uint64_t instructionCount() { return ticks.getValue.isUnbound() ? 0 : ticks.getValue(); }
    void releasePanel();
    // The window could not open or lost its display: the panel is released and it is said, now
    // or at the first rate-limit tick.
    void turnPanelOff(bool sayNow);
    void sayNoDisplay();
    bool noDisplayUnsaid = false;
    template <class W, class... A>
    W* addWidget(A&&... args);
    QN_GENERATED_MEMBERS_END
};
QN_DECLARE_PORT_HOLDER(TQB2_Visualisation)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
