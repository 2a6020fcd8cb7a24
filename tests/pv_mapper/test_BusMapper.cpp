// Bus mappers made by their factories, routing real channels from a requester to endpoints:
// remap results, page narrowing, operation tables, map-change notices, intermediaries, resets,
// DVM and snoop handling and the parameter checks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <sstream>

#include "framework/pv/ace/SnoopRequest.h"
#include "framework/pv/mapper/BusMapper.h"
#include "tests/pv_mapper/MapperBench.h"
#include "tests/support/ExpectedReports.h"

namespace test_bus_mapper {

using pv::Tx_Result;
using pvmapper::Endpoint;
using pvmapper::Requester;
using Modifier = pv::PVBusMapper<1, 1>;
using Mapper = pv::PVBusMapper<1, 64>;
using CrossBar = pv::PVBusMapper<256, 257>;

// Drives mappers built by their factories with real accesses, then checks what came out at both
// ends. Usually a Bench joins a Requester on slave port 0 to Endpoints on master ports 0 and 1,
// with a Controller answering remap once it is bound. A first access goes through the mapper and
// asks for a decision; later ones in the same range use the channel that decision left behind. For
// that reason many checks use a second Requester or a new address when they need the mapper to
// decide again. The DVM, snoop and discovery checks work through port bindings and visitors
// instead of accesses.
struct Messages {
    std::vector<std::pair<int, std::string>> seen;
    // The pair is stored as level first, text second, the reverse of the parameter order, so
    // checks read the level from `.first`.
    void record(const std::string& text, int level) { seen.emplace_back(level, text); }
};

// The controller's side: remap answers through a function.
struct Controller {
    // May stay empty: remap then answers 0, which routes to master port 0. The reset test relies
    // on this when it binds the controller without a decision.
    std::function<uint32_t(pv::RemapRequest&)> decide;
    uint32_t calls = 0;
    // Counts before deciding, so `calls` gives the number of decisions asked for. Comparing it
    // with the endpoint's read count shows which accesses went past the mapper on an existing
    // channel.
    uint32_t remap(pv::RemapRequest& request) {
        ++calls;
        return decide ? decide(request) : 0;
    }
};

// The cast is unchecked, so T must be the very class the factory instantiates. The factory is
// released straight after the call, and the returned pointer alone owns the component.
template <class T, class F>
std::unique_ptr<T> make(F* factory, const tq::Params& params = {},
                        tq::SimulationContext* context = nullptr, const char* name = "top.m") {
    tq::ComponentBase* c = factory->instantiate(name, context, params);
    factory->release();
    return std::unique_ptr<T>(static_cast<T*>(c));
}

// A mapper with its controller, a requester on its slave port and endpoints on two master ports.
template <class T, class F>
struct Bench {
    // Both initialisers depend on the member order below: the mapper has to exist before its slave
    // port can be given to the requester. The message sink is bound here, so reports made after
    // construction are kept for the test.
    explicit Bench(F* factory, tq::SimulationContext* context = nullptr)
        : mapper(make<T>(factory, {}, context)), requester(&mapper->slavePort(0)) {
        mapper->getControlPort().message.template bindMember<&Messages::record>(&messages);
        mapper->masterPort(0).connectTo(&first.port);
        // A one-port mapper has no master port 1, hence the test on the port count. On larger
        // mappers ports 2 and up stay unconnected, which the remap table uses as a case of its
        // own.
        if (T::kMasterPorts > 1) mapper->masterPort(1).connectTo(&second.port);
    }
    // Kept apart from the constructor so that a test can also run with remap unbound. Set
    // `ctl.decide` before the first access; binding itself does not call it.
    void control() { mapper->controlPort().remap.template bindMember<&Controller::remap>(&ctl); }

