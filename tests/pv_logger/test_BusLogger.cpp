// The bus logger made by its factory, between a requester on real channels and an endpoint:
// out of the path while nobody listens, in it while a consumer is attached, the fields of its
// events, debug accesses, results and snoops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/pv/ace/SnoopRequest.h"
#include "framework/pv/bridge/BusLogger.h"
#include "framework/skiv/SKIVTraceStub.h"
#include "framework/tq/trace/ComponentTrace.h"
#include "host/SKIVRecords.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/pv_mapper/MapperBench.h"
#include "tests/support/EventRecorder.h"

namespace test_bus_logger {

using pv::PVBusLogger;
using pv::Tx_Result;
using pvmapper::Endpoint;
using pvmapper::Requester;

using Events = qntest::EventRecorder;

// An endpoint that answers every access with a chosen result.
struct Answering {
    // The port and both end handlers keep pointers to this object, so it must stay where it was
    // built.
    Answering() {
        port.doReadAccess.bindMember<&Answering::readAccess>(this);
        port.doWriteAccess.bindMember<&Answering::writeAccess>(this);
    }
    // The last stop of a path, one for each kind of access. It moves no data: it marks the beats
    // as done and gives the result the test chose, read at the time of the access.
    template <class Access>
    struct End : pv::Channel<Access>::Handler {
        Answering* owner;
        explicit End(Answering* a) : owner(a) {}
        void handle(Tx_Result& out, pv::DownstreamRequest<Access>* r) override {
            r->transaction->beatsDone = r->transaction->beats;
            out = owner->result;
        }
    };
    // Ends the path at the given handler. The result starts as Undefined, so a handler that was
    // not run would show up as a wrong result, not as a success.
    template <class Access>
    Tx_Result serve(pv::DownstreamRequest<Access>* r, End<Access>& end) {
        Tx_Result out = Tx_Result::Undefined;
        r->forwardToPath(out, &end);
        return out;
    }
    Tx_Result readAccess(pv::DownstreamRequest<pv::AccessRead>* r) { return serve(r, readEnd); }
    Tx_Result writeAccess(pv::DownstreamRequest<pv::AccessWrite>* r) { return serve(r, writeEnd); }

