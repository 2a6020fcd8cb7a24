// The security subsystem as a composite: its 62 children and what it hands each of them, the
// rules of its parameter bag, its record and factory list, the filters of its children and of
// its neighbours, its ports, its own port behaviours, its parameter accessors and its debug map.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/scaffold/GeneratedComponentFactory.h"
#include "framework/scaffold/ParameterFilters.h"
#include "framework/skiv/SKIVBase.h"
#include "framework/tq/component/TQControlProtocol.h"
#include "models/power/PDCM.h"
#include "models/power/PowerPolicyUnitBase.h"
#include "models/subsystem/KTX700.h"
#include "models/system/QUBIS_SystemControl.h"
#include "tests/clocks/ClockBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace ktx700_test {

using State = tq::Signal::State;
using Params = std::vector<std::pair<const char*, const char*>>;

// The position of a name here is the child's index in getChildren(): child() below, the spies of
// SpiedSubsystem and the calls of childControlPort(i) all rely on that. A name put in the wrong
// place makes child() return its neighbour, so a new child goes in at the position it has in the
// composite. ChildrenInOrderWithTheirValues checks the two against each other.
const std::vector<std::string>& childNames() {
    static const std::vector<std::string> names = {"timer0",
                                                   "timer1",
                                                   "nubra_dualtimer",
                                                   "mhu0",
                                                   "mhu1",
                                                   "secure_watchdog",
                                                   "nonsecure_watchdog",
                                                   "clockdivider",
                                                   "clock32kHz",
                                                   "secure_control_register_block",
                                                   "mpc_qubis_internal_sram0",
                                                   "mpc_qubis_internal_sram1",
                                                   "mpc_qubis_internal_sram2",
                                                   "mpc_qubis_internal_sram3",
                                                   "apb_ppc_qubis_subsystem0",
                                                   "apb_ppc_qubis_subsystem1",
                                                   "s32k_timer",
                                                   "s32k_watchdog",
                                                   "pdcm",
                                                   "acg_sram0",
                                                   "acg_sram1",
                                                   "acg_sram2",
                                                   "acg_sram3",
                                                   "acg_cpu0",
                                                   "acg_cpu1",
                                                   "sys_ppu",
                                                   "cpu0core_ppu",
                                                   "cpu0dbg_ppu",
                                                   "cpu1core_ppu",
                                                   "cpu1dbg_ppu",
                                                   "crypto_ppu",
                                                   "sabri_ppu",
                                                   "dbg_ppu",
                                                   "ram0_ppu",
                                                   "ram1_ppu",
                                                   "ram2_ppu",
                                                   "ram3_ppu",
                                                   "qubis_systeminfo",
                                                   "qubis_systemcontrol",
                                                   "qubis_cpuidentity",
                                                   "idau_labeller",
                                                   "qubis_internal_sram0",
                                                   "qubis_internal_sram1",
                                                   "qubis_internal_sram2",
                                                   "qubis_internal_sram3",
                                                   "mem_switch_internal_sram",
                                                   "qubis_internal_sram_decoder",
                                                   "mem_switch_internal_sram_mpc",
                                                   "internal_sram_mpc_busdecoder",
                                                   "exclusive_monitor_decoder",
                                                   "qubis_peripherals_subsystem",
                                                   "mem_switch_ppu",
                                                   "ppu_busdecoder",
                                                   "pvbusdecoder",
                                                   "bus_error_warning_memory",
                                                   "exclusive_squasher",
                                                   "exclusive_monitor_qubis_internal_sram0",
                                                   "exclusive_monitor_qubis_internal_sram1",
                                                   "exclusive_monitor_qubis_internal_sram2",
                                                   "exclusive_monitor_qubis_internal_sram3",
                                                   "nmi_or_gate",
                                                   "signal_router"};
    // A reference to a function-local static, so callers may hold it for the rest of the program.
    return names;
}

// The 39 filtered children, in child order.
std::vector<std::string> filteredNames() {
    // Taken from the description itself and not from a written list, so it follows the child
    // table; the count of 39 is pinned separately in FilterTablesOfItsChildren. A child without a
    // filter has a null makeFilter.
    std::vector<std::string> out;
    for (const ChildSpec& c : Component__KTX700::description.childTable)
        if (c.makeFilter) out.push_back(c.name);
    return out;
}

// Factories are given back with release() and not with delete, so a plain unique_ptr would end
// them the wrong way. unique_ptr does not call this for a null pointer.
struct FactoryDeleter {
    void operator()(tq::ComponentFactory* f) const { f->release(); }
};
using FactoryPtr = std::unique_ptr<tq::ComponentFactory, FactoryDeleter>;

// Builds one KTX700 from a list of parameter texts and looks up its children by name. It owns the
// instance through made, and its lookups need getChildren() to be in the order of childNames().
class Subsystem {
  public:
    // The factory is local and is released when the constructor ends, while the instance it made
    // lives on in made. Nothing is checked here: if instantiate() yields no KTX700, the cast
    // leaves made null, which is why several tests assert on it before going further.
    explicit Subsystem(const Params& given = {}) {
        tq::Params bag;
        // A key given twice keeps its last value. Keys with a dot, such as "mhu0.platform_type",
        // are entered as they stand; splitting them by child is the composite's work.
        for (const auto& [key, value] : given) bag[key] = value;
        FactoryPtr factory(KTX700_GetFactory());
        made.reset(
            dynamic_cast<Component__KTX700*>(factory->instantiate("top:ktx700", &context(), bag)));
    }
    // Neither operator checks for null, so a test that expects construction to fail must look at
    // made itself.
    Component__KTX700& operator*() const { return *made; }
    Component__KTX700* operator->() const { return made.get(); }

    // Turns the name into an index in childNames() and takes the child at that index, without
    // asking the child for its name. An unknown name records a test failure and returns null; a
    // composite with too few children makes at() throw.
    tq::ComponentBase* child(const std::string& name) const {
        const auto& names = childNames();
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == name) return made->getChildren().at(i);
        ADD_FAILURE() << "no child " << name;
        return nullptr;
    }
    // The name must be that of a child whose class derives from GeneratedComponent. The
    // expectation reports a wrong name but does not stop the test, because a function that returns
    // a value cannot use ASSERT.
    GeneratedComponent& generated(const std::string& name) const {
        auto* g = dynamic_cast<GeneratedComponent*>(child(name));
        EXPECT_NE(g, nullptr) << name;
        return *g;
    }
    // A cast to a reference throws std::bad_cast when the child is no power policy unit, so a
    // wrong name ends the test at once instead of yielding a null.
    const PPUBaseNS::PowerPolicyUnitBase& unit(const std::string& name) const {
        return dynamic_cast<const PPUBaseNS::PowerPolicyUnitBase&>(*child(name));
    }
    // A generated child's parameter as it keeps it, by name.
    int64_t parameter(const std::string& childName, const std::string& name) const {
        // Goes from name to id to value, through the same accessors a debugger hook would need. An
        // id of 0 means that the child has no parameter of that name. Booleans come back as 0 or
        // 1, so they can be compared with a bool.
        GeneratedComponent& g = generated(childName);
        const uint32_t id = g.parameterIdFromName(name);
        EXPECT_NE(id, 0u) << childName << "." << name;
        // A value none of the tests expects, so a read that leaves the variable untouched cannot
        // pass for a right answer.
        int64_t value = -99;
        EXPECT_EQ(g.parameter_read_func(id, &value), ksnapi::SKIV_STATUS_OK);
        return value;
    }

    // One simulation with an interface registry for the whole program, as the clocks and
    // scheduler threads of the children need.
    static clocktest::Simulation& context() {
        // Made on first use and destroyed at program exit, after the subsystems, which are locals
        // of the tests and hold its address.
        static clocktest::Simulation simulation;
        return simulation;
    }
    // Public because tests check it for null and because PublishedPortNames takes the instance out
    // of it with release().
    std::unique_ptr<Component__KTX700> made;
};

// ---- Children and the values handed to them ----

