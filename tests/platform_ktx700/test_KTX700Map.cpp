// The security subsystem's address map through real bus accesses: a bus master on "pvbus_s" and
// one on "dma_pvbus_s", the real IDAU behind "idau" (no regions: every address Secure) and a
// recording memory behind "customer_ext_pvbus_m". Every access is secure and privileged; the
// protection controllers are in their reset state.
#include <gtest/gtest.h>

#include <algorithm>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "framework/pv/mapper/BusMapper.h"
#include "framework/pv/mapper/IDAU.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/tq/clock/ClockSignal.h"
#include "framework/tq/clock/MasterClock.h"
#include "framework/tq/component/SimulationSingleton.h"
#include "models/memory/RAMDevice.h"
#include "models/subsystem/KTX700.h"
#include "models/system/QUBIS_SystemControl.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/clocks/ClockBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace ktx700_map_test {

// Lets a unique_ptr give a factory back through its own release() where plain delete would
// otherwise be used.
struct FactoryDeleter {
    void operator()(tq::ComponentFactory* f) const { f->release(); }
};
// Accepts a pointer to a concrete factory type and converts it to the common base. Used as a
// temporary, as for the subsystem, the holder lives to the end of the full expression, so the
// factory is released just after instantiate() has returned. Where two components come from one
// factory, the result is kept in a variable.
template <class F>
std::unique_ptr<tq::ComponentFactory, FactoryDeleter> hold(F* f) {
    return std::unique_ptr<tq::ComponentFactory, FactoryDeleter>(f);
}

// One context for the whole process, built on first use and still alive when each Map is
// destroyed. Successive Maps use the same instance names in it, so a Map must be gone before the
// next one is built.
clocktest::Simulation& simulation() {
    static clocktest::Simulation s;
    return s;
}

// The upper digit is deliberately nonzero: the identity row expects kMasterId & 0xF, which is 0x5,
// so a register returning the whole id would fail.
constexpr uint32_t kMasterId = 0x35;

// Bench for one platform type: the constructor builds, joins, initialises and resets everything,
// and the destructor takes it down in a fixed order and checks what was printed. The hop's
// callback holds a pointer to this object, so a Map must stay where it was built.
class Map {
  public:
    explicit Map(int platformType) {
        // Capturing starts before anything is instantiated, so messages from construction,
        // connection and reset are kept too. googletest allows one stdout capture at a time, so
        // two Maps cannot be alive together.
        testing::internal::CaptureStdout();
        tq::Params bag;
        bag["platform_type"] = static_cast<long long>(platformType);
        made.reset(static_cast<Component__KTX700*>(
            hold(KTX700_GetFactory())->instantiate("top.ktx700", &simulation(), bag)));
        idau.reset(static_cast<pv::IDAU<256>*>(
            hold(pv::IDAU_GetFactory())->instantiate("top.idau", &idauContext, {})));
        // The IDAU is reached through a pass-through hop that counts the routes it is asked for.
        lookupHop.reset(static_cast<pv::PVBusMapper<1, 1>*>(
            hold(pv::PVBusModifier_GetFactory())->instantiate("top.idau_hop", &idauContext, {})));
        // Bound before the subsystem is initialised, so a lookup made during init() or reset()
        // would be counted as well.
        lookupHop->controlPort().remap.bindMember<&Map::countLookup>(this);
        EXPECT_TRUE(made->findPort("idau")->connectTo(&lookupHop->slavePort(0)));
        EXPECT_TRUE(lookupHop->masterPort(0).connectTo(&idau->pvbus_s()));
        // A complete reset pulse, given once the callback is bound and both sides of the hop are
        // connected, and left released before the first access.
        lookupHop->resetPort().setValue(tq::Signal::Set);
        lookupHop->resetPort().setValue(tq::Signal::Clear);
        EXPECT_TRUE(made->findPort("customer_ext_pvbus_m")->connectTo(&outside));
        auto masters = hold(pv::BusMaster_GetFactory());
        cpu.reset(static_cast<pv::BusMaster*>(masters->instantiate("top.cpu", &simulation(), {})));
        dma.reset(static_cast<pv::BusMaster*>(masters->instantiate("top.dma", &simulation(), {})));
        EXPECT_TRUE(cpu->pvbus_m().connectTo(made->findPort("pvbus_s")));
        EXPECT_TRUE(dma->pvbus_m().connectTo(made->findPort("dma_pvbus_s")));
        // The order of this list fixes the indices: generators[0] is the processors' entry and
        // generators[1] the DMA entry, matching Cpu and Dma in Entry.
        for (pv::BusMaster* m : {cpu.get(), dma.get()}) {
            pv::TransactionGenerator* g = m->control().createTransactionGenerator();
            g->setPrivileged(true);
            g->setNonSecure(false);
            g->setMasterId(kMasterId);
            generators.push_back(g);
        }
        // Runs after every connection above, so init and reset find the IDAU path, the outside
        // memory and both masters already joined.
        made->init();
        made->reset(0);
    }
    // Everything the subsystem is joined to through the hop goes after it: first the subsystem,
    // then the hop, then the IDAU behind the hop.
    ~Map() {
        cpu.reset();  // the masters' channels before the hops they run through
        dma.reset();
        made.reset();
        lookupHop.reset();
        idau.reset();
        // The records are dropped by the context's address. A later Map can be placed at that same
        // address, as happens easily in a loop, and must not find the records of this one. The
        // IDAU has to be destroyed first, since its bridge uses them.
        tq::details::SimulationSingletonRegistry::dropRegistry(&idauContext);
        // Ends the capture, so failures reported from here on are printed normally.
        messages += testing::internal::GetCapturedStdout();
        // What was printed meanwhile, the test's own failures included.
        if (testing::Test::HasFailure()) std::cerr << messages;
        // A port that was not found or a part that was not made fails the test even if no access
        // noticed it. The unmapped-address text must be absent too, although some rows expect
        // aborts: those reads have to be refused without that message. These are EXPECT checks
        // because a fatal assertion cannot be used in a destructor.
        EXPECT_EQ(messages.find("findPort() failed"), std::string::npos) << messages;
        EXPECT_EQ(messages.find("not made"), std::string::npos) << messages;
        EXPECT_EQ(messages.find("Attempted to access unmapped address."), std::string::npos)
            << messages;
    }

