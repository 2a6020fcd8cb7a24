/*
 * Expands one table of routes into the input numbers, the named input ports and the rows read at
 * run time. Because the three come from the same list, the index that bindBehaviours gives an
 * input is also its row in kRoutes. A level arriving at an input calls route, which picks a line
 * by the current platform_type and drives IRQ0, IRQ1 or both within the same call.
 */
#include "models/signals/SignalRouter.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using R = Component__SignalRouter;
using When = R::When;
// Marks a table cell without a line; route drops the level when it picks such a cell.
constexpr int16_t N = R::kNone;

// The routing table: input, line for platform type 0, line for the other types, when that
// line applies, which arrays it drives.
#define QN_SIGNAL_ROUTES(X)                        \
    X(uart0_rx, 0, 32, NotZero, Both)              \
    X(uart0_tx, 1, 33, NotZero, Both)              \
    X(uart1_rx, 2, 34, NotZero, Both)              \
    X(uart1_tx, 3, 35, NotZero, Both)              \
    X(uart2_rx, 4, 36, NotZero, Both)              \
    X(uart2_tx, 5, 37, NotZero, Both)              \
    X(gpio_0_2, 6, N, NotZero, Both)               \
    X(gpio_1_3, 7, N, NotZero, Both)               \
    X(gpio_0, N, 68, NotZero, Both)                \
    X(gpio_1, N, 69, NotZero, Both)                \
    X(gpio_2, N, 70, NotZero, Both)                \
    X(gpio_3, N, 71, NotZero, Both)                \
    X(timer_0, 8, 3, NotZero, Both)                \
    X(timer_1, 9, 4, NotZero, Both)                \
    X(dual_timer, 10, 5, NotZero, Both)            \
    X(pelta_timer0, N, 80, Three, Both)            \
    X(pelta_timer1, N, 81, Three, Both)            \
    X(pelta_timer2, N, 82, Three, Both)            \
    X(pelta_timer3, N, 83, Three, Both)            \
    X(pelta_timer4, N, 84, Three, Both)            \
    X(pelta_timer5, N, 85, Three, Both)            \
    X(pelta_timer6, N, 86, Three, Both)            \
    X(pelta_timer7, N, 87, Three, Both)            \
    X(lcd, 11, 52, NotZero, Both)                  \
    X(uart_overflow_0_1_2, 12, 47, NotZero, Both)  \
    X(ethernet, 13, 48, NotZero, Both)             \
    X(audio_i2s, 14, 49, NotZero, Both)            \
    X(touch_screen, 15, 50, NotZero, Both)         \
    X(spi_0, 48, 51, NotZero, Both)                \
    X(dma_0_err, N, 56, NotZero, Both)             \
    X(dma_0_tc, N, 57, NotZero, Both)              \
    X(dma_0_combined, 52, 58, NotZero, Both)       \
    X(dma_1_err, N, 59, NotZero, Both)             \
    X(dma_1_tc, N, 60, NotZero, Both)              \
    X(dma_1_combined, 53, 61, NotZero, Both)       \
    X(dma_2_err, N, 62, NotZero, Both)             \
    X(dma_2_tc, N, 63, NotZero, Both)              \
    X(dma_2_combined, N, 64, NotZero, Both)        \
    X(dma_3_err, N, 65, NotZero, Both)             \
    X(dma_3_tc, N, 66, NotZero, Both)              \
    X(dma_3_combined, N, 67, NotZero, Both)        \
    X(secure_error, 54, N, NotZero, Both)          \
    X(watchdog_ns_reset_req, N, 0, NotZero, Both)  \
    X(watchdog_ns_interrupt, N, 1, NotZero, Both)  \
    X(s32k_timer, N, 2, NotZero, Both)             \
    X(mhu0_to_cpu0, N, 6, NotZero, Irq0Only)       \
    X(mhu0_to_cpu1, N, 6, NotZero, Irq1Only)       \
    X(mhu1_to_cpu0, N, 7, NotZero, Irq0Only)       \
    X(mhu1_to_cpu1, N, 7, NotZero, Irq1Only)       \
    X(zennik, N, 8, AtLeastTwo, Both)              \
    X(mpc_combined, N, 9, NotZero, Both)           \
    X(ppc_combined, N, 10, NotZero, Both)          \
    X(msc_combined, N, 11, NotZero, Both)          \
    X(bridge_error_combined, N, 12, NotZero, Both) \
    X(sys_ppu, N, 15, AtLeastTwo, Both)            \
    X(cpu0_ppu, N, 16, AtLeastTwo, Both)           \
    X(cpu1_ppu, N, 17, AtLeastTwo, Both)           \
    X(cpu0dbg_ppu, N, 18, AtLeastTwo, Both)        \
    X(cpu1dbg_ppu, N, 19, AtLeastTwo, Both)        \
    X(crypt_ppu, N, 20, AtLeastTwo, Both)          \
    X(sabri_ppu, N, 21, AtLeastTwo, Both)          \
    X(ram0_ppu, N, 22, AtLeastTwo, Both)           \
    X(ram1_ppu, N, 23, AtLeastTwo, Both)           \
    X(ram2_ppu, N, 24, AtLeastTwo, Both)           \
    X(ram3_ppu, N, 25, AtLeastTwo, Both)