    pv::Bus port;
    Tx_Result result = Tx_Result::OK;
    End<pv::AccessRead> readEnd{this};
    End<pv::AccessWrite> writeEnd{this};
};

// The caller owns the logger; the factory is given back at once and not needed afterwards. The
// context is passed on as a bare pointer and must outlive the logger.
std::unique_ptr<PVBusLogger> makeLogger(tq::SimulationContext* context, const tq::Params& params) {
    pv::PVBusLoggerFactory* factory = pv::PVBusLogger_GetFactory();
    tq::ComponentBase* c = factory->instantiate("top.logger", context, params);
    factory->release();
    return std::unique_ptr<PVBusLogger>(static_cast<PVBusLogger*>(c));
}

// The two flags use different spellings on purpose of coverage: "true"/"false" for one,
// "1"/"FALSE" for the other, forms that parameterFlag has to understand.
tq::Params flags(bool snoops, bool debug) {
    tq::Params p;
    p["trace_snoops"] = snoops ? "true" : "false";
    p["trace_debug"] = debug ? "1" : "FALSE";
    return p;
}

// A requester on the logger's upstream side, an endpoint on its downstream side.
struct Bench {
    // Members are built in the order they are declared, so the logger exists before the requester
    // connects to its upstream port. The endpoint is joined in the body, before a test can send
    // anything.
    explicit Bench(const tq::Params& params = {}, pv::TransactionAttributes attributes = {})
        : logger(makeLogger(&context, params)), requester(&logger->slavePort(), attributes) {
        logger->masterPort().connectTo(&endpoint.port);
    }
    // Declared first because the logger is made with a pointer to it; being destroyed last, it is
    // still there while the others go.
    pvmapper::NullContext context;
    std::unique_ptr<PVBusLogger> logger;
    // The endpoint fills read data with this byte, so a buffer full of 0x5A proves that the data
    // came through from the downstream side.
    Endpoint endpoint{0x5A};
    Requester requester;
};

TEST(BusLogger, FactoryDescribesTheComponentAndItsParameters) {
    pv::PVBusLoggerFactory* factory = pv::PVBusLogger_GetFactory();
    ASSERT_EQ(factory->getTargetInfoCount(), 1u);
    const tq::TargetInfoEntry* e = factory->getTargetInfo(0);
    EXPECT_STREQ(e->targetInfo->targetName, "PVBusLogger");
    EXPECT_STREQ(e->targetInfo->description, "Bus Logger");
    EXPECT_STREQ(e->targetInfo->componentType, "Bus");
    EXPECT_STREQ(e->targetInfo->version, "unreleased");
    ASSERT_EQ(e->parameterCount, 2u);
    EXPECT_STREQ(e->parameters[0].name, "trace_snoops");
    EXPECT_STREQ(e->parameters[0].description, "Enable tracing of ACE snoop requests");
    EXPECT_EQ(e->parameters[0].defaultValue, 0);
    EXPECT_STREQ(e->parameters[1].name, "trace_debug");
    EXPECT_STREQ(e->parameters[1].description, "Enable tracing of debug transactions");
    EXPECT_EQ(e->parameters[1].defaultValue, 0);
    factory->release();
}

TEST(BusLogger, PortsMapperChildAndSourcesDependOnTraceSnoops) {
    for (bool snoops : {false, true}) {
        SCOPED_TRACE(snoops);
        pvmapper::NullContext context;
        auto logger = makeLogger(&context, flags(snoops, false));
        EXPECT_EQ(logger->findPort("pvbus_s"), &logger->slavePort());
        EXPECT_EQ(logger->findPort("pvbus_m"), &logger->masterPort());
        ASSERT_EQ(logger->getChildren().size(), 1u);
        EXPECT_EQ(logger->getChildren()[0], logger->mapperComponent());
        EXPECT_EQ(logger->mapperComponent()->getHierarchicalName(), "top.logger.mapper");
        // The mapper has to hand snoops to the logger when they are traced. Without trace_snoops
        // it passes them on by itself, and the logger has no part in them.
        EXPECT_EQ(logger->mapperComponent()->snoopHandlingMode(),
                  snoops ? pv::Handle : pv::Forward);
        std::vector<std::string> names;
        tq::ComponentTrace& trace = logger->traceStub()->getComponentTrace();
        for (uint32_t i = 0; i < trace.GetTraceSourceCount(); ++i)
            names.push_back(trace.GetTraceSource(int32_t(i))->GetName());
        std::vector<std::string> expected = {"READ_ACCESS", "WRITE_ACCESS", "READ_ACCESS_START",
                                             "WRITE_ACCESS_START"};
        // Without trace_snoops the two snoop sources do not exist at all, so a consumer cannot
        // attach to one that would stay silent.
        if (snoops) expected.insert(expected.end(), {"SNOOP_REQUEST", "SNOOP_RESPONSE"});
        std::sort(names.begin(), names.end());  // the component trace lists them by name
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected);
    }
    tq::Params texts;
    // The comma expression stores the text and then passes the same map, so each round tests one
    // value under one key. An empty text counts as false.
    for (const char* v : {"false", "FALSE", "False", "0", ""})
        EXPECT_FALSE(PVBusLogger::parameterFlag((texts["x"] = v, texts), "x")) << v;
    // Whatever is not one of the false texts above counts as true, even "off". Adding a new word
    // for false would therefore change how existing settings are read.
    for (const char* v : {"true", "1", "yes", "off"})
        EXPECT_TRUE(PVBusLogger::parameterFlag((texts["x"] = v, texts), "x")) << v;
    EXPECT_FALSE(PVBusLogger::parameterFlag(texts, "absent"));
}