    // Finds the RAM device behind a bank by its child name, so that a test can look at the stored
    // bytes without going through the bus.
    Component__RAMDevice& bank(int n) {
        const std::string name = "qubis_internal_sram" + std::to_string(n);
        for (tq::ComponentBase* c : made->getChildren())
            if (c->getName() == name) return *dynamic_cast<Component__RAMDevice*>(c);
        // There is no object to return a reference to, so after recording the failure the function
        // leaves by exception.
        ADD_FAILURE() << name;
        throw std::logic_error(name);
    }

    // Called when the hop is asked for a route, which need not happen once per access. Tests
    // therefore compare the count with zero and never with a number of accesses.
    uint32_t countLookup(pv::RemapRequest& request) {
        ++idauLookups;
        request.bothDirections = 1;
        return 0;  // on to the IDAU, unchanged
    }

    // The IDAU's bus bridge keeps per-context records: a context of its own, gone with it.
    clocktest::Simulation idauContext;
    std::unique_ptr<Component__KTX700> made;
    std::unique_ptr<pv::PVBusMapper<1, 1>> lookupHop;
    uint32_t idauLookups = 0;
    std::unique_ptr<pv::IDAU<256>> idau;
    busbench::RecordingMemory outside{0x10000};
    std::unique_ptr<pv::BusMaster> cpu, dma;
    // Plain pointers, indexed by Entry and not freed by this class.
    std::vector<pv::TransactionGenerator*> generators;  // the processors', the DMA masters'
    std::string messages;
};

// The values are indices into Map::generators.
enum Entry { Cpu, Dma };
enum Kind {
    Bank,     // RAM bank `a` at offset `b`: a written word is stored there and read back
    Abort,    // the read ends with an error
    Out,      // leaves through customer_ext_pvbus_m at address `b`
    Reads,    // a register that reads `b`
    Answers,  // reaches something inside that answers (neither abort nor out)
};
// `types` lists the platform types the row holds for. An address whose behaviour depends on the
// type has two rows with disjoint lists, as the last word of bank 3 does: Bank for type 2, Abort
// for the others. `a` and `b` stay zero for the kinds that do not use them.
struct Row {
    const char* what;
    std::vector<int> types;
    uint64_t address;
    Kind kind;
    uint64_t a = 0, b = 0;
};