TEST(KTX700, ChildrenInOrderWithTheirValues) {
    // platformType is the value after clamping. gatingDisabled and gatesEnabled are separate
    // columns because one is not the opposite of the other: the clock gates are enabled just where
    // the type is 2 and gating is not disabled.
    struct Case {
        const char* what;
        Params given;
        int64_t platformType;
        bool gatingDisabled;
        bool gatesEnabled;
    };
    // The last row shows both rules at once: "7" is above the limit of 3 and is used as 3, and "0"
    // reads as false, so gating is not disabled; yet the gates stay off, since the type is not 2.
    // With nothing given, DISABLE_GATING takes its default of true.
    const Case cases[] = {
        {"nothing given", {}, 0, true, false},
        {"type 2 with gating",
         {{"platform_type", "2"}, {"DISABLE_GATING", "false"}},
         2,
         false,
         true},
        {"type 2 without gating", {{"platform_type", "2"}}, 2, true, false},
        {"type 7, used as 3", {{"platform_type", "7"}, {"DISABLE_GATING", "0"}}, 3, false, false},
    };
    // A fresh subsystem per row, since the values are handed to the children during construction.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Subsystem s(c.given);
        ASSERT_NE(s.made, nullptr);
        // An assertion and not an expectation, because the loop below indexes getChildren()
        // without a bounds check.
        ASSERT_EQ(s->getChildren().size(), childNames().size());
        for (size_t i = 0; i < childNames().size(); ++i)
            EXPECT_EQ(s->getChildren()[i]->getName(), childNames()[i]) << i;

        int64_t own = -1;
        // 0x1000005F is the id of platform_type in the subsystem's own record. The own value has
        // to be clamped before it is handed down: the children's records may allow more, as with
        // mhu0, whose limit is 4.
        ASSERT_EQ(s->parameter_read_func(0x1000005F, &own), ksnapi::SKIV_STATUS_OK);
        EXPECT_EQ(own, c.platformType);
        for (const char* name :
             {"mhu0", "mhu1", "secure_control_register_block", "qubis_systeminfo",
              "qubis_systemcontrol", "qubis_cpuidentity", "signal_router"})
            EXPECT_EQ(s.parameter(name, "platform_type"), c.platformType) << name;
        // The first and last of the four memory protection controllers stand for all of them here;
        // the parameter is a copy of the subsystem's own DISABLE_GATING.
        for (const char* name :
             {"secure_control_register_block", "mpc_qubis_internal_sram0",
              "mpc_qubis_internal_sram3", "apb_ppc_qubis_subsystem0", "apb_ppc_qubis_subsystem1"})
            EXPECT_EQ(s.parameter(name, "DISABLE_GATING"), c.gatingDisabled) << name;
        // These follow from two inputs, the type and the gating switch, and not from a parameter
        // of the caller's named "enabled".
        for (const char* name :
             {"acg_sram0", "acg_sram1", "acg_sram2", "acg_sram3", "acg_cpu0", "acg_cpu1"})
            EXPECT_EQ(s.parameter(name, "enabled"), c.gatesEnabled) << name;
        // BLK_MAX is the telling one: its record in the filter has a default of 65535, so a 3 here
        // can only have been set. BLK_CFG and GATE_RESP are set to the same values as their
        // records' defaults.
        for (int k = 0; k < 4; ++k) {
            const std::string mpc = "mpc_qubis_internal_sram" + std::to_string(k);
            EXPECT_EQ(s.parameter(mpc, "BLK_CFG"), 3);
            EXPECT_EQ(s.parameter(mpc, "BLK_MAX"), 3);
            EXPECT_EQ(s.parameter(mpc, "GATE_RESP"), 0);
        }
        // The version is read from the object and not through parameter().
        EXPECT_EQ(dynamic_cast<PDCM::PDCM&>(*s.child("pdcm")).ppuVersion(), 0u);
        for (const char* name :
             {"warn_on_reads", "warn_on_writes", "abort_on_reads", "abort_on_writes"})
            EXPECT_EQ(s.parameter("bus_error_warning_memory", name), 1) << name;
        // A text parameter has no integer form, so it goes through the string accessor with an id
        // looked up by name. The filter's record has "Invalid access" as its default, which tells
        // the subsystem's own text from it.
        std::string warning;
        GeneratedComponent& memory = s.generated("bus_error_warning_memory");
        ASSERT_EQ(memory.parameter_read_string_func(memory.parameterIdFromName("warning"), warning),
                  ksnapi::SKIV_STATUS_OK);
        EXPECT_EQ(warning, "Attempted to access unmapped address.");
        // has_crypto is passed on from the subsystem's parameter of the same name, which is false
        // by default; none of the rows sets it.
        EXPECT_EQ(s.parameter("qubis_systeminfo", "has_crypto"), 0);
        EXPECT_EQ(s.parameter("qubis_systemcontrol", "cpu0wait"), 0);
        // The subsystem's own cpu1wait default (false) wins over the block's (true).
        EXPECT_EQ(s.parameter("qubis_systemcontrol", "cpu1wait"), 0);

        // The twelve power policy units: channels, on, func, mem_off, full, mem_ret, dyn off,
        // dyn on, logic, warm, active.
        struct Unit {
            // Holds just the columns that differ between units. The others are the same for all
            // twelve and are checked as constants in the loop: funcRet, memOff and logicRet are 0,
            // dynamicOff and dynamicOn are true.
            const char* name;
            uint32_t channels;
            bool on;
            uint32_t fullRet, memRet;
            bool warm, active;
        };
        // The table is checked for every row of cases, so none of it may depend on the platform
        // type or on gating. The two core units start on because no row asks for a processor wait;
        // BagRules covers the other case.
        const Unit units[] = {
            {"sys_ppu", 1, true, 2, 0, false, false},
            {"cpu0core_ppu", 0, true, 2, 0, true, true},
            {"cpu0dbg_ppu", 1, false, 0, 0, false, true},
            {"cpu1core_ppu", 0, true, 2, 0, true, false},
            {"cpu1dbg_ppu", 1, false, 0, 0, false, false},
            {"crypto_ppu", 1, false, 0, 0, false, false},
            {"sabri_ppu", 1, false, 0, 0, false, false},
            {"dbg_ppu", 1, true, 0, 0, false, false},
            {"ram0_ppu", 1, true, 0, 2, false, false},
            {"ram1_ppu", 1, false, 0, 2, false, false},
            {"ram2_ppu", 1, false, 0, 2, false, false},
            {"ram3_ppu", 1, false, 0, 2, false, false},
        };
        // The accessors of the unit are used, not its parameter ids, as units number their
        // parameters from 0 on their own.
        for (const Unit& u : units) {
            SCOPED_TRACE(u.name);
            const PPUBaseNS::PowerPolicyUnitBase& p = s.unit(u.name);
            EXPECT_EQ(p.deviceChannels(), u.channels);
            EXPECT_EQ(p.defaultPowerStateOn(), u.on);
            EXPECT_EQ(p.funcRet(), 0u);
            EXPECT_EQ(p.memOff(), 0u);
            EXPECT_EQ(p.fullRet(), u.fullRet);
            EXPECT_EQ(p.memRet(), u.memRet);
            EXPECT_TRUE(p.dynamicOff());
            EXPECT_TRUE(p.dynamicOn());
            EXPECT_EQ(p.logicRet(), 0u);
            EXPECT_EQ(p.dynamicWarmReset(), u.warm);
            EXPECT_EQ(p.useActiveSignal(), u.active);
        }
    }
}