TEST(BusLogger, UntracedAccessesBypassTheLoggerEntirely) {
    Bench b;
    // Attaching puts the logger in the path and detaching takes it out again. Doing both before
    // the first access shows that the way back is complete, not just that an unused logger stays
    // out.
    Events reads(b.logger->readAccess());
    reads.detach();  // a consumer that came and went leaves nothing behind
    EXPECT_FALSE(b.logger->tracingActive());
    EXPECT_EQ(b.requester.read(0x1000), Tx_Result::OK);
    EXPECT_EQ(b.requester.write(0x1004), Tx_Result::OK);
    EXPECT_EQ(b.endpoint.reads, 1u);
    EXPECT_EQ(b.endpoint.writes, 1u);
    EXPECT_EQ(b.requester.data[0], 0x5A);
    // The registry counts the paths opened through the logger. Zero after two successful accesses
    // means they went straight from the requester to the endpoint.
    EXPECT_EQ(b.logger->registry()->entryCount(), 0u);  // no path through the logger
    EXPECT_TRUE(reads.records.empty());
}

// An upstream master's port: a map change withdraws the requester's channels.
struct MapWatcher {
    // Stands beside the requester on the logger's upstream side to receive map changes. It keeps
    // the requester as a bare pointer and reopens its channels, so the requester has to outlive
    // it.
    explicit MapWatcher(Requester* r) : requester(r) {
        port.busMapChanged.bindMember<&MapWatcher::changed>(this);
    }
    // The reported range is ignored: the channels are withdrawn whatever part of the map has
    // changed. Without this the requester would go on using the direct path it already holds, and
    // the logger would see nothing.
    void changed(uint64_t, uint64_t) {
        ++changes;
        // As a master does: the channels are withdrawn and opened afresh.
        requester->readChannel->revokeAll();
        requester->writeChannel->revokeAll();
        // A reset channel has no path yet. The next access finds one anew, and by then the logger
        // is in the map or out of it.
        requester->readChannel->reset({}, &requester->toRead);
        requester->writeChannel->reset({}, &requester->toWrite);
    }
    pv::Bus port;
    Requester* requester;
    int changes = 0;
};

TEST(BusLogger, AConsumerPutsTheLoggerInThePathAndItsDepartureTakesItOut) {
    Bench b;
    MapWatcher watcher(&b.requester);
    watcher.port.connectTo(&b.logger->slavePort());
    ASSERT_EQ(b.requester.read(0x1000), Tx_Result::OK);  // a direct path first
    // A recorder attaches when it is built and detaches when it is destroyed. Holding it by
    // pointer lets the test choose the moment at which each consumer leaves.
    auto reads = std::make_unique<Events>(b.logger->readAccess());
    EXPECT_TRUE(b.logger->tracingActive());
    EXPECT_EQ(watcher.changes, 1);  // the map was declared changing
    auto more = std::make_unique<Events>(b.logger->writeAccessStart());
    // Only the step from no consumer to the first one changes the path. A change for each further
    // consumer would make masters drop their channels for nothing.
    EXPECT_EQ(watcher.changes, 1);  // already tracing: no further change

    std::memset(b.requester.data, 0, sizeof b.requester.data);
    EXPECT_EQ(b.requester.read(0x2000, 4, 8), Tx_Result::OK);
    EXPECT_EQ(b.requester.write(0x2040, 2, 4), Tx_Result::OK);  // in the path, untraced
    // The count includes the direct read made before a consumer was there: one around the logger
    // and one through it.
    EXPECT_EQ(b.endpoint.reads, 2u);
    EXPECT_EQ(b.endpoint.writes, 1u);
    EXPECT_EQ(b.endpoint.lastAddress, 0x2040u);  // no address translation
    EXPECT_GT(b.logger->registry()->entryCount(), 0u);
    ASSERT_EQ(reads->records.size(), 1u);
    EXPECT_EQ(reads->value(0, "PADDR"), 0x2000u);
    // The size is the power of two of the beat width, so 8 bytes give 3. Four such beats make the
    // 32 bytes of data checked below.
    EXPECT_EQ(reads->value(0, "ACCESS_SIZE"), 3u);
    EXPECT_EQ(reads->value(0, "NUMBER_OF_BEATS"), 4u);
    EXPECT_EQ(reads->bytes(0, "DATA"), std::vector<uint8_t>(32, 0x5A));

    reads.reset();
    // The write consumer is still attached, and one consumer of either kind keeps the logger in
    // the path.
    EXPECT_TRUE(b.logger->tracingActive());
    more.reset();
    EXPECT_FALSE(b.logger->tracingActive());
    // The departure of the last consumer is the second change. Leaving the path has to be
    // announced like entering it, or the master would keep its channel through the logger.
    EXPECT_EQ(watcher.changes, 2);
    EXPECT_EQ(b.requester.read(0x3000), Tx_Result::OK);
    EXPECT_EQ(b.endpoint.reads, 3u);
}