// Numbers the inputs in table order, from uart0_rx at 0 to ram3_ppu at 64, so kInputsListed comes
// out as the number of rows.
enum Input : uint32_t {
#define QN_ROUTE_INDEX(name, zero, other, when, arrays) input_##name,
    QN_SIGNAL_ROUTES(QN_ROUTE_INDEX)
#undef QN_ROUTE_INDEX
        kInputsListed
};
static_assert(kInputsListed == R::kInputCount, "one row per input");

template <uint32_t I>
tq::Port* inputAt(GeneratedComponent& c, uint32_t) {
    // The index is a template argument because the port table holds a plain function address,
    // which has no place for a captured index. The second argument is unused: each of these ports
    // is a single one, not an array.
    return &static_cast<R&>(c).inputs[I];
}
template <uint32_t I>
constexpr PortSpec inputPort(const char* name) {
    return PortSpec{name,  Slave,       Signal_EA::kProtocolName,       1,
                    false, &inputAt<I>, &described::makePort<Signal_EA>};
}

constexpr ParameterSpec kParameters[] = {
    parameter<&R::platform_type>(0x1000005f, "platform_type", "0",
                                 "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA")
        .range(0, 3),
};
// Each input becomes a port under its row's own name, although the class keeps them in one array.
// Other components connect by that name, as the KTX-700 wiring does with "s32k_timer", so renaming
// a row breaks those connections.
constexpr PortSpec kPorts[] = {portArray<&R::IRQ0>("IRQ0", Master),
                               portArray<&R::IRQ1>("IRQ1", Master),
#define QN_ROUTE_PORT(name, zero, other, when, arrays) inputPort<input_##name>(#name),
                               QN_SIGNAL_ROUTES(QN_ROUTE_PORT)
#undef QN_ROUTE_PORT
};

// Values outside 0..3 get an answer too: type 4 satisfies NotZero and AtLeastTwo but not Three,
// and type -1 satisfies NotZero alone.
bool applies(When when, int32_t type) {
    switch (when) {
        case When::NotZero:
            return type != 0;
        case When::AtLeastTwo:
            return type >= 2;
        case When::Three:
            return type == 3;
    }
    return false;
}

void drive(Signal_EA& line, tq::Signal::State state) {
    if (!line.setValue.isUnbound()) line.setValue(state);
}
}  // namespace

// The macro replaces when and arrays by the row's own words, so the last row ends in
// When::AtLeastTwo, R::Both. Both words must therefore be enumerators of the class.
const R::Route R::kRoutes[R::kInputCount] = {
#define QN_ROUTE_ROW(name, zero, other, when, arrays) {#name, zero, other, When::when, R::arrays},
    QN_SIGNAL_ROUTES(QN_ROUTE_ROW)
#undef QN_ROUTE_ROW
};
#undef QN_SIGNAL_ROUTES

const ComponentDescription Component__SignalRouter::description =
    QN_DESCRIPTION(SignalRouter)
        .record("unreleased", "Signal router", "Other")
        .debugTargetVersion("0.0.2479")
        .parameters(kParameters)
        .ports(kPorts);

Component__SignalRouter::Component__SignalRouter(const char* name, tq::SimulationContext* context,
                                                 const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__SignalRouter::bindBehaviours() {
    for (uint32_t i = 0; i < kInputCount; ++i)
        inputs[i].setValue.bindMemberWithIndex<&Component__SignalRouter::route>(i, this);
}

void Component__SignalRouter::route(uint32_t input, tq::Signal::State state) {
    if (input >= kInputCount) return;
    const Route& r = kRoutes[input];
    const int32_t type = platform_type;
    int16_t line = kNone;
    uint8_t arrays = Both;
    if (type == 0) {
        line = r.typeZeroLine;
    } else if (applies(r.when, type)) {
        line = r.otherLine;
        arrays = r.arrays;
    }
    // Must come before the indexing: kNone is -1 and would address an element in front of the
    // arrays.
    if (line == kNone) return;
    // Both is 3, the bits Irq0Only (1) and Irq1Only (2) together, so such a row passes both tests
    // and IRQ0 receives the level first.
    if (arrays & Irq0Only) drive(IRQ0[line], state);
    if (arrays & Irq1Only) drive(IRQ1[line], state);
}

QN_DEFINE_GENERATED_COMPONENT(SignalRouter)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