// Checks how the composite splits one flat bag: its own keys, keys it forces on a child, and keys
// it passes through with the child's name taken off.
TEST(KTX700, BagRules) {
    // One bag holds all the kinds of entry at once. Two of them clash on purpose with what the
    // subsystem sets: the caller gives mhu0 the type 1 and qubis_systemcontrol the type 0, while
    // the subsystem itself runs as type 2.
    Subsystem s({{"platform_type", "2"},
                 {"mhu0.platform_type", "1"},
                 {"qubis_internal_sram0.size", "0x8000"},
                 {"timer0.anything", "as given"},
                 {"qubis_systemcontrol.cpu0wait", "true"},
                 {"qubis_systemcontrol.platform_type", "0"},
                 {"APBPPCEXP_DIS0", "0x12345"},
                 {"AHBPPCEXP_DIS2", "5"}});
    ASSERT_NE(s.made, nullptr);
    // The subsystem's own value replaces what the caller gave the child.
    EXPECT_EQ(s.parameter("mhu0", "platform_type"), 2);
    // Had the caller's entry won, this would be 0.
    EXPECT_EQ(s.parameter("qubis_systemcontrol", "platform_type"), 2);
    // Other entries under a child's name reach it without the prefix, unchanged.
    EXPECT_EQ(s.generated("timer0").getParams().getString("anything"), "as given");
    // "size" is not among the values the subsystem sets, so the caller's text reaches the RAM and
    // is read there as a hexadecimal number.
    EXPECT_EQ(s.parameter("qubis_internal_sram0", "size"), 0x8000);
    // The prefix must match the whole child name: an entry for timer0 may not show up in its
    // sibling.
    EXPECT_FALSE(s.generated("timer1").getParams().contains("anything"));
    // The processor-wait entry is the subsystem's own parameter and, forced, the child's.
    int64_t own = -1;
    // 0x1000005D is qubis_systemcontrol.cpu0wait. Its name looks like an entry for a child, but it
    // is a parameter of the subsystem, so one key in the bag has to arrive in both places.
    ASSERT_EQ(s->parameter_read_func(0x1000005D, &own), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(own, 1);
    EXPECT_EQ(s.parameter("qubis_systemcontrol", "cpu0wait"), 1);
    EXPECT_EQ(s.parameter("qubis_systemcontrol", "cpu1wait"), 0);
    // On type 2 a waiting processor also has its core power unit start off. Only cpu0 was told to
    // wait, so the unit of cpu1 still starts on.
    EXPECT_FALSE(s.unit("cpu0core_ppu").defaultPowerStateOn());
    EXPECT_TRUE(s.unit("cpu1core_ppu").defaultPowerStateOn());
    // Masks clamp to 16 bits before they are handed on.
    EXPECT_EQ(s.parameter("secure_control_register_block", "APBPPCEXP_DIS0"), 0xFFFF);
    // The mask before this one, 0x12345, came out as the upper limit 0xFFFF and not as its low
    // sixteen bits, which would be 0x2345. A value within the range, such as 5, is left alone.
    EXPECT_EQ(s.parameter("secure_control_register_block", "AHBPPCEXP_DIS2"), 5);

    // The mirror image of the case above, with the wait on cpu1. Without it, a mix-up of the two
    // processors in the wiring of waits to power units could go unseen.
    Subsystem waiting(Params{{"qubis_systemcontrol.cpu1wait", "1"}, {"platform_type", "2"}});
    EXPECT_EQ(waiting.parameter("qubis_systemcontrol", "cpu1wait"), 1);
    EXPECT_FALSE(waiting.unit("cpu1core_ppu").defaultPowerStateOn());
    EXPECT_TRUE(waiting.unit("cpu0core_ppu").defaultPowerStateOn());
    // Where software cannot reach the power units, none starts off: the wait alone holds.
    for (const char* type : {"0", "1", "3"}) {
        // Both waits are given, so a unit that followed its wait on one of these types would show.
        // The loop covers the types other than 2 within the range 0 to 3.
        Subsystem unreachable(Params{{"qubis_systemcontrol.cpu0wait", "1"},
                                     {"qubis_systemcontrol.cpu1wait", "1"},
                                     {"platform_type", type}});
        // The wait itself still reaches the system control block; it is just the start state of
        // the power units that ignores it.
        EXPECT_EQ(unreachable.parameter("qubis_systemcontrol", "cpu1wait"), 1) << type;
        EXPECT_TRUE(unreachable.unit("cpu0core_ppu").defaultPowerStateOn()) << type;
        EXPECT_TRUE(unreachable.unit("cpu1core_ppu").defaultPowerStateOn()) << type;
    }
}

// ---- Record and factory list ----

TEST(KTX700, RecordParametersAndList) {
    // Found by its exported name here, while the second factory further down comes from
    // KTX700_GetFactory(); both are released by the same deleter.
    FactoryPtr factory(findExportedFactory("KTX700"));
    ASSERT_NE(factory, nullptr);
    // Entry 0 is the component itself, under an empty instance name. The children's entries start
    // at 1, which is where the loop over them begins.
    const tq::TargetInfoEntry* own = factory->getTargetInfo(0);
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->instanceName, "");
    EXPECT_EQ(factory->findTargetInfo(""), own);
    const ksnapi::SKIVTargetInfo_t& r = *own->targetInfo;
    EXPECT_EQ(r.id, 0u);
    EXPECT_STREQ(r.targetName, "KTX700");
    EXPECT_STREQ(r.instanceName, "");
    EXPECT_STREQ(r.version, "11.8.59");
    EXPECT_STREQ(r.description, "KTX-700 subsystem");
    EXPECT_STREQ(r.componentType, "System");
    // The number stands both in the record and in the entry. The second check is an assertion, as
    // the loop below indexes the parameters up to 14.
    EXPECT_EQ(r.numberOfParameters, 15u);
    ASSERT_EQ(own->parameterCount, 15u);

    // Booleans have the full 64-bit range as their limits, which amounts to no limit; the integer
    // parameters have real ones, such as 0 to 3 for the type.
    constexpr int64_t lo = std::numeric_limits<int64_t>::min();
    constexpr int64_t hi = std::numeric_limits<int64_t>::max();
    // In type, 2 marks the booleans of the table and 3 the integers. defaultText is the default in
    // the notation the record shows, so the masks have "0x0000" where the number is just 0.
    struct Expected {
        uint32_t id;
        const char* name;
        uint32_t type;
        int64_t defaultValue;
        const char* defaultText;
        int64_t minValue, maxValue;
        const char* description;
    };
    const char* mask = "Disables support for individual bits on the ";
    // These strings must live as long as the table below, because its rows keep pointers from
    // c_str() into them. Building them inside the rows would leave the pointers dangling.
    const std::string apb[4] = {std::string(mask) + "APBNSPPCEXP0 and APBPPPCEXP0 buses",
                                std::string(mask) + "APBNSPPCEXP1 and APBPPPCEXP1 buses",
                                std::string(mask) + "APBNSPPCEXP2 and APBPPPCEXP2 buses",
                                std::string(mask) + "APBNSPPCEXP3 and APBPPPCEXP3 buses"};
    const std::string ahb[4] = {std::string(mask) + "AHBNSPPCEXP0 and AHBPPPCEXP0 buses",
                                std::string(mask) + "AHBNSPPCEXP1 and AHBPPPCEXP1 buses",
                                std::string(mask) + "AHBNSPPCEXP2 and AHBPPPCEXP2 buses",
                                std::string(mask) + "AHBNSPPCEXP3 and AHBPPPCEXP3 buses"};
    // Rows stand in the order of the record and are compared by index. That order is not the order
    // of the ids: the two processor waits come first with 0x1000005D and 0x1000005E, ahead of
    // 0x10000000.
    const Expected expected[] = {
        {0x1000005D, "qubis_systemcontrol.cpu0wait", 2, 0, "false", lo, hi,
         "Whether to hold cpu0 in reset at boot"},
        {0x1000005E, "qubis_systemcontrol.cpu1wait", 2, 0, "false", lo, hi,
         "Whether to hold cpu1 in reset at boot"},
        {0x10000000, "NSC_CFG_0", 2, 0, "false", lo, hi,
         "Whether 0x10000000..0x1FFFFFFF is non-secure-callable"},
        {0x10000001, "NSC_CFG_1", 2, 0, "false", lo, hi,
         "Whether 0x30000000..0x3FFFFFFF is non-secure-callable"},
        {0x10000006, "DISABLE_GATING", 2, 1, "true", lo, hi, "Disable Memory gating logic"},
        {0x10000088, "has_crypto", 2, 0, "false", lo, hi, "Zennik Included. 0:No, 1: Yes"},
        {0x1000005F, "platform_type", 3, 0, "0", 0, 3, "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA"},
        {0x10000061, "APBPPCEXP_DIS0", 3, 0, "0x0000", 0, 0xFFFF, apb[0].c_str()},
        {0x10000062, "APBPPCEXP_DIS1", 3, 0, "0x0000", 0, 0xFFFF, apb[1].c_str()},
        {0x10000063, "APBPPCEXP_DIS2", 3, 0, "0x0000", 0, 0xFFFF, apb[2].c_str()},
        {0x10000064, "APBPPCEXP_DIS3", 3, 0, "0x0000", 0, 0xFFFF, apb[3].c_str()},
        {0x10000065, "AHBPPCEXP_DIS0", 3, 0, "0x0000", 0, 0xFFFF, ahb[0].c_str()},
        {0x10000066, "AHBPPCEXP_DIS1", 3, 0, "0x0000", 0, 0xFFFF, ahb[1].c_str()},
        {0x10000067, "AHBPPCEXP_DIS2", 3, 0, "0x0000", 0, 0xFFFF, ahb[2].c_str()},
        {0x10000068, "AHBPPCEXP_DIS3", 3, 0, "0x0000", 0, 0xFFFF, ahb[3].c_str()},
    };
    for (uint32_t i = 0; i < 15; ++i) {
        const ksnapi::SKIVParameterInfo_t& p = own->parameters[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(p.id, e.id);
        EXPECT_STREQ(p.name, e.name);
        EXPECT_EQ(p.dataType, e.type);
        // Not a run-time parameter: it is meant to be given at construction.
        EXPECT_EQ(p.isRunTime, 0u);
        EXPECT_EQ(p.defaultValue, e.defaultValue);
        EXPECT_STREQ(p.defaultString, e.defaultText);
        EXPECT_EQ(p.minValue, e.minValue);
        EXPECT_EQ(p.maxValue, e.maxValue);
        EXPECT_STREQ(p.description, e.description);
    }

    // The children's entries follow in child order; an entry below a child carries the
    // child's name and a dot first. The bus decoders' factory describes no target, so they
    // have no entry.
    std::vector<std::string> tops;
    // Reduces the list to its top names by dropping repeats that follow one another: "timer0" and
    // "timer0.counter" give one "timer0". A child whose entries were split by those of another
    // would appear twice and fail the comparison with described.
    for (uint32_t i = 1; i < factory->getTargetInfoCount(); ++i) {
        const std::string name = factory->getTargetInfo(i)->instanceName;
        // With no dot in the name, find() returns npos and substr() yields the whole name.
        const std::string top = name.substr(0, name.find('.'));
        if (tops.empty() || tops.back() != top) tops.push_back(top);
        if (name.find('.') == std::string::npos) {
            EXPECT_EQ(tops.back(), name);
        }
    }
    // The expected tops: of the 62 children, the five with "decoder" in their name and
    // qubis_peripherals_subsystem have no entry, which leaves 56. A new child with "decoder" in
    // its name is left out by this test too, whether or not it has an entry.
    std::vector<std::string> described;
    for (const std::string& name : childNames())
        if (name.find("decoder") == std::string::npos && name != "qubis_peripherals_subsystem")
            described.push_back(name);
    EXPECT_EQ(described.size(), 56u);
    EXPECT_EQ(tops, described);
    EXPECT_EQ(factory->findTargetInfo("timer0.counter")->instanceName, "timer0.counter");
    // One past the last index must give null and not a stale entry.
    EXPECT_EQ(factory->getTargetInfo(factory->getTargetInfoCount()), nullptr);

    // Listed through the filters: the values the subsystem sets are not shown.
    auto names = [&](const std::string& instance) {
        // An instance that is not listed fails the expectation and yields an empty list. So the
        // checks for absent parameters below cannot pass quietly on a misspelt instance name.
        std::vector<std::string> out;
        const tq::TargetInfoEntry* e = factory->findTargetInfo(instance);
        EXPECT_NE(e, nullptr) << instance;
        if (!e) return out;
        EXPECT_EQ(e->instanceName, instance);
        for (uint32_t i = 0; i < e->parameterCount; ++i) out.push_back(e->parameters[i].name);
        return out;
    };
    // Compares whole names, case included, in the list as it stands after filtering.
    auto shows = [&](const std::string& instance, const std::string& parameter) {
        const std::vector<std::string> list = names(instance);
        return std::find(list.begin(), list.end(), parameter) != list.end();
    };
    // From here on the pairs matter: a parameter the subsystem sets is hidden, as a caller's value
    // would be replaced anyway, while its neighbours in the same child stay visible.
    EXPECT_FALSE(shows("mhu0", "platform_type"));
    EXPECT_FALSE(shows("qubis_systeminfo", "has_crypto"));
    EXPECT_FALSE(shows("qubis_systeminfo", "platform_type"));
    for (const char* p : {"BLK_CFG", "BLK_MAX", "DISABLE_GATING", "GATE_RESP"})
        EXPECT_FALSE(shows("mpc_qubis_internal_sram2", p)) << p;
    EXPECT_FALSE(shows("acg_cpu1", "enabled"));
    EXPECT_FALSE(shows("pdcm", "ppu_version"));
    // Hidden below the child, yet still on offer to the user: the subsystem lists it among its own
    // parameters as qubis_systemcontrol.cpu1wait.
    EXPECT_FALSE(shows("qubis_systemcontrol", "cpu1wait"));
    EXPECT_FALSE(shows("secure_control_register_block", "NSC_CFG_1"));
    EXPECT_FALSE(shows("bus_error_warning_memory", "warning"));
    EXPECT_TRUE(shows("bus_error_warning_memory", "read_data"));
    // The divider's mul is fixed by the subsystem, its div is left to the caller.
    EXPECT_FALSE(shows("clockdivider", "mul"));
    EXPECT_TRUE(shows("clockdivider", "div"));
    EXPECT_FALSE(shows("exclusive_monitor_qubis_internal_sram1", "match_access_width"));
    EXPECT_TRUE(shows("exclusive_monitor_qubis_internal_sram1", "number_of_monitors"));
    // The subsystem sets use_active_signal for cpu0core_ppu but not for cpu1core_ppu, so the same
    // parameter is visible in one and hidden in the other.
    EXPECT_TRUE(shows("cpu1core_ppu", "use_active_signal"));
    EXPECT_FALSE(shows("cpu0core_ppu", "use_active_signal"));
    EXPECT_FALSE(shows("cpu0core_ppu", "device_channels"));
    EXPECT_TRUE(shows("cpu0core_ppu", "revision"));
    EXPECT_TRUE(shows("qubis_internal_sram0", "size"));

    // A second factory shares the records and builds a list of its own.
    FactoryPtr second(KTX700_GetFactory());
    // An assertion, since the comparison of the entries at index 1 needs both lists to have the
    // same shape.
    ASSERT_EQ(second->getTargetInfoCount(), factory->getTargetInfoCount());
    EXPECT_EQ(second->getTargetInfo(0)->targetInfo, own->targetInfo);
    EXPECT_EQ(second->getTargetInfo(0)->parameters, own->parameters);
    // The entries must be distinct objects even though the records they point to are shared, so
    // that releasing one factory does not take away the other's list.
    EXPECT_NE(second->getTargetInfo(1), factory->getTargetInfo(1));
}

// ---- Filters ----

TEST(KTX700, FilterTablesOfItsChildren) {
    // makeFilter() returns a new filter that the caller owns, hence the reset() into a unique_ptr.
    std::map<std::string, std::unique_ptr<GeneratedParameterFilter>> byChild;
    for (const ChildSpec& c : Component__KTX700::description.childTable)
        if (c.makeFilter) byChild[c.name].reset(c.makeFilter());
    // The map drops repeated names and filteredNames() does not, so the same count for both shows
    // that no filtered child's name occurs twice.
    ASSERT_EQ(byChild.size(), 39u);
    EXPECT_EQ(filteredNames().size(), 39u);
    for (const auto& [name, filter] : byChild) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(filter->empty());
        // Every entry of these tables carries a flag, and its name is its key.
        for (const char* key : {"platform_type", "enabled", "DISABLE_GATING", "mul", "BLK_CFG",
                                "cpu0wait", "use_active_signal", "ppu_version", "warning"}) {
            // Most filters hold just a few of these keys. A null result means that the filter does
            // not touch the parameter, which is no failure here.
            const ksnapi::SKIVParameterInfo_t* e = filter->findEntry(key);
            if (!e) continue;
            // The flag sits in the top two bits of the id: 0x9000008A keeps 0x80000000 and
            // 0x50000006 keeps 0x40000000 under this mask, while a plain id such as 0x1000005F
            // would give 0.
            EXPECT_NE(e->id & 0xC0000000u, 0u) << key;
            EXPECT_STREQ(e->name, key);
            EXPECT_EQ(e->isRunTime, 0u);
        }
    }
    // Describes the record inside the filter, not the value the child ends up with.
    struct Entry {
        const char* child;
        const char* key;
        uint32_t id;
        int64_t minValue, maxValue, defaultValue;
        const char* defaultText;
    };
    constexpr int64_t lo = std::numeric_limits<int64_t>::min();
    constexpr int64_t hi = std::numeric_limits<int64_t>::max();
    // The defaults are those of the records, so they may differ from what the first test sees in
    // the children: BLK_MAX is 65535 here and 3 there, cpu1wait is true here and false there. The
    // upper limit of platform_type also depends on the child, 4 for mhu1 and 3 for signal_router,
    // so these rows cannot be merged into one.
    const Entry entries[] = {
        {"acg_sram0", "enabled", 0x9000008A, lo, hi, 1, "true"},
        {"apb_ppc_qubis_subsystem1", "DISABLE_GATING", 0x50000006, lo, hi, 0, "false"},
        {"bus_error_warning_memory", "warning", 0x90000058, lo, hi, 0, "Invalid access"},
        {"bus_error_warning_memory", "warn_on_writes", 0x90000057, lo, hi, 1, "true"},
        {"clock32kHz", "mul", 0x90000053, lo, hi, 1, "1"},
        {"ram3_ppu", "device_channels", 0x9000008C, 0, 8, 0, "0"},
        {"sys_ppu", "mem_ret", 0x90000094, 0, 2, 0, "0"},
        {"cpu0dbg_ppu", "use_active_signal", 0x90000095, lo, hi, 0, "false"},
        {"exclusive_monitor_qubis_internal_sram3", "match_access_width", 0x90000070, lo, hi, 0,
         "false"},
        {"pdcm", "ppu_version", 0x90000089, 0, 1, 0, "0"},
        {"mpc_qubis_internal_sram1", "BLK_CFG", 0x9000006C, 0, 15, 3, "0x3"},
        {"mpc_qubis_internal_sram1", "BLK_MAX", 0x9000006D, 1, 0x7FFFFFF, 65535, "0xFFFF"},
        {"mpc_qubis_internal_sram1", "GATE_RESP", 0x9000006E, 0, 1, 0, "0x0"},
        {"mpc_qubis_internal_sram1", "DISABLE_GATING", 0x50000006, lo, hi, 0, "false"},
        {"mhu1", "platform_type", 0x5000005F, 0, 4, 0, "0"},
        {"qubis_cpuidentity", "platform_type", 0x5000005F, 0, 4, 0, "0"},
        {"qubis_systeminfo", "has_crypto", 0x50000088, lo, hi, 0, "false"},
        {"qubis_systemcontrol", "platform_type", 0x5000005F, 0, 3, 0, "0"},
        {"qubis_systemcontrol", "cpu0wait", 0x50000096, lo, hi, 0, "false"},
        {"qubis_systemcontrol", "cpu1wait", 0x50000097, lo, hi, 1, "true"},
        {"secure_control_register_block", "AHBPPCEXP_DIS3", 0x50000068, 0, 65535, 0, "0x0000"},
        {"secure_control_register_block", "APBPPCEXP_DIS0", 0x50000061, 0, 65535, 0, "0x0000"},
        {"secure_control_register_block", "NSC_CFG_1", 0x50000001, lo, hi, 0, "false"},
        {"secure_control_register_block", "platform_type", 0x5000005F, 0, 4, 0, "0"},
        {"signal_router", "platform_type", 0x5000005F, 0, 3, 0, "0"},
    };
    for (const Entry& e : entries) {
        SCOPED_TRACE(std::string(e.child) + "." + e.key);
        // at() throws if the child has no filter at all, while a filter without the key gives null
        // and fails the assertion below.
        const ksnapi::SKIVParameterInfo_t* r = byChild.at(e.child)->findEntry(e.key);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->id, e.id);
        EXPECT_EQ(r->minValue, e.minValue);
        EXPECT_EQ(r->maxValue, e.maxValue);
        EXPECT_EQ(r->defaultValue, e.defaultValue);
        EXPECT_STREQ(r->defaultString, e.defaultText);
    }
    EXPECT_EQ(byChild.at("sys_ppu")->size(), 10u);
    EXPECT_EQ(byChild.at("cpu1core_ppu")->size(), 10u);
    // One more than cpu1core_ppu: the extra entry is use_active_signal, in keeping with the
    // listing checked in the test above.
    EXPECT_EQ(byChild.at("cpu0core_ppu")->size(), 11u);
    EXPECT_EQ(byChild.at("secure_control_register_block")->size(), 12u);
    // The description belongs to the record of the child and not to the parameter as such. The
    // three texts differ, punctuation included, and are compared letter for letter.
    EXPECT_STREQ(byChild.at("qubis_systemcontrol")->findEntry("platform_type")->description,
                 "0:TQB2 ; 1:Wexmar ; 2:KTX-700 3:PELTA");
    EXPECT_STREQ(byChild.at("signal_router")->findEntry("platform_type")->description,
                 "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA");
    EXPECT_STREQ(byChild.at("mhu0")->findEntry("platform_type")->description,
                 "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA ; 4:Morwen R0");

    // Clamping by the number of the parameter, flagged records included.
    struct Clamp {
        // One call of clampValue(): the id and type it is given, the value going in and the value
        // expected back.
        const char* child;
        uint32_t id;
        uint32_t type;
        int64_t value, expected;
    };
    // The ids are given without the flag bits that the records carry: 0x1000006C has to find the
    // record 0x9000006C. BLK_CFG ranges from 0 to 15, so 20 becomes 15; BLK_MAX starts at 1, so 0
    // becomes 1. The same 7 becomes 3 or 4 depending on the child, and stays 7 when its type says
    // boolean.
    const Clamp clamps[] = {
        {"mpc_qubis_internal_sram0", 0x1000006C, ksnapi::SKIV_PARAM_INT, 20, 15},
        {"mpc_qubis_internal_sram0", 0x1000006D, ksnapi::SKIV_PARAM_INT, 0, 1},
        {"qubis_systemcontrol", 0x1000005F, ksnapi::SKIV_PARAM_INT, 7, 3},
        {"signal_router", 0x1000005F, ksnapi::SKIV_PARAM_INT, 7, 3},
        {"mhu0", 0x1000005F, ksnapi::SKIV_PARAM_INT, 7, 4},
        {"mhu0", 0x1000005F, ksnapi::SKIV_PARAM_BOOL, 7, 7},
        // The power units number their own parameters from 0: device_channels is 0 there, and
        // neither that nor the platform-wide number of the record's name reaches a unit's value.
        {"ram0_ppu", 0, ksnapi::SKIV_PARAM_INT, 20, 20},
        {"pdcm", 0, ksnapi::SKIV_PARAM_INT, 5, 5},
    };
    for (const Clamp& c : clamps) {
        SCOPED_TRACE(c.child);
        ksnapi::SKIVParameterValue_t v;
        v.parameterID = c.id;
        v.dataType = c.type;
        v.intValue = c.value;
        // Changes the value in place. Where no record matches the id, it has to leave the value as
        // it was, as the last two rows expect.
        byChild.at(c.child)->clampValue(v);
        EXPECT_EQ(v.intValue, c.expected) << std::hex << c.id;
    }

    // A key differing only in case is not matched; nothing listed below the child is either.
    const ksnapi::SKIVParameterInfo_t listed[] = {
        {7, "Platform_Type", ksnapi::SKIV_PARAM_INT, "mixed case", 0, 0, 9, 0, "0"},
        {8, "platform_type", ksnapi::SKIV_PARAM_INT, "own", 0, 0, 9, 0, "0"},
        {9, "other", ksnapi::SKIV_PARAM_BOOL, "untouched", 0, 0, 1, 0, "0"},
    };
    std::vector<ksnapi::SKIVParameterInfo_t> out;
    // The empty path stands for the child itself. Of the three entries, just "platform_type" goes:
    // "Platform_Type" differs in case and "other" is not in the filter. The order of the rest is
    // kept.
    byChild.at("mhu0")->filterParameterList(listed, 3, "", out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_STREQ(out[0].name, "Platform_Type");
    EXPECT_STREQ(out[0].description, "mixed case");
    EXPECT_STREQ(out[1].name, "other");
    // Emptied so that the size below counts the second call alone.
    out.clear();
    // The same list below "busslave" passes whole, even the entry named exactly like the key: the
    // filter of mhu0 applies to mhu0 and not to what is nested in it.
    byChild.at("mhu0")->filterParameterList(listed, 3, "busslave", out);
    EXPECT_EQ(out.size(), 3u);
}

