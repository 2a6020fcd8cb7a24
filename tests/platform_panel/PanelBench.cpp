/*
 * Replaces the panel's window service, heartbeat and host time with recording doubles, so that a
 * test can drive a panel and inspect what it drew. The window and heartbeat makers are handed to
 * visualisationHost() during static initialisation, before a test builds a panel. Drawing calls on
 * a region append an Op to its window, which take() hands over, while press(), release(), move()
 * and close() queue events for pollEvent() to return. PanelRig wires the panel's ports and finds
 * its window through the shared windowsMade() list; beat() moves the fake time and fires the
 * latest GuiPollDouble.
 */
#include "tests/platform_panel/PanelBench.h"

#include <gtest/gtest.h>

#include <algorithm>

// The recording service's image: the file it was loaded from.
struct RecordedImage : VisImageData {
    // Lets pathOf() name an image in recorded operations and backgrounds.
    std::string path;
};

namespace panel_bench {

namespace {
class GuiPollDoubleFactory : public tq::BasicComponentFactory {
  public:
    tq::ComponentBase* instantiate(const std::string& name, tq::SimulationContext* context,
                                   const tq::Params& params) override {
        return new GuiPollDouble(name, context, params);
    }
};
}  // namespace

// Stores the rectangle without recording an Op. Its x is used later by drawText().
void RecordingRegion::setRect(int32_t x, int32_t y, int32_t w, int32_t h) {
    rect[0] = x;
    rect[1] = y;
    rect[2] = w;
    rect[3] = h;
}

void RecordingRegion::markDirty(int32_t x, int32_t y, int32_t w, int32_t h) {
    owner_->ops.push_back({Op::Refresh, index_, x, y, w, h, 0, 0, ""});
}

// Returns the window x just past the text, counting a fixed 6 pixels per character: with rect[0] =
// 10, x = 5 and "LED" it is 10 + 5 + 18 = 33. The text must not be null.
int32_t RecordingRegion::drawText(uint32_t fg, uint32_t bg, const char* text, int32_t x,
                                  int32_t y) {
    owner_->ops.push_back({Op::Text, index_, x, y, 0, 0, fg, bg, text});
    return rect[0] + x + 6 * int32_t(std::string(text).size());
}

// Stores the path, not the handle, so the Op stays readable after the image is freed.
void RecordingRegion::blitImage(VisImage* image, int32_t x, int32_t y) {
    owner_->ops.push_back({Op::Blit, index_, x, y, 0, 0, 0, 0, RecordingWindow::pathOf(image)});
}

void RecordingRegion::fillRect(uint32_t pixel, int32_t x, int32_t y, int32_t w, int32_t h) {
    owner_->ops.push_back({Op::Fill, index_, x, y, w, h, pixel, 0, ""});
}

RecordingWindow::RecordingWindow(std::string cpu, std::string t)
    : cpuName(std::move(cpu)), title(std::move(t)) {
    // Uses the members because the parameters have already been moved from.
    shownTitle = visualisationWindowTitle(title, cpuName);
    windowsMade().push_back(this);
}

RecordingWindow::~RecordingWindow() {
    EXPECT_EQ(liveImages, 0) << "images not given back";
    for (RecordingRegion* r : regions) EXPECT_EQ(r, nullptr) << "a region outlives its window";
    // The slot is set to null, not erased, so the list never shrinks and PanelRig can detect a new
    // window by a larger size. Readers of the list can therefore meet null entries.
    std::replace(windowsMade().begin(), windowsMade().end(), this, (RecordingWindow*)nullptr);
}

void RecordingWindow::configureWindow(int32_t w, int32_t h, int32_t d) {
    width = w;
    height = h;
    depth = d;
}

// Opens no file, so any path succeeds. Each call raises liveImages, which the destructor expects
// to be back at 0, so every handle must go through freeImage().
VisImage* RecordingWindow::loadImage(const char* path) {
    loadedImages.push_back(path);
    ++liveImages;
    auto* image = new VisImage;
    auto* data = new RecordedImage;
    data->owner = this;
    data->refCount = 1;
    data->path = path;
    image->data = data;
    return image;
}

void RecordingWindow::freeImage(VisImage* image) {
    if (!image) return;
    --liveImages;
    // The cast lets the path be destroyed too, and holds only for images made by loadImage() or
    // the functions built on it.
    delete static_cast<RecordedImage*>(image->data);
    delete image;
}

void RecordingWindow::setBackground(VisImage* image, int32_t, int32_t) {
    background = pathOf(image);
}

std::string RecordingWindow::pathOf(const VisImage* image) {
    return image && image->data ? static_cast<const RecordedImage*>(image->data)->path : "";
}

// The pixels are dropped; only the size is kept, and the load is listed under the placeholder path
// "(pixels)".
VisImage* RecordingWindow::createImageFromPixels(uint32_t w, uint32_t h, const uint32_t*) {
    VisImage* image = loadImage("(pixels)");
    image->width = int32_t(w);
    image->height = int32_t(h);
    return image;
}

VisImage* RecordingWindow::loadImageWithColourKey(const char* path, uint8_t, uint8_t, uint8_t) {
    return loadImage(path);
}

// A copy of the handle on its own recorded image, so that each handle is given back alone.
VisImage* RecordingWindow::createSubImage(VisImage* image, int32_t x, int32_t y, int32_t w,
                                          int32_t h) {
    if (!image) return nullptr;
    VisImage* sub = loadImage(pathOf(image).c_str());
    // loadImage() listed the path again; removing it keeps loadedImages to real loads, while
    // liveImages still counts this handle.
    loadedImages.pop_back();
    // Offsets add up through nested sub-images: x = 5 within an image at x = 10 gives 15.
    sub->x = image->x + x;
    sub->y = image->y + y;
    sub->width = w;
    sub->height = h;
    return sub;
}

// Buttons go in their own list, so they take no index in regions and the region numbers given to
// press() do not shift.
VisPushButtonRegion* RecordingWindow::createPushButtonRegion() {
    auto* b = new RecordingButton;
    buttons.push_back(b);
    return b;
}

bool RecordingWindow::grabMouse(VisRegion* region) {
    grabbed = region;
    return false;
}

namespace {
// A region that removes itself from its window's list.
class OwnedRegion : public RecordingRegion {
  public:
    // The window must outlive the region, whose destructor writes to the window's list. Clearing
    // the slot instead of erasing it keeps the other regions' indexes valid.
    OwnedRegion(RecordingWindow* w, int index) : RecordingRegion(w, index), w_(w), i_(index) {}
    ~OwnedRegion() override { w_->regions[i_] = nullptr; }

