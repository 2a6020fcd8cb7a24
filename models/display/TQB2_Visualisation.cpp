/*
 * Runs the board's panel window: it shows LEDs, console text, pixels and speed figures, turns
 * mouse input into switch, button and touch values, and slows the simulation to real time. Port
 * writes mostly store state or draw into a region and set a dirty flag; guiCallback later marks
 * the changed areas, handles events and refreshes the readout. rateLimitTick, driven by the timer,
 * keeps the simulated and real time accounts that updateReadout consumes. buildPanel creates the
 * window, regions and widgets at init, and releasePanel nulls every pointer to them, so code that
 * runs without a panel tests those pointers first.
 */
#include "models/display/TQB2_Visualisation.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "framework/scaffold/ParameterFilters.h"
#include "framework/tq/clock/ClockFactories.h"
#include "framework/tq/component/Component.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using V = Component__TQB2_Visualisation;

// The "idler" of a program without the heartbeat: it has the heartbeat's port and never calls
// it, as the heartbeat itself does when it has no GUI.
class NoHeartbeat : public tq::Component {
  public:
    NoHeartbeat(const std::string& name, tq::SimulationContext* context)
        : tq::Component(name, context) {
        // Published under the name that kWiring connects from "idler", so the same wiring holds
        // with or without a real heartbeat.
        publishPeerPort("gui_callback", &port);
    }
    GUIPollCallback_EA port;
};
class NoHeartbeatFactory : public tq::BasicComponentFactory {
  public:
    tq::ComponentBase* instantiate(const std::string& name, tq::SimulationContext* context,
                                   const tq::Params&) override {
        return new NoHeartbeat(name, context);
    }
};
// A host that supplies no heartbeat still gets an "idler" child, because the child list and the
// wiring are fixed at compile time.
tq::ComponentFactory* heartbeatFactory() {
    auto* heartbeat = visualisationHost().heartbeatFactory;
    return heartbeat ? heartbeat() : new NoHeartbeatFactory();
}

constexpr ParameterSpec kParameters[] = {
    parameter<&V::rateLimitEnable>(0x10000084, "rate_limit-enable", "true",
                                   "Rate limit simulation."),
    parameter<&V::displayDisabled>(0x10000085, "disable-visualisation", "false",
                                   "Enable/disable visualisation"),
    parameter<&V::windowTitle>(0x10000086, "window_title", "CLCD %cpu%",
                               "Window title (%cpu% is replaced by cpu_name)"),
    parameter<&V::cpuName>(0x10000007, "cpu_name", "", "CPU name displayed in window title"),
};
constexpr ChildSpec kChildren[] = {
    filteredChild<ParameterFilter_idler_of_GUIPoll_to_TQB2_Visualisation>("idler",
                                                                          &heartbeatFactory),
    child("timer", &factoryOf<&tq::ClockTimer_GetFactory>),
};
constexpr PortSpec kPorts[] = {
    port<&V::gui_callback>("gui_callback", Slave),
    port<&V::clock_50Hz>("clock_50Hz", Slave),
    port<&V::LEDS>("LEDS", Slave),
    port<&V::DIP_switches>("DIP_switches", Slave),
    port<&V::VGA_RAM>("VGA_RAM", Slave),
    port<&V::FPGA_user_Buttons>("FPGA_user_Buttons", Slave),
    port<&V::FPGA_LED>("FPGA_LED", Slave),
    port<&V::LCD>("LCD", Slave),
    port<&V::ticks>("ticks", Slave),
    port<&V::TouchX>("TouchX", Slave),
    port<&V::TouchY>("TouchY", Slave),
    port<&V::TouchPenDown>("TouchPenDown", Slave),
};
// Two independent drivers enter here: the idler's callback leads to guiCallback, and the timer,
// clocked by clock_50Hz, leads to rateLimitTick.
constexpr ConnectionSpec kWiring[] = {
    connection(at("idler", "gui_callback"), own<&V::gui_callback>()),
    connection(own<&V::clock_50Hz>(), at("timer", "clk_in")),
    connection(at("timer", "timer_callback"), own<&V::timerCallback>()),
    connection(own<&V::timerControl>(), at("timer", "timer_control")),
};
// Init waits for the children because it arms the timer child. Terminate runs before theirs, so
// the panel is gone before they shut down.
constexpr LifeCycleAction kLifeCycle[] = {
    onInit<&V::initBehaviour>(AfterChildren),
    onReset<&V::resetBehaviour>(AfterChildren),
    onTerminate<&V::terminateBehaviour>(BeforeChildren),
};