// These filters are constructed directly, not through the child table. Their class names say which
// component's child they are for, and renaming one breaks this test at compile time.
TEST(KTX700, FiltersOfTheNeighbours) {
    const ParameterFilter_busslave_s_tqb2_of_PVBusSlave_to_TQB2_SecureCtrl s0;
    const ParameterFilter_busslave_ns_tqb2_of_PVBusSlave_to_TQB2_SecureCtrl s1;
    const ParameterFilter_busslave_s_qubis_of_PVBusSlave_to_TQB2_SecureCtrl s2;
    const ParameterFilter_busslave_ns_qubis_of_PVBusSlave_to_TQB2_SecureCtrl s3;
    const ParameterFilter_busslave_of_PVBusSlave_to_NUBRA_DualTimer s4;
    const ParameterFilter_busslave_of_PVBusSlave_to_NUBRA_Timer s5;
    const ParameterFilter_busslave_of_PVBusSlave_to_QUBIS_MemoryProtectionController s6;
    const ParameterFilter_busslave_of_PVBusSlave_to_TQB2_Audio s7;
    const ParameterFilter_busslave_of_PVBusSlave_to_SQ417_SSP_TQB2 s8;
    // Nine filters with one and the same content, a single "size" entry, so one loop checks them
    // through the common base.
    const GeneratedParameterFilter* sizes[] = {&s0, &s1, &s2, &s3, &s4, &s5, &s6, &s7, &s8};
    for (const GeneratedParameterFilter* f : sizes) {
        // An assertion that leaves the test at the first filter of the wrong size.
        ASSERT_EQ(f->size(), 1u);
        const ksnapi::SKIVParameterInfo_t* e = f->findEntry("size");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->id, 0x90000073u);
        EXPECT_EQ(e->dataType, uint32_t(ksnapi::SKIV_PARAM_INT));
        EXPECT_STREQ(e->description, "Addressable range of device (0 means 2^64)");
        EXPECT_EQ(e->minValue, std::numeric_limits<int64_t>::min());
        EXPECT_EQ(e->maxValue, std::numeric_limits<int64_t>::max());
        EXPECT_EQ(e->defaultValue, 0);
        EXPECT_STREQ(e->defaultString, "0");
    }
    const ParameterFilter_idler_of_GUIPoll_to_TQB2_Visualisation idler;
    ASSERT_EQ(idler.size(), 1u);
    const ksnapi::SKIVParameterInfo_t* delay = idler.findEntry("delay_ms");
    ASSERT_NE(delay, nullptr);
    // This id has neither of the two flag bits, unlike the "size" entries above with 0x90000073.
    // The rule that every entry carries a flag holds for the tables of the subsystem's children,
    // not for this one.
    EXPECT_EQ(delay->id, 0x10000087u);
    EXPECT_EQ(delay->defaultValue, 50);
    EXPECT_STREQ(delay->defaultString, "50");
    EXPECT_STREQ(delay->description,
                 "Determines the period, in milliseconds of real time, between gui_callback() "
                 "calls.");
}