std::vector<Row> rows() {
    const std::vector<int> all = {0, 1, 2, 3};
    // Type 2 is the full one; the rows below expect banks 1 to 3, the power units and MPC 1 to 3
    // there and aborts elsewhere.
    const std::vector<int> notFull = {0, 1, 3};
    // Bank offsets count from the start of the whole RAM area, not from the start of the bank:
    // 0x30010004 is 0x10004 past the alias base 0x30000000 and is looked up in bank 2 at 0x10004.
    std::vector<Row> r = {
        {"bank 0, last byte's word", all, 0x20007FFC, Bank, 0, 0x7FFC},
        {"bank 0 at its alias", all, 0x30000000, Bank, 0, 0x0000},
        {"bank 0", all, 0x20000000, Bank, 0, 0x0000},
        {"bank 1", {2}, 0x20008000, Bank, 1, 0x8000},
        {"bank 2 at its alias", {2}, 0x30010004, Bank, 2, 0x10004},
        {"bank 3, last word", {2}, 0x2001FFFC, Bank, 3, 0x1FFFC},
        {"bank 3 without the full type", notFull, 0x2001FFFC, Abort},
        {"bank 1 without the full type", notFull, 0x30008000, Abort},
        {"CPU identity: the master id", {2}, 0x5001F000, Reads, 0, kMasterId & 0xF},
        {"system information", {2}, 0x50020000, Reads, 0, 0x10041743},
        {"timer0", all, 0x40000000, Answers},
        {"timer1", all, 0x40001000, Answers},
        {"dual timer", all, 0x40002000, Answers},
        {"mhu0", all, 0x40003000, Answers},
        {"mhu1", all, 0x40004FFC, Answers},
        {"slow-clock timer", all, 0x4002F000, Answers},
        {"secure block, non-secure side", all, 0x40080000, Answers},
        {"secure block, secure side", all, 0x50080000, Answers},
        {"non-secure watchdog", all, 0x40081000, Answers},
        {"secure watchdog", all, 0x50081000, Answers},
        {"slow-clock watchdog", all, 0x5002E000, Answers},
        {"MPC 0 configuration", all, 0x50083000, Answers},
        {"peripheral region, no peripheral", all, 0x40005000, Abort},
        {"fifth PPC output, nothing behind", all, 0x40088000, Abort},
        {"past the peripheral region", all, 0x4008D000, Out, 0, 0x4008D000},
        {"address 0", all, 0x00000000, Out, 0, 0x00000000},
        {"code alias", all, 0x10000000, Out, 0, 0x10000000},
    };
    // Twelve pages, from 0x50022000 to 0x50022000 + 11 * 0x1000 = 0x5002D000. The next page,
    // 0x5002E000, is the slow-clock watchdog, which has its own row for every type.
    for (uint64_t unit = 0; unit < 12; ++unit) {
        const uint64_t address = 0x50022000 + unit * 0x1000;
        r.push_back({"power unit", {2}, address, Answers});
        r.push_back({"power unit without the full type", notFull, address, Abort});
    }
    // Starts at 1 because the configuration of MPC 0 at 0x50083000 is expected in every type. The
    // three pages are 0x50084000, 0x50085000 and 0x50086000.
    for (uint64_t n = 1; n <= 3; ++n) {
        const uint64_t address = 0x50083000 + n * 0x1000;
        r.push_back({"MPC 1-3 configuration", {2}, address, Answers});
        r.push_back({"MPC 1-3 configuration without the full type", notFull, address, Abort});
    }
    return r;
}

// Each type gets a fresh Map, but the rows of one type share it, so register and memory contents
// carry over from row to row. A failed ASSERT ends the whole test, while a failed EXPECT goes on
// to the next access.
TEST(KTX700Map, EveryRowFromBothEntries) {
    const std::vector<Row> table = rows();
    for (int type : {0, 1, 2, 3}) {
        Map map(type);
        // Raised before each bank write, so no two writes within a type use the same word. Several
        // accesses land on the same cell: offset 0 of bank 0 is written from both entries, at its
        // alias and at its base, and a leftover from an earlier write would not match.
        uint32_t value = 0x5A000000;
        for (const Row& row : table) {
            bool applies = false;
            for (int t : row.types) applies = applies || t == type;
            if (!applies) continue;
            for (Entry entry : {Cpu, Dma}) {
                SCOPED_TRACE(testing::Message()
                             << row.what << ", type " << type << (entry == Cpu ? ", cpu" : ", dma")
                             << std::hex << ", 0x" << row.address);
                pv::TransactionGenerator* g = map.generators[entry];
                // Taken before the access, so the checks below see what this one access adds to
                // the outside record.
                const size_t before = map.outside.seen.size();
                uint32_t got = 0;
                switch (row.kind) {
                    case Bank: {
                        ++value;
                        ASSERT_TRUE(g->write(row.address, 2, &value, false, nullptr));
                        uint32_t stored = 0;
                        // Reading the device directly shows which bank and offset took the word.
                        // The bus read below could not tell, since a wrong route would return what
                        // the same wrong route had stored.
                        ASSERT_TRUE(map.bank(int(row.a))
                                        .readBytes(row.b, reinterpret_cast<uint8_t*>(&stored), 4));
                        EXPECT_EQ(stored, value);
                        ASSERT_TRUE(g->read(row.address, 2, &got, false, nullptr));
                        EXPECT_EQ(got, value);
                        break;
                    }
                    case Abort:
                        EXPECT_FALSE(g->read(row.address, 2, &got, false, nullptr));
                        break;
                    case Out:
                        ASSERT_TRUE(g->read(row.address, 2, &got, false, nullptr));
                        // Exactly one new record is required, so a doubled access fails; it also
                        // guarantees that back() below belongs to this read.
                        ASSERT_EQ(map.outside.seen.size(), before + 1);
                        EXPECT_EQ(map.outside.seen.back().address, row.b);
                        break;
                    case Reads:
                        ASSERT_TRUE(g->read(row.address, 2, &got, false, nullptr));
                        EXPECT_EQ(got, row.b);
                        break;
                    case Answers:
                        // The value is left unchecked, since the row claims no more than that
                        // something replies.
                        EXPECT_TRUE(g->read(row.address, 2, &got, false, nullptr));
                        break;
                }
                // Whatever is expected to be handled inside must not appear outside. For an Abort
                // row this rules out a read that went out and failed there.
                if (row.kind != Out) {
                    EXPECT_EQ(map.outside.seen.size(), before);
                }
            }
        }
    }
}