constexpr uint8_t kGrey = 192;
constexpr const char* kLedOnImage = "led_on.bmp";
constexpr const char* kLedOffImage = "led_off.bmp";

// The area is x, y, width, height. The left and top edges belong to it, the right and bottom edges
// do not, so areas that touch never both claim a click.
bool inside(const int32_t (&area)[4], int32_t x, int32_t y) {
    return x >= area[0] && y >= area[1] && x < area[0] + area[2] && y < area[1] + area[3];
}

uint32_t steadyMilliseconds() {
    using namespace std::chrono;
    // The cut to 32 bits wraps after about 49.7 days. Callers must only subtract two readings as
    // uint32_t, which stays right across one wrap; comparing them directly would not. The steady
    // clock also keeps changes of the host's wall time out of the figures.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void sleepMilliseconds(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
}  // namespace

const ComponentDescription Component__TQB2_Visualisation::description =
    QN_DESCRIPTION(TQB2_Visualisation)
        .record("11.8.59", "Display window for TQB2 using Visualisation library.", "Peripheral")
        .parameters(kParameters)
        .children(kChildren)
        .ports(kPorts)
        .connections(kWiring)
        .lifeCycle(kLifeCycle);

// ---- Widgets ----

void V::Cui::fill(uint8_t r, uint8_t g, uint8_t b) {
    region->fillRect(region->mapRGB(r, g, b), x, y, width, height);
}

// The buffer takes the larger of the requested capacity and the text's own length plus one. A
// label that starts empty but is rewritten later must therefore ask for its capacity here, since
// setText cuts whatever does not fit.
V::Clabel::Clabel(VisRenderRegion* region, int32_t x, int32_t y, int32_t w, int32_t h,
                  const char* text, size_t capacity)
    : Cui(region, x, y, w, h), buffer(std::max(capacity, std::strlen(text) + 1), '\0') {
    setText(text);
    draw();
}

void V::Clabel::setText(const char* text) {
    const size_t n = std::min(std::strlen(text), buffer.size() - 1);
    std::memcpy(buffer.data(), text, n);
    buffer[n] = '\0';
}

void V::Clabel::draw() {
    // The whole box is cleared first; otherwise the tail of a longer earlier text would stay
    // visible behind a shorter one.
    fill(0, 0, 0);
    region->drawText(region->mapRGB(kGrey, kGrey, kGrey), region->mapRGB(0, 0, 0), buffer.data(), x,
                     y);
    refresh();
}

void V::Cled::draw() {
    // Every panel LED has one lamp.
    region->blitImage((state & 1) ? onImage : offImage, x, y);
    refresh();
}

V::Cbutton::Cbutton(VisRenderRegion* region, Visualisation* window, int32_t x, int32_t y)
    : Cui(region, x, y, 15, 15),
      window(window),
      normalImage(window->loadImage("button0.bmp")),
      pushedImage(window->loadImage("button0_pushed.bmp")) {}

// Each button loaded its own two images and returns them through the window pointer, so it must be
// destroyed while the window still exists.
V::Cbutton::~Cbutton() {
    window->freeImage(normalImage);
    window->freeImage(pushedImage);
}

void V::Cbutton::draw() {
    region->blitImage(pressed ? pushedImage : normalImage, x, y);
    refresh();
}

// Switch i is an 8 by 8 knob at x + 9 * i, in the upper half for 1 and the lower half for 0. With
// the strip at (150, 40), switch 2 covers columns 168 to 175, and rows 40 to 47 when on or 48 to
// 55 when off. pollPanel uses the same spacing of 9 and height of 8 to decode clicks, so change
// them together.
void V::Cdipswitch::setState(uint32_t v) {
    value = v;
    fill(0, 0, 255);
    const uint32_t knob = region->mapRGB(200, 200, 200);
    for (int32_t i = 0; i < 8; ++i)
        region->fillRect(knob, x + 9 * i, ((v >> i) & 1) ? y : y + 8, 8, 8);
    refresh();
}

void V::Cicount::setCount(uint64_t count) {
    fill(0, 0, 0);
    region->drawText(region->mapRGB(kGrey, kGrey, kGrey), region->mapRGB(0, 0, 0),
                     formatCount(count).c_str(), x, y);
    refresh();
}

template <class W, class... A>
W* V::addWidget(A&&... args) {
    // The widgets vector owns the object. The raw pointer stays good while the vector grows,
    // because only the unique_ptr moves, and it ends when releasePanel clears the vector.
    auto widget = std::make_unique<W>(std::forward<A>(args)...);
    W* raw = widget.get();
    widgets.push_back(std::move(widget));
    return raw;
}

