// The display's hot path: one 320 x 240 LCD frame through the panel's "LCD" port into the
// window and presented, against the floor of the same drawing: 76,800 1 x 1 fills of a surface
// of the window's format. SDL's dummy video driver, so no display is needed.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>

#include "bench/support/BestOf.h"
#include "devices/window/SDLVisualisation.h"
#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "host/InterfaceRegistry.h"
#include "models/display/TQB2_Visualisation.h"
#include "tests/support/SchedulerContext.h"

namespace {

using Panel = KDR_TQB2_QXEv8M_QKT_NMS::Component__TQB2_Visualisation;

// The context holds the scheduler mapping on the SystemC kernel, found as "scheduler" by the
// panel's timer.
using Simulation = qntest::SchedulerContext;

uint16_t colour(uint32_t x, uint32_t y) { return uint16_t(x * 0x0841u + y * 0x2125u); }

struct PanelRig {
    PanelRig() {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        tq::Params params;
        params["rate_limit-enable"] = "false";
        panel = std::make_unique<Panel>("top.panel", &context, params);
        lcd.connectTo(panel->findPort("LCD"));
        panel->init();
        panel->reset(0);
    }
    ~PanelRig() { panel->terminate(); }
    int frame() {
        for (uint32_t y = 0; y < 240; ++y)
            for (uint32_t x = 0; x < 320; ++x)
                lcd.setValue(uint64_t(x) << 32 | uint64_t(y) << 16 | colour(x, y));
        panel->guiCallback();  // marks the LCD region, polls, presents
        return 0;
    }
    Simulation context;
    KDR_TQB2_QXEv8M_QKT_NMS::ValueState_64_EA lcd;
    std::unique_ptr<Panel> panel;
};

// The same pixels as plain fills of a surface of the window's format.
struct FillRig {
    explicit FillRig(SDLVisualisation& window) : sdl(window.library()) {
        const SDL_PixelFormat* f = window.surface()->format;
        surface = sdl.SDL_CreateRGBSurface(0, 320, 240, f->BitsPerPixel, f->Rmask, f->Gmask,
                                           f->Bmask, f->Amask);
    }
    ~FillRig() { sdl.SDL_FreeSurface(surface); }
    int frame() {
        for (uint32_t y = 0; y < 240; ++y)
            for (uint32_t x = 0; x < 320; ++x) {
                const uint16_t c = colour(x, y);
                SDL_Rect r{int(x), int(y), 1, 1};
                sdl.SDL_FillRect(surface, &r,
                                 sdl.SDL_MapRGB(surface->format, (c >> 8) & 0xF8, (c >> 3) & 0xFC,
                                                (c & 0x1F) << 3));
            }
        return 0;
    }
    SdlLibrary& sdl;
    SDL_Surface* surface;
};

void BM_PanelFrameAgainstFills(benchmark::State& state) {
    PanelRig panel;
    auto* window = static_cast<SDLVisualisation*>(panel.panel->window.get());
    if (!window || !window->isAvailable()) {
        state.SkipWithError("no window on the dummy driver");
        return;
    }
    FillRig fills(*window);
    double panelNs = 0, fillNs = 0;
    for (auto _ : state) {
        panelNs = benchtiming::bestNs([&] { return panel.frame(); }, 5);
        fillNs = benchtiming::bestNs([&] { return fills.frame(); }, 5);
    }
    state.counters["frame_ms"] = panelNs / 1e6;
    state.counters["fills_ms"] = fillNs / 1e6;
    state.counters["ratio"] = panelNs / fillNs;
}
BENCHMARK(BM_PanelFrameAgainstFills)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