// ---- Ports ----

TEST(KTX700, PublishedPortNames) {
    Subsystem s;
    // Arrays are published element by element with the index in the name, single ports under the
    // bare name. The first or last element is picked for several arrays, to pin both ends.
    for (const char* name :
         {"po_reset", "filter_platform_type_full_ktx700_only", "mpc_in[0]", "mpc_in[31]",
          "msc_in[31]", "IRQ0[0]", "IRQ0[127]", "IRQ1[127]", "ahbpppcexp_value[3]", "sleeping[0]",
          "sleeping[1]", "initsvtor[1]", "po_reset_pulsed[1]", "customer_ext_pvbus_m", "idau"})
        EXPECT_NE(s->findPort(name), nullptr) << name;
    // The counterpart: a bare array name, an index one past the end and an index on a single port
    // (warm_reset_pulsed) must not be in the table.
    const auto& published = s->publishedPorts().entries();
    for (const char* name : {"mpc_in", "IRQ0", "IRQ0[128]", "sleeping", "sleeping[2]", "mpc_in[32]",
                             "tmp_addressmap_control", "warm_reset_pulsed[0]"})
        EXPECT_EQ(published.count(name), 0u) << name;
    size_t elements = 0;
    // A row of the port table may describe many elements, so rows and elements are counted apart:
    // 39 rows, but far more published names.
    for (const PortSpec& p : Component__KTX700::description.portTable) elements += p.count;
    EXPECT_EQ(Component__KTX700::description.portTable.size(), 39u);
    // Every element under its own name, and "$control".
    EXPECT_EQ(published.size(), elements + 1);
    // By array size: 23 single ports, three arrays of 32, four of 4, two of 128 and seven of 2.
    // That is 23 + 96 + 16 + 256 + 14 = 405 elements from 23 + 3 + 4 + 2 + 7 = 39 rows.
    EXPECT_EQ(elements, 23u + 3 * 32 + 4 * 4 + 2 * 128 + 7 * 2);

    // The port holder: one port per element, each joined to the subsystem's of that name.
    MT::Component__KTX700 holder(s.made.release());
    // The release() above left s.made empty, so s may not be used through its operators from here
    // on; elements is a number of its own and stays valid.
    EXPECT_EQ(holder.holderPortCount(), elements);
    EXPECT_TRUE(holder.allConnected());
    EXPECT_NE(holder.holderPort("IRQ1", 127), nullptr);
    // An index past the end gives null and does not wrap into the next array.
    EXPECT_EQ(holder.holderPort("IRQ1", 128), nullptr);
}