// ---- Construction and life cycle ----

Component__TQB2_Visualisation::Component__TQB2_Visualisation(const char* name,
                                                             tq::SimulationContext* context,
                                                             const tq::Params& params)
    : GeneratedComponent(name, context, params, description),
      hostTickMs(&steadyMilliseconds),
      hostSleepMs(&sleepMilliseconds) {
    construct();
}

// Covers a component destroyed without terminate. After a terminate, the second releasePanel finds
// nothing left to free.
Component__TQB2_Visualisation::~Component__TQB2_Visualisation() { releasePanel(); }

void V::bindBehaviours() {
    gui_callback.gui_callback.bindMember<&V::guiCallback>(this);
    LEDS.setValue.bindMember<&V::setLeds>(this);
    LEDS.getValue.bindMember<&V::getLeds>(this);
    DIP_switches.setValue.bindMember<&V::ignoreValue>(this);
    DIP_switches.getValue.bindMember<&V::getDipSwitches>(this);
    VGA_RAM.read.bindMember<&V::vgaRead>(this);
    VGA_RAM.write.bindMember<&V::vgaWrite>(this);
    VGA_RAM.debugRead.bindMember<&V::vgaRead>(this);
    VGA_RAM.debugWrite.bindMember<&V::vgaDebugWrite>(this);
    FPGA_user_Buttons.setValue.bindMember<&V::ignoreValue>(this);
    FPGA_user_Buttons.getValue.bindMember<&V::getButtons>(this);
    FPGA_LED.setValue.bindMember<&V::setFpgaLed>(this);
    LCD.setValue.bindMember<&V::setLcd>(this);
    LCD.getValue.bindMember<&V::getLcd>(this);
    TouchX.setValue.bindMember<&V::ignoreValue>(this);
    TouchX.getValue.bindMember<&V::getTouchX>(this);
    TouchY.setValue.bindMember<&V::ignoreValue>(this);
    TouchY.getValue.bindMember<&V::getTouchY>(this);
    TouchPenDown.setValue.bindMember<&V::ignoreValue>(this);
    TouchPenDown.getValue.bindMember<&V::getTouchPenDown>(this);
    timerCallback.signal.bindMember<&V::rateLimitTick>(this);
}

// After the children's init: the rate-limit timer is started here, since nothing else arms it.
void V::initBehaviour() {
    // Armed before buildPanel can return early, so the tick also runs with the display disabled or
    // no window; it then only keeps accounts and prints the pending message.
    if (!timerControl.set.isUnbound()) timerControl.set(kRateLimitTicks);
    buildPanel();
}

// Restarts the elapsed time from zero but keeps console text, switch positions and LED states. The
// redraw also settles which of the overlapping title labels is on show after buildPanel.
void V::resetBehaviour(int) {
    if (displayDisabled) return;
    startTick = lastSampleTick = now();
    redrawPanel();
}

void V::terminateBehaviour() {
    if (!displayDisabled) releasePanel();
}

// Widgets first (the buttons give their images back to the window), then the regions, then
// the window.
void V::releasePanel() {
    widgets.clear();
    buttons[0] = buttons[1] = nullptr;
    fpgaLeds[0] = fpgaLeds[1] = nullptr;
    std::fill(std::begin(userLeds), std::end(userLeds), nullptr);
    dipSwitches = nullptr;
    totalInstrLabel = totalTimeLabel = instrPerSecLabel = perfIndexLabel = nullptr;
    counter = nullptr;
    valueLabel = rateOnLabel = rateOffLabel = nullptr;
    // The lamp images belong to the window, so they can only be given back while there is one.
    if (window) {
        window->freeImage(ledOnImage);
        window->freeImage(ledOffImage);
    }
    ledOnImage = ledOffImage = nullptr;
    panelRegion.reset();
    lcdRegion.reset();
    window.reset();
}

// With sayNow false the message waits in noDisplayUnsaid until the first rateLimitTick prints it;
// with true it appears at once. Either way sayNoDisplay clears the flag, so a later tick does not
// repeat it.
void V::turnPanelOff(bool sayNow) {
    releasePanel();
    noDisplayUnsaid = !sayNow;
    if (sayNow) sayNoDisplay();
}

void V::sayNoDisplay() {
    noDisplayUnsaid = false;
    std::fputs(kNoDisplayMessage, stderr);
    std::fflush(stderr);
}