TEST(BusLogger, StartAndEndEventsCarryTheirFields) {
    pv::TransactionAttributes attributes;
    attributes.masterId = 7;
    attributes.flags = 0x0C33;
    // Wider than the event's field on purpose: the value has 40 bits and the event carries the
    // lower 32, so 0x1234567890 arrives as 0x34567890.
    attributes.userFlags = 0x1234567890ull;
    Bench b({}, attributes);
    Events readStart(b.logger->readAccessStart()), readEnd(b.logger->readAccess());
    Events writeStart(b.logger->writeAccessStart()), writeEnd(b.logger->writeAccess());
    // Adds its delay while the endpoint serves the access. The end events report 25, which shows
    // that they are made after the downstream side has answered.
    b.endpoint.during = [](pv::TransactionRecord* t) { t->latency += 25; };
    b.requester.operation = ACE::ReadShared;
    ASSERT_EQ(b.requester.read(0x4000, 2, 4), Tx_Result::OK);
    // The buffer is filled after the read, because the read has just overwritten it with 0x5A.
    for (uint8_t i = 0; i < 8; ++i) b.requester.data[i] = uint8_t(0x10 + i);
    b.requester.operation = ACE::WriteUnique;
    ASSERT_EQ(b.requester.write(0x4008, 1, 8), Tx_Result::OK);

    ASSERT_EQ(readStart.records.size(), 1u);
    ASSERT_EQ(readEnd.records.size(), 1u);
    ASSERT_EQ(writeStart.records.size(), 1u);
    ASSERT_EQ(writeEnd.records.size(), 1u);
    for (Events* e : {&readStart, &readEnd}) {
        EXPECT_EQ(e->value(0, "PADDR"), 0x4000u);
        EXPECT_EQ(e->value(0, "ACCESS_SIZE"), 2u);
        EXPECT_EQ(e->value(0, "NUMBER_OF_BEATS"), 2u);
        EXPECT_EQ(e->value(0, "MASTER_ID"), 7u);
        EXPECT_EQ(e->value(0, "ATTR"), 0x0C33u);
        EXPECT_EQ(e->value(0, "USER_FLAGS"), 0x34567890u);
        EXPECT_EQ(e->value(0, "ACE"), uint64_t(ACE::ReadShared));
    }
    // When a read starts there is no data to report yet, so the field holds one zero byte rather
    // than whatever the buffer contains. For a write the data is known from the start, and both of
    // its events carry it.
    EXPECT_EQ(readStart.bytes(0, "DATA"), std::vector<uint8_t>{0});
    EXPECT_EQ(readEnd.bytes(0, "DATA"), std::vector<uint8_t>(8, 0x5A));
    EXPECT_EQ(readEnd.value(0, "LATENCY"), 25u);
    EXPECT_EQ(readEnd.value(0, "RESPONSE"), 0u);
    const std::vector<uint8_t> written = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17};
    EXPECT_EQ(writeStart.bytes(0, "DATA"), written);
    EXPECT_EQ(writeEnd.bytes(0, "DATA"), written);
    EXPECT_EQ(writeEnd.value(0, "ACE"), uint64_t(ACE::WriteUnique));
    EXPECT_EQ(writeEnd.value(0, "LATENCY"), 25u);

    // The field descriptions and value names a consumer sees.
    tq::EventSourceBase& s = b.logger->readAccess();
    EXPECT_STREQ(s.GetDescription(), "Trace access at this point in the PVBus hierarchy");
    EXPECT_STREQ(s.FindField("RESPONSE")->GetEnumName(1), "EXOKAY");
    EXPECT_STREQ(s.FindField("ACE")->GetEnumName(21), "NoOperation");
    // The ACE field of the start events has no names for its values, so the lookup gives null. A
    // consumer has to be ready for that.
    EXPECT_EQ(b.logger->readAccessStart().FindField("ACE")->GetEnumName(21), nullptr);
    EXPECT_EQ(s.FindField("DATA")->GetMaxSize(), 2048u);

    // A probe without beats passes but is not traced.
    b.requester.read(0x4000, 0, 4);
    // The probe did reach the endpoint, as its second read, while the recorder still holds the one
    // event from before.
    EXPECT_EQ(b.endpoint.reads, 2u);
    EXPECT_EQ(readEnd.records.size(), 1u);
}