// The DMA entry bypasses the security labelling: however many targets it reaches, the IDAU is
// never asked; the processors' entry asks it.
TEST(KTX700Map, DmaAccessesAskTheIdauNothing) {
    // The full type is needed because one of the addresses, 0x2001FFFC, lies in bank 3, which
    // aborts in the other types.
    Map map(2);
    pv::TransactionGenerator* dma = map.generators[Dma];
    // Covers RAM at both of its addresses, peripherals on the non-secure and secure sides, and
    // 0x10000000, which leaves the subsystem.
    for (uint64_t address : {0x20000000ull, 0x2001FFFCull, 0x30000000ull, 0x40000000ull,
                             0x50080000ull, 0x50021100ull, 0x10000000ull}) {
        uint32_t v = 0;
        EXPECT_TRUE(dma->read(address, 2, &v, false, nullptr)) << std::hex << address;
    }
    uint32_t v = 0x1234;
    EXPECT_TRUE(dma->write(0x20000000, 2, &v, false, nullptr));
    EXPECT_EQ(map.idauLookups, 0u);
    // The counter-check: an address the DMA has already used, read from the processors' entry,
    // must raise the count. Without it a hop that never counted would pass the zero check above.
    EXPECT_TRUE(map.generators[Cpu]->read(0x20000000, 2, &v, false, nullptr));
    EXPECT_GT(map.idauLookups, 0u);
}

// ---- Signal nets ----

using State = tq::Signal::State;

// Records every level a signal output of the subsystem is given, as "name value" (Set is 0).
struct Listener {
    // The port's callback holds `this` and the log is held by reference, so a Listener must not
    // move and must not outlive the log. Nets keeps each one in its own allocation for that
    // reason, as its vector may grow.
    Listener(std::vector<std::string>& log_, std::string name_)
        : log(log_), name(std::move(name_)) {
        port.setValue.bindMember<&Listener::take>(this);
    }
    void take(State s) { log.push_back(name + " " + std::to_string(static_cast<uint32_t>(s))); }
    std::vector<std::string>& log;
    std::string name;
    Signal_EA port;
};
// The same for outputs that carry a 32-bit value instead of a level. It keeps its own list, and it
// must not move either.
struct ValueListener {
    ValueListener() { port.setValue.bindMember<&ValueListener::take>(this); }
    void take(uint32_t v) { seen.push_back(v); }
    std::vector<uint32_t> seen;
    Value_EA port;
};