void V::buildPanel() {
    if (displayDisabled) return;
    // A host without a makeWindow hook leaves window null, which is then handled like a window
    // that reports itself unavailable.
    if (auto* makeWindow = visualisationHost().makeWindow)
        window.reset(makeWindow(cpuName.c_str(), windowTitle.c_str()));
    // Said once the board runs: a run that only lists the platform has nothing to be told.
    if (!window || !window->isAvailable()) {
        turnPanelOff(false);
        return;
    }
    window->configureWindow(kWindowWidth, kWindowHeight, kWindowDepth);
    panelRegion.reset(window->createRenderRegion());
    lcdRegion.reset(window->createRenderRegion());
    VisImage* background = window->loadImage("TQB2_panel.bmp");
    window->setBackground(background, 0, 0);
    window->freeImage(background);
    VisRenderRegion* a = panelRegion.get();
    a->setRect(0, -8, 640, 517);
    a->setVisible(true);
    lcdRegion->setRect(160, 517, kLcdWidth, kLcdHeight);
    lcdRegion->setVisible(true);
    lcdRefreshPending = true;
    a->fillRect(a->mapRGB(0, 0, 0), 40, 20, 560, 49);
    a->markDirty(0, 0, kWindowWidth, kWindowHeight);

    consoleRow = consoleColumn = 0;
    std::memset(consoleText, 0, sizeof consoleText);

    // The time and instruction baselines are taken together, so the first readout divides
    // instructions and milliseconds counted over the same span.
    startTick = lastSampleTick = now();
    lastInstructionCount = instructionCount();
    realMsAccount = simMsAccount = 0;
    limiterLastTick = startTick;
    sleepDebt = 0;
    perfIndex = 0.0f;
    instructionsPerSecond = 0;
    // The parameter only gives the starting state; clicks on the panel change rateLimitOn and
    // leave the parameter alone.
    rateLimitOn = rateLimitEnable;
    showTotals = true;

    // One pair of images is shared by all ten lamps and freed once in releasePanel, not by the
    // lamps themselves.
    ledOnImage = window->loadImage(kLedOnImage);
    ledOffImage = window->loadImage(kLedOffImage);
    addWidget<Clabel>(a, 50, 20, 18, 12, "PB0");
    buttons[0] = addWidget<Cbutton>(a, window.get(), 50, 30);
    addWidget<Clabel>(a, 50, 40, 18, 12, "PB1");
    buttons[1] = addWidget<Cbutton>(a, window.get(), 50, 50);
    addWidget<Clabel>(a, 100, 20, 30, 12, "LED 0");
    fpgaLeds[0] = addWidget<Cled>(a, 100, 30, ledOnImage, ledOffImage);
    addWidget<Clabel>(a, 100, 40, 30, 12, "LED 1");
    fpgaLeds[1] = addWidget<Cled>(a, 100, 50, ledOnImage, ledOffImage);
    dipSwitches = addWidget<Cdipswitch>(a, 150, 40);
    dipSwitchValue = 0;
    dipSwitches->setState(0);
    addWidget<Clabel>(a, 150, 30, 72, 12, "MCC switches");
    addWidget<Clabel>(a, 250, 30, 78, 12, "MCC user LEDs");
    for (int32_t k = 0; k < 8; ++k)
        userLeds[k] = addWidget<Cled>(a, 250 + 15 * k, 40, ledOnImage, ledOffImage);
    // Forces the first drawLeds to paint all lamps even if no LED value has been written yet.
    ledsDirty = true;
    // The totals labels and the speed labels share the same two boxes, as the two rate limit
    // labels share theirs. Each constructor draws at once, so the last one built covers the others
    // until drawTitleLabels picks the right set.
    totalInstrLabel = addWidget<Clabel>(a, 400, 20, 72, 12, "Total Instr:");
    totalTimeLabel = addWidget<Clabel>(a, 400, 35, 72, 12, "Total Time :");
    instrPerSecLabel = addWidget<Clabel>(a, 400, 20, 72, 12, "Instr / sec:");
    perfIndexLabel = addWidget<Clabel>(a, 400, 35, 72, 12, "Perf Index :");
    counter = addWidget<Cicount>(a, 478, 20, 90, 12);
    // Built empty, with room for the text that drawReadout formats into a buffer of the same
    // capacity.
    valueLabel = addWidget<Clabel>(a, 478, 35, 90, 12, "", kValueLabelCapacity);
    rateOnLabel = addWidget<Clabel>(a, 400, 50, 84, 12, "Rate Limit ON ");
    rateOffLabel = addWidget<Clabel>(a, 400, 50, 84, 12, "Rate Limit OFF");

    fullRefreshPending = true;
    dirtySkip = 0;
}