// ---- Own behaviours ----

// Stands in for a child behind its control port: records what reaches it.
struct ChildSpy {
    // The load hook stays unbound when bindsLoad is false, to play a child that does not take part
    // in loading. All spies write to one shared log, which is what makes the order between
    // children visible.
    ChildSpy(size_t index_, std::vector<std::string>& log_, bool bindsLoad)
        : index(index_), log(log_) {
        // Binds the address of this object, so a spy may not be moved or copied once it is made;
        // SpiedSubsystem keeps its spies behind unique_ptr for that reason.
        control.reset.bindMember<&ChildSpy::reset>(this);
        if (bindsLoad) control.loadApplicationFile.bindMember<&ChildSpy::load>(this);
    }
    void reset(int level) {
        log.push_back(std::to_string(index) + " reset " + std::to_string(level));
    }
    void load(const std::string& file) { log.push_back(std::to_string(index) + " load " + file); }
    size_t index;
    std::vector<std::string>& log;
    tq::TQControlProtocol control;
};

// Listens to one output signal and logs each level under the name given. It shares the log with
// the spies, so resets and output levels appear in one sequence.
struct Recorder {
    Recorder(std::vector<std::string>& log_, std::string name_)
        : log(log_), name(std::move(name_)) {
        // As with ChildSpy, the binding holds this object's address, so a recorder has to stay
        // where it was made.
        port.setValue.bindMember<&Recorder::take>(this);
    }
    // The level as its value: Set is 0, Clear 1.
    void take(State s) { log.push_back(name + " " + std::to_string(static_cast<uint32_t>(s))); }
    std::vector<std::string>& log;
    std::string name;
    Signal_EA port;
};

// A subsystem whose children have been cut off from its control ports and replaced by spies. The
// real children still exist, but resets and loads sent through those ports end up in log instead.
class SpiedSubsystem : public Subsystem {
  public:
    // With everyChildLoads false, the children at 1, 4, 7 and so on get no load hook, so the gaps
    // lie between children that have one.
    explicit SpiedSubsystem(const Params& given = {}, bool everyChildLoads = true)
        : Subsystem(given) {
        for (size_t i = 0; i < childNames().size(); ++i) {
            spies.push_back(std::make_unique<ChildSpy>(i, log, everyChildLoads || i % 3 != 1));
            Builtin__ControlProtocol_EA* port = made->childControlPort(i);
            // The real child is connected at this point. Without this step the port would still
            // lead to it, and the spy would not stand in its place.
            port->disconnectAll();
            EXPECT_TRUE(port->connectTo(&spies.back()->control)) << i;
        }
    }
    // Recorders are connected in the order of the calls, which lets a test choose an order
    // different from the one it expects to see.
    void listen(const std::string& name) {
        recorders.push_back(std::make_unique<Recorder>(log, name));
        EXPECT_TRUE(recorders.back()->port.connectTo(made->findPort(name))) << name;
    }
    // One line per child in child order, for example "0 reset 1", "1 reset 1" for level 1.
    // Comparing with it also shows that no child is reset twice or left out.
    std::vector<std::string> expectedResets(int level) const {
        std::vector<std::string> out;
        for (size_t i = 0; i < childNames().size(); ++i)
            out.push_back(std::to_string(i) + " reset " + std::to_string(level));
        return out;
    }
    // Declared before the spies and recorders, which hold references to it, so it is destroyed
    // after them. All three go before the subsystem in the base class.
    std::vector<std::string> log;
    std::vector<std::unique_ptr<ChildSpy>> spies;
    std::vector<std::unique_ptr<Recorder>> recorders;
};