// Adds listeners on chosen outputs and helpers to drive the nets inside the subsystem. The
// listeners are connected after Map has already reset the subsystem, so tests start with take() to
// drop anything logged while connecting. They are destroyed before ~Map runs, while the subsystem
// still exists.
class Nets : public Map {
  public:
    explicit Nets(int platformType, std::vector<std::string> outputs) : Map(platformType) {
        for (const std::string& name : outputs) {
            listeners.push_back(std::make_unique<Listener>(log, name));
            EXPECT_TRUE(listeners.back()->port.connectTo(made->findPort(name))) << name;
        }
    }
    // Returns null after recording a failure. The tests use the result directly, so the name must
    // be that of an existing child.
    tq::ComponentBase* child(const std::string& name) {
        for (tq::ComponentBase* c : made->getChildren())
            if (c->getName() == name) return c;
        ADD_FAILURE() << "no child " << name;
        return nullptr;
    }
    // Drives a child's output as the child itself would.
    void drive(const std::string& childName, const std::string& port, State s) {
        // The generated children's ports, or the framework's own signal (the power units').
        tq::Port* p = child(childName)->findPort(port);
        // Two unrelated signal classes occur among the children, so the port's actual type decides
        // how the level is set.
        if (auto* plain = dynamic_cast<tq::Signal*>(p)) {
            plain->setValue(s);
            return;
        }
        auto* out = dynamic_cast<Signal_EA*>(p);
        // A fatal assertion here returns from drive() alone; the calling test carries on.
        ASSERT_NE(out, nullptr) << childName << "." << port;
        out->setValue(s);
    }
    uint32_t read32(uint64_t address) {
        // A filler that cannot pass for a cleared register: a read that leaves it untouched still
        // has bit 22 set, so the checks that a wake event is gone would fail.
        uint32_t v = 0xEEEEEEEE;
        EXPECT_TRUE(generators[Cpu]->read(address, 2, &v, false, nullptr)) << std::hex << address;
        return v;
    }
    void write32(uint64_t address, uint32_t v) {
        EXPECT_TRUE(generators[Cpu]->write(address, 2, &v, false, nullptr)) << std::hex << address;
    }
    // Hands over the log and leaves it empty, so each call returns what was logged since the
    // previous one.
    std::vector<std::string> take() {
        std::vector<std::string> out;
        out.swap(log);
        return out;
    }
    std::vector<std::string> log;
    std::vector<std::unique_ptr<Listener>> listeners;
};

using Log = std::vector<std::string>;

// Each source is set, checked, cleared, and the log emptied, so the next source starts from
// released lines. The checks search the log and do not compare it whole, so other records in
// between are allowed.
TEST(KTX700Nets, InterruptsReachTheLinesOfTheRouterTable) {
    Nets n(2, {"IRQ0[2]", "IRQ0[3]", "IRQ1[3]", "IRQ0[6]", "IRQ1[6]", "IRQ0[127]", "NMI"});
    n.take();
    n.drive("timer0", "irq_out", State::Set);
    Log got = n.take();
    EXPECT_NE(std::find(got.begin(), got.end(), "IRQ0[3] 0"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "IRQ1[3] 0"), got.end());
    n.drive("timer0", "irq_out", State::Clear);
    n.take();

    auto* mhu = n.child("mhu0");
    auto* line = dynamic_cast<Signal_EA*>(mhu->findPort("intr_out", 0));
    ASSERT_NE(line, nullptr);
    line->setValue(State::Set);
    got = n.take();
    EXPECT_NE(std::find(got.begin(), got.end(), "IRQ0[6] 0"), got.end());
    EXPECT_EQ(std::find(got.begin(), got.end(), "IRQ1[6] 0"), got.end());
    line->setValue(State::Clear);
    n.take();

    n.drive("s32k_timer", "irq_out", State::Set);
    got = n.take();
    EXPECT_NE(std::find(got.begin(), got.end(), "IRQ0[2] 0"), got.end());
    n.drive("s32k_timer", "irq_out", State::Clear);
    n.take();

    // Index 127 must exist as a signal and the port table must declare 128 entries, which together
    // fix the last valid index.
    EXPECT_NE(dynamic_cast<Signal_EA*>(n.made->findPort("IRQ0[127]")), nullptr);
    for (const PortSpec& p : Component__KTX700::description.portTable) {
        if (std::string(p.name) == "IRQ0") {
            EXPECT_EQ(p.count, 128u);
        }
    }
}

TEST(KTX700Nets, NmiIsTheOrOfTheSlowClockAndTheSecureWatchdog) {
    Nets n(2, {"NMI"});
    n.take();
    n.drive("s32k_watchdog", "irq_out", State::Set);
    EXPECT_EQ(n.take().back(), "NMI 0");
    // The second source is set before the first is cleared. The net must stay asserted across the
    // handover, and it is released when the secure watchdog clears too.
    n.drive("secure_watchdog", "irq_out", State::Set);
    n.drive("s32k_watchdog", "irq_out", State::Clear);
    Log got = n.take();
    EXPECT_EQ(std::find(got.begin(), got.end(), "NMI 1"), got.end());  // still held by input 1
    n.drive("secure_watchdog", "irq_out", State::Clear);
    EXPECT_EQ(n.take().back(), "NMI 1");
    // The non-secure watchdog's interrupt must not assert NMI, unlike the other two.
    n.drive("nonsecure_watchdog", "irq_out", State::Set);
    got = n.take();
    EXPECT_EQ(std::find(got.begin(), got.end(), "NMI 0"), got.end());
}