TEST(BusLogger, DebugAccessesAreTracedOnlyWithTraceDebug) {
    for (bool traceDebug : {false, true}) {
        SCOPED_TRACE(traceDebug);
        pv::TransactionAttributes debug;
        // The debug mark travels with the requester's attributes, so each access it makes in this
        // test is a debug access.
        debug.flags = pv::TransactionAttributes::DEBUG;
        Bench b(flags(false, traceDebug), debug);
        Events start(b.logger->readAccessStart()), end(b.logger->readAccess());
        EXPECT_EQ(b.requester.read(0x100), Tx_Result::OK);
        // Tracing must not decide delivery: the endpoint gets the access with either setting, and
        // just the number of events differs.
        EXPECT_EQ(b.endpoint.reads, 1u);
        EXPECT_EQ(start.records.size(), traceDebug ? 1u : 0u);
        EXPECT_EQ(end.records.size(), traceDebug ? 1u : 0u);
    }
}

TEST(BusLogger, ResultsMapToTheBusResponseWords) {
    struct Case {
        Tx_Result result;
        bool exclusive;
        uint64_t response;
    };
    // The same OK gives 0 for a plain access and 1 for an exclusive one. A failed exclusive gives
    // 0, so a consumer tells it from a success by the missing 1 and not by an error word. ABORT
    // gives 2, and the remaining results here share 3.
    const Case cases[] = {
        {Tx_Result::OK, false, 0},
        {Tx_Result::OK, true, 1},
        {Tx_Result::EXCLUSIVEABORT, true, 0},
        {Tx_Result::ABORT, false, 2},
        {Tx_Result::DECODEABORT, false, 3},
        {Tx_Result::RESET_OCCURRED, false, 3},
        {Tx_Result::WONTPREFETCH, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(uint32_t(c.result));
        pv::TransactionAttributes a;
        if (c.exclusive) a.flags = pv::TransactionAttributes::EXCLUSIVE;
        pvmapper::NullContext context;
        auto logger = makeLogger(&context, {});
        Answering slave;
        slave.result = c.result;
        logger->masterPort().connectTo(&slave.port);
        Requester requester(&logger->slavePort(), a);
        // Attached before the write is sent; otherwise the logger would be out of the path and
        // there would be no event to check.
        Events writes(logger->writeAccess());
        EXPECT_EQ(requester.write(0x800), c.result);  // the result passes unchanged
        ASSERT_EQ(writes.records.size(), 1u);
        EXPECT_EQ(writes.value(0, "RESPONSE"), c.response);
    }
}

// The upstream side of snoops: a master's port that answers with flags and data.
struct SnoopedMaster {
    // Binds both kinds of snoop separately, so that a debug snoop turned into an ordinary one on
    // its way up would be counted on the wrong side.
    SnoopedMaster() {
        port.aceSnoopRequest.bindMember<&SnoopedMaster::snoop>(this);
        port.debugACESnoopRequest.bindMember<&SnoopedMaster::debugSnoop>(this);
    }
    void snoop(ACE::SnoopRequest* s) {
        ++snoops;
        s->response_flags = flags;
        // Fills 256 bytes whatever range the snoop names, so the sender's buffer must be at least
        // that long, or null.
        if (s->data) std::memset(s->data, 0xC3, 256);
    }
    void debugSnoop(ACE::SnoopRequest* s) {
        ++debugSnoops;
        snoop(s);
        // The shared answer code counts an ordinary snoop; taking that back keeps the two counters
        // apart.
        --snoops;
    }
    pv::Bus port;
    uint8_t flags = 0;
    int snoops = 0, debugSnoops = 0;
};

TEST(BusLogger, SnoopsAreTracedBothWaysWithBoundedData) {
    pvmapper::NullContext context;
    auto logger = makeLogger(&context, flags(true, false));
    SnoopedMaster master;
    master.port.connectTo(&logger->slavePort());
    pv::Bus slave;  // the downstream side that sends snoops up
    // Snoops run against the direction of accesses: they are called on this downstream port, pass
    // the logger and arrive at the master's port.
    logger->masterPort().connectTo(&slave);
    Events requests(logger->snoopRequest()), responses(logger->snoopResponse());

    uint8_t buffer[256] = {};
    ACE::SnoopRequest s;
    s.operation = ACE::CleanInvalid;
    s.originating_operation = ACE::ReadUnique;
    s.shareability = 2;
    // Both ends carry the non-secure mark. The event reports it apart as NS and gives the bare
    // address 0x9000. The range includes its end, so the size is 0x90FF - 0x9000 + 1 = 256.
    s.range = tagged_range{tagged_range::NS_BIT | 0x9000, tagged_range::NS_BIT | 0x90FF};
    s.data = buffer;
    // In binary 11101. From the lowest bit up: data transfer 1, error 0, pass dirty 1, shared 1,
    // was unique 1. The zero for the error bit makes a shifted field show up below.
    master.flags = 0x1D;  // data transfer, pass dirty, shared, was unique
    slave.aceSnoopRequest(&s);
    EXPECT_EQ(master.snoops, 1);
    ASSERT_EQ(requests.records.size(), 1u);
    ASSERT_EQ(responses.records.size(), 1u);
    for (Events* e : {&requests, &responses}) {
        EXPECT_EQ(e->value(0, "PADDR"), 0x9000u);
        EXPECT_EQ(e->value(0, "SIZE"), 256u);
        EXPECT_EQ(e->value(0, "NS"), 1u);
        EXPECT_EQ(e->value(0, "DOMAIN"), 2u);
        EXPECT_EQ(e->value(0, "ACE_OPERATION"), uint64_t(ACE::CleanInvalid));
        EXPECT_EQ(e->value(0, "FOR_ACE_OPERATION"), uint64_t(ACE::ReadUnique));
    }
    EXPECT_EQ(responses.value(0, "CRRESP_DATA_TRANSFER"), 1u);
    EXPECT_EQ(responses.value(0, "CRRESP_ERROR"), 0u);
    EXPECT_EQ(responses.value(0, "CRRESP_PASS_DIRTY"), 1u);
    EXPECT_EQ(responses.value(0, "CRRESP_SHARED"), 1u);
    EXPECT_EQ(responses.value(0, "CRRESP_WAS_UNIQUE"), 1u);
    // The snooped range is larger than the field: no more than 128 bytes are taken.
    EXPECT_EQ(responses.bytes(0, "DATA"), std::vector<uint8_t>(128, 0xC3));

    // A reversed range reports SIZE 0; without a data transfer DATA is one zero byte.
    s.range = tagged_range{0x2000, 0x1000};
    // Just the shared bit. The master still fills the buffer, so the single zero byte shows that
    // the logger goes by the transfer bit and not by the buffer being there.
    master.flags = 0x08;
    slave.aceSnoopRequest(&s);
    ASSERT_EQ(responses.records.size(), 2u);
    EXPECT_EQ(responses.value(1, "SIZE"), 0u);
    EXPECT_EQ(responses.value(1, "NS"), 0u);
    EXPECT_EQ(responses.bytes(1, "DATA"), std::vector<uint8_t>{0});

    // A debug snoop passes untraced without trace_debug.
    slave.debugACESnoopRequest(&s);
    EXPECT_EQ(master.debugSnoops, 1);
    // Still the two ordinary snoops: the third one reached the master but left no event.
    EXPECT_EQ(requests.records.size(), 2u);
}

// ---- on the shared bus bench ----

// The logger in a window of the bench's decoder, in front of a memory slave, reached by the
// bench's master through its transaction generator:
//
//   master -> mapper -> decoder -> [kLogged, +64 KiB) logger -> memory (its offsets 0..64 KiB)
struct LoggedMemory {
    static constexpr uint64_t kLogged = 0x30000000;
    static constexpr uint64_t kSize = 0x10000;

    // Builds the chain from the decoder downwards. The window is mapped to offset 0, so an access
    // at kLogged + 0x204 reaches logger and memory as 0x204, and the window has exactly the size
    // of the memory.
    LoggedMemory() {
        logger = makeLogger(&b.context, {});
        memory = std::make_unique<pv::BusSlave>("top.logged", &b.context, kSize, 3);
        memory->setAccess(0, kSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        tq::Port* r = b.decoder->mapRange(kLogged, kLogged + kSize - 1, 0, kSize - 1);
        EXPECT_TRUE(r && r->connectTo(&logger->slavePort()));
        EXPECT_TRUE(logger->masterPort().connectTo(&memory->pvbus_s()));
        b.generator->setObserver(&masterLog);
    }
    // The bench is declared first because the logger and memory use its context, and so it would
    // be destroyed last. Its master would then outlive the logger and memory while holding
    // channels that lead to them.
    ~LoggedMemory() { b.master.reset(); }  // the master's channels go before the hops

    busbench::BusBench b;
    busbench::MasterLog masterLog;
    std::unique_ptr<PVBusLogger> logger;
    std::unique_ptr<pv::BusSlave> memory;
};

TEST(BusLoggerOnTheBusBench, AMastersReadsAndWritesAreTracedOnceConsumersAttach) {
    LoggedMemory t;
    // Untraced, the logger keeps out of the path: the master's channel goes to the memory.
    t.b.write32(LoggedMemory::kLogged + 0x100, 0x11223344);
    EXPECT_EQ(t.b.read32(LoggedMemory::kLogged + 0x100), 0x11223344u);
    EXPECT_EQ(t.logger->registry()->entryCount(), 0u);
    // The held channel can be seen on the implementation class but not through the bench's
    // pointer. The next check makes sure there is a channel to lose; without it, the null test
    // further down would prove nothing.
    auto* g = static_cast<pv::TransactionGeneratorImpl*>(t.b.generator);
    ASSERT_NE(g->readChannel().channel(), nullptr);

    // A consumer puts the logger in the path: the map change reaches the master, which drops
    // the channels it had, so the very next access is traced.
    auto readStart = std::make_unique<Events>(t.logger->readAccessStart());
    auto readEnd = std::make_unique<Events>(t.logger->readAccess());
    auto writeStart = std::make_unique<Events>(t.logger->writeAccessStart());
    auto writeEnd = std::make_unique<Events>(t.logger->writeAccess());
    EXPECT_TRUE(t.logger->tracingActive());
    EXPECT_FALSE(t.masterLog.invalidated.empty());
    EXPECT_EQ(g->readChannel().channel(), nullptr);

    // Set after the untraced accesses and before the traced ones, so the values in the events
    // below must come from the transactions themselves.
    t.b.generator->setMasterId(7);
    t.b.generator->setPrivileged(true);
    t.b.write32(LoggedMemory::kLogged + 0x204, 0xA1B2C3D4);
    EXPECT_EQ(t.b.read32(LoggedMemory::kLogged + 0x204), 0xA1B2C3D4u);
    uint8_t burst[16];
    for (uint8_t i = 0; i < 16; ++i) burst[i] = uint8_t(0x40 + i);
    // The size is again a power of two: 2 means 4-byte beats, and four of them make the 16 bytes
    // of the buffer.
    ASSERT_TRUE(
        t.b.generator->writeBurst(LoggedMemory::kLogged + 0x300, burst, 2, 4, false, nullptr));
    uint8_t back[16] = {};
    ASSERT_TRUE(
        t.b.generator->readBurst(LoggedMemory::kLogged + 0x300, back, 2, 4, false, nullptr));
    EXPECT_EQ(std::memcmp(back, burst, 16), 0);
    EXPECT_EQ(t.b.read32(LoggedMemory::kLogged + 0x208), 0u);  // the kept channel is traced too

    // Two writes, the word and the burst, and three reads: the word, the burst and the untouched
    // word at 0x208. A burst makes one event, not one for each beat.
    ASSERT_EQ(writeStart->records.size(), 2u);
    ASSERT_EQ(writeEnd->records.size(), 2u);
    ASSERT_EQ(readStart->records.size(), 3u);
    ASSERT_EQ(readEnd->records.size(), 3u);
    const uint32_t privileged = pv::TransactionAttributes::PRIVILEGED;
    // One expected event: which recorder, which of its records, and the fields that differ between
    // accesses. Fields that are the same throughout are checked in the loop.
    struct Record {
        Events* events;
        size_t index;
        uint64_t paddr, size, beats;
        std::vector<uint8_t> data;
    };
    // The bytes of 0xA1B2C3D4 as they lie in memory, lowest first, since the event carries bytes
    // and not a number.
    const std::vector<uint8_t> word = {0xD4, 0xC3, 0xB2, 0xA1};
    const std::vector<uint8_t> beats(burst, burst + 16);
    const Record records[] = {
        {writeStart.get(), 0, 0x204, 2, 1, word},  {writeEnd.get(), 0, 0x204, 2, 1, word},
        {readStart.get(), 0, 0x204, 2, 1, {0}},    {readEnd.get(), 0, 0x204, 2, 1, word},
        {writeStart.get(), 1, 0x300, 2, 4, beats}, {writeEnd.get(), 1, 0x300, 2, 4, beats},
        {readEnd.get(), 1, 0x300, 2, 4, beats},    {readEnd.get(), 2, 0x208, 2, 1, {0, 0, 0, 0}},
    };
    for (const Record& r : records) {
        SCOPED_TRACE(testing::Message() << r.events->source->GetName() << " " << r.index);
        // The logger sees the memory's own addresses: the decoder translated them.
        EXPECT_EQ(r.events->value(r.index, "PADDR"), r.paddr);
        EXPECT_EQ(r.events->value(r.index, "ACCESS_SIZE"), r.size);
        EXPECT_EQ(r.events->value(r.index, "NUMBER_OF_BEATS"), r.beats);
        EXPECT_EQ(r.events->value(r.index, "MASTER_ID"), 7u);
        // Just this bit is compared, because the attribute word can carry other bits that the test
        // does not set itself.
        EXPECT_EQ(r.events->value(r.index, "ATTR") & privileged, privileged);
        EXPECT_EQ(r.events->bytes(r.index, "DATA"), r.data);
        // The response is known once an access has ended, so it is asked of the end events and not
        // of the start events.
        if (r.events == readEnd.get() || r.events == writeEnd.get()) {
            EXPECT_EQ(r.events->value(r.index, "RESPONSE"), 0u);
        }
    }
    // What the logger traced is what the memory holds.
    uint32_t stored = 0;
    // Looks into the memory directly, not over the bus, so a logger that changed data the same way
    // in both directions could not hide it.
    std::memcpy(&stored, t.memory->getReadStorage(0x204, nullptr), 4);
    EXPECT_EQ(stored, 0xA1B2C3D4u);

    // The last consumer leaves: the logger leaves the path, and accesses still arrive.
    readStart.reset();
    readEnd.reset();
    writeStart.reset();
    // Three of the four consumers have gone, and the one that is left still holds the logger in
    // the path.
    EXPECT_TRUE(t.logger->tracingActive());
    writeEnd.reset();
    EXPECT_FALSE(t.logger->tracingActive());
    t.b.write32(LoggedMemory::kLogged + 0x400, 0x5A5A5A5A);
    // The master has lost its channels a second time and must find the direct path again. Write
    // and read back succeed without the logger in between.
    EXPECT_EQ(t.b.read32(LoggedMemory::kLogged + 0x400), 0x5A5A5A5Au);
}

}  // namespace test_bus_logger
