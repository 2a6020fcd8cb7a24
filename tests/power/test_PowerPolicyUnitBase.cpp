// The power policy unit base, on a small unit of its own registers: the register dispatch over a
// real bus (widths, alignment, unimplemented and one-way registers), its five trace sources as a
// trace consumer sees them, the debugger's register table, reset order, parameters and inputs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/pv/slave/BusSlave.h"
#include "host/SKIVRecords.h"
#include "models/power/PowerPolicyUnitBase.h"
#include "tests/power/PowerBench.h"

namespace test_ppu_base {

using powerbench::TraceRecord;

// Eighty characters is longer than the 64 bytes a trace record allows for a name, terminator
// included, so this name shows where the trace cuts and where the debugger's table does not.
const std::string kLongName(80, 'N');

// A register that counts its reads and writes and logs its reset. A write keeps the low byte, or
// clears the bits written when the register is write-one-to-clear.
class ProbeRegister : public KitsNS::RegisterBase {
  public:
    // The description is built from the numeric access value, so the debugger table can be checked
    // for having carried each register's own text: read-only gives "desc of 0", write-only "desc
    // of 1" and read-write "desc of 2".
    ProbeRegister(std::vector<std::string>& log, uint32_t resetValue, uint32_t access,
                  std::string name, bool writeOneToClear = false)
        : RegisterBase(resetValue, access, std::move(name), "desc of " + std::to_string(access)),
          value(resetValue),
          log_(log),
          w1c_(writeOneToClear) {}
    // Every call counts, including one a test makes directly on the register, so a test that
    // compares counts has to allow for its own reads.
    uint32_t read() override {
        ++reads;
        return value;
    }
    // The caller's value is deliberately not stored as given, so a trace of the new value must
    // come from the register. Writing 0x1FF to a plain register keeps 0xFF; writing 0x3 to a
    // write-one-to-clear register holding 0x0F leaves 0x0C.
    void write(uint32_t v) override {
        ++writes;
        value = w1c_ ? value & ~v : v & 0xFF;
    }
    // Restores the reset value but leaves the read and write counters alone, and appends the name
    // so that the order of resets can be compared across registers.
    void reset() override {
        value = getResetValue();
        log_.push_back(getName());
    }

    // Public so that tests can inspect or change the contents without a bus access, a trace record
    // or a counted call.
    uint32_t value;
    int reads = 0, writes = 0;

  private:
    // A reference to the log of the owning unit, which therefore has to outlive the register.
    // Sharing one log is what gives resets of different registers a common order.
    std::vector<std::string>& log_;
    bool w1c_;
};

// A unit with five registers mapped out of order, a second register under offset 0 (never
// reached) and one mapped after the debug table was built.
class TestUnit : public PPUBaseNS::PowerPolicyUnitBase {
  public:
    // The probe registers are members of this class, so they exist only once the base constructor
    // has finished; that is why they are mapped here in the body.
    TestUnit(tq::SimulationContext* context, const tq::Params& params = {})
        : PowerPolicyUnitBase("top.ppu", context, params) {
        // The highest of the first five offsets goes in first and the lowest in the middle, so a
        // table or a reset that followed mapping order instead of offset order would fail the
        // tests.
        mapRegister(0x10, &longName);
        mapRegister(0x0C, &flags);
        mapRegister(0x00, &ctrl);
        mapRegister(0x04, &status);
        mapRegister(0x08, &key);
        // Offset 0 is already taken by CTRL. The first entry has to win: SHADOW must receive no
        // bus access, no table entry and no reset.
        mapRegister(0x00, &shadow);
        debugInterface()->setTargetName("TestUnit");
        // The table holds what is mapped at this moment. LATE, mapped just below, is reachable
        // over the bus and takes part in reset, but the debugger never lists it.
        debugInterface()->buildRegisterTable();
        mapRegister(0x20, &late);
    }
    // This hook and the next one store the raw sequence of states, so a test sees how often the
    // base called them as well as the last level.
    void wakeRequestChanged(tq::Signal::State s) override { wakes.push_back(s); }
    void standbyWfiChanged(tq::Signal::State s) override { standbys.push_back(s); }
    // Writes into the same log as the registers, which lets the reset test show that the policy
    // comes after all of them.
    void resetPolicy() override { log.push_back("policy"); }
    using PowerPolicyUnitBase::setSmpEnabled;