TEST(KTX700Nets, SecureWatchdogResetRequestResetsTheSubsystemOnce) {
    Nets n(2, {"po_reset_out", "po_reset_pulsed[0]", "po_reset_pulsed[1]"});
    auto& control = dynamic_cast<Component__QUBIS_SystemControl&>(*n.child("qubis_systemcontrol"));
    n.write32(0x5002110C, 0x1234);  // GRETREG: cleared by a power-on reset
    // Shows that the write arrived, so the zero found after the reset is the work of the reset.
    EXPECT_EQ(control.gretreg, 0x1234u);
    n.take();
    n.drive("secure_watchdog", "reset_out", State::Set);
    // The core power units' resets drive their power-down lines (the pulsed outputs) first;
    // then the level passes on once, the pulses follow, and the control block's deassertion
    // from inside the reset comes last.
    Log got = n.take();
    const auto first = std::find(got.begin(), got.end(), "po_reset_out 0");
    ASSERT_NE(first, got.end());
    // Counted over the whole log before the front is cut off, so an earlier second assertion would
    // not be missed.
    EXPECT_EQ(std::count(got.begin(), got.end(), "po_reset_out 0"), 1);
    // Drops the records of the power-down lines that precede the level. From there on the sequence
    // is compared exactly, order included.
    got.erase(got.begin(), first);
    const Log expected = {"po_reset_out 0",       "po_reset_pulsed[0] 0", "po_reset_pulsed[0] 1",
                          "po_reset_pulsed[1] 0", "po_reset_pulsed[1] 1", "po_reset_out 1"};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(control.gretreg, 0u);
    EXPECT_EQ(n.read32(0x50021100), 0x1u);  // RESET_SYNDROME
}

TEST(KTX700Nets, SystemControlOutputs) {
    Nets n(2, {"warm_reset_out", "warm_reset_pulsed", "cpuwait_out[1]"});
    ValueListener vector;
    ASSERT_TRUE(vector.port.connectTo(n.made->findPort("initsvtor[1]")));
    n.take();

    n.write32(0x50021108, 0x200);  // SWRESET
    Log got = n.take();
    EXPECT_NE(std::find(got.begin(), got.end(), "warm_reset_out 0"), got.end());
    EXPECT_NE(std::find(got.begin(), got.end(), "warm_reset_pulsed 0"), got.end());
    // Takes the software reset request back before the next registers are tried.
    n.write32(0x50021108, 0);

    n.write32(0x50021114, 0x1000007F);
    ASSERT_FALSE(vector.seen.empty());
    // The low six bits are dropped on the way to the output: 0x7F becomes 0x40, so bit 6 survives
    // and bits 0 to 5 read as zero.
    EXPECT_EQ(vector.seen.back(), 0x10000040u);

    n.take();
    // Bit 1 belongs to element 1 of the output. It is set first so that clearing it is a real
    // change whatever its level was before, and the last record must then be the released level,
    // 1.
    n.write32(0x50021118, 0x2);
    n.write32(0x50021118, 0x0);
    got = n.take();
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "cpuwait_out[1] 1");
}

// The input has two drivers, the subsystem's own port and the controller of bank 2. Unlike NMI
// they are not ORed: the controller's Clear wins although the port was last set to Set, and
// setting the port to Set once more brings the level back.
TEST(KTX700Nets, SecureBlockInputKeepsTheLevelSetLast) {
    Nets n(2, {});
    StateSignal_EA own;
    ASSERT_TRUE(own.connectTo(n.made->findPort("mpc_in[2]")));
    auto* block = n.child("secure_control_register_block");
    auto* inside = dynamic_cast<StateSignal_EA*>(block->findPort("mpc_in", 2));
    ASSERT_NE(inside, nullptr);
    auto* mpc =
        dynamic_cast<StateSignal_EA*>(n.child("mpc_qubis_internal_sram2")->findPort("mpc_irq"));
    ASSERT_NE(mpc, nullptr);
    own.setValue(State::Set);
    EXPECT_EQ(inside->getValue(), State::Set);
    mpc->setValue(State::Clear);
    EXPECT_EQ(inside->getValue(), State::Clear);
    own.setValue(State::Set);
    EXPECT_EQ(inside->getValue(), State::Set);
}