// ---- Port behaviours ----

void V::setLeds(uint32_t value) {
    // An unchanged word costs no redraw. The word is kept in full, but only its low eight bits
    // reach lamps.
    if (value == userLedWord) return;
    userLedWord = value;
    for (int i = 0; i < 8; ++i) userLedBits[i] = ((value >> i) & 1) != 0;
    ledsDirty = true;
}

uint32_t V::getDipSwitches() {
    // The order is mirrored: the leftmost switch is bit 0 of dipSwitchValue but bit 7 of the
    // result. Switches 1 and 2 on, 0x06 inside, read as 0x60.
    uint32_t out = 0;
    for (int i = 0; i < 8; ++i)
        if ((dipSwitchValue >> i) & 1) out |= 1u << (7 - i);
    return out;
}

// Without a window there are no buttons, so none is pressed.
uint32_t V::getButtons() {
    uint32_t out = 0;
    for (int i = 0; i < 2; ++i)
        if (buttons[i] && buttons[i]->pressed) out |= 1u << i;
    return out;
}

void V::setFpgaLed(uint32_t value) {
    if (displayDisabled) return;
    // Bits 0 and 1 drive LED 0 and LED 1, and higher bits are ignored. Drawing is left to
    // drawLeds, which runs from the GUI callback.
    for (int i = 0; i < 2; ++i) {
        const bool bit = ((value >> i) & 1) != 0;
        if (bit != fpgaLed[i]) {
            fpgaLed[i] = bit;
            ledsDirty = true;
        }
    }
}

void V::setLcd(uint64_t value) {
    // The value packs x in bits 47 to 32, y in bits 31 to 16 and the colour in the low 16.
    // 0x000A0014F800 is x 10, y 20, colour 0xF800. A point outside the LCD is reported on standard
    // output and dropped.
    const uint32_t x = static_cast<uint16_t>(value >> 32);
    const uint32_t y = static_cast<uint16_t>(value >> 16);
    const uint16_t colour = static_cast<uint16_t>(value);
    if (x >= uint32_t(kLcdWidth) || y >= uint32_t(kLcdHeight)) {
        std::printf(kOutOfRangeFormat, int(x), int(y), unsigned(colour));
        return;
    }
    plotLcdPixel(x, y, colour);
}

// Only the bytes written count: a narrow write carries no more.
pv::Tx_Result V::vgaWrite(pv::WriteTransaction t) {
    vgaRamWrite(t.getAddress(), writtenWord(t));
    return pv::Tx_Result::OK;
}

void V::vgaRamWrite(uint64_t address, uint32_t data) {
    // Any address up to 0xFFFF appends one character at the console's cursor; the address does not
    // choose the position.
    if (address <= 0xFFFF) {
        writeConsoleChar(static_cast<uint8_t>(data));
    } else if (address >= 0x100000 && address <= 0x1FFFFF) {
        // Address bits 2 to 10 give x and bits 11 to 17 give y, so bits 18 and 19 have no effect
        // and the image repeats every 0x40000 bytes. The data holds four bits per colour, moved to
        // the high half of each byte. Writing 0xF80 to 0x100804 plots x 1, y 1 with red 0xF0,
        // green 0x80 and blue 0.
        plotImagePixel(static_cast<uint32_t>(address >> 2) & 0x1FF,
                       static_cast<uint32_t>(address >> 11) & 0x7F,
                       static_cast<uint8_t>(((data >> 8) & 0xF) << 4),
                       static_cast<uint8_t>(((data >> 4) & 0xF) << 4),
                       static_cast<uint8_t>((data & 0xF) << 4));
    }
}

// On entry the cursor always lies inside the grid, and the two checks at the end restore that. The
// text is kept up to date even without a panel, as only drawConsole depends on one.
void V::writeConsoleChar(uint8_t c) {
    if (c == 0) return;
    if (c == '\n') {
        consoleText[consoleRow][consoleColumn] = '\0';
        ++consoleRow;
        consoleColumn = 0;
    } else {
        consoleText[consoleRow][consoleColumn++] = static_cast<char>(c);
        // After the last column the terminator lands at index kConsoleColumns, so a row needs one
        // element more than it shows.
        consoleText[consoleRow][consoleColumn] = '\0';
    }
    // A full row wraps at once, so a newline sent straight after it leaves an empty row.
    if (consoleColumn >= kConsoleColumns) {
        ++consoleRow;
        consoleColumn = 0;
    }
    if (consoleRow >= kConsoleRows) {
        // Scrolls by one row: the oldest row is overwritten and the last one cleared for new text.
        // memmove is needed because source and destination overlap.
        std::memmove(consoleText[0], consoleText[1], sizeof consoleText[0] * (kConsoleRows - 1));
        consoleRow = kConsoleRows - 1;
        consoleColumn = 0;
        std::memset(consoleText[kConsoleRows - 1], 0, sizeof consoleText[0]);
    }
    drawConsole();
    fullRefreshPending = true;
}