  private:
    RecordingWindow* w_;
    int i_;
};
}  // namespace

VisRenderRegion* RecordingWindow::createRenderRegion() {
    // The index is the size before the push, which is the slot the region is about to take.
    auto* r = new OwnedRegion(this, int(regions.size()));
    regions.push_back(r);
    return r;
}

// Returns events in the order they were queued. The event is reset first, so a false return leaves
// a default one, not stale data.
bool RecordingWindow::pollEvent(VisEvent* event) {
    *event = VisEvent();
    if (events.empty()) return false;
    *event = events.front();
    events.pop_front();
    return true;
}

void RecordingWindow::press(int region, int32_t x, int32_t y, int32_t button) {
    VisEvent e;
    e.type = VisEvent::MouseButtonDown;
    e.x = x;
    e.y = y;
    e.button = button;
    // at() throws for an index that was never created; a region already destroyed gives a null
    // pointer.
    e.region = regions.at(region);
    events.push_back(e);
}

void RecordingWindow::release(int region, int32_t x, int32_t y) {
    VisEvent e;
    e.type = VisEvent::MouseButtonUp;
    e.x = x;
    e.y = y;
    e.button = 1;
    e.region = regions.at(region);
    events.push_back(e);
}

void RecordingWindow::move(int region, int32_t x, int32_t y) {
    VisEvent e;
    e.type = VisEvent::MouseMotion;
    e.x = x;
    e.y = y;
    e.region = regions.at(region);
    events.push_back(e);
}

void RecordingWindow::close() {
    VisEvent e;
    e.type = VisEvent::Quit;
    events.push_back(e);
}

// Empties the record as it returns it, so each call gives only the operations since the previous
// one.
std::vector<Op> RecordingWindow::take() {
    std::vector<Op> out;
    out.swap(ops);
    return out;
}

// A function-local static is built on first use, so it is ready whatever the order of static
// initialisation.
std::vector<RecordingWindow*>& windowsMade() {
    static std::vector<RecordingWindow*> made;
    return made;
}

GuiPollDouble::GuiPollDouble(const std::string& name, tq::SimulationContext* context,
                             const tq::Params& p)
    : tq::Component(name, context), params(p) {
    publishPeerPort("gui_callback", &port);
    lastGuiPoll() = this;
}

GuiPollDouble::~GuiPollDouble() {
    // Checked because a newer double may have taken the place; destroying the older one must not
    // clear it.
    if (lastGuiPoll() == this) lastGuiPoll() = nullptr;
}

bool& RecordingWindow::newWindowsAvailable() {
    static bool available = true;
    return available;
}

GuiPollDouble*& lastGuiPoll() {
    static GuiPollDouble* last = nullptr;
    return last;
}

// The hooks capture this object, so it has to outlive the panel's use of them. A sleep returns at
// once but moves the time: at 100 ms, sleeping 20 makes it 120, so code waiting on the clock still
// progresses.
void HostClock::attach(Panel& panel) {
    panel.hostTickMs = [this] { return nowMs; };
    panel.hostSleepMs = [this](uint32_t ms) {
        sleeps.push_back(ms);
        nowMs += ms;
    };
}

InstructionCounter::InstructionCounter() {
    port.getValue.bindMember<&InstructionCounter::read>(this);
    port.getRunState.bindMember<&InstructionCounter::runState>(this);
}

PanelRig::PanelRig(const tq::Params& params, bool startNow) {
    const size_t before = windowsMade().size();
    panel = std::make_unique<Panel>("top.tqb2_visualisation", &clock.sim, params);
    // Comes after construction but before start(), so init() and reset() already run on the fake
    // time.
    host.attach(*panel);
    const struct {
        const char* name;
        tq::Port* driver;
    } wires[] = {
        {"LEDS", &leds},
        {"DIP_switches", &dipSwitches},
        {"FPGA_user_Buttons", &buttons},
        {"TouchX", &touchX},
        {"TouchY", &touchY},
        {"TouchPenDown", &pen},
        {"FPGA_LED", &fpgaLed},
        {"LCD", &lcd},
        {"clock_50Hz", clock.clockOut()},
    };
    for (const auto& w : wires) EXPECT_TRUE(panel->findPort(w.name)->connectTo(w.driver)) << w.name;
    // The counter serves the panel's reads: it is the master side.
    EXPECT_TRUE(instructions.port.connectTo(panel->findPort("ticks")));
    if (startNow) start();
    // start() does its own check, so this one matters for a window made in the panel's
    // constructor, also when startNow is false.
    if (windowsMade().size() > before) window = windowsMade().back();
}

PanelRig::~PanelRig() {
    // Terminates the panel while the rig's ports and clocks still exist. The check allows for a
    // test that has already destroyed the panel.
    if (panel) panel->terminate();
}

void PanelRig::start() {
    const size_t before = windowsMade().size();
    panel->init();
    panel->reset(0);
    if (windowsMade().size() > before) window = windowsMade().back();
}

// Time moves before each beat, so the panel sees the new time: 3 beats of 20 ms end 60 ms later. A
// failed ASSERT leaves only this function, not the calling test.
void PanelRig::beat(int times, uint32_t stepMs) {
    for (int i = 0; i < times; ++i) {
        host.nowMs += stepMs;
        ASSERT_NE(lastGuiPoll(), nullptr);
        lastGuiPoll()->beat();
    }
}

// A negative region matches every region; the order of the operations is kept.
std::vector<Op> only(const std::vector<Op>& ops, Op::Kind kind, int region) {
    std::vector<Op> out;
    for (const Op& o : ops)
        if (o.kind == kind && (region < 0 || o.region == region)) out.push_back(o);
    return out;
}

namespace {

Visualisation* makeRecordingWindow(const char* cpuName, const char* title) {
    return new RecordingWindow(cpuName, title);
}
tq::ComponentFactory* makeGuiPollDouble() { return new GuiPollDoubleFactory(); }

// The panels of these tests draw into the bench's windows and beat by its heartbeat.
const bool kDoublesHandedIn =
    (visualisationHost() = VisualisationHost{&makeRecordingWindow, &makeGuiPollDouble}, true);

}  // namespace

}  // namespace panel_bench
