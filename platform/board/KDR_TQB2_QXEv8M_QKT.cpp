#include "platform/board/KDR_TQB2_QXEv8M_QKT.h"

#include "framework/loader/CoreModelLoader.h"
#include "framework/pv/mapper/IDAU.h"
#include "framework/scaffold/HandedParameters.h"
#include "framework/scaffold/ParameterFilters.h"
#include "framework/tq/clock/ClockFactories.h"
#include "models/memory/WarningMemory.h"
#include "platform/board/KDR_TQB2.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

namespace {
using T = Component__KDR_TQB2_QXEv8M_QKT;

constexpr ParameterSpec kParameters[] = {
    parameter<&T::NSC_CFG_0>(0x10000000, "NSC_CFG_0", "false",
                             "Whether 0x10000000..0x1FFFFFFF is non-secure-callable"),
    parameter<&T::NSC_CFG_1>(0x10000001, "NSC_CFG_1", "false",
                             "Whether 0x30000000..0x3FFFFFFF is non-secure-callable"),
};

constexpr ForcedValue kCpu0[] = {{"master_id", "0"}, {"NUM_IRQ", "64"}};
constexpr ForcedValue kCpu1[] = {{"master_id", "1"}, {"NUM_IRQ", "64"}};
constexpr ForcedValue kBoard[] = {{"cpu_name", "QXEv8M TQB2"}};
// The regions in the order they are written; the enables of regions 1 and 3 follow NSC_CFG_0
// and NSC_CFG_1 (kHanded).
constexpr ForcedValue kRegions[] = {
    {"IDAU_REGION0.ENABLE", "1"},
    {"IDAU_REGION0.NSC", "0"},
    {"IDAU_REGION0.BADDR", "0x00000000"},
    {"IDAU_REGION0.LADDR", "0x0FFFFFFF"},
    {"IDAU_REGION1.NSC", "1"},
    {"IDAU_REGION1.BADDR", "0x10000000"},
    {"IDAU_REGION1.LADDR", "0x1FFFFFFF"},
    {"IDAU_REGION2.ENABLE", "1"},
    {"IDAU_REGION2.NSC", "0"},
    {"IDAU_REGION2.BADDR", "0x20000000"},
    {"IDAU_REGION2.LADDR", "0x2FFFFFFF"},
    {"IDAU_REGION3.NSC", "1"},
    {"IDAU_REGION3.BADDR", "0x30000000"},
    {"IDAU_REGION3.LADDR", "0x3FFFFFFF"},
    {"IDAU_REGION4.ENABLE", "1"},
    {"IDAU_REGION4.NSC", "0"},
    {"IDAU_REGION4.BADDR", "0x40000000"},
    {"IDAU_REGION4.LADDR", "0x4FFFFFFF"},
    {"IDAU_REGION5.ENABLE", "0"},
    {"IDAU_REGION5.NSC", "0"},
    {"IDAU_REGION5.BADDR", "0x50000000"},
    {"IDAU_REGION5.LADDR", "0x5FFFFFFF"},
    {"IDAU_REGION6.ENABLE", "1"},
    {"IDAU_REGION6.NSC", "0"},
    {"IDAU_REGION6.BADDR", "0x60000000"},
    {"IDAU_REGION6.LADDR", "0x6FFFFFFF"},
    {"IDAU_REGION7.ENABLE", "0"},
    {"IDAU_REGION7.NSC", "0"},
    {"IDAU_REGION7.BADDR", "0x70000000"},
    {"IDAU_REGION7.LADDR", "0x7FFFFFFF"},
    {"IDAU_REGION8.ENABLE", "1"},
    {"IDAU_REGION8.NSC", "0"},
    {"IDAU_REGION8.BADDR", "0x80000000"},
    {"IDAU_REGION8.LADDR", "0x8FFFFFFF"},
    {"IDAU_REGION9.ENABLE", "0"},
    {"IDAU_REGION9.NSC", "0"},
    {"IDAU_REGION9.BADDR", "0x90000000"},
    {"IDAU_REGION9.LADDR", "0x9FFFFFFF"},
    {"IDAU_REGION10.ENABLE", "1"},
    {"IDAU_REGION10.NSC", "0"},
    {"IDAU_REGION10.BADDR", "0xA0000000"},
    {"IDAU_REGION10.LADDR", "0xAFFFFFFF"},
    {"IDAU_REGION11.ENABLE", "0"},
    {"IDAU_REGION11.NSC", "0"},
    {"IDAU_REGION11.BADDR", "0xB0000000"},
    {"IDAU_REGION11.LADDR", "0xBFFFFFFF"},
    {"IDAU_REGION12.ENABLE", "1"},
    {"IDAU_REGION12.NSC", "0"},
    {"IDAU_REGION12.BADDR", "0xC0000000"},
    {"IDAU_REGION12.LADDR", "0xCFFFFFFF"},
    {"IDAU_REGION13.ENABLE", "0"},
    {"IDAU_REGION13.NSC", "0"},
    {"IDAU_REGION13.BADDR", "0xD0000000"},
    {"IDAU_REGION13.LADDR", "0xDFFFFFFF"},
    {"IDAU_REGION14.ENABLE", "1"},
    {"IDAU_REGION14.NSC", "0"},
    {"IDAU_REGION14.BADDR", "0xE0100000"},
    {"IDAU_REGION14.LADDR", "0xEFFFFFFF"},
    {"IDAU_REGION15.ENABLE", "0"},
    {"IDAU_REGION15.NSC", "0"},
    {"IDAU_REGION15.BADDR", "0xF0100000"},
    {"IDAU_REGION15.LADDR", "0xFFFFFFFF"},
    {"IDAU_REGION16.ENABLE", "1"},
    {"IDAU_REGION16.NSC", "0"},
    {"IDAU_REGION16.EXEMPT", "1"},
    {"IDAU_REGION16.BADDR", "0xF0000000"},
    {"IDAU_REGION16.LADDR", "0xF00FFFFF"},
};
constexpr ForcedValue kDebugRoms[] = {
    {"ap0_rom_base_address", "0xE00FF000"},
    {"ap0_has_debug_rom", "1"},
    {"ap1_rom_base_address", "0xE00FF000"},
    {"ap1_has_debug_rom", "1"},
};
constexpr ForcedValue kClock25MHz[] = {{"mul", "25000000"}, {"div", "1"}};
constexpr ForcedValue kClock25kHz[] = {{"mul", "25000"}, {"div", "1"}};
constexpr ForcedValue kAbortingWarning[] = {
    {"warning", "Attempted to access unmapped AHBP"},
    {"warn_on_reads", "1"},
    {"warn_on_writes", "1"},
    {"abort_on_reads", "1"},
    {"abort_on_writes", "1"},
};

#define QN_TOP_FILTERED(instance, Type, getter, forced)                          \
    ChildSpec {                                                                  \
#instance, getter, tableOf(forced),                                      \
            &makeParameterFilter <                                               \
                ParameterFilter_##instance##_of_##Type##_to_KDR_TQB2_QXEv8M_QKT> \
    }

tq::ComponentFactory* idauFactory() { return pv::IDAU_GetFactory(); }

// The processor comes first: a core-model library that cannot be loaded fails before any
// child exists.
constexpr ChildSpec kChildren[] = {
    QN_TOP_FILTERED(cpu0, ZYLQXEv8MJX, &cpuModelFactory, kCpu0),
    QN_TOP_FILTERED(cpu1, ZYLQXEv8MJX, &cpuModelFactory, kCpu1),
    QN_TOP_FILTERED(kdr_tqb2, KDR_TQB2, &factoryOf<&KDR_TQB2_GetFactory>, kBoard),
    QN_TOP_FILTERED(idau, IDAU, &idauFactory, kRegions),
    QN_TOP_FILTERED(dap, DebugAccessPort, &debugAccessPortFactory, kDebugRoms),
    child("masterclock", &factoryOf<&tq::MasterClock_GetFactory>),
    QN_TOP_FILTERED(clk25Mhz, ClockDivider, &factoryOf<&tq::ClockDivider_GetFactory>, kClock25MHz),
    QN_TOP_FILTERED(clk25khz, ClockDivider, &factoryOf<&tq::ClockDivider_GetFactory>, kClock25kHz),
    QN_TOP_FILTERED(aborting_warning_memory, WarningMemory, &factoryOf<&WarningMemory_GetFactory>,
                    kAbortingWarning),
};
#undef QN_TOP_FILTERED

enum Child : size_t { kBoardChild = 2, kIdauChild = 3 };

// What the top hands its children from its own parameters.
constexpr HandedParameter<T> kHanded[] = {
    {.child = kBoardChild, .name = "NSC_CFG_0", .write = &handOwn<&T::NSC_CFG_0>},
    {.child = kBoardChild, .name = "NSC_CFG_1", .write = &handOwn<&T::NSC_CFG_1>},
    {.child = kIdauChild, .name = "IDAU_REGION1.ENABLE", .write = &handOwn<&T::NSC_CFG_0>},
    {.child = kIdauChild, .name = "IDAU_REGION3.ENABLE", .write = &handOwn<&T::NSC_CFG_1>},
};

constexpr const char* kBoardName = "kdr_tqb2";

// What the board hands one processor: its interrupt lines, the shared enables and resets, and
// the processor's own wait, vector-table and power-on reset lines.
#define QN_TOP_PROCESSOR(cpu, n, irq)                                         \
    connection(at("clk25Mhz", "clk_out"), at(cpu, "clk_in")),                 \
        connection(at("clk25khz", "clk_out"), at(cpu, "stclk")),              \
        connection(at(kBoardName, irq, 0), at(cpu, "intisr", 0)).times(128),  \
        connection(at(kBoardName, "NMI"), at(cpu, "intnmi")),                 \
        connection(at(kBoardName, "dbgen_out"), at(cpu, "dbgen")),            \
        connection(at(kBoardName, "niden_out"), at(cpu, "niden")),            \
        connection(at(kBoardName, "spiden_out"), at(cpu, "spiden")),          \
        connection(at(kBoardName, "spniden_out"), at(cpu, "spniden")),        \
        connection(at(kBoardName, "cpuwait_out", n), at(cpu, "cpuwait")),     \
        connection(at(kBoardName, "initsvtor", n), at(cpu, "initvtor_s")),    \
        connection(at(kBoardName, "po_reset_pulsed", n), at(cpu, "poreset")), \
        connection(at(kBoardName, "warm_reset_pulsed"), at(cpu, "sysreset"))

// The top's netlist in the order it is made (source first; for a signal the driver). The board
// is wired inside before any of these.
constexpr ConnectionSpec kWiring[] = {
    // The clock tree.
    connection(at("masterclock", "clk_out"), at("clk25Mhz", "clk_in")),
    connection(at("masterclock", "clk_out"), at("clk25khz", "clk_in")),
    connection(at("masterclock", "clk_out"), at(kBoardName, "master_clock")),
    // Only processor 0 feeds the board's instruction count.
    connection(at("cpu0", "ticks"), at(kBoardName, "ticks")),
    // Both processors share the board's bus port; their peripheral ports end in the warning
    // memory.
    connection(at("cpu0", "pvbus_m"), at(kBoardName, "pvbus")),
    connection(at("cpu1", "pvbus_m"), at(kBoardName, "pvbus")),
    connection(at("cpu0", "ahbp_m"), at("aborting_warning_memory", "pvbus")),
    connection(at("cpu1", "ahbp_m"), at("aborting_warning_memory", "pvbus")),
    // The processors' state to the board.
    connection(at("cpu0", "lockup"), at(kBoardName, "lockup", 0)),
    connection(at("cpu1", "lockup"), at(kBoardName, "lockup", 1)),
    connection(at("cpu0", "sysresetreq"), at(kBoardName, "sysresetreq", 0)),
    connection(at("cpu1", "sysresetreq"), at(kBoardName, "sysresetreq", 1)),
    connection(at("cpu0", "sleeping"), at(kBoardName, "sleeping", 0)),
    connection(at("cpu1", "sleeping"), at(kBoardName, "sleeping", 1)),
    // The board to each processor.
    QN_TOP_PROCESSOR("cpu0", 0, "IRQ0"),
    QN_TOP_PROCESSOR("cpu1", 1, "IRQ1"),
    // Each processor's port loops back to itself.
    connection(at("cpu0", "io_port_out"), at("cpu0", "io_port_in")),
    connection(at("cpu1", "io_port_out"), at("cpu1", "io_port_in")),
    // The attribution unit answers both processors and the board, and tells each of a changed
    // region.
    connection(at("cpu0", "idau"), at("idau", "pvbus_s")),
    connection(at("idau", "invalidate_region"), at("cpu0", "idau_invalidate_region")),
    connection(at("cpu1", "idau"), at("idau", "pvbus_s")),
    connection(at("idau", "invalidate_region"), at("cpu1", "idau_invalidate_region")),
    connection(at(kBoardName, "idau"), at("idau", "pvbus_s")),
    connection(at("idau", "invalidate_region"), at(kBoardName, "idau_invalidate_region")),
    // Debug access.
    connection(at("clk25Mhz", "clk_out"), at("dap", "clock")),
    connection(at("dap", "ap_pvbus_m", 0), at("cpu0", "ahbd")),
    connection(at("dap", "ap_pvbus_m", 1), at("cpu1", "ahbd")),
};
#undef QN_TOP_PROCESSOR

// The compositions name no reference document (a peripheral's is " ").
constexpr PropertyValue kProperties[] = {{"documentation_file", ""}};

}  // namespace

const ComponentDescription Component__KDR_TQB2_QXEv8M_QKT::description =
    QN_DESCRIPTION(KDR_TQB2_QXEv8M_QKT)
        .record("1.0", "", "")
        .properties(kProperties)
        .debugTargetVersion("")
        .parameters(kParameters)
        .children(kChildren)
        .connections(kWiring);

Component__KDR_TQB2_QXEv8M_QKT::Component__KDR_TQB2_QXEv8M_QKT(const char* name,
                                                               tq::SimulationContext* context,
                                                               const tq::Params& params)
    : GeneratedComponent(name, context, params, description) {
    construct();
}

void Component__KDR_TQB2_QXEv8M_QKT::adjustChildParameters(size_t index, tq::Params& bag) {
    applyHandedParameters(kHanded, *this, index, bag);
}

QN_DEFINE_GENERATED_COMPONENT(KDR_TQB2_QXEv8M_QKT)

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