void V::drawConsole() {
    if (displayDisabled || !panelRegion) return;
    VisRenderRegion* a = panelRegion.get();
    const uint32_t black = a->mapRGB(0, 0, 0);
    // Cleared as a whole because drawing a short or empty row would not erase what stood there
    // before, for instance after a scroll.
    a->fillRect(black, 40, 87, 560, 280);
    const uint32_t grey = a->mapRGB(kGrey, kGrey, kGrey);
    for (int r = 0; r < kConsoleRows; ++r)
        a->drawText(grey, black, consoleText[r], 80, 87 + 10 * r);
}

// The dirty rectangle is kept in panel-region coordinates, where the pixel was drawn.
void V::plotImagePixel(uint32_t x, uint32_t y, uint8_t r, uint8_t g, uint8_t b) {
    if (displayDisabled || !panelRegion) return;
    const int32_t px = 64 + int32_t(x), py = 386 + int32_t(y);
    panelRegion->fillRect(panelRegion->mapRGB(r, g, b), px, py, 1, 1);
    // The first pixel sets both corners and later ones only widen the box. Both corners are
    // inclusive, which is why pollPanel adds 1 to get width and height.
    if (!dirtyActive) {
        dirtyX0 = dirtyX1 = px;
        dirtyY0 = dirtyY1 = py;
        dirtyActive = true;
    } else {
        dirtyX0 = std::min(dirtyX0, px);
        dirtyY0 = std::min(dirtyY0, py);
        dirtyX1 = std::max(dirtyX1, px);
        dirtyY1 = std::max(dirtyY1, py);
    }
}

// Rows are drawn kLcdRowOffset lower; those that would fall below the region are dropped.
void V::plotLcdPixel(uint32_t x, uint32_t y, uint16_t c) {
    if (displayDisabled || !lcdRegion) return;
    const int32_t row = int32_t(y) + kLcdRowOffset;
    if (row >= kLcdHeight) return;
    // Expands 5, 6 and 5 colour bits to eight each by placing them at the top of the byte with
    // zeros below: 0xFFFF becomes 248, 252, 248.
    lcdRegion->fillRect(lcdRegion->mapRGB(static_cast<uint8_t>((c >> 8) & 0xF8),
                                          static_cast<uint8_t>((c >> 3) & 0xFC),
                                          static_cast<uint8_t>((c & 0x1F) << 3)),
                        int32_t(x), row, 1, 1);
    lcdRefreshPending = true;
}

// ---- The GUI callback ----

void V::guiCallback() {
    if (displayDisabled || !window) return;
    pollPanel();
    if (!window->isAvailable()) {
        // The message is due at once, since the board is already running. With window now null,
        // later callbacks return at the top and rateLimitTick stops sleeping.
        turnPanelOff(true);
        return;
    }
    updateReadout(false);
}