    std::vector<std::string> log;
    // The reset values all differ, so an answer taken from the wrong register cannot pass for the
    // right one.
    ProbeRegister ctrl{log, 0x12, KitsNS::ReadWrite, "CTRL"};
    ProbeRegister status{log, 0x5A, KitsNS::ReadOnly, "STATUS"};
    ProbeRegister key{log, 0x77, KitsNS::WriteOnly, "KEY"};
    ProbeRegister flags{log, 0x0F, KitsNS::ReadWrite, "FLAGS", true};
    ProbeRegister longName{log, 0x01, KitsNS::ReadOnly, kLongName};
    ProbeRegister shadow{log, 0xEE, KitsNS::ReadWrite, "SHADOW"};
    ProbeRegister late{log, 0x33, KitsNS::ReadWrite, "LATE"};
    std::vector<tq::Signal::State> wakes, standbys;
};

// A complete bench: simulation, bus window and unit. Tests build a fresh one to start from reset
// values and zero counters.
struct Rig {
    // The unit is mapped over its full window, so offsets with no register behind them still reach
    // its dispatch and are not stopped by the bus window.
    explicit Rig(const tq::Params& params = {}) : unit(&simulation, params) {
        EXPECT_TRUE(bus.map(unit, PPUBaseNS::PowerPolicyUnitBase::kWindowSize));
    }
    // Totals reads and writes over all seven registers, SHADOW and LATE included. Zero means that
    // no access got past the dispatch to any register.
    int registerCalls() const {
        int n = 0;
        for (const ProbeRegister* r : {&unit.ctrl, &unit.status, &unit.key, &unit.flags,
                                       &unit.longName, &unit.shadow, &unit.late})
            n += r->reads + r->writes;
        return n;
    }

