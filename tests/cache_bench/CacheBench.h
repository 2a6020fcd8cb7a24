// The cache bench: a cache of the given kind (the MPAM cache from `create_mpam_cache`, or a
// "PVCache" or "PVCache64" from its factory, whose port counts are the factory's) with the given
// geometry, ports, parameters and snoop-channel set, on the shared bus bench:
//
//   master[n] "pvbus_m" -> cache upstream[n]
//   cache downstream[0] -> bench mapper -> decoder -> ram0, ram1   (or a RecordingMemory)
//   cache downstream[0] -> injector mapper -> TrafficMemory          (snoops injected upward)
//   master[n] -> L1 cache upstream[0], L1 downstream[0] -> cache upstream[n]   (L1 ports)
//
// Every upstream port has a bus master with a transaction generator and a random-context
// generator. The bench drives reset_in, ram_clear_on_reset_disable and the three broadcast
// signals, observes imprecise_error and exclusive_monitor_cleared, and keeps a byte-array model
// of the memory as the oracle of what the masters wrote.
#pragma once

#include <bitset>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/cache/mpam/MpamCacheComponent.h"
#include "framework/pv/bus/FarAtomic.h"
#include "framework/pv/metadata/MetadataOperations.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/clocks/ClockBench.h"

namespace cachebench {

using busbench::Modifier;

// A snoop request and its response as text, for test messages: the request as its printer
// writes it, then the response flags by name.
std::string describe(const ACE::SnoopRequest& request);

// A memory behind the cache that serves every access itself and records each one with its
// operation, attributes and bytes. A test may make ranges answer an error, and may hook every
// access (to stall it in a SystemC thread, say).
class TrafficMemory : public pv::Bus {
  public:
    struct Access {
        uint64_t address;
        bool read;
        uint32_t operation;
        uint32_t beats;
        int32_t log2Width;
        pv::TransactionAttributes attributes;
        std::vector<uint8_t> bytes;  // what was read or written
        // A far atomic performed here: `bytes` holds memory after it.
        bool far_atomic = false;
        // The access carried a memory-tag operation.
        bool tagged = false;
    };
    struct Failure {
        uint64_t first, last;
        pv::Tx_Result result;
        bool reads, writes;
    };

    explicit TrafficMemory(uint64_t size = 0x100000);
    std::vector<Access> seen;
    std::vector<uint8_t> bytes;
    std::vector<Failure> failures;
    std::function<void(const Access&)> hook;    // once the bytes have moved, before the answer
    std::function<void(const Access&)> before;  // before the bytes move
    bool record = true;                         // keep `seen`
    // Ticks every access adds to the request's latency, as a slave with a set latency does.
    uint64_t latency = 0;
    // The response word reads are answered with, as a downstream cache would give it (the
    // CRRESP flags in bits 32-39); 0: none.
    uint64_t read_response = 0;

    // Memory tags, one byte per 16-byte granule of `bytes`, once a test gives the memory some
    // (`hold_tags`): an access carrying a memory-tag operation then moves them with its data.
    std::unique_ptr<pv::MetaData::OwnedTagStore> tags;
    void hold_tags(uint8_t initial = 0);
    uint8_t tag_byte(uint64_t address) const { return *tags->tagPointer(address); }

    // The accesses of one direction, and of one operation.
    size_t count(bool read) const;
    size_t count_operation(uint32_t operation) const;
    uint32_t word(uint64_t address) const;

  private:
    template <class A>
    class End : public pv::Channel<A>::Handler {
      public:
        explicit End(TrafficMemory* owner) : owner_(owner) {}
        void handle(pv::Tx_Result& out, pv::DownstreamRequest<A>* request) override;

      private:
        TrafficMemory* owner_;
    };
    template <class A>
    pv::Tx_Result open(pv::DownstreamRequest<A>* request);
    template <class A>
    pv::Tx_Result serve(pv::DownstreamRequest<A>* request);
    // A far atomic handed down whole: performed on the bytes, answered in its record; its tag
    // operation moves the tags of its granules.
    pv::Tx_Result serve_far_atomic(pv::DownstreamRequest<pv::AccessRead>* request,
                                   pv::FarAtomicRequest& atomic);