// The rate a clock input of a child is given, asked through the child's own port.
double rateAt(tq::ComponentBase* c, const char* port) {
    tq::Port* p = c->findPort(port);
    // Clock inputs come in two classes, so both are tried. The -1 returned after a failure equals
    // none of the expected rates.
    if (auto* generated = dynamic_cast<ClockSignal_EA*>(p)) return generated->rateInHz();
    if (auto* plain = dynamic_cast<tq::ClockSignal*>(p)) return plain->rateInHz();
    ADD_FAILURE() << c->getName() << "." << port << " is no clock input";
    return -1;
}

TEST(KTX700Nets, MasterClockGivesTheTimersAndTheSlowClockTheirRates) {
    Nets n(2, {});
    tq::MasterClock master("top.master_clock", &simulation());
    tq::ClockSignal probe;
    ASSERT_TRUE(probe.connectTo(master.findPort("clk_out")));
    // With a base of 1 Hz, the expected rates below are also the ratios to the master clock: 25e6
    // for the timers and fast watchdogs, 32e3 for the slow-clock parts. The values are exact as
    // doubles, so they can be compared for equality.
    ASSERT_EQ(probe.rateInHz(), 1.0);
    ASSERT_TRUE(n.made->findPort("master_clock")->connectTo(master.findPort("clk_out")));
    struct Case {
        const char* child;
        const char* port;
        double hz;
    } cases[] = {
        {"timer0", "clock", 25e6},
        {"timer1", "clock", 25e6},
        {"nubra_dualtimer", "clock", 25e6},
        {"secure_watchdog", "clk_in", 25e6},
        {"nonsecure_watchdog", "clk_in", 25e6},
        {"s32k_timer", "clock", 32e3},
        {"s32k_watchdog", "clk_in", 32e3},
    };
    for (const Case& c : cases) EXPECT_EQ(rateAt(n.child(c.child), c.port), c.hz) << c.child;
}

TEST(KTX700Nets, NonsecureWatchdogResetRequestReachesRouterAndSystemControl) {
    Nets n(2, {"IRQ0[0]", "IRQ1[0]", "NMI", "po_reset_out", "warm_reset_out"});
    auto& control = dynamic_cast<Component__QUBIS_SystemControl&>(*n.child("qubis_systemcontrol"));
    n.take();
    n.drive("nonsecure_watchdog", "reset_out", State::Set);
    // The request is masked after reset: it is seen, resets nothing and raises no NMI.
    EXPECT_EQ(control.reset_request[Component__QUBIS_SystemControl::NonsecureWatchdog], State::Set);
    // The whole log is compared, so a record from NMI or from either reset output would fail here.
    // The outer parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(n.take(), (Log{"IRQ0[0] 0", "IRQ1[0] 0"}));
    n.drive("nonsecure_watchdog", "reset_out", State::Clear);
    EXPECT_EQ(control.reset_request[Component__QUBIS_SystemControl::NonsecureWatchdog],
              State::Clear);
    EXPECT_EQ(n.take(), (Log{"IRQ0[0] 1", "IRQ1[0] 1"}));
}

// Every interrupt line of both processors is watched: the other power units' interrupts reach
// their lines, the debug unit's reaches none.
TEST(KTX700Nets, DebugPowerUnitRaisesNothing) {
    // Both processors' 128 lines and NMI make 257 listeners, so an interrupt arriving on a wrong
    // line is seen as well.
    std::vector<std::string> lines;
    for (int i = 0; i < 128; ++i) {
        lines.push_back("IRQ0[" + std::to_string(i) + "]");
        lines.push_back("IRQ1[" + std::to_string(i) + "]");
    }
    lines.push_back("NMI");
    Nets n(2, lines);
    n.take();
    struct Case {
        const char* unit;
        Log raised;
    } cases[] = {
        {"cpu0dbg_ppu", {"IRQ0[18] 0", "IRQ1[18] 0"}},
        {"ram3_ppu", {"IRQ0[25] 0", "IRQ1[25] 0"}},
        {"dbg_ppu", {}},
    };
    for (const Case& c : cases) {
        n.drive(c.unit, "irq", State::Set);
        // Compared whole and in order: the first processor's line is logged before the second's.
        // For the debug unit the log has to be empty.
        EXPECT_EQ(n.take(), c.raised) << c.unit;
        n.drive(c.unit, "irq", State::Clear);
        n.take();
    }
}