    // Members are built in this order whatever the initializer list says. The simulation comes
    // first because the unit's constructor takes its address, and the unit is destroyed before the
    // other two.
    powerbench::Simulation simulation;
    powerbench::BusWindow bus;
    TestUnit unit;
};

// A refused access must fail on the bus, leave no trace record and touch no register. This is a
// different outcome from an unimplemented offset, which answers and is traced.
TEST(PowerPolicyUnitBase, AccessesOfAnotherWidthOrMisalignedAbortAndTraceNothing) {
    Rig rig;
    powerbench::TraceLog trace(rig.unit.debugInterface()->getComponentTrace());
    const struct {
        int32_t log2Width;
        // Only a log2 width of 2, four bytes, is accepted, and only on a multiple of four. The
        // last two entries use an unmapped offset: they must not produce the
        // unimplemented-register trace, so the width is judged before the register is looked up.
        uint64_t offset;
    } cases[] = {{0, 0x0}, {1, 0x0}, {3, 0x0}, {2, 0x2}, {2, 0x1}, {0, 0x100}, {3, 0x100}};
    for (const auto& c : cases) {
        for (bool debug : {false, true}) {
            SCOPED_TRACE(testing::Message() << "width " << (1 << c.log2Width) << " at 0x"
                                            << std::hex << c.offset << (debug ? " debug" : ""));
            uint64_t v = 0;
            EXPECT_FALSE(rig.bus.read(c.offset, c.log2Width, v, debug));
            EXPECT_FALSE(rig.bus.write(c.offset, c.log2Width, 0xFF, debug));
        }
    }
    EXPECT_TRUE(trace.records.empty());
    EXPECT_EQ(rig.registerCalls(), 0);
    // Each case also tried to write 0xFF, so the untouched reset value shows that no partial write
    // got through either.
    EXPECT_EQ(rig.unit.ctrl.value, 0x12u);
}

// The cases run in order on one rig and build on each other, so moving one can change what a later
// one expects. The read near the end expects 0xFF because the second case wrote it.
TEST(PowerPolicyUnitBase, DispatchAnswersAndTracesEachKindOfAccess) {
    struct Case {
        const char* what;
        bool write;
        uint64_t offset;
        uint32_t value;     // written
        uint32_t readBack;  // what the read answers, or the register afterwards
        TraceRecord expected;
    };
    // In the expected records, the name field holds the length with its terminator, 5 for CTRL and
    // 6 for FLAGS. The byte count charges 66 for the name whatever its length: 8 + 4 + 66 = 78 for
    // a read, 8 + 4 + 4 + 66 = 82 for a write with old and new value, and 1 + 8 = 9 for an
    // unimplemented access.
    const std::vector<Case> cases = {
        {"read", false, 0x0, 0, 0x12, {"PPU_RegRead", {0x0, 0x12, 5}, "CTRL", 8 + 4 + 66}},
        {"write: the value kept, not the value written",
         true,
         0x0,
         0x1FF,
         0xFF,
         {"PPU_RegWrite", {0x0, 0x12, 0xFF, 5}, "CTRL", 8 + 4 + 4 + 66}},
        {"write one to clear",
         true,
         0xC,
         0x3,
         0xC,
         {"PPU_RegWrite", {0xC, 0xF, 0xC, 6}, "FLAGS", 82}},
        {"read of write-only", false, 0x8, 0, 0, {"PPU_ReadToWriteOnlyRegister", {0x8}, "", 8}},
        {"write to read-only", true, 0x4, 0x1, 0x5A, {"PPU_WriteToReadOnlyRegister", {0x4}, "", 8}},
        {"read of nothing",
         false,
         0x100,
         0,
         0,
         {"PPU_AccessToUnimplementedRegister", {1, 0x100}, "", 9}},
        {"write to nothing",
         true,
         0xFFFC,
         0x1,
         0,
         {"PPU_AccessToUnimplementedRegister", {0, 0xFFFC}, "", 9}},
        {"a later entry under a taken offset is unreachable",
         false,
         0x0,
         0,
         0xFF,
         {"PPU_RegRead", {0x0, 0xFF, 5}, "CTRL", 78}},
        {"mapped after the table: reachable from the bus",
         false,
         0x20,
         0,
         0x33,
         {"PPU_RegRead", {0x20, 0x33, 5}, "LATE", 78}},
    };
    // With a consumer and without one, over the bus and the debug bus: the same answers.
    for (bool consumed : {true, false}) {
        for (bool debug : {false, true}) {
            // A new rig for each combination, since the write cases change CTRL and FLAGS and the
            // next pass expects the reset values again.
            Rig rig;
            // Declared after the rig, so it is destroyed first, while the component trace it was
            // built on still exists. Left null, the unit runs with no consumer attached by this
            // test.
            std::unique_ptr<powerbench::TraceLog> trace;
            if (consumed)
                trace = std::make_unique<powerbench::TraceLog>(
                    rig.unit.debugInterface()->getComponentTrace());
            for (const Case& c : cases) {
                SCOPED_TRACE(testing::Message() << c.what << (debug ? " (debug)" : "")
                                                << (consumed ? "" : " (no consumer)"));
                // The counts are taken before each access so that the checks below concern this
                // case alone.
                const int keyReads = rig.unit.key.reads;
                const int statusWrites = rig.unit.status.writes;
                if (trace) trace->records.clear();
                if (c.write) {
                    rig.bus.write32(c.offset, c.value, debug);
                    // The offsets from 0x100 up in the cases have no register to look up, so there
                    // is nothing to read back.
                    if (c.offset < 0x100) {
                        // Reads the register object directly and not over the bus; a bus read
                        // would add a second trace record and break the count of one below.
                        EXPECT_EQ(rig.unit.registerMap().at(c.offset)->read(), c.readBack);
                    }
                } else {
                    EXPECT_EQ(rig.bus.read32(c.offset, debug), c.readBack);
                }
                EXPECT_EQ(rig.unit.key.reads, keyReads);  // a write-only register is never read
                // The refused write to STATUS must not reach the register at all, which the
                // unchanged value alone would not prove.
                EXPECT_EQ(rig.unit.status.writes, statusWrites);
                if (!trace) continue;
                // Exactly one record per access: the reads the dispatch makes to learn the old and
                // new values of a write must not be traced as accesses of their own. The assertion
                // also guards the index below.
                ASSERT_EQ(trace->records.size(), 1u);
                const TraceRecord& r = trace->records[0];
                EXPECT_EQ(r.source, c.expected.source);
                EXPECT_EQ(r.fields, c.expected.fields);
                EXPECT_EQ(r.text, c.expected.text);
                EXPECT_EQ(r.dataBytes, c.expected.dataBytes);
            }
            // SHADOW would have been called by the accesses to offset 0 if the second mapping had
            // replaced or joined the first.
            EXPECT_EQ(rig.unit.shadow.reads + rig.unit.shadow.writes, 0);
        }
    }
}

// The 80-character name leaves 63 characters once one of the 64 bytes goes to the terminator. The
// length field reports the shortened text, 64, and not the 81 of the full name.
TEST(PowerPolicyUnitBase, RegisterNamesAreCutTo63CharactersInTheTrace) {
    Rig rig;
    powerbench::TraceLog trace(rig.unit.debugInterface()->getComponentTrace());
    EXPECT_EQ(rig.bus.read32(0x10), 0x01u);
    ASSERT_EQ(trace.records.size(), 1u);
    EXPECT_EQ(trace.records[0].fields[2], 64u);  // length with the terminator
    EXPECT_EQ(trace.records[0].text, kLongName.substr(0, 63));
}

// Names, field order, types, sizes and format texts are what a trace consumer relies on, so each
// is compared literally; a change to any of them in the unit has to be made here too.
TEST(PowerPolicyUnitBase, TraceSourcesCarryTheirNamesDescriptionsAndFields) {
    Rig rig;
    tq::ComponentTrace& trace = rig.unit.debugInterface()->getComponentTrace();
    // The debugger finds the trace by interface name, while the other tests use the accessor. Both
    // must yield the same object, or a consumer could listen to a trace the unit does not write
    // to.
    ASSERT_EQ(&trace, rig.unit.debugInterface()->ObtainInterface("tq.ComponentTrace", 0, nullptr));
    EXPECT_EQ(trace.GetTraceSourceCount(), 5u);
    struct Field {
        const char* name;
        uint32_t type;
        // Numeric and boolean fields give the same number for both. A string field gives size 0,
        // as its length varies, and states its limit of 64 bytes in the maximum.
        uint16_t size, maxSize;
        const char* description;
    };
    struct Source {
        const char* name;
        const char* description;
        std::vector<Field> fields;
    };
    const uint32_t U = tq::kFieldUnsigned, S = tq::kFieldString, B = tq::kFieldBool;
    const std::vector<Source> sources = {
        {"PPU_RegRead",
         "DISPLAY PPU Register Offset: %{REG_OFFSET} Value: %{VALUE} RegName: %{REG_NAME}.",
         {{"REG_OFFSET", U, 8, 8, "The address of the register read."},
          {"VALUE", U, 4, 4, "Read Value from the register."},
          {"REG_NAME", S, 0, 64, "The name of the register read."}}},
        {"PPU_RegWrite",
         "DISPLAY PPU Register Offset: %{REG_OFFSET} Updated: From value %{VALUE} To value "
         "%{UPDATED_VALUE} RegName: %{REG_NAME}.",
         {{"REG_OFFSET", U, 8, 8, "The address of the register updated."},
          {"VALUE", U, 4, 4, "Old Value in the register."},
          {"UPDATED_VALUE", U, 4, 4, "New Value in the register."},
          {"REG_NAME", S, 0, 64, "The name of the register updated."}}},
        {"PPU_WriteToReadOnlyRegister",
         "DISPLAY PPU Register Write to address: %{ADDR} FAILED as the register is read-only.",
         {{"ADDR", U, 8, 8, "Address of the accessed register."}}},
        {"PPU_ReadToWriteOnlyRegister",
         "DISPLAY PPU Register Read to address: %{ADDR} FAILED as the register is write-only.",
         {{"ADDR", U, 8, 8, "Address of the accessed register."}}},
        {"PPU_AccessToUnimplementedRegister",
         "DISPLAY PPU Register %{READ:(WRITE|READ)} to address: %{ADDR} FAILED as the register "
         "is unimplemented.",
         {{"READ", B, 1, 1, "Transaction type is read or write."},
          {"ADDR", U, 8, 8, "Address of the accessed register."}}},
    };
    for (const Source& s : sources) {
        SCOPED_TRACE(s.name);
        PXT::v1::TraceSource* source = trace.FindTraceSource(s.name);
        ASSERT_NE(source, nullptr);
        EXPECT_STREQ(source->GetDescription(), s.description);
        // Must stay an assertion that ends the test, because the loop below takes its index range
        // from the expected list and uses the returned field pointers unchecked.
        ASSERT_EQ(source->GetFieldCount(), s.fields.size());
        for (size_t i = 0; i < s.fields.size(); ++i) {
            const PXT::v1::EventFieldType* f = source->GetFieldAt(static_cast<int32_t>(i));
            EXPECT_STREQ(f->GetName(), s.fields[i].name);
            EXPECT_EQ(f->GetType(), s.fields[i].type) << s.fields[i].name;
            EXPECT_EQ(f->GetSize(), s.fields[i].size) << s.fields[i].name;
            EXPECT_EQ(f->GetMaxSize(), s.fields[i].maxSize) << s.fields[i].name;
            EXPECT_STREQ(f->GetDescription(), s.fields[i].description);
        }
    }
}

TEST(PowerPolicyUnitBase, DebuggerTableListsTheMappedRegistersInOffsetOrder) {
    Rig rig;
    tq::SKIVMap map;
    // The unit adds itself under its instance name, which is the key looked up next. This is the
    // route by which a debugger finds it.
    rig.unit.getControlPort().populateSKIVMap(map, "");
    auto it = map.find("top.ppu");
    ASSERT_NE(it, map.end());
    auto* skiv = static_cast<ksnapi::SKIV*>(it->second);

    ksnapi::SKIVTargetFeatures_t features;
    ASSERT_EQ(skiv->SKIVXfaceGetFeatures(&features), ksnapi::SKIV_STATUS_OK);
    EXPECT_STREQ(features.targetName, "TestUnit");
    ASSERT_EQ(features.nrRegisterGroups, 1u);
    ksnapi::SKIVRegGroup_t group;
    uint32_t n = 0;
    ASSERT_EQ(skiv->SKIVRegGetGroups(0, 1, &n, &group), ksnapi::SKIV_STATUS_OK);
    EXPECT_STREQ(group.name, "Default");

    // Room for 16 entries although five are expected, so an extra register such as SHADOW or LATE
    // would show up in the count.
    std::vector<ksnapi::SKIVRegInfo_t> infos(16);
    ASSERT_EQ(skiv->SKIVRegGetMap(group.groupID, 0, 16, &n, infos.data()), ksnapi::SKIV_STATUS_OK);
    // The mode is the debugger interface's own constant, translated from the register's access
    // value; the description still shows the original number.
    const struct {
        std::string name;
        uint32_t id, mode;
        const char* description;
    } expected[] = {
        {"CTRL", 0x0, ksnapi::SKIV_REG_READ_WRITE, "desc of 2"},
        {"STATUS", 0x4, ksnapi::SKIV_REG_READ_ONLY, "desc of 0"},
        {"KEY", 0x8, ksnapi::SKIV_REG_WRITE_ONLY, "desc of 1"},
        {"FLAGS", 0xC, ksnapi::SKIV_REG_READ_WRITE, "desc of 2"},
        {kLongName, 0x10, ksnapi::SKIV_REG_READ_ONLY, "desc of 0"},
    };
    // Besides checking the count, this keeps the loop within the five entries of the expected
    // array.
    ASSERT_EQ(n, 5u);  // the register mapped after the table is not listed
    for (uint32_t i = 0; i < n; ++i) {
        SCOPED_TRACE(expected[i].name);
        // The table gives the full 80-character name; the cut to 63 characters applies to the
        // trace only.
        EXPECT_EQ(infos[i].name, expected[i].name);
        EXPECT_STREQ(infos[i].description, expected[i].description);
        EXPECT_EQ(infos[i].bitsWide, 32u);
        EXPECT_EQ(infos[i].attribute, expected[i].mode);
        // The register number is a handle chosen by the interface, not an offset. The offset is
        // found in the binding behind that number, so later accesses must use the number from the
        // table.
        EXPECT_EQ(rig.unit.debugInterface()->getBinding(infos[i].regNumber)->value, expected[i].id);
    }

    // The debugger's accesses take the bus path, traces included. The debug-interface base
    // refuses a read of a write-only and a write of a read-only register before the unit sees
    // it; the register bindings themselves answer them as the bus does.
    powerbench::TraceLog trace(rig.unit.debugInterface()->getComponentTrace());
    // Takes an index into the table above, not an offset. The buffer is filled with 0xAA first, so
    // a read that reports success without storing anything cannot look like a real value; after a
    // refused read the result means nothing and is ignored.
    auto read = [&](uint32_t index, ksnapi::SKIVReturn_t status = ksnapi::SKIV_STATUS_OK) {
        ksnapi::SKIVReg_t r;
        r.regNumber = infos[index].regNumber;
        std::memset(r.bytes, 0xAA, sizeof r.bytes);
        uint32_t done = 0;
        EXPECT_EQ(skiv->SKIVRegRead(1, &r, &done, false), status);
        uint32_t v = 0;
        std::memcpy(&v, r.bytes, sizeof v);
        return v;
    };
    auto write = [&](uint32_t index, uint32_t value,
                     ksnapi::SKIVReturn_t status = ksnapi::SKIV_STATUS_OK) {
        ksnapi::SKIVReg_t r;
        r.regNumber = infos[index].regNumber;
        std::memcpy(r.bytes, &value, sizeof value);
        uint32_t done = 0;
        EXPECT_EQ(skiv->SKIVRegWrite(1, &r, &done, false), status);
    };
    // Returns the source names seen since the last call and empties the list, so each check covers
    // only the accesses just before it. Skipping a call would carry records into the next check.
    auto sources = [&] {
        std::vector<std::string> names;
        for (const TraceRecord& r : trace.records) names.push_back(r.source);
        trace.records.clear();
        return names;
    };
    using Names = std::vector<std::string>;
    EXPECT_EQ(read(0), 0x12u);
    EXPECT_EQ(sources(), Names{"PPU_RegRead"});
    read(2, ksnapi::SKIV_STATUS_PermissionDenied);
    write(1, 0xFFFFFFFF, ksnapi::SKIV_STATUS_PermissionDenied);
    // An empty list shows that the refusal happened before the unit's dispatch, which would have
    // traced both attempts.
    EXPECT_EQ(sources(), Names{});
    EXPECT_EQ(rig.unit.status.value, 0x5Au);
    write(3, 0x1);  // the base reads, merges and writes the whole register
    // FLAGS clears the bits written: 0x0F with 0x1 written leaves 0x0E. A plain store would have
    // left 0x1.
    EXPECT_EQ(rig.unit.flags.value, 0xEu);
    EXPECT_EQ(sources(), (Names{"PPU_RegRead", "PPU_RegWrite"}));

    tv::SKIVInterface* bindings = rig.unit.debugInterface();
    uint64_t data = 0xAAAAAAAAAAAAAAAAull;
    // Calls the unit's binding directly, past the permission check of the interface base. It
    // returns 0 just as a granted access would, so the refusal shows only in the zero data, the
    // untouched register and the trace.
    EXPECT_EQ(bindings->RegisterRead(infos[2].regNumber, &data, 0), 0u);
    EXPECT_EQ(data, 0u);
    EXPECT_EQ(rig.unit.key.reads, 0);
    data = 0x1;
    EXPECT_EQ(bindings->RegisterWrite(infos[1].regNumber, &data, 0), 0u);
    EXPECT_EQ(rig.unit.status.value, 0x5Au);
    EXPECT_EQ(rig.unit.status.writes, 0);
    EXPECT_EQ(sources(), (Names{"PPU_ReadToWriteOnlyRegister", "PPU_WriteToReadOnlyRegister"}));
}

TEST(PowerPolicyUnitBase, ResetWalksTheRegistersInOffsetOrderThenThePolicy) {
    Rig rig;
    rig.unit.ctrl.value = 0;
    // CTRL was changed directly above, so its restored value shows that reset did real work. The
    // log must match exactly: SHADOW is absent because its mapping never took effect, LATE is
    // present because reset follows the register map and not the debugger table, and building the
    // unit has logged nothing.
    rig.unit.getControlPort().reset(0);
    EXPECT_EQ(rig.unit.log, (std::vector<std::string>{"CTRL", "STATUS", "KEY", "FLAGS", kLongName,
                                                      "LATE", "policy"}));
    EXPECT_EQ(rig.unit.ctrl.value, 0x12u);
}

// A size given in the parameters must not shrink the slave. With a 0x100 window, offset 0x100
// could wrap round to offset 0 and answer with CTRL's 0x12; the expected 0 is the answer of an
// unimplemented offset.
TEST(PowerPolicyUnitBase, BusSlaveWindowIsAlways64KiB) {
    tq::Params params;
    params["busslave.size"] = "0x100";
    Rig rig(params);
    ASSERT_NE(rig.unit.busSlave(), nullptr);
    EXPECT_EQ(rig.unit.busSlave()->size(), 0x10000u);
    EXPECT_EQ(rig.unit.busSlave()->getHierarchicalName(), "top.ppu.busslave");
    EXPECT_EQ(rig.bus.read32(0x0), 0x12u);
    EXPECT_EQ(rig.bus.read32(0x100), 0u);  // not folded onto offset 0
}

// The enable input is kept as a level that can be queried, while the other two inputs are passed
// on to the hooks of the concrete unit.
TEST(PowerPolicyUnitBase, InputsReachTheFlagsAndThePolicyHooks) {
    Rig rig;
    powerbench::SignalLog smpen, wake, standby;
    ASSERT_TRUE(smpen.attach(*rig.unit.findPort("smpen")));
    ASSERT_TRUE(wake.attach(*rig.unit.findPort("wakerequest")));
    ASSERT_TRUE(standby.attach(*rig.unit.findPort("standbywfi")));
    EXPECT_FALSE(rig.unit.smpEnabled());
    smpen.port.setValue(tq::Signal::Set);
    EXPECT_TRUE(rig.unit.smpEnabled());
    smpen.port.setValue(tq::Signal::Clear);
    EXPECT_FALSE(rig.unit.smpEnabled());
    wake.port.setValue(tq::Signal::Set);
    wake.port.setValue(tq::Signal::Clear);
    // The first value sent on this input is already Clear, and the hook must still be called for
    // it: the base passes on what arrives without comparing it with an assumed starting level.
    standby.port.setValue(tq::Signal::Clear);
    EXPECT_EQ(rig.unit.wakes, (std::vector<tq::Signal::State>{tq::Signal::Set, tq::Signal::Clear}));
    EXPECT_EQ(rig.unit.standbys, (std::vector<tq::Signal::State>{tq::Signal::Clear}));
    // The outputs are published for the concrete unit to drive.
    for (const char* name : {"pvbus_s", "irq", "powerdown", "ppuhwstat"})
        EXPECT_NE(rig.unit.findPort(name), nullptr) << name;
    // Finding a port by name and asking the accessor must give the same object, or the unit would
    // drive a signal that nobody connected to the named port receives.
    EXPECT_EQ(rig.unit.findPort("irq"), &rig.unit.irq());
    EXPECT_EQ(rig.unit.findPort("ppuhwstat"), &rig.unit.ppuhwstat());
}

// Covers the defaults, the text forms accepted for numbers and flags, and the published parameter
// table.
TEST(PowerPolicyUnitBase, ParametersAreReadFromTheBag) {
    using Base = PPUBaseNS::PowerPolicyUnitBase;
    {
        Rig rig;  // defaults
        const Base& u = rig.unit;
        EXPECT_EQ(u.deviceChannels(), 0u);
        EXPECT_FALSE(u.defaultPowerStateOn());
        // One check for five levels: with unsigned values this small, the sum is 0 only when each
        // of them is 0.
        EXPECT_EQ(u.funcRet() + u.memOff() + u.fullRet() + u.memRet() + u.logicRet(), 0u);
        EXPECT_FALSE(u.dynamicOff() || u.dynamicOn() || u.dynamicWarmReset() ||
                     u.useActiveSignal());
        EXPECT_EQ(u.revision(), "r0p0");
    }
    tq::Params p;
    // The values mix notations on purpose. Integers follow their prefix, so "0x8" is 8 and "010"
    // is octal 8, not ten; flags accept "yes", "1" and "true", and "False" with a capital counts
    // as false.
    p["device_channels"] = "0x8";
    p["default_power_state_on"] = "yes";
    p["func_ret"] = "010";  // octal
    p["mem_off"] = "2";
    p["full_ret"] = "1";
    p["mem_ret"] = "0x2";
    p["dynamic_off"] = "False";
    p["dynamic_on"] = "1";
    p["logic_ret"] = "2";
    p["dynamic_warm_reset"] = "";
    p["use_active_signal"] = "true";
    p["revision"] = "r0p8";
    Rig rig(p);
    const Base& u = rig.unit;
    EXPECT_EQ(u.deviceChannels(), 8u);
    EXPECT_TRUE(u.defaultPowerStateOn());
    EXPECT_EQ(u.funcRet(), 8u);
    EXPECT_EQ(u.memOff(), 2u);
    EXPECT_EQ(u.fullRet(), 1u);
    EXPECT_EQ(u.memRet(), 2u);
    EXPECT_FALSE(u.dynamicOff());
    EXPECT_TRUE(u.dynamicOn());
    EXPECT_EQ(u.logicRet(), 2u);
    EXPECT_FALSE(u.dynamicWarmReset());
    EXPECT_TRUE(u.useActiveSignal());
    EXPECT_EQ(u.revision(), "r0p8");

    const ksnapi::SKIVParameterInfo_t* infos = Base::parameterInfos();
    // The order here is the order of the ids, and the fixed indices further down depend on it: 3
    // is mem_off, 8 logic_ret, 10 use_active_signal and 11 revision. The loop runs to the unit's
    // own count, so a parameter added there needs its name here as well.
    const char* names[] = {"device_channels",   "default_power_state_on",
                           "func_ret",          "mem_off",
                           "full_ret",          "mem_ret",
                           "dynamic_off",       "dynamic_on",
                           "logic_ret",         "dynamic_warm_reset",
                           "use_active_signal", "revision"};
    for (uint32_t i = 0; i < Base::kParameterCount; ++i) {
        EXPECT_EQ(infos[i].id, i);
        EXPECT_STREQ(infos[i].name, names[i]);
        // None of the parameters is offered as changeable at run time.
        EXPECT_EQ(infos[i].isRunTime, 0u);
    }
    EXPECT_EQ(infos[0].maxValue, 8);
    EXPECT_EQ(infos[8].dataType, uint32_t(ksnapi::SKIV_PARAM_INT));
    EXPECT_EQ(infos[10].dataType, uint32_t(ksnapi::SKIV_PARAM_BOOL));
    EXPECT_EQ(infos[11].dataType, uint32_t(ksnapi::SKIV_PARAM_STRING));
    EXPECT_STREQ(infos[11].defaultString, "r0p0");
    EXPECT_STREQ(infos[3].description, "Memory Off (0: not supported, 1: static, 2: dynamic)");
}

}  // namespace test_ppu_base