    // Declared first, so it is built before the requester and destroyed last, after the requester,
    // the endpoints and the controller that its ports refer to.
    std::unique_ptr<T> mapper;
    Messages messages;
    Controller ctl;
    // The two bytes are what each endpoint returns as read data, so `requester.data[0]` tells
    // which port served a read: 0x11 for port 0, 0x22 for port 1.
    Endpoint first{0x11}, second{0x22};
    Requester requester;
};

// A single port is published under its bare name, while several ports carry an index in brackets.
// For the larger mappers the highest index is looked up, such as 127 for 128 ports, which also
// shows that the array is complete.
TEST(BusMapper, FactoriesPublishTheirPortNames) {
    auto modifier = make<Modifier>(pv::PVBusModifier_GetFactory());
    EXPECT_EQ(modifier->findPort("pvbus_s"), &modifier->slavePort(0));
    EXPECT_EQ(modifier->findPort("pvbus_m"), &modifier->masterPort(0));
    EXPECT_EQ(modifier->findPort("control"), &modifier->controlPort());
    EXPECT_EQ(modifier->findPort("reset"), &modifier->resetPort());
    auto x2 = make<pv::PVBusMapper<1, 2>>(pv::PVBusModifierx2_GetFactory());
    EXPECT_EQ(x2->findPort("pvbus_m[1]"), &x2->masterPort(1));
    auto m128 = make<pv::PVBusMapper<1, 128>>(pv::PVBusMapper128_GetFactory());
    EXPECT_EQ(m128->findPort("pvbus_m[127]"), &m128->masterPort(127));
    tq::Params params;
    // All three parameters need a value here, because the crossbar refuses its defaults;
    // ParameterReportTexts shows the report it would give.
    params["handling_of_dvm_messages_from_upstream"] = "terminate";
    params["handling_of_dvm_messages_from_downstream"] = "terminate";
    params["handling_of_upstream_snoop_requests"] = "terminate";
    auto crossbar = make<CrossBar>(pv::PVBusCrossBar_GetFactory(), params);
    EXPECT_EQ(crossbar->findPort("pvbus_s[255]"), &crossbar->slavePort(255));
    EXPECT_EQ(crossbar->findPort("pvbus_m[256]"), &crossbar->masterPort(256));
    auto mapper = make<Mapper>(pv::PVBusMapper_GetFactory());
    EXPECT_EQ(mapper->findPort("pvbus_m[63]"), &mapper->masterPort(63));
}

TEST(BusMapper, WithoutControllerEveryAccessGoesToPortZeroNarrowedToItsPage) {
    Bench<Modifier, pv::PVBusModifierFactory> b(pv::PVBusModifier_GetFactory());
    // The endpoint is set to grant and the requester's record to ask, so the checks below can see
    // how the mapper trims a grant on its way back up.
    b.first.grant = true;
    b.requester.record.requestGrant(true, false);
    EXPECT_EQ(b.requester.read(0x40001234), Tx_Result::OK);
    EXPECT_EQ(b.first.lastAddress, 0x40001234u);
    EXPECT_EQ(b.requester.data[0], 0x11);
    // Page narrowing clears the low 12 bits: 0x40001234 gives 0x40001000 as first address. The
    // last address is inclusive, so it is 0x40001FFF and not 0x40002000.
    EXPECT_EQ(b.requester.readChannel->range.first, 0x40001000u);
    EXPECT_EQ(b.requester.readChannel->range.last, 0x40001FFFu);
    // The grant covers the page and the write half of it is withdrawn.
    EXPECT_EQ(b.requester.record.grantRange.first, 0x40001000u);
    EXPECT_EQ(b.requester.record.grantRange.last, 0x40001FFFu);
    EXPECT_NE(b.requester.record.readHostPointer, nullptr);
    EXPECT_EQ(b.requester.record.writeHostPointer, nullptr);
    // Having routed a page, the mapper owes one widened notice.
    // MapChangesGoUpWidenedAfterARoutedPage shows how it is used up.
    EXPECT_TRUE(b.mapper->widensNextMapChange());
}

TEST(BusMapper, RemapResultsSelectPortsAndDefaultTargets) {
    // `result` is what the controller returns. The other fields are expectations: the answers to a
    // read and a write, the byte found in the read buffer, and how many reads each endpoint saw.
    struct Case {
        uint32_t result;
        Tx_Result read, write;
        uint8_t data;
        uint32_t firstReads, secondReads;
    };
    // Results below the port count pick that port. 0xFFFFFFFE answers OK with zero data and
    // reaches no endpoint, and 0xFFFFFFFF aborts. 64 is one past the last port of this 64-port
    // mapper and aborts too, as does an in-range port with nothing connected.
    const Case cases[] = {
        {0, Tx_Result::OK, Tx_Result::OK, 0x11, 1, 0},
        {1, Tx_Result::OK, Tx_Result::OK, 0x22, 0, 1},
        {0xFFFFFFFE, Tx_Result::OK, Tx_Result::OK, 0x00, 0, 0},
        {0xFFFFFFFF, Tx_Result::ABORT, Tx_Result::ABORT, 0x00, 0, 0},
        {64, Tx_Result::ABORT, Tx_Result::ABORT, 0x00, 0, 0},
        {2, Tx_Result::ABORT, Tx_Result::ABORT, 0x00, 0, 0},  // port 2 has no receiver
    };
    for (const Case& c : cases) {
        // A new bench for each case keeps the read counts at zero and leaves no channel from the
        // previous result, so the controller is asked every time.
        Bench<Mapper, pv::PVBusMapperFactory> b(pv::PVBusMapper_GetFactory());
        b.ctl.decide = [&](pv::RemapRequest&) { return c.result; };
        b.control();
        // The fill makes the zero expectations meaningful: a buffer left untouched would still
        // hold 0xEE. The read covers bytes 0 to 7 in two beats of four, so `data[7]` and
        // `responses[1]` check the last byte and the last beat.
        std::memset(b.requester.data, 0xEE, 8);
        EXPECT_EQ(b.requester.read(0x1000, 2, 4), c.read) << c.result;
        EXPECT_EQ(b.requester.data[0], c.data) << c.result;
        EXPECT_EQ(b.requester.data[7], c.data) << c.result;
        EXPECT_EQ(b.requester.responses[1], uint8_t(c.read)) << c.result;
        EXPECT_EQ(b.first.reads, c.firstReads);
        EXPECT_EQ(b.second.reads, c.secondReads);
        EXPECT_EQ(b.requester.write(0x1000), c.write) << c.result;
    }
    // A modifier has one port: 1 is outside it.
    Bench<Modifier, pv::PVBusModifierFactory> b(pv::PVBusModifier_GetFactory());
    b.ctl.decide = [](pv::RemapRequest&) { return 1u; };
    b.control();
    EXPECT_EQ(b.requester.read(0x1000), Tx_Result::ABORT);
}

TEST(BusMapper, RemappedPageMovesTheAddressAndAddressIndependenceKeepsTheRange) {
    Bench<Modifier, pv::PVBusModifierFactory> b(pv::PVBusModifier_GetFactory());
    // Only shows that the controller ran. The request it points to belongs to the call, so the
    // pointer is compared with null and not followed.
    pv::RemapRequest* seen = nullptr;
    b.ctl.decide = [&](pv::RemapRequest& r) {
        seen = &r;
        EXPECT_EQ(r.address, 0x20000123u);
        // The request arrives with the page base already filled in, so a controller that leaves it
        // alone gets no move. Here 0x20000000 is replaced by 0x10000 and the offset 0x123 is kept,
        // giving 0x10123 at the endpoint.
        EXPECT_EQ(r.remappedAddress, 0x20000000u);
        EXPECT_EQ(r.isRead, 1);
        r.remappedAddress = 0x10000;
        return 0u;
    };
    b.control();
    EXPECT_EQ(b.requester.read(0x20000123), Tx_Result::OK);
    EXPECT_NE(seen, nullptr);
    EXPECT_EQ(b.first.lastAddress, 0x10123u);
    // The channel carries the move: later accesses of the page reach the slave directly.
    EXPECT_EQ(b.requester.readChannel->toTarget(0x20000456), 0x10456u);
    EXPECT_EQ(b.requester.read(0x20000456), Tx_Result::OK);
    EXPECT_EQ(b.first.lastAddress, 0x10456u);
    // Two reads but one decision: 0x20000456 lies in the page the channel already covers, so the
    // second read did not ask the controller.
    EXPECT_EQ(b.ctl.calls, 1u);

    Bench<Modifier, pv::PVBusModifierFactory> free(pv::PVBusModifier_GetFactory());
    free.ctl.decide = [](pv::RemapRequest& r) {
        // With this flag set the page written on the next line has no effect: the endpoint sees
        // 0x20000123, not 0x10123. No page is routed either, so no widened notice is owed.
        r.addressIndependent = 1;
        r.remappedAddress = 0x10000;
        return 0u;
    };
    free.control();
    EXPECT_EQ(free.requester.read(0x20000123), Tx_Result::OK);
    EXPECT_EQ(free.first.lastAddress, 0x20000123u);
    EXPECT_FALSE(free.mapper->widensNextMapChange());
    // Only the endpoint narrowed it.
    EXPECT_EQ(free.requester.readChannel->range.first, 0x20000000u);
}

TEST(BusMapper, OperationTablesFollowTheCoherencyOfTheDecision) {
    // Inner shareable, write-back allocating inner and outer.
    pv::TransactionAttributes coherent;
    // Gives 0x1FF. Bit 8 falls in the 0x300 mask that the controller clears in some cases, and
    // bits 2 and 3 are the ones the endpoint check looks at with 0xC.
    coherent.flags = 0xFF | (1u << 8);
    // The three flags steer the controller's decision. `reaches` is the operation expected at the
    // endpoint and `flagsSeen` the expected value of access flags bits 2 and 3 there. `write`
    // chooses which kind of access the requester issues.
    struct Case {
        uint32_t operation;
        bool makeNonShareable, once, keep;
        uint32_t reaches;
        uint8_t flagsSeen;
        bool write;
    };
    // The same ReadShared arrives in three forms: as ReadNoSnoop once made non-shareable, as
    // ReadOnce when once operations are asked for, and unchanged otherwise. Bits 2 and 3 of the
    // flags survive only in the rows where the decision keeps the access coherent.
    const Case cases[] = {
        {ACE::ReadShared, true, false, false, ACE::ReadNoSnoop, 0x0, false},
        {ACE::WriteBack, true, false, false, ACE::WriteNoSnoop, 0x0, true},
        {ACE::ReadShared, false, true, false, ACE::ReadOnce, 0x0, false},
        {ACE::ReadShared, false, false, false, ACE::ReadShared, 0xC, false},
        {ACE::MakeInvalid, false, false, true, ACE::CleanInvalid, 0xC, false},
        {ACE::CleanUnique, true, false, false, ACE::NoOperation, 0x0, false},
    };
    for (const Case& c : cases) {
        auto mapper = make<Modifier>(pv::PVBusModifier_GetFactory());
        Endpoint end;
        mapper->masterPort(0).connectTo(&end.port);
        Controller ctl;
        ctl.decide = [&](pv::RemapRequest& r) {
            // Edits the attributes in place, so the change counts for the decision being made:
            // 0x1FF becomes 0x0FF. The operation table is chosen after the controller returns,
            // from these edited flags.
            if (c.makeNonShareable) r.liveAttributes->flags &= ~0x300u;
            r.onceOperations = c.once;
            r.keepOperations = c.keep;
            return 0u;
        };
        mapper->controlPort().remap.bindMember<&Controller::remap>(&ctl);
        // Wired by hand because Bench builds its requester without attributes, and these cases
        // need the coherent ones from the start.
        Requester req(&mapper->slavePort(0), coherent);
        req.operation = c.operation;
        EXPECT_EQ(c.write ? req.write(0x3000) : req.read(0x3000), Tx_Result::OK);
        EXPECT_EQ(end.lastOperation, c.reaches) << c.operation;
        EXPECT_EQ(end.lastAccessFlags & 0xC, c.flagsSeen) << c.operation;
        EXPECT_EQ(req.record.operation, c.operation);  // the requester's record is restored
    }
}

TEST(BusMapper, MapChangesGoUpWidenedAfterARoutedPage) {
    Bench<Modifier, pv::PVBusModifierFactory> b(pv::PVBusModifier_GetFactory());
    struct Upstream {
        std::vector<std::pair<uint64_t, uint64_t>> seen;
        void changed(uint64_t base, uint64_t size) { seen.emplace_back(base, size); }
    } up;
    pv::Bus master;
    master.busMapChanged.bindMember<&Upstream::changed>(&up);
    // A second bus on the same slave port, there only to listen: notices raised at a master port
    // come out here.
    ASSERT_TRUE(master.connectTo(&b.mapper->slavePort(0)));
    // Routes a page and thereby arms the widening. Without this read the first notice would go up
    // with its own range.
    b.requester.read(0x1000);
    b.first.port.busMapChanged(0x1000, 0x100);
    b.first.port.busMapChanged(0x2000, 0x100);
    b.mapper->controlPort().allBusMapChanging();
    using P = std::pair<uint64_t, uint64_t>;
    // The first notice, 0x1000 with size 0x100, goes up as the whole address space. That uses up
    // the widening, so the second passes unchanged. The controller's own notice covers everything
    // whatever was routed before.
    EXPECT_EQ(up.seen, (std::vector<P>{{0, ~uint64_t(0)}, {0x2000, 0x100}, {0, ~uint64_t(0)}}));
}

// Passes every access on, without grants.
struct Passing : pv::RemapTransactionIntermediary {
    uint32_t reads = 0;
    void read(Tx_Result& out, uint64_t address, pv::TransactionRecord* t,
              pv::RemapContextTransactionGenerator* g) override {
        // Counted before the access is issued, so a read that fails further down is counted as
        // well. The generator fills `out`; this class never sets it.
        ++reads;
        g->issueDownstream(out, address, t, false);
    }
    void write(Tx_Result& out, uint64_t address, pv::TransactionRecord* t,
               pv::RemapContextTransactionGenerator* g) override {
        g->issueDownstream(out, address, t, false);
    }
};

TEST(BusMapper, IntermediaryPathsSeeEveryAccessAndReportResetsBelowThem) {
    pvmapper::NullContext context;
    Bench<Modifier, pv::PVBusModifierFactory> b(pv::PVBusModifier_GetFactory(), &context);
    Passing passing;
    b.ctl.decide = [&](pv::RemapRequest& r) {
        // The decision stores a pointer to this object in the path, so it is called for later
        // accesses too, without a new remap.
        r.intermediary = &passing;
        return 0u;
    };
    b.control();
    pvmapper::TraceLog deadlocks(b.mapper->deadlockTraceSource(), 7);
    EXPECT_STREQ(b.mapper->deadlockTraceSource().getName(), "ArchMsg.Warning.BusDeadlockDetected");

    EXPECT_EQ(b.requester.read(0x8000), Tx_Result::OK);
    EXPECT_EQ(b.requester.read(0x8004), Tx_Result::OK);  // the channel's path, not the mapper
    // Compare with the single remap call checked next: the intermediary saw both reads, but the
    // controller was asked only for the first.
    EXPECT_EQ(passing.reads, 2u);
    EXPECT_EQ(b.ctl.calls, 1u);
    EXPECT_EQ(b.first.reads, 2u);

    // The slave behind the intermediary resets during an access.
    b.first.during = [&](pv::TransactionRecord*) {
        // The endpoint's channel is the handler's downstream channel: raise its slave count.
        b.first.during = nullptr;
        // Handlers without a downstream channel are passed over. Raising the count while the read
        // is still in progress is what turns its answer into RESET_OCCURRED.
        b.mapper->forEachHandler([](pv::ChannelHandlerBase* h) {
            auto* handler = static_cast<pv::ChannelHandler<pv::AccessRead>*>(h);
            if (handler->downstreamChannel()) ++handler->downstreamChannel()->slaveResetCount;
        });
    };
    EXPECT_EQ(b.requester.read(0x8008), Tx_Result::RESET_OCCURRED);
    // One record for the three reads of this test, so the two undisturbed reads fired nothing.
    ASSERT_EQ(deadlocks.records.size(), 1u);
    EXPECT_EQ(deadlocks.records[0][2], 0);
    EXPECT_EQ(deadlocks.records[0][3], 0);
    EXPECT_EQ(deadlocks.records[0][4], 1);
}

TEST(BusMapper, ResetRevokesDecisionsAndChecksTrafficBeforeTheFirstReset) {
    // Declared ahead of the bench, so it is still in place while the bench is being torn down.
    qntest::ExpectReports reports("Initial reset is after bus transactions");
    pvmapper::NullContext context;
    Bench<Modifier, pv::PVBusModifierFactory> b(pv::PVBusModifier_GetFactory(), &context);
    b.control();
    pvmapper::TraceLog active(b.mapper->activeDuringResetTraceSource(), 0);
    EXPECT_STREQ(b.mapper->activeDuringResetTraceSource().getName(),
                 "ArchMsg.Error.BusActiveDuringReset");
    b.requester.read(0x1000);
    b.mapper->controlPort().reset();  // the first reset comes after traffic
    // The message is recorded with level Fatal, yet control returns and the test goes on. Its text
    // starts with the instance name, here the default given by `make`.
    ASSERT_EQ(b.messages.seen.size(), 1u);
    EXPECT_EQ(b.messages.seen[0].first, tq::Component::Fatal);
    EXPECT_EQ(b.messages.seen[0].second,
              "top.m - Initial reset is after bus transactions have been observed at the slave "
              "port.\n");

    // A decision made in the group is revoked by the next assertion, once. (The first
    // requester's channel already bypasses the mapper: its decision belongs to no group.)
    Requester decided(&b.mapper->slavePort(0));
    // Made after the first reset, so this decision does belong to the group that the reset port
    // revokes.
    decided.read(0x1000);
    EXPECT_EQ(decided.revocations, 0u);
    b.mapper->resetPort().setValue(tq::Signal::Set);
    EXPECT_EQ(decided.revocations, 1u);
    EXPECT_EQ(b.requester.revocations, 0u);
    // A repeated Set finds nothing left to revoke, so the count stays at 1. The mapper is now in
    // reset for the accesses that follow.
    b.mapper->resetPort().setValue(tq::Signal::Set);
    EXPECT_EQ(decided.revocations, 1u);

    // In reset: plain accesses fire the trace, debug ones do not.
    Requester fresh(&b.mapper->slavePort(0));
    fresh.read(0x2000);
    EXPECT_EQ(active.records.size(), 1u);
    pv::TransactionAttributes debug;
    debug.flags = pv::TransactionAttributes::DEBUG;
    Requester debugger(&b.mapper->slavePort(0), debug);
    debugger.read(0x3000);
    EXPECT_EQ(active.records.size(), 1u);
    b.mapper->resetPort().setValue(tq::Signal::Clear);
    // 0x4000 lies outside the page 0x2000 to 0x2FFF that this requester's channel covers, so the
    // read passes through the mapper again. With the reset cleared it adds no record.
    fresh.read(0x4000);
    EXPECT_EQ(active.records.size(), 1u);
    EXPECT_EQ(b.messages.seen.size(), 1u);

    // A fresh mapper reset before any traffic reports nothing.
    Bench<Modifier, pv::PVBusModifierFactory> quiet(pv::PVBusModifier_GetFactory());
    // Without earlier accesses the first reset is silent, and it still sets up the remap group.
    quiet.mapper->controlPort().reset();
    EXPECT_TRUE(quiet.messages.seen.empty());
    EXPECT_NE(quiet.mapper->remapGroup(), nullptr);
}

TEST(BusMapper, ParameterReportTexts) {
    using T = pv::BusMapperTexts;
    // Matching is exact: a capital letter or a trailing space is enough to make a value
    // unrecognised.
    EXPECT_EQ(T::parseHandling("Forward"), pv::Unrecognised);
    EXPECT_EQ(T::parseHandling("handle "), pv::Unrecognised);
    // After the crossbar flag come three pairs of parsed value and original text: DVM from
    // upstream, DVM from downstream, upstream snoops. The text is only quoted when its value is
    // refused.
    EXPECT_EQ(T::parameterReport(false, 0, "Forward", 1, "", 1, ""),
              "Parameter 'handling_of_dvm_messages_from_upstream' is an unknown value "
              "'Forward'\n"
              "Allowed values are:-\n"
              "    'terminate' -- terminate all DVM messages in the specified direction\n"
              "    'handle'    -- call the handleUpstreamDVMMessage/handleDownstreamDVMMessage "
              "behaviours\n"
              "                   on the PVBusMapper control port.\n"
              "    'forward'   -- forward all DVM messages in the specified direction across the "
              "PVBusMapper\n");
    EXPECT_EQ(T::parameterReport(false, 1, "", 2, "", 0, "x"),
              "Parameter 'handling_of_upstream_snoop_requests' is an unknown value 'x'\n"
              "Allowed values are:-\n"
              "    'terminate' -- terminate all snoop requests\n"
              "    'forward'   -- forward all snoop requests\n");
    // An empty string means that all three values are accepted.
    EXPECT_EQ(T::parameterReport(false, 3, "", 2, "", 3, ""), "");
    // The crossbar refuses its defaults.
    EXPECT_EQ(T::parameterReport(true, 1, "", 1, "", 1, ""),
              "Parameter 'handling_of_dvm_messages_from_upstream' is an unknown value ''\n"
              "Parameter 'handling_of_dvm_messages_from_downstream' is an unknown value ''\n"
              "Allowed values are:-\n"
              "    'terminate' -- terminate all DVM messages in the specified direction\n"
              "    'handle'    -- call the handleUpstreamDVMMessage/handleDownstreamDVMMessage "
              "behaviours\n"
              "                   on the PVBusMapper control port.\n"
              "Parameter 'handling_of_upstream_snoop_requests' is an unknown value ''\n"
              "Allowed values are:-\n"
              "    'terminate' -- terminate all snoop requests\n");
}

TEST(BusMapperDeathTest, UnknownParameterIsFatalAtConstruction) {
    tq::Params params;
    params["handling_of_dvm_messages_from_upstream"] = "Forward";
    // The statement runs in a child process whose standard error is matched against the pattern.
    // The `dup2` call sends standard output there too, so the report is found whichever stream it
    // is written to.
    EXPECT_DEATH(
        {
            dup2(2, 1);
            make<Modifier>(pv::PVBusModifier_GetFactory(), params);
        },
        "is an unknown value 'Forward'");
}

// A DVM node that discovers through a bus port and records its messages' answers.
struct Neighbour : DVMNodeSimpleImpl {
    explicit Neighbour(const std::string& name) : DVMNodeSimpleImpl(name) {}
    pv::Bus port;
    DVMNodePortBinding* binding = getPortBinding(9);
};

TEST(BusMapper, DvmHandleModeShowsTheMapperAtEachMasterPortsArc) {
    tq::Params params;
    params["handling_of_dvm_messages_from_downstream"] = "handle";
    auto mapper = make<Mapper>(pv::PVBusMapper_GetFactory(), params);
    struct Dvm {
        std::vector<uint32_t> arcs;
        // Leaves the message alone, which lets the test send a null one. Only the arc is kept, to
        // show which master port the message came from.
        DVM::error_response_t handle(uint32_t arc, void*, DVM::Message*) {
            arcs.push_back(arc);
            return DVM::DVM_OK;
        }
    } dvm;
    mapper->controlPort().handleUpstreamDVMMessageFromDownstream.bindMember<&Dvm::handle>(&dvm);

    // Until the control port is reset the node lists are not built: the listing says so and the
    // query returns false.
    std::ostringstream before;
    mapper->controlPort().printDVMNodes(before, "");
    EXPECT_NE(before.str().find("Upstream nodes:-\n    uninitialised\n"), std::string::npos);
    std::vector<pv::DVMNodeRecord> up, down;
    EXPECT_FALSE(mapper->controlPort().getDVMNodesCanSendTo(up, down));

    // A node behind master port 5 finds the mapper at arc 5.
    struct Finder : DVM::UpstreamVisitor {
        DVMNode* node = nullptr;
        int arc = -1;
        void visit(DVMNode* n, int a) override { node = n, arc = a; }
    } finder;
    pv::Bus behind;
    // The bus takes the place of a slave on port 5. Discovery is then called upwards from it,
    // against the direction of accesses.
    ASSERT_TRUE(mapper->masterPort(5).connectTo(&behind));
    behind.discoverUpstreamParentDVMNodes(&finder);
    // Has to be an ASSERT, since the node is dereferenced a few lines below.
    ASSERT_EQ(finder.node, mapper->dvmNode());
    EXPECT_EQ(finder.arc, 5);
    Neighbour sender("top.cache");
    finder.node->handleDVMMessageFromDownstream(&sender, finder.arc, nullptr);
    EXPECT_EQ(dvm.arcs, std::vector<uint32_t>{5});

    // Builds the node lists. From here the query returns true even though no neighbour was found,
    // so true means initialised and not that there are entries.
    mapper->getControlPort().reset(0);
    EXPECT_TRUE(mapper->controlPort().getDVMNodesCanSendTo(up, down));
    std::ostringstream after;
    mapper->controlPort().printDVMNodes(after, "  ");
    // The indent argument applies to the two section headings but not to the first line, which
    // starts with the instance name.
    EXPECT_EQ(after.str(),
              "top.m: dvm_from_upstream:forward dvm_from_downstream:handle "
              "upstream_snoop_handling:forward handleUpstreamDVMMessage:implemented\n"
              "  Upstream nodes:-\n\n  Downstream nodes:-\n");
}

TEST(BusMapperDeathTest, HandleModeWithoutItsBehaviourEndsTheProcessAtReset) {
    tq::Params params;
    params["handling_of_dvm_messages_from_upstream"] = "handle";
    auto mapper = make<Modifier>(pv::PVBusModifier_GetFactory(), params);
    // Construction accepts the setting, because a controller may bind its method later; the check
    // comes at reset. The reset runs in a child process that must exit with code 1. The expected
    // text is a regular expression, hence the escaped stars and brackets.
    EXPECT_EXIT(mapper->getControlPort().reset(0), ::testing::ExitedWithCode(1),
                "top.m: \\*\\*\\* ERROR detected on what is bound to the control port.\n"
                "The parameter handling_of_dvm_messages_from_upstream is set to pass\n"
                "DVM messages from upstream to the control port's method named:-\n"
                "      handleDownstreamDVMMessageFromUpstream\n"
                "however, the method is not bound!\n\n"
                "Only option is to exit \\(ungracefully\\)!");
}

TEST(BusMapper, SnoopsForwardHandleOrTerminate) {
    struct Snoops {
        std::vector<bool> debugFlags;
        void handle(ACE::SnoopRequest*, bool debug) { debugFlags.push_back(debug); }
        uint32_t upstream = 0;
        void seen(ACE::SnoopRequest*) { ++upstream; }
    };
    for (const char* mode : {"forward", "handle", "terminate"}) {
        tq::Params params;
        params["handling_of_upstream_snoop_requests"] = mode;
        auto mapper = make<Modifier>(pv::PVBusModifier_GetFactory(), params);
        Snoops s;
        // Bound in all three modes, so whether it gets called depends on the parameter alone.
        mapper->controlPort().handleSnoopRequest.bindMember<&Snoops::handle>(&s);
        pv::Bus master;
        master.aceSnoopRequest.bindMember<&Snoops::seen>(&s);
        ASSERT_TRUE(master.connectTo(&mapper->slavePort(0)));
        // Stands for a cache below the master port and sends its snoops up through the port's own
        // behaviours.
        pv::Bus cache;
        ASSERT_TRUE(mapper->masterPort(0).connectTo(&cache));
        ACE::SnoopRequest snoop;
        const std::string m = mode;
        // In terminate mode the port offers no snoop behaviour at all, so the test asks before
        // calling.
        const bool bound = !cache.aceSnoopRequest.isUnbound();
        if (bound) cache.aceSnoopRequest(&snoop);
        if (m == "handle") cache.debugACESnoopRequest(&snoop);
        EXPECT_EQ(bound, m != "terminate") << m;
        EXPECT_EQ(s.upstream, m == "forward" ? 1u : 0u) << m;
        // Handle mode gets two snoops, a plain one and a debug one, and the controller tells them
        // apart by the flag: false, then true.
        const std::vector<bool> handled =
            m == "handle" ? std::vector<bool>{false, true} : std::vector<bool>{};
        EXPECT_EQ(s.debugFlags, handled) << m;
        mapper->controlPort().injectSnoopRequest(&snoop, false);
        // An injected snoop goes up in every mode, whatever the parameter says. Forward mode
        // therefore counts 2, its own snoop and the injected one, and the other modes count 1.
        EXPECT_EQ(s.upstream, m == "forward" ? 2u : 1u) << m;
    }
}

// Runs discovery from its port when the registry asks.
struct ProbeMaster : pv::BusNode::Handler {
    pv::MasterBusNode node;
    pv::Bus port;
    bool handle(int type, const char*) override {
        // The test broadcasts NOTIFY_RUN_DISCOVERY, while this acts on NOTIFY_DISCOVER; other
        // notices fall through to the return.
        if (type == pv::BusMapSingleton::NOTIFY_DISCOVER)
            pv::BusNode::discoverThrough(&node, &port, "top.cpu");
        return false;
    }
};

// Names itself when a probe reaches it.
struct ProbeSlave {
    // Keeps the pointer and not a copy, so the text must outlive the object. The callers pass
    // string literals.
    explicit ProbeSlave(const char* n) : name(n) {
        port.doReadAccess.bindMember<&ProbeSlave::read>(this);
    }
    Tx_Result read(pv::DownstreamRequest<pv::AccessRead>*) {
        // The discovery object tests true only when the read is a probe. An ordinary read is
        // answered OK and leaves the node without a name.
        if (pv::BusDiscovery(&node)) node.setName(name, false);
        return Tx_Result::OK;
    }
    pv::SlaveBusNode node;
    pv::Bus port;
    const char* name;
};

TEST(BusMapper, DiscoveryProbesPassThroughEveryMasterPortWithoutRemap) {
    auto mapper = make<pv::PVBusMapper<1, 2>>(pv::PVBusModifierx2_GetFactory(), {}, nullptr,
                                              "top.router.mapper");
    Controller ctl;
    // Bound only to prove that it is not called: with remap in place, a probe treated as an
    // ordinary access would raise the count.
    mapper->controlPort().remap.bindMember<&Controller::remap>(&ctl);
    ProbeMaster master;
    ASSERT_TRUE(master.port.connectTo(&mapper->slavePort(0)));
    ProbeSlave a("top.ram"), b("top.rom");
    mapper->masterPort(0).connectTo(&a.port);
    mapper->masterPort(1).connectTo(&b.port);
    pv::BusMapSingleton::broadcast(pv::BusMapSingleton::NOTIFY_RUN_DISCOVERY, "");
    EXPECT_EQ(ctl.calls, 0u);
    // The node takes the instance name without its last part, so "top.router.mapper" shows up as
    // "top.router".
    EXPECT_EQ(mapper->node().name(), "top.router");
    ASSERT_EQ(mapper->node().downstreamCount(), 2u);
    EXPECT_EQ(mapper->node().downstreamTarget(0), &a.node);
    EXPECT_EQ(mapper->node().downstreamTarget(1), &b.node);
    // Probes do not count as traffic, even though they travel through the ports as reads.
    EXPECT_FALSE(mapper->hasSeenTraffic());
}

TEST(BusMapper, ControllerTakesOrAnswersTheTransaction) {
    Bench<Modifier, pv::PVBusModifierFactory> b(pv::PVBusModifier_GetFactory());
    uint32_t widthSeen = 0, opSeen = 0;
    b.ctl.decide = [&](pv::RemapRequest& r) {
        // Opens the transaction itself to the controller, which then sees its width and operation
        // before routing. Returning 0 still routes it to port 0 in the normal way.
        const pv::RemapTransactionView* view = r.takeTransaction();
        widthSeen = uint32_t(view->transaction->width());
        opSeen = view->transaction->operation;
        view->transaction->operation = ACE::Evict;  // routing puts the operation back
        return 0u;
    };
    b.control();
    b.requester.operation = ACE::ReadOnce;
    EXPECT_EQ(b.requester.read(0x7000, 1, 8), Tx_Result::OK);
    EXPECT_EQ(widthSeen, 8u);
    EXPECT_EQ(opSeen, ACE::ReadOnce);
    EXPECT_EQ(b.first.lastOperation, ACE::ReadOnce);
    EXPECT_EQ(b.requester.readChannel->range.first, 0x7000u);

    Bench<Modifier, pv::PVBusModifierFactory> answered(pv::PVBusModifier_GetFactory());
    answered.ctl.decide = [](pv::RemapRequest& r) {
        // The answer given here is final: the returned 0 routes nothing and the endpoint sees no
        // read. The requester's channel is revoked as well, so the answer is not kept for later
        // accesses.
        r.respond(Tx_Result::EXCLUSIVEABORT);
        return 0u;
    };
    answered.control();
    EXPECT_EQ(answered.requester.read(0x7000), Tx_Result::EXCLUSIVEABORT);
    EXPECT_EQ(answered.first.reads, 0u);
    EXPECT_EQ(answered.requester.revocations, 1u);
}

// A path node that sees every access of the channel in front of the endpoint.
struct Watcher : pv::Channel<pv::AccessRead>::Handler {
    uint32_t seen = 0;
    void handle(Tx_Result& out, pv::DownstreamRequest<pv::AccessRead>* request) override {
        ++seen;
        // Without this call the access would stop here and the endpoint would never see it.
        request->passOn(out);
    }
};

TEST(BusMapper, ChannelObserverJoinsThePathAndRevokeChannelWithdrawsIt) {
    Bench<Modifier, pv::PVBusModifierFactory> b(pv::PVBusModifier_GetFactory());
    Watcher watcher;
    bool revoke = false;
    b.ctl.decide = [&](pv::RemapRequest& r) {
        r.readChannelObserver = &watcher;
        // Captured by reference, so the test can change the decision between accesses without
        // binding a new controller.
        r.revokeChannel = revoke;
        return 0u;
    };
    b.control();
    EXPECT_EQ(b.requester.read(0x9000), Tx_Result::OK);
    EXPECT_EQ(b.requester.read(0x9008), Tx_Result::OK);
    EXPECT_EQ(watcher.seen, 2u);
    EXPECT_EQ(b.first.reads, 2u);
    EXPECT_EQ(b.ctl.calls, 1u);

    // The first requester would reuse its channel for this page and never ask the controller, so
    // the changed decision needs a new one.
    Requester other(&b.mapper->slavePort(0));
    revoke = true;
    // Revoking concerns the channel and not the access in progress, which still completes with OK.
    EXPECT_EQ(other.read(0x9000), Tx_Result::OK);
    EXPECT_EQ(other.revocations, 1u);
}

TEST(BusMapper, AResetDuringAnIntermediaryAccessAnswersResetOccurred) {
    Bench<Modifier, pv::PVBusModifierFactory> b(pv::PVBusModifier_GetFactory());
    Passing passing;
    b.ctl.decide = [&](pv::RemapRequest& r) {
        r.intermediary = &passing;
        return 0u;
    };
    b.control();
    // Reset before any traffic, so the remap group exists and the decision made by the next read
    // belongs to it.
    b.mapper->controlPort().reset();
    EXPECT_EQ(b.requester.read(0xA000), Tx_Result::OK);
    b.first.during = [&](pv::TransactionRecord*) {
        b.first.during = nullptr;
        b.mapper->resetPort().setValue(tq::Signal::Set);
    };
    // The endpoint is reached and the reset is asserted while it is being served, so the answer
    // comes from the path above it, not from the endpoint.
    EXPECT_EQ(b.requester.read(0xA004), Tx_Result::RESET_OCCURRED);
    b.mapper->resetPort().setValue(tq::Signal::Clear);
}

TEST(BusMapper, UpstreamHandleModeShowsTheNodeOnlyThroughTheFirstSlavePort) {
    tq::Params params;
    params["handling_of_dvm_messages_from_upstream"] = "handle";
    params["handling_of_dvm_messages_from_downstream"] = "terminate";
    params["handling_of_upstream_snoop_requests"] = "terminate";
    auto crossbar = make<CrossBar>(pv::PVBusCrossBar_GetFactory(), params);
    // Only slave port 0 offers the node, so a search through another slave port does not find it.
    // The terminated directions leave their behaviours unbound on the master port.
    EXPECT_FALSE(crossbar->slavePort(0).discoverDownstreamChildDVMNodes.isUnbound());
    EXPECT_TRUE(crossbar->slavePort(1).discoverDownstreamChildDVMNodes.isUnbound());
    EXPECT_TRUE(crossbar->masterPort(0).discoverUpstreamParentDVMNodes.isUnbound());
    EXPECT_TRUE(crossbar->masterPort(0).aceSnoopRequest.isUnbound());
    struct Finder : DVM::DownstreamVisitor {
        std::vector<std::pair<DVMNode*, int>> seen;
        void visit(DVMNode* n, int a) override { seen.emplace_back(n, a); }
    } finder;
    crossbar->slavePort(0).discoverDownstreamChildDVMNodes(&finder);
    ASSERT_EQ(finder.seen.size(), 1u);
    EXPECT_EQ(finder.seen[0].first, crossbar->dvmNode());
    EXPECT_EQ(finder.seen[0].second, 0);
}

TEST(BusMapper, DownstreamNodesAreListedOncePerPort) {
    auto mapper = make<pv::PVBusMapper<1, 2>>(pv::PVBusModifierx2_GetFactory());
    Neighbour cache("top.cache");
    // The same node offers itself twice through each port.
    struct Twice {
        DVMNode* node;
        void discover(DVM::DownstreamVisitor* v) {
            v->visit(node, 3);
            v->visit(node, 3);
        }
    } twice{&cache};
    pv::Bus a, b;
    a.discoverDownstreamChildDVMNodes.bindMember<&Twice::discover>(&twice);
    b.discoverDownstreamChildDVMNodes.bindMember<&Twice::discover>(&twice);
    mapper->masterPort(0).connectTo(&a);
    mapper->masterPort(1).connectTo(&b);
    // Runs the discovery through both master ports, so the buses have to be bound and connected
    // before this line.
    mapper->getControlPort().reset(0);
    std::vector<pv::DVMNodeRecord> up, down;
    ASSERT_TRUE(mapper->controlPort().getDVMNodesCanSendTo(up, down));
    EXPECT_TRUE(up.empty());
    // Four offers leave two records: repeats within a port are dropped, but the same node behind
    // another port gets its own entry. Entries follow port order and keep the arc given by the
    // visitor, here 3.
    ASSERT_EQ(down.size(), 2u);
    EXPECT_EQ(down[0].port, 0u);
    EXPECT_EQ(down[1].port, 1u);
    EXPECT_EQ(down[1].arc, 3);
    EXPECT_EQ(down[1].node, &cache);
    EXPECT_EQ(down[1].ownerNode, mapper->dvmNode());
    EXPECT_FALSE(down[1].isUpstream);
    std::ostringstream listing;
    mapper->controlPort().printDVMNodes(listing, "");
    EXPECT_NE(listing.str().find("    port:  1 id:3 arc:"), std::string::npos) << listing.str();
    EXPECT_NE(listing.str().find(" name:top.cache\n"), std::string::npos);
}

TEST(BusMapper, DestroyingTheMapperWithdrawsTheIntermediaryPathsThroughIt) {
    // The intermediary and the endpoint are declared outside the block so that they outlive the
    // mapper, whose destruction is what the test observes.
    Passing passing;
    Endpoint end;
    // A plain pointer, because the requester can only be built once the mapper exists and yet has
    // to survive it.
    Requester* requester = nullptr;
    {
        auto mapper = make<Modifier>(pv::PVBusModifier_GetFactory());
        mapper->masterPort(0).connectTo(&end.port);
        Controller ctl;
        ctl.decide = [&](pv::RemapRequest& r) {
            r.intermediary = &passing;
            return 0u;
        };
        mapper->controlPort().remap.bindMember<&Controller::remap>(&ctl);
        requester = new Requester(&mapper->slavePort(0));
        EXPECT_EQ(requester->read(0xB000), Tx_Result::OK);
        EXPECT_EQ(mapper->entryCount(), 1u);
    }
    // The requester's channel was revoked and keeps no route into the freed mapper.
    EXPECT_EQ(requester->revocations, 1u);
    EXPECT_FALSE(requester->readChannel->isValid());
    delete requester;
    // Checked after the requester is deleted, when neither end of the path is left to hold an
    // entry in the intermediary's registry.
    EXPECT_EQ(passing.registry()->entryCount(), 0u);
}

}  // namespace test_bus_mapper
