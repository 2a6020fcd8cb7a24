/*
 * Builds a cache of the chosen kind with bus masters above it and a memory below, and gives tests
 * checked access to it. The constructor wires the path from each master, through an optional
 * first-level cache, to the cache under test and on through an optional snoop injector to the
 * memory. TrafficMemory, when chosen, opens a path for a request and then serves its data,
 * failures, far atomics and tags. Successful write32 calls fill a byte map that read32 checks its
 * data against. Connections come before interconnect, and teardown runs from the masters
 * downwards.
 */
#include "tests/cache_bench/CacheBench.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "framework/cache/plain/PlainCache.h"
#include "framework/cache/plain/PlainCacheFactory.h"
#include "framework/tq/component/SimulationSingleton.h"
#include "framework/tq/trace/ComponentTrace.h"

namespace cachebench {

namespace {
busbench::BusBench::Options withoutMonitor() { return {}; }
}  // namespace

// An unset variable and an unrecognised value both end at Kind::Mpam, so a misspelt name runs the
// MPAM cache without a message.
Kind bench_kind() {
    const char* text = std::getenv("QN_CACHE_BENCH_KIND");
    const std::string kind = text ? text : "";
    return kind == "PVCache" ? Kind::PVCache : kind == "PVCache64" ? Kind::PVCache64 : Kind::Mpam;
}

const char* kind_name(Kind kind) {
    return kind == Kind::PVCache ? "PVCache" : kind == Kind::PVCache64 ? "PVCache64" : "MPAMCache";
}

// The arguments pass straight to the creator of the chosen kind. The MPAM branch passes null for
// its last two pointers, so a caller that wants the portion and monitor controls has to use the
// constructor's route.
std::unique_ptr<pv::cache_component> create_cache(
    Kind kind, const std::string& name, tq::SimulationContext* context, uint32_t sets,
    uint32_t ways, uint32_t line_length, bool cache_state_modelled, bool ignore_local_dvm_messages,
    std::bitset<256> downstream_snoop_channels, uint32_t upstream_ports, uint32_t downstream_ports,
    const tq::Params& params, pv::CacheBase_SKIV** debug_interface) {
    if (kind == Kind::Mpam)
        return MPAMCache::create_mpam_cache(
            name, context, sets, ways, line_length, cache_state_modelled, ignore_local_dvm_messages,
            downstream_snoop_channels, upstream_ports, downstream_ports, params, debug_interface,
            nullptr, nullptr);
    return PVCache::create_cache_worker(name, kind_name(kind), context, sets, ways, line_length,
                                        cache_state_modelled, ignore_local_dvm_messages,
                                        downstream_snoop_channels, upstream_ports, downstream_ports,
                                        params, debug_interface);
}

Simulation::~Simulation() { tq::details::SimulationSingletonRegistry::dropRegistry(this); }

// Created on first use and never deleted, so its destructor does not run and references to it stay
// valid through program exit. Every bench shares this one context.
Simulation& shared_simulation() {
    static Simulation* simulation = new Simulation;
    return *simulation;
}

std::string describe(const ACE::SnoopRequest& request) {
    std::ostringstream os;
    os << request << " flags ";
    printSnoopResponseFlags(os, request.response_flags);
    return os.str();
}

CacheBench::CacheBench(const Options& options) : sim(shared_simulation()), bus(withoutMonitor()) {
    // The bus bench's own master gives its place at the mapper to the cache.
    bus.master.reset();
    bus.generator = nullptr;
    // Works on a copy, since a snoop injector forces two other options: the traffic memory it sits
    // above and a snoop channel on downstream port 0.
    Options o = options;
    if (o.snoop_injector) {
        o.traffic_memory = true;
        o.snoop_channels.set(0);
    }

    if (o.kind == Kind::Mpam) {
        cache = MPAMCache::create_mpam_cache(o.name, &sim, o.sets, o.ways, o.line_length,
                                             o.cache_state_modelled, o.ignore_local_dvm_messages,
                                             o.snoop_channels, o.upstream_ports, o.downstream_ports,
                                             o.params, &debug, &portions, &monitors);
    } else {
        // The factory route takes its settings as text. The fields of the options are written last
        // and so replace entries of the same name in params.
        tq::Params params = o.params;
        params["number_of_sets"] = std::to_string(o.sets);
        params["number_of_ways"] = std::to_string(o.ways);
        params["cache_line_length_in_bytes"] = std::to_string(o.line_length);
        params["cache_state_modelled"] = o.cache_state_modelled ? "true" : "false";
        params["ignore_local_dvm_messages"] = o.ignore_local_dvm_messages ? "true" : "false";
        // to_ullong throws when a bit above 63 is set, so the mask keeps channels 0 to 63 and
        // drops the rest.
        params["bitmap_of_downstream_ports_with_a_snoop_channel"] =
            std::to_string((o.snoop_channels & std::bitset<256>(~0ull)).to_ullong());
        tq::ComponentFactory* factory =
            o.kind == Kind::PVCache ? static_cast<tq::ComponentFactory*>(PVCache_GetFactory())
                                    : PVCache64_GetFactory();
        struct Release {
            tq::ComponentFactory* f;
            ~Release() { f->release(); }
        } release{factory};
        cache.reset(static_cast<pv::cache_component*>(factory->instantiate(o.name, &sim, params)));
        if (!cache->zero_size()) debug = cache->debug_interface();
    }

    // Only downstream port 0 is connected. The injector wins over the plain traffic memory, that
    // over the recording memory, and with none of them the cache drives the bus bench's mapper.
    if (o.downstream_ports > 0) {
        if (o.snoop_injector) {
            memory = std::make_unique<TrafficMemory>();
            auto* factory = pv::PVBusModifier_GetFactory();
            injector.reset(static_cast<Modifier*>(factory->instantiate("top.injector", &sim, {})));
            factory->release();
            injector->controlPort().remap.bindMember<&CacheBench::identity_remap>(this);
            EXPECT_TRUE(cache->downstream_port(0).connectTo(&injector->slavePort(0)));
            EXPECT_TRUE(injector->masterPort(0).connectTo(memory.get()));
            injector->resetPort().setValue(tq::Signal::Set);
            injector->resetPort().setValue(tq::Signal::Clear);
        } else if (o.traffic_memory) {
            memory = std::make_unique<TrafficMemory>();
            EXPECT_TRUE(cache->downstream_port(0).connectTo(memory.get()));
        } else if (o.recording_memory) {
            recording = std::make_unique<busbench::RecordingMemory>();
            EXPECT_TRUE(cache->downstream_port(0).connectTo(recording.get()));
        } else {
            EXPECT_TRUE(cache->downstream_port(0).connectTo(&bus.mapper->slavePort(0)));
        }
    }
    for (uint32_t n = 0; n < o.upstream_ports; ++n) {
        Upstream u;
        pv::BusMasterFactory* factory = pv::BusMaster_GetFactory();
        u.master.reset(static_cast<pv::BusMaster*>(
            factory->instantiate("top.cpu" + std::to_string(n) + ".master", &sim, {})));
        factory->release();
        if (n < o.snooping_masters.size() && o.snooping_masters.test(n)) {
            // The port keeps the Peer's address, so each Peer is allocated on its own; a vector of
            // plain Peers would move them as it grows.
            peers.push_back(std::make_unique<Peer>(Peer{this, n}));
            u.master->pvbus_m().aceSnoopRequest.bindMember<&Peer::snoop>(peers.back().get());
        }
        if (n < o.l1_ports.size() && o.l1_ports.test(n)) {
            // The first-level cache models state and has a snoop channel on its single downstream
            // port, so the cache under test can snoop it. Its broadcast pins are set whatever
            // drive_broadcast says.
            auto l1 = std::make_unique<L1>();
            l1->port = n;
            std::bitset<256> channel;
            channel.set(0);
            l1->cache = create_cache(o.kind, "top.l1_" + std::to_string(n), &sim, o.l1_sets,
                                     o.l1_ways, o.line_length, true, false, channel, 1, 1, {});
            const char* const names[3] = {"broadcastinner", "broadcastouter",
                                          "broadcastcachemaint"};
            for (int i = 0; i < 3; ++i) {
                EXPECT_TRUE(l1->broadcast[i].connectTo(l1->cache->findPort(names[i])));
                l1->broadcast[i].setValue(tq::Signal::Set);
            }
            EXPECT_TRUE(l1->cache->downstream_port(0).connectTo(&cache->upstream_port(n)));
            EXPECT_TRUE(u.master->pvbus_m().connectTo(&l1->cache->upstream_port(0)));
            l1s.push_back(std::move(l1));
        } else {
            EXPECT_TRUE(u.master->pvbus_m().connectTo(&cache->upstream_port(n)));
        }
        u.generator = u.master->control().createTransactionGenerator();
        u.random = u.master->control().createRandomContextTransactionGenerator();
        upstream.push_back(std::move(u));
    }

    tq::Component& c = *cache;
    EXPECT_TRUE(reset_driver.connectTo(c.findPort("reset_in")));
    EXPECT_TRUE(ram_clear_driver.connectTo(c.findPort("ram_clear_on_reset_disable")));
    const char* const broadcast[3] = {"broadcastinner", "broadcastouter", "broadcastcachemaint"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(broadcast_drivers[i].connectTo(c.findPort(broadcast[i])));
        if (o.drive_broadcast) broadcast_drivers[i].setValue(tq::Signal::Set);
    }
    imprecise_observer.setValue.bindMember<&CacheBench::imprecise>(this);
    cleared_observer.setValue.bindMember<&CacheBench::cleared>(this);
    EXPECT_TRUE(c.findPort("imprecise_error")->connectTo(&imprecise_observer));
    EXPECT_TRUE(c.findPort("exclusive_monitor_cleared")->connectTo(&cleared_observer));
    for (auto& l1 : l1s) l1->cache->getControlPort().interconnect();
    cache->getControlPort().interconnect();
}

uint32_t CacheBench::identity_remap(pv::RemapRequest& request) {
    request.bothDirections = 1;
    return 0;
}

// l1s holds only the ports that have one, so its index is not the port number: with ports 1 and 3,
// l1(3) is the second element. A port without one gives null.
pv::cache_component* CacheBench::l1(uint32_t n) const {
    for (const auto& l : l1s)
        if (l->port == n) return l->cache.get();
    return nullptr;
}

void CacheBench::inject_snoop(ACE::SnoopRequest& request, bool debug) {
    ASSERT_TRUE(injector) << "the bench was built without a snoop injector";
    injector->controlPort().injectSnoopRequestOnUpstreamPort(0, &request, debug);
}

// The fields are copied before peer_answer runs, so the log shows the request as it arrived even
// if the answer changes it.
void CacheBench::Peer::snoop(ACE::SnoopRequest* request) {
    bench->peer_snoops.push_back({port, request->operation, request->range, request->shareability,
                                  request->originating_operation, request->accumulated_latency});
    if (bench->peer_answer) bench->peer_answer(port, *request);
}

// Starts as zeros. Addresses are taken modulo the size, so the size must not be 0, and addresses a
// whole size apart share a byte.
TrafficMemory::TrafficMemory(uint64_t size) : bytes(size, 0) {
    doReadAccess.bindMember<&TrafficMemory::open<pv::AccessRead>>(this);
    doWriteAccess.bindMember<&TrafficMemory::open<pv::AccessWrite>>(this);
}

// Until this has been called, a metadata operation only marks the access as tagged and no tags
// move.
void TrafficMemory::hold_tags(uint8_t initial) {
    tags = std::make_unique<pv::MetaData::OwnedTagStore>(bytes.size(), 0, initial);
}

size_t TrafficMemory::count(bool read) const {
    size_t n = 0;
    for (const Access& a : seen) n += a.read == read;
    return n;
}

size_t TrafficMemory::count_operation(uint32_t operation) const {
    size_t n = 0;
    for (const Access& a : seen) n += a.operation == operation;
    return n;
}

// Reads little-endian by starting at the highest byte: 78 56 34 12 in memory gives 0x12345678.
uint32_t TrafficMemory::word(uint64_t address) const {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | bytes[(address + i) % bytes.size()];
    return v;
}

// Picks the path for a request but moves no data; End::handle does that through serve. The channel
// is first limited to the page of the address, so another page has to open its own.
template <class A>
pv::Tx_Result TrafficMemory::open(pv::DownstreamRequest<A>* request) {
    request->channel->restrictToPage(request->address);
    pv::Tx_Result out = pv::Tx_Result::Undefined;
    if constexpr (A::isRead)
        request->forwardToPath(out, &readEnd_);
    else
        request->forwardToPath(out, &writeEnd_);
    return out;
}

template <class A>
void TrafficMemory::End<A>::handle(pv::Tx_Result& out, pv::DownstreamRequest<A>* request) {
    out = owner_->serve(request);
}

// Runs the atomic on a copy of the bytes and writes the copy back only on success, so a failed one
// leaves memory as it was. It arrives as a read, yet it is the failures marked for writes that
// apply. A failure response goes back through setResponse, and the return value is the same either
// way.
pv::Tx_Result TrafficMemory::serve_far_atomic(pv::DownstreamRequest<pv::AccessRead>* request,
                                              pv::FarAtomicRequest& atomic) {
    pv::TransactionRecord* t = request->transaction;
    Access access{request->address,
                  true,
                  t->operation,
                  t->beats,
                  t->log2Width,
                  request->channel->attributes,
                  {},
                  true};
    if (before) before(access);
    atomic.service_found = true;
    const unsigned n = atomic.byte_size;
    pv::Tx_Result response = pv::Tx_Result::OK;
    // Matches by overlap, and the last match wins: 8 bytes at 0x100 end at 0x107, so a failure
    // starting at 0x104 applies.
    for (const Failure& f : failures)
        if (f.writes && request->address <= f.last && f.first <= request->address + n - 1)
            response = f.result;
    uint8_t operand[16] = {};
    for (unsigned i = 0; i < n && i < 16; ++i)
        operand[i] = bytes[(request->address + i) % bytes.size()];
    if (response == pv::Tx_Result::OK && atomic.execute(operand) == pv::Tx_Result::OK)
        for (unsigned i = 0; i < n && i < 16; ++i)
            bytes[(request->address + i) % bytes.size()] = operand[i];
    if (pv::MetaData::MetaDataOpInterface* op = pv::MetaData::metadataOperationOf(*t)) {
        access.tagged = true;
        if (tags && op->appliesTo(*t) && response == pv::Tx_Result::OK) {
            // Over the atomic's bytes, moved as one write of them would move their tags.
            pv::TransactionRecord bytes_of_atomic;
            bytes_of_atomic.operation = ACE::Default;
            bytes_of_atomic.log2Width = 0;
            bytes_of_atomic.beats = n;
            response = op->applyToAccess(*tags, bytes_of_atomic, request->address, response);
        }
    }
    if (response != pv::Tx_Result::OK) atomic.setResponse(response);
    t->latency += latency;
    // Recorded after the update, so the log holds the new values when the atomic succeeded.
    for (unsigned i = 0; i < n && i < 16; ++i)
        access.bytes.push_back(bytes[(request->address + i) % bytes.size()]);
    if (hook) hook(access);
    if (record) seen.push_back(std::move(access));
    return pv::Tx_Result::WONTPREFETCH;
}

template <class A>
pv::Tx_Result TrafficMemory::serve(pv::DownstreamRequest<A>* request) {
    pv::TransactionRecord* t = request->transaction;
    if constexpr (A::isRead) {
        pv::FarAtomicRequest* atomic = pv::farAtomicRequestOf(*t);
        // Both signs are needed: the attached atomic request and the channel opened with the
        // far-atomic kind.
        if (atomic &&
            request->channel->attributes.kind() == pv::TransactionAttributes::KIND_FAR_ATOMIC)
            return serve_far_atomic(request, *atomic);
    }
    // Probes carry no beats; maintenance requests carry none either and are recorded.
    const bool maintenance = t->operation >= ACE::CleanShared && t->operation <= ACE::MakeUnique;
    if (t->beats == 0 && !maintenance) return pv::Tx_Result::OK;
    const uint64_t width = t->width();
    const uint64_t size = width * t->beats;
    Access access{request->address,
                  A::isRead,
                  t->operation,
                  t->beats,
                  t->log2Width,
                  request->channel->attributes,
                  {}};
    // Runs before the failures are looked up, so a callback can still add one for this access.
    if (before) before(access);
    pv::Tx_Result result = pv::Tx_Result::OK;
    // A maintenance request without beats has size 0 and is matched as a single byte at its
    // address; the last matching failure wins.
    for (const Failure& f : failures)
        if ((A::isRead ? f.reads : f.writes) && request->address <= f.last &&
            f.first <= request->address + (size ? size - 1 : 0))
            result = f.result;
    for (uint32_t b = 0; b < t->beats; ++b) {
        uint8_t* beat = t->data ? t->data + b * width : nullptr;
        // With no data pointer nothing moves and no bytes are logged. After a failure the data
        // stays put too, but the log still gets the memory's byte for a read and the offered byte
        // for a write.
        for (uint64_t i = 0; beat && i < width; ++i) {
            uint8_t& cell = bytes[(request->address + b * width + i) % bytes.size()];
            if (result == pv::Tx_Result::OK) {
                if constexpr (A::isRead)
                    beat[i] = cell;
                else
                    cell = beat[i];
            }
            access.bytes.push_back(A::isRead ? cell : beat[i]);
        }
        if (t->beatResponses) t->beatResponses[b] = static_cast<uint8_t>(result);
    }
    t->beatsDone = t->beats;
    if (pv::MetaData::MetaDataOpInterface* op = pv::MetaData::metadataOperationOf(*t)) {
        access.tagged = true;
        if (tags && op->appliesTo(*t))
            result = op->applyToAccess(*tags, *t, request->address, result);
    }
    if (A::isRead && read_response) t->snoopResponse = read_response;
    t->latency += latency;
    if (hook) hook(access);
    if (record) seen.push_back(std::move(access));
    return result;
}

CacheBench::~CacheBench() {
    // Upstream first: the masters' channels go before the hops they run through.
    upstream.clear();
    l1s.clear();
    cache.reset();
    injector.reset();
}

// False means the access itself failed and nothing was checked. A wrong byte is reported as a test
// failure but still returns true, and bytes never written through write32 are not compared.
bool CacheBench::read32(uint32_t port, uint64_t address, uint32_t& value) {
    if (!upstream[port].generator->read32(address, &value)) return false;
    for (int i = 0; i < 4; ++i) {
        const int expected = oracle(address + i);
        if (expected >= 0) {
            EXPECT_EQ((value >> (8 * i)) & 0xff, uint32_t(expected))
                << std::hex << "byte at 0x" << address + i;
        }
    }
    return true;
}

bool CacheBench::write32(uint32_t port, uint64_t address, uint32_t value) {
    // The map changes only after a successful write. It is shared by the ports, so a read at one
    // port is checked against a write at another.
    if (!upstream[port].generator->write32(address, value)) return false;
    for (int i = 0; i < 4; ++i) written[address + i] = uint8_t(value >> (8 * i));
    return true;
}

// -1 stands apart from the stored values 0 to 255, so a byte written as 0 is still checked.
int CacheBench::oracle(uint64_t address) const {
    auto it = written.find(address);
    return it == written.end() ? -1 : it->second;
}

void CacheBench::reset(int level) { cache->getControlPort().reset(level); }

std::vector<std::string> CacheBench::trace_source_names() {
    std::vector<std::string> names;
    tq::ComponentTrace& trace =
        debug ? debug->getComponentTrace() : cache->debug_interface()->getComponentTrace();
    for (uint32_t i = 0; i < trace.GetTraceSourceCount(); ++i)
        names.push_back(trace.GetTraceSource(int32_t(i))->GetName());
    return names;
}

}  // namespace cachebench