void V::pollPanel() {
    VisRenderRegion* a = panelRegion.get();
    // A full refresh covers the dirty box too, so it drops it. Otherwise the box is marked on
    // every other call: dirtySkip goes to 1 after a marking and the next call only counts it down.
    if (fullRefreshPending) {
        a->markDirty(0, 0, kWindowWidth, kWindowHeight);
        fullRefreshPending = false;
        dirtyActive = false;
    } else if (dirtyActive) {
        if (dirtySkip != 0) {
            --dirtySkip;
        } else {
            a->markDirty(dirtyX0, dirtyY0, dirtyX1 - dirtyX0 + 1, dirtyY1 - dirtyY0 + 1);
            dirtySkip = 1;
        }
    }
    if (lcdRefreshPending) {
        lcdRegion->markDirty(0, 0, kLcdWidth, kLcdHeight);
        lcdRefreshPending = false;
    }

    bool widgetsChanged = false, labelsChanged = false;
    VisEvent e;
    while (window->pollEvent(&e)) {
        switch (e.type) {
            case VisEvent::MouseButtonDown:
                if (e.region == a) {
                    if (inside(kDipArea, e.x, e.y)) {
                        // A click sets the switch to the half it hits instead of toggling it. At
                        // 20 pixels from the left edge, 20 / 9 selects switch 2; fewer than 8
                        // pixels from the top turns it on, lower turns it off.
                        const int32_t i = (e.x - kDipArea[0]) / 9;
                        if (e.y - kDipArea[1] < 8)
                            dipSwitchValue |= 1u << i;
                        else
                            dipSwitchValue &= ~(1u << i);
                        widgetsChanged = true;
                    }
                    for (Cbutton* b : buttons) {
                        if (b && b->contains(e.x, e.y)) {
                            // Buttons latch: one click presses, the next releases. Letting go of
                            // the mouse does not change them, so software sees the button held in
                            // between.
                            b->pressed = !b->pressed;
                            widgetsChanged = true;
                        }
                    }
                    if (inside(kRateLimitArea, e.x, e.y)) {
                        rateLimitOn = !rateLimitOn;
                        // Starts from a clean account, so sleep saved up before the limiter was
                        // switched off is not paid now.
                        if (rateLimitOn) {
                            limiterLastTick = now();
                            sleepDebt = 0;
                        }
                        labelsChanged = true;
                    } else if (inside(kReadoutArea, e.x, e.y)) {
                        showTotals = !showTotals;
                        // Forced, so the figures change with the click instead of waiting for the
                        // next sample; the matching titles follow after the event loop.
                        updateReadout(true);
                        labelsChanged = true;
                    }
                } else if (e.region == lcdRegion.get()) {
                    penDown = true;
                    // The horizontal axis is mirrored: x 100 gives (340 - 100) * 11 = 2640, and
                    // larger x gives smaller values. y 20 gives (20 + 20) * 15 = 600. MouseMotion
                    // repeats the same formulas, so both places must agree.
                    touchX = uint32_t(340 - e.x) * 11;
                    touchY = uint32_t(e.y + 20) * 15;
                }
                break;
            case VisEvent::MouseMotion:
                if (e.region == lcdRegion.get()) {
                    touchX = uint32_t(340 - e.x) * 11;
                    touchY = uint32_t(e.y + 20) * 15;
                }
                break;
            case VisEvent::MouseButtonUp:
                // Applies wherever the pointer is, so dragging off the LCD before letting go
                // cannot leave the pen down.
                penDown = false;
                break;
            case VisEvent::Quit:
                if (!getControlPort().quit.isUnbound()) getControlPort().quit();
                break;
            default:
                break;
        }
        // Gives the next poll a blank event, so no field of this one carries over.
        e = VisEvent();
    }
    // Drawing once after the queue is empty keeps a burst of events cheap. redrawPanel already
    // includes the title labels, hence the else.
    if (widgetsChanged)
        redrawPanel();
    else if (labelsChanged)
        drawTitleLabels();
}

void V::updateReadout(bool forced) {
    // The increment comes first so that it also happens on forced calls. Unforced calls must pass
    // two gates: enough callbacks, which is all the LEDs need, and then enough real time for new
    // figures.
    if (++callbackCounter < kCallbacksPerReadout && !forced) return;
    callbackCounter = 0;
    drawLeds();
    const uint32_t t = now();
    const uint32_t elapsed = t - lastSampleTick;
    if (elapsed < kReadoutPeriodMs && !forced) return;
    const uint64_t count = instructionCount();
    // 5,000,000 instructions in 250 ms give 20,000,000 per second. A forced call within the same
    // millisecond keeps the previous figure instead of dividing by zero.
    if (elapsed != 0) instructionsPerSecond = (count - lastInstructionCount) * 1000 / elapsed;
    // Simulated over real milliseconds since the last sample: 200 simulated in 100 real shows
    // 2.00, twice real time. Both accounts are then emptied so each sample stands alone.
    if (realMsAccount != 0) perfIndex = float(simMsAccount) / float(realMsAccount);
    realMsAccount = simMsAccount = 0;
    // A stopped processor adds nothing to the total time.
    if (count == lastInstructionCount) {
        startTick += elapsed;
        perfIndex = 0.0f;
    }
    lastInstructionCount = count;
    lastSampleTick = t;
    drawReadout(t, count);
}

void V::drawReadout(uint32_t t, uint64_t count) {
    // Does nothing without a panel, so callers need not check. showTotals selects count and
    // elapsed time, or speed and performance index.
    if (!counter || !valueLabel) return;
    char text[kValueLabelCapacity];
    if (showTotals) {
        counter->setCount(count);
        std::snprintf(text, sizeof text, "%s", formatElapsedTime(t - startTick).c_str());
    } else {
        counter->setCount(instructionsPerSecond);
        std::snprintf(text, sizeof text, "%01.2f", double(perfIndex));
    }
    valueLabel->setText(text);
    valueLabel->draw();
}