// The system power unit's wake request has seven drivers: the power control block and the six
// gates (as master domain of the four bank gates, as slave domain of the two processor gates).
// Each raises the unit's wake event (wake on assertion).
TEST(KTX700Nets, SystemPowerUnitWakeRequestHasItsSevenDrivers) {
    Nets n(2, {});
    constexpr uint64_t kSysPpu = 0x50022000, kIsr = kSysPpu + 0x34, kIesr = kSysPpu + 0x38;
    constexpr uint32_t kWakeEvent = 1u << 22;
    // Written once, before the cases; without this edge selection the event would not be expected
    // on assertion.
    n.write32(kIesr, 0x1000);
    struct Case {
        const char* child;
        const char* port;
    } cases[] = {
        {"pdcm", "pd_sys_powerrequest"}, {"acg_sram0", "wake_request"},
        {"acg_sram1", "wake_request"},   {"acg_sram2", "wake_request"},
        {"acg_sram3", "wake_request"},   {"acg_cpu0", "wake_request"},
        {"acg_cpu1", "wake_request"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.child) + "." + c.port);
        // Writing ones clears the status. The check that follows makes sure of it, so an event
        // seen later comes from this driver and not from the previous case.
        n.write32(kIsr, 0xFFFFFFFF);
        ASSERT_EQ(n.read32(kIsr) & kWakeEvent, 0u);
        n.drive(c.child, c.port, State::Set);
        EXPECT_NE(n.read32(kIsr) & kWakeEvent, 0u);
        // Released before the next driver is tried, so that its request is a fresh assertion.
        n.drive(c.child, c.port, State::Clear);
    }
}

// Each wake driver reaches the units it is joined to and no other: a power request of the
// control block its own domain, a gate both its domains. The seven units share drivers (the
// system unit has seven), which must not join every driver to every unit.
TEST(KTX700Nets, EachWakeDriverWakesOnlyItsOwnDomains) {
    Nets n(2, {});
    struct Unit {
        const char* name;
        uint64_t base;
    } const units[] = {
        {"sys_ppu", 0x50022000},  {"cpu0core_ppu", 0x50023000}, {"cpu1core_ppu", 0x50025000},
        {"ram0_ppu", 0x5002A000}, {"ram1_ppu", 0x5002B000},     {"ram2_ppu", 0x5002C000},
        {"ram3_ppu", 0x5002D000},
    };
    constexpr uint64_t kIsr = 0x34, kIesr = 0x38;
    constexpr uint32_t kWakeEvent = 1u << 22;
    // All seven units are made sensitive beforehand, so a wake that reaches a wrong unit leaves a
    // trace there.
    for (const Unit& u : units) n.write32(u.base + kIesr, 0x1000);
    using Woken = std::vector<std::string>;
    struct Case {
        const char* child;
        const char* port;
        Woken woken;
    } const cases[] = {
        {"pdcm", "pd_sys_powerrequest", {"sys_ppu"}},
        {"pdcm", "pd_cpu0core_powerrequest", {"cpu0core_ppu"}},
        {"pdcm", "pd_cpu1core_powerrequest", {"cpu1core_ppu"}},
        {"pdcm", "pd_sram0_powerrequest", {"ram0_ppu"}},
        {"pdcm", "pd_sram3_powerrequest", {"ram3_ppu"}},
        {"acg_sram0", "wake_request", {"sys_ppu", "ram0_ppu"}},
        {"acg_sram1", "wake_request", {"sys_ppu", "ram1_ppu"}},
        {"acg_sram2", "wake_request", {"sys_ppu", "ram2_ppu"}},
        {"acg_sram3", "wake_request", {"sys_ppu", "ram3_ppu"}},
        {"acg_cpu0", "wake_request", {"sys_ppu", "cpu0core_ppu"}},
        {"acg_cpu1", "wake_request", {"sys_ppu", "cpu1core_ppu"}},
    };
    for (const Case& c : cases) {
        // Every unit is cleared for each case, not just the expected ones; an old event in another
        // unit would look like a wrong connection.
        for (const Unit& u : units) n.write32(u.base + kIsr, 0xFFFFFFFF);
        n.drive(c.child, c.port, State::Set);
        Woken woken;
        // Collects the names of the units that saw the event. For acg_sram0 these must be sys_ppu
        // and ram0_ppu; one too few or one too many fails.
        for (const Unit& u : units)
            if (n.read32(u.base + kIsr) & kWakeEvent) woken.push_back(u.name);
        n.drive(c.child, c.port, State::Clear);
        // Both lists are sorted, so the order of the units table and the order in which a case
        // names its units do not matter.
        std::sort(woken.begin(), woken.end());
        Woken expected = c.woken;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(woken, expected) << c.child << "." << c.port;
    }
}

}  // namespace ktx700_map_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