TEST(KTX700, ResetInputs) {
    // outputs[0] is the output that follows the input's level; those after it are pulsed.
    struct Case {
        const char* input;
        int level;
        std::vector<const char*> outputs;  // listened to, in the order expected after resets
    };
    // The two inputs differ in the level passed to the children, 0 for power-on and 1 for warm,
    // and in the number of pulsed outputs.
    const Case cases[] = {
        {"po_reset", 0, {"po_reset_out", "po_reset_pulsed[0]", "po_reset_pulsed[1]"}},
        {"warm_reset", 1, {"warm_reset_out", "warm_reset_pulsed"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        SpiedSubsystem s;
        // Listened to in reverse, so that the order seen is the subsystem's own.
        for (auto it = c.outputs.rbegin(); it != c.outputs.rend(); ++it) s.listen(*it);
        Signal_EA driver;
        ASSERT_TRUE(driver.connectTo(s->findPort(c.input)));

        // Releasing the input goes to the level output alone: no child is reset and nothing is
        // pulsed.
        driver.setValue(State::Clear);
        EXPECT_EQ(s.log, std::vector<std::string>{std::string(c.outputs[0]) + " 1"});
        // Emptied so that the comparison below sees the effects of asserting the input and nothing
        // else.
        s.log.clear();

        // Asserting it does the whole sequence within this one call: all children are reset, then
        // the level output is set, then each pulsed output is set and cleared before the next one
        // starts.
        driver.setValue(State::Set);
        std::vector<std::string> expected = s.expectedResets(c.level);
        expected.push_back(std::string(c.outputs[0]) + " 0");
        // Starts at 1 to skip the level output, which gets a single line. For po_reset this makes
        // 62 resets, 1 level and 2 pulses of two lines, 67 lines in all.
        for (size_t i = 1; i < c.outputs.size(); ++i) {
            expected.push_back(std::string(c.outputs[i]) + " 0");
            expected.push_back(std::string(c.outputs[i]) + " 1");
        }
        // Comparing the whole log checks content, order and the absence of extra lines together.
        EXPECT_EQ(s.log, expected);
    }

    // Only the bound pulsed element is driven; nothing bound, nothing driven.
    SpiedSubsystem s;
    // po_reset_out and po_reset_pulsed[0] are left without a listener here, so the log has resets
    // and one pulse, and the unbound element before it must not stop the sequence.
    s.listen("po_reset_pulsed[1]");
    Signal_EA driver;
    ASSERT_TRUE(driver.connectTo(s->findPort("po_reset")));
    driver.setValue(State::Set);
    std::vector<std::string> expected = s.expectedResets(0);
    expected.push_back("po_reset_pulsed[1] 0");
    expected.push_back("po_reset_pulsed[1] 1");
    EXPECT_EQ(s.log, expected);
}

// Uses the plain Subsystem, so the reset runs through the real system control block and not a spy.
TEST(KTX700, PowerOnResetReachesTheRealChildren) {
    Subsystem s(Params{{"platform_type", "2"}});
    auto& control = dynamic_cast<Component__QUBIS_SystemControl&>(*s.child("qubis_systemcontrol"));
    // A value other than 0, so that the reset leaves a trace. If po_reset_out were driven before
    // the children are reset, the listener below would see 0x1234.
    control.gretreg = 0x1234;
    // What the block holds when the level is passed on.
    struct Check {
        explicit Check(Component__QUBIS_SystemControl& c) : control(c) {
            port.setValue.bindMember<&Check::take>(this);
        }
        void take(State) { seen = control.gretreg; }
        Component__QUBIS_SystemControl& control;
        // Neither the seeded value nor the expected one, so a signal that never arrives fails as
        // well.
        uint32_t seen = 0xFFFFFFFF;
        Signal_EA port;
    } check(control);
    ASSERT_TRUE(check.port.connectTo(s->findPort("po_reset_out")));
    Signal_EA driver;
    ASSERT_TRUE(driver.connectTo(s->findPort("po_reset")));
    driver.setValue(State::Set);
    // Zero shows that the block was already reset when the level left the subsystem. Anything
    // listening to po_reset_out may rely on that order.
    EXPECT_EQ(check.seen, 0u);
}

TEST(KTX700, RoutingFilterAnswer) {
    // Type 2 alone answers 0. "6" is above the limit and is used as 3, so it has to answer like
    // "3".
    for (const auto& [type, answer] :
         std::vector<std::pair<const char*, uint32_t>>{{"0", 0xFFFFFFFF},
                                                       {"1", 0xFFFFFFFF},
                                                       {"2", 0},
                                                       {"3", 0xFFFFFFFF},
                                                       {"6", 0xFFFFFFFF}}) {
        SCOPED_TRACE(type);
        Subsystem s(Params{{"platform_type", type}});
        PVBusRouterControl_EA asker;
        ASSERT_TRUE(asker.connectTo(s->findPort("filter_platform_type_full_ktx700_only")));
        // The arguments are the same for all types, so the difference in the answer comes from the
        // type alone.
        EXPECT_EQ(asker.filter(nullptr, 0x20000000, true), answer);
    }
}

TEST(KTX700, LoadApplicationFileReachesTheChildrenThatBindIt) {
    // Leaves the load hook of every third child unbound, starting at index 1.
    SpiedSubsystem s({}, false);
    s->loadApplicationFile("image.axf");
    // Of 62 children, 21 have no hook (1, 4, up to 61), which leaves 41 lines in child order. An
    // unbound child has to be passed over without ending the round.
    std::vector<std::string> expected;
    for (size_t i = 0; i < childNames().size(); ++i)
        if (i % 3 != 1) expected.push_back(std::to_string(i) + " load image.axf");
    EXPECT_EQ(s.log, expected);
}

// ---- Accessors ----

TEST(KTX700, ParameterAccessors) {
    Subsystem s;
    // Runs a call and returns its status together with what it printed. stdout is flushed first,
    // so that text still buffered from before does not end up in the captured part.
    auto captured = [](auto&& call) {
        std::fflush(stdout);
        testing::internal::CaptureStdout();
        const tq::AccessFuncResult result = call();
        return std::make_pair(result, testing::internal::GetCapturedStdout());
    };
    int64_t value = 0;
    // 0x10000060 lies in a gap between platform_type at 0x1000005F and APBPPCEXP_DIS0 at
    // 0x10000061, so a lookup by range instead of by exact id would be caught.
    auto [status, text] = captured([&] { return s->parameter_read_func(0x10000060, &value); });
    EXPECT_EQ(status, 1u);
    EXPECT_EQ(text,
              "error: Component__KTX700::parameter_read_func: undefined parameter id "
              "'0x10000060'\n");

    // The same 64-bit value, 4294967295, is written to both parameters but reads back differently:
    // platform_type is kept as a signed 32-bit number and gives -1, the mask is unsigned and gives
    // 4294967295. Neither write is clamped to the limits of the record; those applied to the bag
    // at construction.
    value = 0xFFFFFFFF;
    ASSERT_EQ(s->parameter_write_func(0x1000005F, &value), ksnapi::SKIV_STATUS_OK);
    // Cleared so that the read has to fill it in.
    value = 0;
    ASSERT_EQ(s->parameter_read_func(0x1000005F, &value), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(value, -1);
    value = 0xFFFFFFFF;
    ASSERT_EQ(s->parameter_write_func(0x10000061, &value), ksnapi::SKIV_STATUS_OK);
    value = 0;
    ASSERT_EQ(s->parameter_read_func(0x10000061, &value), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(value, 0xFFFFFFFF);

    // No text parameter: both text accessors refuse every id, the subsystem's own included.
    for (uint32_t id : {0x1000005Fu, 0x10000000u}) {
        std::string t;
        auto [r1, m1] = captured([&] { return s->parameter_read_string_func(id, t); });
        EXPECT_EQ(r1, 1u);
        // Large enough for the message with its id; snprintf cuts the text at the size of the
        // buffer in any case.
        char expected[128];
        std::snprintf(expected, sizeof expected,
                      "error: Component__KTX700::parameter_read_string_func: undefined parameter "
                      "id '0x%08x'\n",
                      id);
        EXPECT_EQ(m1, expected);
        // The write is refused like the read, but the message names its own function, so the two
        // texts cannot be shared.
        auto [r2, m2] = captured([&] { return s->parameter_write_string_func(id, t); });
        EXPECT_EQ(r2, 1u);
        std::snprintf(expected, sizeof expected,
                      "error: Component__KTX700::parameter_write_string_func: undefined parameter "
                      "id '0x%08x'\n",
                      id);
        EXPECT_EQ(m2, expected);
    }
    EXPECT_EQ(s->parameterIdFromName("qubis_systemcontrol.cpu1wait"), 0x1000005Eu);
    EXPECT_EQ(s->parameterIdFromName("AHBPPCEXP_DIS3"), 0x10000068u);
    // The dotted name is the whole name of the parameter; its last part alone is unknown and gives
    // 0.
    EXPECT_EQ(s->parameterIdFromName("cpu1wait"), 0u);
    // The empty name has an answer of its own, different from the 0 for an unknown name, so a
    // comparison with 0 alone does not catch it.
    EXPECT_EQ(s->parameterIdFromName(""), 0xFFFFFFFFu);
}

TEST(KTX700, DebugTargetHooksAndIdentity) {
    Subsystem s;
    // The debug interface exists only from configure() on; DebugMapAndProxies checks that it is
    // null without it.
    s->configure(tq::Params());
    tq::SKIVBase* skiv = s->debugInterface();
    ASSERT_NE(skiv, nullptr);
    ksnapi::SKIVTargetFeatures_t f;
    ASSERT_EQ(skiv->SKIVXfaceGetFeatures(&f), ksnapi::SKIV_STATUS_OK);
    EXPECT_STREQ(f.targetName, "KTX700");
    // Not the version of the factory's record, which is 11.8.59: the two texts come from different
    // places and are checked apart.
    EXPECT_STREQ(f.targetVersion, "unreleased");
    EXPECT_TRUE(f.nExtendedTargetFeaturesRegNumValid);
    // Here 0 is a real register number, as the flag before it says, and it points at the one
    // register in the list, ETFR.
    EXPECT_EQ(f.nExtendedTargetFeaturesRegNum, 0u);
    ASSERT_EQ(skiv->registerInfos().size(), 1u);
    EXPECT_STREQ(skiv->registerInfos()[0].name, "ETFR");
    // One hook per parameter, by id: the debugger reads all fifteen.
    std::vector<ksnapi::SKIVParameterValue_t> values;
    // Ids and types come from the description, so the request follows the parameter table in its
    // order.
    for (const ParameterSpec& p : Component__KTX700::description.parameterTable)
        values.emplace_back(p.id, p.dataType());
    ASSERT_EQ(values.size(), 15u);
    uint32_t read = 0;
    ASSERT_EQ(skiv->SKIVGetParameterValues(15, &read, values.data()), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(read, 15u);
    // The defaults, seen through the debugger: DISABLE_GATING (0x10000006) is the one parameter
    // that is true without being given.
    for (const ksnapi::SKIVParameterValue_t& v : values)
        EXPECT_EQ(v.intValue, v.parameterID == 0x10000006 ? 1 : 0) << std::hex << v.parameterID;
    // The same unused id as in ParameterAccessors, now through the debug interface: it must be
    // refused and not answered with a value from next to it.
    ksnapi::SKIVParameterValue_t between(0x10000060, ksnapi::SKIV_PARAM_INT);
    EXPECT_NE(skiv->SKIVGetParameterValues(1, &read, &between), ksnapi::SKIV_STATUS_OK);
    s->terminate();
}

// ---- Debug map ----

TEST(KTX700, DebugMapAndProxies) {
    Subsystem s;
    // Terminate before configure deletes nothing.
    s->terminate();
    // Without configure() there is neither an interface nor a proxy, and terminate() has to cope
    // with both being absent.
    EXPECT_EQ(s->debugInterface(), nullptr);
    EXPECT_TRUE(s->parameterProxies().empty());

    // A separate instance, so that the early terminate() above has no part in what follows.
    Subsystem t;
    t->configure(tq::Params());
    ASSERT_NE(t->debugInterface(), nullptr);
    tq::SKIVMap first;
    // With an empty prefix the keys start with the subsystem's own name; its children follow as
    // "ktx700." and the child's name.
    t->populateSKIVMap(first, "");
    EXPECT_EQ(first.at("ktx700"), t->debugInterface());
    for (const std::string& name : childNames()) {
        auto it = first.find("ktx700." + name);
        if (it == first.end()) continue;  // a child without a debug interface of its own
        // The children's own interfaces, not proxies.
        const auto& proxies = t->parameterProxies();
        EXPECT_EQ(std::find(proxies.begin(), proxies.end(), it->second), proxies.end()) << name;
    }
    // The loop above skips children that are missing from the map, so these four are required by
    // name; otherwise an empty map would pass it.
    for (const char* key : {"ktx700.mhu0", "ktx700.qubis_systemcontrol", "ktx700.sys_ppu",
                            "ktx700.secure_control_register_block"})
        EXPECT_NE(first.find(key), first.end()) << key;
    for (const auto& [key, target] : first)
        if (key != "ktx700") {
            // rfind() from position 0 finds the text only at the very start, so this checks the
            // prefix.
            EXPECT_EQ(key.rfind("ktx700.", 0), 0u) << key;
        }
    // One proxy per filtered child, each with a debug interface; the power dependency matrix's
    // and the clock dividers' targets carry only their identity, and are debug interfaces too.
    size_t withInterface = 0;
    for (const std::string& name : filteredNames()) {
        auto it = first.find("ktx700." + name);
        // Evaluated from left to right: the key must exist, its target must not be null, and only
        // then is the target asked for its debug interface.
        const bool offers = it != first.end() && it->second &&
                            it->second->ObtainInterface("ksnapi.SKIV2", 0, nullptr);
        // The bool adds 0 or 1, so the sum is the number of children that offer the interface.
        withInterface += offers;
        EXPECT_TRUE(offers) << name;
    }
    EXPECT_EQ(withInterface, 39u);
    // The proxies are counted against the filtered children, though the map itself leads to the
    // children's own interfaces.
    EXPECT_EQ(t->parameterProxies().size(), withInterface);

    // A second call: the same entries under the prefix, the caller's own entry kept, no child
    // asked again (every child's control port is unbound from here on).
    for (size_t i = 0; i < childNames().size(); ++i) t->childControlPort(i)->disconnectAll();
    tq::SKIVMap second;
    // Just an address that differs from all real targets. It is no interface, so nothing may call
    // through it; the test compares the pointer and no more.
    ksnapi::CAInterface* mine = reinterpret_cast<ksnapi::CAInterface*>(&second);
    // Entered before the call, under a key that the call would otherwise fill itself.
    second["board.ktx700.mhu0"] = mine;
    t->populateSKIVMap(second, "board.");
    // The caller's entry takes the place of the one for mhu0, so the sizes match although one
    // target differs.
    EXPECT_EQ(second.size(), first.size());
    for (const auto& [key, target] : first) {
        auto it = second.find("board." + key);
        ASSERT_NE(it, second.end()) << key;
        // For mhu0 the caller's pointer must have survived; the other keys must lead to the same
        // targets as in the first map, which had to be remembered, as the children can no longer
        // be asked.
        EXPECT_EQ(it->second, key == "ktx700.mhu0" ? mine : target) << key;
    }
    t->terminate();
    EXPECT_EQ(t->debugInterface(), nullptr);
    // The list may keep its length after terminate(), but what is left in it must be null, so that
    // no pointer to a deleted proxy remains.
    for (ksnapi::SKIV* proxy : t->parameterProxies()) EXPECT_EQ(proxy, nullptr);
}

}  // namespace ktx700_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