void V::redrawPanel() {
    if (displayDisabled || !window) return;
    drawReadout(now(), instructionCount());
    drawTitleLabels();
    drawLeds();
    for (Cbutton* b : buttons)
        if (b) b->draw();
    if (dipSwitches) dipSwitches->setState(dipSwitchValue);
}

void V::drawTitleLabels() {
    // One pointer stands for all the labels, because buildPanel and releasePanel set and clear
    // them together.
    if (!rateOnLabel) return;
    if (showTotals) {
        totalTimeLabel->draw();
        totalInstrLabel->draw();
    } else {
        perfIndexLabel->draw();
        instrPerSecLabel->draw();
    }
    (rateLimitOn ? rateOnLabel : rateOffLabel)->draw();
}

void V::drawLeds() {
    // Without lamps ledsDirty stays set, so the change is not lost.
    if (!ledsDirty || !userLeds[0]) return;
    for (int k = 0; k < 8; ++k) {
        // The lamps run from bit 7 on the left to bit 0 on the right: a word of 0x01 lights the
        // lamp at x 355. The two FPGA LEDs are not mirrored.
        userLeds[k]->state = userLedBits[7 - k] ? 1 : 0;
        userLeds[k]->draw();
    }
    for (int i = 0; i < 2; ++i) {
        fpgaLeds[i]->state = fpgaLed[i] ? 1 : 0;
        fpgaLeds[i]->draw();
    }
    ledsDirty = false;
}

// ---- Rate limit ----

uint32_t V::rateLimitTick() {
    if (noDisplayUnsaid) sayNoDisplay();
    const uint32_t t = now();
    simMsAccount += kTickSimulatedMs;
    // Measured before any sleep below, so the time slept is part of the next tick's delta.
    const uint32_t delta = t - limiterLastTick;
    realMsAccount += delta;
    limiterLastTick = t;
    // Without a window nobody watches the run: it goes as fast as it can.
    if (rateLimitOn && window) {
        // Capping the delta at 1000 ms keeps the signed conversion in range and stops one long
        // host stall from counting in full.
        const int32_t gained = int32_t(kTickSimulatedMs) - int32_t(std::min<uint32_t>(delta, 1000));
        // Were kTickSimulatedMs 10 and a tick took 4 ms, the debt would grow by 6 and 6 ms be
        // slept. The next delta is then 4 + 6 = 10, the gain is 0, and the debt holds at 6, which
        // keeps the pace. A slow tick lowers the debt, and the clamp limits how much lead or lag
        // is carried on.
        sleepDebt = std::clamp(sleepDebt + gained, kSleepBudgetMin, kSleepBudgetMax);
        if (sleepDebt > 0) hostSleepMs(uint32_t(sleepDebt));
    }
    // The same tick count that initBehaviour used to arm the timer, so the period stays constant.
    return kRateLimitTicks;
}

// ---- Texts ----

std::string V::formatElapsedTime(uint32_t ms) {
    // Fractions of a second are dropped and the largest nonzero unit picks the format: 65,000 ms
    // gives "1m 05s", 3,725,000 ms gives " 1:02:05" and 90,061,000 ms gives "1d, 1:1:1".
    const uint32_t s = ms / 1000;
    const int d = int(s / 86400), h = int((s % 86400) / 3600), m = int((s % 3600) / 60),
              sec = int(s % 60);
    char text[64];
    if (d > 0)
        std::snprintf(text, sizeof text, "%dd, %d:%d:%d", d, h, m, sec);
    else if (h > 0)
        std::snprintf(text, sizeof text, "%2d:%02d:%02d", h, m, sec);
    else if (m > 0)
        std::snprintf(text, sizeof text, "%dm %02ds", m, sec);
    else
        std::snprintf(text, sizeof text, "%ds", sec);
    return text;
}

// Digits from the least significant end, a comma after every third while more follow; at most
// 13 digits.
std::string V::formatCount(uint64_t value) {
    std::string reversed;
    int digits = 0;
    // The body runs at least once, so zero yields "0". 1234567 is collected as "765,432,1" and
    // turned round to "1,234,567".
    do {
        if (digits != 0 && digits % 3 == 0) reversed.push_back(',');
        reversed.push_back(char('0' + value % 10));
        value /= 10;
        ++digits;
    } while (value != 0 && digits < 13);
    return std::string(reversed.rbegin(), reversed.rend());
}

QN_DEFINE_GENERATED_COMPONENT(TQB2_Visualisation)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