    End<pv::AccessRead> readEnd_{this};
    End<pv::AccessWrite> writeEnd_{this};
};

// A context for caches: a real scheduler and a component registry, so the caches of one
// simulation share their singletons, which go with it.
struct Simulation : clocktest::Simulation {
    ~Simulation();
};
// The process's one simulation, which benches share (the SystemC kernel is one per process).
Simulation& shared_simulation();

enum class Kind { Mpam, PVCache, PVCache64 };
// The kind a test program runs its caches as: QN_CACHE_BENCH_KIND "PVCache" or "PVCache64",
// else the MPAM cache.
Kind bench_kind();
const char* kind_name(Kind kind);

// A cache of the kind built as the MPAM creator builds one (the plain kinds through the plain
// creation code, with the ports asked for).
std::unique_ptr<pv::cache_component> create_cache(
    Kind kind, const std::string& name, tq::SimulationContext* context, uint32_t sets,
    uint32_t ways, uint32_t line_length, bool cache_state_modelled, bool ignore_local_dvm_messages,
    std::bitset<256> downstream_snoop_channels, uint32_t upstream_ports, uint32_t downstream_ports,
    const tq::Params& params, pv::CacheBase_SKIV** debug_interface = nullptr);

// For the tests of what only the MPAM cache has (portions, storage-usage monitors,
// output_attributes): skipped in a program that runs the plain kinds.
#define QN_CACHE_MPAM_ONLY()                                    \
    if (::cachebench::bench_kind() != ::cachebench::Kind::Mpam) \
    GTEST_SKIP() << "only the MPAM cache has this"

// For the tests that choose their kinds themselves: run once, in the MPAM program.
#define QN_CACHE_KINDS_CHOSEN_HERE()                            \
    if (::cachebench::bench_kind() != ::cachebench::Kind::Mpam) \
    GTEST_SKIP() << "the test builds each kind itself"

struct Options {
    Kind kind = bench_kind();
    uint32_t sets = 4;
    uint32_t ways = 2;
    uint32_t line_length = 64;
    uint32_t upstream_ports = 1;
    uint32_t downstream_ports = 1;
    // The MPAM default is 0; the bench models the cache state unless told otherwise.
    bool cache_state_modelled = true;
    bool ignore_local_dvm_messages = false;
    std::bitset<256> snoop_channels;  // none: the bench's memory has no snoop channel
    // The three broadcast inputs driven asserted at construction, as a platform drives them
    // (undriven, the first crossing of the domain boundary warns about each).
    bool drive_broadcast = true;
    // Upstream masters whose port takes snoops, answered by the bench's scripted peer.
    std::bitset<256> snooping_masters;
    tq::Params params;
    // downstream[0] into a RecordingMemory instead of the bus bench's mapper.
    bool recording_memory = false;
    // downstream[0] into a TrafficMemory.
    bool traffic_memory = false;
    // A bus mapper of its own between downstream[0] and the memory, through which a test
    // injects snoops (`inject_snoop`); downstream[0] gets a snoop channel.
    bool snoop_injector = false;
    // Upstream ports that lead through an L1 cache of the same kind (its own master above it,
    // its downstream[0] with a snoop channel on the port): real snooping peers.
    std::bitset<256> l1_ports;
    uint32_t l1_sets = 4;
    uint32_t l1_ways = 2;
    std::string name = "top.cache";
};

class CacheBench {
  public:
    explicit CacheBench(const Options& options = Options());
    ~CacheBench();

    struct Upstream {
        std::unique_ptr<pv::BusMaster> master;
        pv::TransactionGenerator* generator = nullptr;            // owned by the master
        pv::RandomContextTransactionGenerator* random = nullptr;  // owned by the master
    };

    // Accesses from upstream port n; writes update the oracle, reads are checked against it for
    // the bytes written before. False on a bus error.
    bool read32(uint32_t port, uint64_t address, uint32_t& value);
    bool write32(uint32_t port, uint64_t address, uint32_t value);
    // The oracle's byte, or -1 when nothing was written there.
    int oracle(uint64_t address) const;

    // "$control" reset of the cache, and the reset_in line.
    void reset(int level = 0);
    void drive_reset_in(tq::Signal::State state) { reset_driver.setValue(state); }
    void drive_ram_clear_disable(tq::Signal::State state) { ram_clear_driver.setValue(state); }
    void drive_broadcast(uint32_t which, tq::Signal::State state) {
        broadcast_drivers[which].setValue(state);
    }

    // The names of the trace sources a plug-in sees, in order.
    std::vector<std::string> trace_source_names();

    Simulation& sim;
    busbench::BusBench bus;
    std::unique_ptr<busbench::RecordingMemory> recording;
    std::unique_ptr<TrafficMemory> memory;
    std::unique_ptr<pv::cache_component> cache;
    pv::CacheBase_SKIV* debug = nullptr;
    // The MPAM cache's interfaces; null for a plain cache.
    MPAMCache::cache_portion_partition_control_if* portions = nullptr;
    MPAMCache::cache_storage_usage_monitor_control_if* monitors = nullptr;
    std::vector<Upstream> upstream;

    std::vector<tq::Signal::State> imprecise_seen;
    std::vector<uint32_t> cleared_seen;
    // Told of every value on exclusive_monitor_cleared as it arrives.
    std::function<void(uint32_t)> cleared_hook;

    // The scripted peer of the snooping masters: every snoop the cache sends up is recorded as
    // it arrived, then answered by `peer_answer` (no flags when unset).
    struct PeerSnoop {
        uint32_t port;
        uint32_t operation;
        tagged_range range;
        uint32_t shareability;
        uint32_t originating_operation;
        uint64_t latency;
    };
    std::vector<PeerSnoop> peer_snoops;
    std::function<void(uint32_t port, ACE::SnoopRequest& request)> peer_answer;

    // The L1 cache on upstream port n (null where there is none). Its master is `upstream[n]`.
    pv::cache_component* l1(uint32_t n) const;
    // A snoop from below: sent up through the injector's upstream port 0 (the cache's
    // downstream[0]) as an ordinary or a debug snoop. The response word is the request's.
    void inject_snoop(ACE::SnoopRequest& request, bool debug = false);
    std::unique_ptr<Modifier> injector;

  private:
    struct L1 {
        uint32_t port;
        std::unique_ptr<pv::cache_component> cache;
        tq::Signal broadcast[3];
    };
    std::vector<std::unique_ptr<L1>> l1s;
    uint32_t identity_remap(pv::RemapRequest& request);

    struct Peer {
        CacheBench* bench;
        uint32_t port;
        void snoop(ACE::SnoopRequest* request);
    };
    std::vector<std::unique_ptr<Peer>> peers;

    void imprecise(tq::Signal::State s) { imprecise_seen.push_back(s); }
    void cleared(uint32_t id) {
        cleared_seen.push_back(id);
        if (cleared_hook) cleared_hook(id);
    }

    tq::Signal reset_driver, ram_clear_driver, broadcast_drivers[3];
    tq::Signal imprecise_observer;
    tq::ValuePort cleared_observer;
    std::map<uint64_t, uint8_t> written;
};

}  // namespace cachebench
