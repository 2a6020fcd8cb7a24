// The cache component shell shared by every cache model: upstream bus ports through which
// masters reach the cache, downstream bus ports through which it reaches memory, the reset,
// maintenance, debug RAM, coherency-domain and latency ports, the debug interface with its
// "Cache contents" view, the trace sources, the run-time parameter object and the component's
// Orvi instance. The engine (a `cache::GCache` of some policy set) comes built from its
// creator as a `cache::engine_assembly`; the shell owns it.
//
// `pv::CacheBase<Engine>` and `PVCache::ZeroAndNonZeroCache<Engine>` are templates over the
// engine type only for the typed `engine()`; what they do is compiled once in
// `pv::cache_component`.
//
// Built during platform construction; used on the simulation thread; nothing is locked.
#pragma once

#include <bitset>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "framework/cache/engine/EngineAssembly.h"
#include "framework/cache/engine/GCache.h"
#include "framework/cache/exclusive/ModellingOffExclusiveMonitor.h"
#include "framework/cache/ports/CachePorts.h"
#include "framework/cache/settings/CacheParameters.h"
#include "framework/cache/settings/VerifyCacheConfig.h"
#include "framework/cache/trace/CacheTrace.h"
#include "framework/pv/bus/BusNode.h"
#include "framework/pv/bus/EmbeddedMasterPort.h"
#include "framework/pv/bus/EmbeddedSlavePort.h"
#include "framework/pv/dvm/DVMNode.h"
#include "framework/skiv/ComponentRuntimeParameters.h"
#include "framework/skiv/SKIVInterface.h"
#include "framework/tq/component/ComponentWithSchedulerAccess.h"
#include "framework/tq/component/SimulationSingleton.h"
#include "framework/tq/port/Signal.h"
#include "framework/tq/port/ValuePort.h"

namespace cache {
class cache_debug_view;
}

namespace orvi {
namespace r0master {
class OrviInstance;
}
}  // namespace orvi

namespace cache {
class debug_ram_server;
class debug_register_groups;
class debug_table_rows;
class maintenance_server;
}  // namespace cache

namespace pv {

class cache_component;

// The cache's debug interface: the component type as target name, the run-time parameter
// table, and for a cache with storage the "Cache contents" memory spaces, one per world.
class CacheBase_SKIV : public tv::SKIVInterface {
  public:
    static constexpr uint32_t kCacheContentsSpace = 0;  // non-secure; the secure one is next
    static constexpr const char* kCacheContents = "Cache contents";

    CacheBase_SKIV(const std::string& instanceName, const std::string& componentType,
                   const std::vector<ksnapi::SKIVParameterInfo_t>& parameters,
                   const tq::Params& params);
    ~CacheBase_SKIV() override;
    // Adds "<instance>.Cache contents-NS" and "-S", each one read-only block over 2^48 bytes
    // that shows the lines `owner` holds in that world.
    void add_memory_view(cache_component& owner);
    bool has_memory_view() { return findMemorySpace(kCacheContentsSpace) != nullptr; }

  private:
    tq::AccessFuncResult read_contents(uint32_t space, uint32_t block, uint64_t offset,
                                       uint32_t units, uint64_t* values, bool side_effects,
                                       const MemAccessContext& context);

    std::unique_ptr<cache::cache_debug_view> contents;
};

// The cache's place in the DVM graph: arcs 0 to 15 are upstream ports 0 to 15, arcs 16 to 31
// downstream ports 0 to 15; ports past 15 take no part. The cache decides locally where a
// message goes on.
class cache_dvm_node : public DVMNodeSimpleImpl {
  public:
    cache_dvm_node(const std::string& name, cache_component* owner)
        : DVMNodeSimpleImpl(name), owner(owner) {}
    DVM::error_response_t handleDVMMessageLocally(DVMNode* sender, int arc,
                                                  DVM::Message* message) override;

  private:
    cache_component* owner;
};

// Run-time parameters: only "cache_state_modelled", read and written through the component.
class CacheBaseRuntimeParameters : public tq::ComponentRuntimeParameters {
  public:
    CacheBaseRuntimeParameters(const tq::TargetInfoEntry& entry, const tq::Params& params,
                               tq::SKIVProtocol* source, cache_component* owner);
    bool getRuntimeParameter(const std::string& name, int64_t& value, std::string& text) override;
    bool setRuntimeParameter(const std::string& name, int64_t value,
                             const std::string& text) override;

  private:
    cache_component* cache;
};

class cache_component : public tq::ComponentWithSchedulerAccess,
                        public BusNode::Handler,
                        public pvbusslave_t::device_if,
                        public pvbusmaster_t::device_if,
                        public cache::upstream_revoke_if,
                        public cache::downstream_ports_if,
                        public cache::upstream_snoops_if,
                        public ExclusiveMonitor::ExternalInterface {
  public:
    static constexpr const char* kComponentType = "PVCache";
    // Router outputs of an upstream port: 0 the cache itself, m + 1 downstream port m, and the
    // mapper's two special answers: kNoRoute aborts the access, kAnswerWithoutTraffic answers
    // OK without sending anything (a maintenance operation that has nothing to do).
    static constexpr uint32_t kThroughCache = 0;
    static constexpr uint32_t kNoRoute = 0xFFFFFFFFu;
    static constexpr uint32_t kAnswerWithoutTraffic = 0xFFFFFFFEu;
    // Attribute bit 23: a non-shareable access promoted to outer shareable for the coherency
    // domain, which must stop being shareable where the domain ends.
    static constexpr uint32_t kReallyNonShared = cache::kReallyNonShared;

    struct arguments {
        std::string name;
        std::string component_type = kComponentType;
        tq::SimulationContext* context = nullptr;
        bool cache_state_modelled = false;
        std::bitset<256> downstream_snoop_channels;
        uint32_t upstream_ports = 1;
        uint32_t downstream_ports = 1;
        const tq::Params* params = nullptr;
        const std::vector<ksnapi::SKIVParameterInfo_t>* runtime_parameters = nullptr;

        static arguments of(const std::string& name, const std::string& component_type,
                            tq::SimulationContext* context, bool cache_state_modelled,
                            const std::bitset<256>& downstream_snoop_channels,
                            uint32_t upstream_ports, uint32_t downstream_ports,
                            const tq::Params& params,
                            const std::vector<ksnapi::SKIVParameterInfo_t>& runtime_parameters);
    };

    cache_component(const arguments& args, std::unique_ptr<cache::engine_assembly> engine);
    ~cache_component() override;

    cache::gcache_core& core() { return *engine_; }
    const cache::construction_settings& settings() const { return assembly->settings(); }
    bool zero_size() const { return settings().zero_size; }

    uint32_t upstream_port_count() const { return upstream_count; }
    uint32_t downstream_port_count() const { return downstream_count; }
    pvbusslave_t& upstream_port(uint32_t n) { return upstream[n]; }
    pvbusmaster_t& downstream_port(uint32_t m) { return downstream[m]; }

    tq::Signal reset_in;
    tq::Signal ram_clear_on_reset_disable;
    PVCacheMaintenance maintenance;
    PVCache_DebugRamPort debug_ram;

    CacheBase_SKIV* debug_interface() const { return skiv.get(); }
    CacheBaseRuntimeParameters* runtime_parameters() const { return runtime.get(); }
    orvi::r0master::OrviInstance* orvi_instance() const { return orvi.get(); }
    cache::cache_trace_sources& trace_sources() { return sources; }
    VerifyCacheConfigSingleton& config_checker() { return **checker; }
    cache::debug_register_groups& debug_registers() { return *registers; }
    cache::debug_table_rows& debug_tables() { return *table_rows; }

    // Publishes a port of the component and notes its name, so the published order can be read
    // back.
    void publish_port(const std::string& name, tq::Port* port);
    void publish_port(const std::string& name, tq::Port* port, uint32_t index);
    const std::vector<std::string>& published_port_names() const { return published; }

    // State flags.
    bool reset_pending() const { return reset_pending_; }
    bool in_reset() const { return in_reset_; }
    bool reset_value_seen() const { return reset_value_seen_; }
    bool upstream_traffic_seen() const { return upstream_traffic_seen_; }
    bool ram_clear_disabled() const { return ram_clear_disabled_; }
    bool cache_state_modelled() const { return cache_state_modelled_; }
    bool effective_enable(uint32_t k) const { return effective_enable_[k & 1]; }
    const std::bitset<256>& squashed_memory_types() const { return settings().squash_memory_types; }
    uint64_t squash_inner_wt_outer_wt_ports() const {
        return settings().squash_inner_wt_outer_wt_ports;
    }
    // Upstream ports (bit n = port n) whose non-shareable cacheable or maintenance accesses are
    // promoted to outer shareable.
    uint64_t non_shared_as_shared_ports = 0;
    // The address window served through downstream port 1 (bits 55:0); empty when last < first.
    uint64_t second_port_window_first = 1;
    uint64_t second_port_window_last = 0;

    // The router output for the page of an access from upstream port `port`. May rewrite the
    // access's attributes in `attributes` (squashed to non-cacheable, promoted to shareable).
    // With a routing request, an exclusive access routed around the cache while it does not
    // model its state is shown to the cache's exclusive monitor.
    uint32_t route_upstream_page(uint32_t port, bool is_read, uint64_t address,
                                 TransactionAttributes& attributes,
                                 RemapRequest* request = nullptr);
    // A DVM message that arrived on arc `arrival` (one bit set): answered 2 and passed on
    // nowhere in reset; otherwise passed on to every port from upstream, upstream only from
    // downstream, never to a DVM-disabled upstream port. Writes the node's forwarding mask.
    DVM::error_response_t dvm_message(uint32_t arrival, DVM::Message* message);
    // Upstream ports that take no DVM messages.
    void set_dvm_disabled_upstream(uint32_t port, bool disabled);
    cache_dvm_node& dvm_node() { return *dvm; }
    // The behaviours of the "maintenance" port, with the DVM invalidation counts.
    cache::maintenance_server& maintenance_behaviour() { return *maintenance_behaviours; }
    // Finds the DVM neighbours through every port not DVM-disabled, upstream ports first; run
    // after every reset.
    void discover_dvm_neighbours();

    // The reset_in and ram_clear_on_reset_disable inputs (state Set is asserted).
    void reset_in_changed(tq::Signal::State state);
    void ram_clear_changed(tq::Signal::State state);
    // The maintenance port's preload: the line brought in, no data moved.
    Tx_Result preload(const MemoryAttributes& attributes, uint64_t address, bool make_unique,
                      uint64_t& latency);
    // Whether the line is held (false in reset, with its message, or for a state the cache is
    // not active for); a line in use by another transaction is waited for.
    bool find_in_cache(const MemoryAttributes& attributes, uint64_t address);
    // Which memory type makes an access cacheable here: the inner one, or the outer.
    void set_is_inner(bool inner);
    // The maintenance port's lockdown: bit w locks way w.
    void set_lock_down(uint32_t mask);
    uint32_t get_lock_down();
    // Switching the modelling off while running is refused (false).
    bool set_cache_state_modelled(bool value);
    // The cache's enable per security state (1 non-secure). A change withdraws every upstream
    // port's direct access first.
    bool enabled(bool non_secure) const { return enable_[non_secure ? 1 : 0]; }
    void set_enabled(bool enable, bool non_secure);
    // Every upstream port gives back its direct access: routed pages and line grants.
    void withdraw_direct_access();
    // The upstream routers stop giving the answers they keep for every page (an input of the
    // routing changed); the pages routed already keep theirs.
    void forget_page_wide_routes();

    // ---- the exclusive monitor of the traffic routed around the cache ----
    // The global-monitor variant when enable_global_monitor_registers_and_tracker is set.
    cache::CacheModellingOffExclusiveMonitor& exclusive_monitor() { return *bypass_monitor; }
    // Upstream ports (bit n = port n, ports 0 to 63) with a snoop path whose exclusive reads
    // went around the cache while it did not model its state; a cleared monitor snoops them.
    uint64_t exclusive_bypass_ports = 0;
    // A monitor of the table was cleared: the bypass ports are snooped CleanInvalid over its
    // granule, in ascending order.
    void monitorCleared(uint32_t, uint64_t granule_address, uint32_t log2_granule_size,
                        bool non_secure) override {
        on_monitor_cleared(granule_address, log2_granule_size, non_secure);
    }
    void on_monitor_cleared(uint64_t address, uint32_t log2_size, bool non_secure);
    // The monitor view: the engine's global monitor tracker while the cache models its state,
    // the exclusive monitor's table otherwise (chosen at every call).
    bool is_monitor_set(uint32_t monitor) const;
    // Bit 63 the non-secure flag.
    uint64_t get_monitor_address(uint32_t monitor) const;
    uint32_t get_monitor_master_id(uint32_t monitor) const;
    uint32_t get_number_of_monitors() const;

    // Where warnings and the messages of refused operations go (standard error by default).
    virtual std::ostream& getWarningStream();
    virtual std::ostream& getMessageStream();

    // The "$control" reset: the engine drops its transient state, then the derived layers'
    // hook runs.
    void reset(int level);
    void init() { initHook(); }
    void interconnect() {
        refresh_connected_ports();
        interconnectHook();
    }
    void terminate() { terminateHook(); }
    void disconnect() { disconnectHook(); }

    // The upstream ports the engine snoops: those whose master takes snoops, less the ones
    // refusing them. Rebuilt at every reset and interconnection.
    void refresh_connected_ports();
    // The snoop-refusing upstream ports: a change of the ports snooped withdraws every upstream
    // port's direct access (outside reset), and a new set is traced.
    void set_upstream_disabled_ports(const std::bitset<256>& disabled);
    const std::bitset<256>& upstream_disabled_ports() const { return snoop_refusing; }
    void snoop_upstream_port(uint32_t port, ACE::SnoopRequest& request) override;

    // Withdraws a direct-access grant handed to an upstream port: the port's bus slave takes
    // the page back for the line's range.
    void revoke_routing_decision(uint32_t port, uint64_t token,
                                 const ::tagged_range& line) override;

    // The engine's way out: port choice by the second port's window, the port's bus master,
    // and imprecise aborts (traced at once, pulsed on imprecise_error when the upstream access
    // that caused them is done).
    // (Inline: the lone CleanShared of the read pages' node asks it too.)
    uint32_t downstream_port_of(uint64_t address) const override {
        if (downstream_count <= 1) return 0;
        const uint64_t a = address & cache::cache_line_tag::ADDRESS_56;
        const bool in_window = second_port_window_first <= second_port_window_last &&
                               a >= second_port_window_first && a <= second_port_window_last;
        return in_window ? 1 : 0;
    }
    Tx_Result send_downstream(bool is_read, uint32_t port, const TransactionAttributes& attributes,
                              uint64_t address, TransactionRecord& record) override;
    void imprecise_abort(uint64_t address, uint32_t port, bool non_secure,
                         Tx_Result response) override;
    uint32_t imprecise_errors() const { return imprecise_error_count; }
    // Outside an upstream access, pulses imprecise_error once for each imprecise abort raised
    // since (a maintenance behaviour's write-backs, say).
    void signal_imprecise_errors() {
        if (access_depth == 0 && pending_imprecise_pulses) run_pending_pulses();
    }

    // The bus map: while it is built the cache stands in the graph as one node, reached by
    // discovery through any upstream port and leading on through its downstream ports.
    bool handle(int type, const char* text) override;
    const CacheBusNode& bus_graph_node() const { return bus_node; }

    // Bus callbacks; final, so that the upstream ports call them without the virtual table.
    Tx_Result upstreamRead(uint32_t port, ReadTransaction tx) final;
    Tx_Result upstreamWrite(uint32_t port, WriteTransaction tx) final;
    Tx_Result upstreamDebugRead(uint32_t port, ReadTransaction tx) final;
    Tx_Result upstreamDebugWrite(uint32_t port, WriteTransaction tx) final;
    uint32_t routePage(uint32_t port, const TransactionAttributes* attributes, uint64_t pageBase,
                       uint32_t extra) override;
    uint32_t remap(uint32_t port, RemapRequest& request) override;
    void snoopFromDownstream(uint32_t port, ACE::SnoopRequest* request, bool flag) override;
    void debugSnoopFromDownstream(uint32_t port, ACE::SnoopRequest* request) override;

  protected:
    // The entry of a far atomic, which is never cut into line pieces: refused in reset and
    // for a size that has no beat layout (ABORT in the record too), else served by the engine.
    virtual Tx_Result acceptFarAtomicRequest(uint32_t port, ReadTransaction tx);

    // Hooks of the derived layers.
    virtual void updateEffectiveEnables();
    // One pulse (Set, then Clear) of the imprecise-error output, where there is one.
    virtual void pulseImpreciseError() {}
    // May narrow the forwarding mask the shell chose for a message.
    virtual uint32_t narrowDvmForwarding(const DVM::Message& message, uint32_t mask) {
        (void)message;
        return mask;
    }
    // Whether DVM messages act on the cache's own lines (instruction-cache invalidations).
    virtual bool processesLocalDvmMessages() const { return false; }
    virtual void initHook() {}
    virtual void interconnectHook() {}
    virtual void resetHook(int level) { (void)level; }
    virtual void onResetAsserted() {}
    virtual void onResetReleased() {}
    virtual void terminateHook() {}
    virtual void disconnectHook() {}
    // A closed exclusive monitor of the given master.
    virtual void exclusiveMonitorCleared(uint32_t master_id) { (void)master_id; }

    std::unique_ptr<cache::engine_assembly> assembly;

  private:
    // "\n\n*** ERROR: Cache <name> received <what> for <attributes> to 0x<address><tail>
    // whilst it was in reset!\n\n", at verbosity 1.
    void report_request_in_reset(const char* what, const MemoryAttributes& attributes,
                                 uint64_t address, const char* tail);
    void populate_debug_interface();
    // Every upstream router forgets the pages it routed, so the next access of each asks again.
    void forget_routes();
    void create_orvi_instance();
    // One upstream line piece: refused in reset (debug accesses aside), served by the engine
    // while the cache is active for its security state, passed on otherwise.
    Tx_Result serve_piece(uint32_t port, bool is_read, uint64_t address, TransactionRecord& record,
                          const TransactionAttributes& attributes);
    void run_pending_pulses();
    // What the read entry asks before it takes the engine's shortcuts: an ordinary access
    // outside reset, of a security state the cache is active for, with no imprecise-error pulse
    // and no deferred action waiting (inline, in CacheBase.cpp).
    inline bool ordinary_access_outside_reset(const TransactionAttributes& attributes) const;
    // The read entry's two general paths: one piece the hit shortcut did not serve (a miss it
    // found known), and the line split with the far-atomic entry.
    Tx_Result read_one_piece(uint32_t port, ReadTransaction tx, bool missed, uint64_t missed_tag);
    Tx_Result read_by_line(uint32_t port, ReadTransaction tx);
    // A snoop from downstream port `port`: dropped in reset (reported unless it is a debug
    // snoop), else served by the engine, an unsuccessful answer marked CRRESP_ERROR.
    void serve_snoop(uint32_t port, ACE::SnoopRequest& request, bool debug);

    pv::CacheBusNode bus_node;
    std::unique_ptr<cache_dvm_node> dvm;
    std::unique_ptr<CacheBase_SKIV> skiv;
    std::unique_ptr<orvi::r0master::OrviInstance> orvi;
    std::unique_ptr<CacheBaseRuntimeParameters> runtime;
    std::unique_ptr<tq::SimulationSingleton<VerifyCacheConfigSingleton>> checker;
    std::unique_ptr<cache::debug_ram_server> ram_server;
    std::unique_ptr<cache::debug_register_groups> registers;
    std::unique_ptr<cache::debug_table_rows> table_rows;
    std::unique_ptr<cache::maintenance_server> maintenance_behaviours;
    uint32_t upstream_count = 0;
    uint32_t downstream_count = 0;
    std::unique_ptr<pvbusslave_t[]> upstream;
    // The first node of the read path of every page an upstream port's router hands the cache:
    // a beat the port's page would pass to the read entry as it stands (one beat of at most the
    // page's width, not debug, no grant held) meets the entry's remembered hit here, a request
    // without beats the engine's lone CleanShared, and anything that does not serve goes on to
    // the page. Outlives the ports, whose pages revoke the paths.
    class remembered_hit_node final : public Channel<AccessRead>::Handler {
      public:
        void handle(Tx_Result& out, DownstreamRequest<AccessRead>* request) override;
        cache_component* owner = nullptr;
        uint32_t max_log2_width = 0;
        // The operations the page passes on to the read entry without beats (none when it
        // answers such requests itself).
        uint32_t supported_operations = 0;

      private:
        void handle_without_beats(Tx_Result& out, DownstreamRequest<AccessRead>* request);
        void handle_with_beats(Tx_Result& out, DownstreamRequest<AccessRead>* request);
        inline bool serve_without_beats(Tx_Result& out, uint64_t address, TransactionRecord& r,
                                        const TransactionAttributes& a);
    };
    std::unique_ptr<remembered_hit_node[]> hit_nodes;
    std::unique_ptr<pvbusmaster_t[]> downstream;
    std::vector<bool> dvm_disabled_upstream, dvm_disabled_downstream;
    std::bitset<256> snoop_refusing;
    std::bitset<256> snoop_refusing_reported;
    bool snoop_refusing_traced = false;
    std::vector<std::string> published;
    bool reset_pending_ = false;
    bool in_reset_ = false;
    bool reset_value_seen_ = false;
    bool upstream_traffic_seen_ = false;
    bool ram_clear_disabled_ = false;
    bool enable_[2] = {true, true};
    bool effective_enable_[2] = {false, false};
    bool cache_state_modelled_ = false;
    // Read on every access: kept here rather than asked of the assembly.
    cache::gcache_core* engine_ = nullptr;
    uint32_t line_length_ = 0;
    uint32_t pending_imprecise_pulses = 0;
    uint32_t imprecise_error_count = 0;
    uint32_t access_depth = 0;
    std::unique_ptr<cache::CacheModellingOffExclusiveMonitor> bypass_monitor;

  protected:
    // Declared after the engine's owner: the sources refer to the engine's RAM and go first.
    cache::cache_trace_sources sources;
    cache::engine_trace_listener listener{sources};
};

template <class Engine>
class CacheBase : public cache_component {
  public:
    using engine_type = Engine;
    using cache_component::cache_component;
    Engine& engine() { return static_cast<Engine&>(core()); }
};

}  // namespace pv

namespace PVCache {

// The coherency-domain inputs, the imprecise-error and exclusive-monitor-cleared outputs and
// the latency port, after the shell's ports.
class zero_and_non_zero_layer {
  public:
    tq::Signal broadcastinner;
    tq::Signal broadcastouter;
    tq::Signal broadcastcachemaint;
    tq::Signal imprecise_error;
    tq::ValuePort exclusive_monitor_cleared;
    // Reads and writes the engine's latency table.
    pv::CacheLatencyPort ta_latency;
    bool for_dvm_consider_downstream_as_ish = false;
    bool is_iocoherent = false;
    bool is_read_only = false;
    uint64_t domain_boundary_ports = 0;
    uint64_t treat_non_shared_as_shared_ports = 0;
    bool local_dvm_messages_processed = true;

    // Reads the attribute, latency, monitor and domain parameters into the layer and the
    // engine. Latencies are zero-extended (a 32-bit parameter is never negative).
    void read_parameters(pv::cache_component& c, const tq::Params& params,
                         bool ignore_local_dvm_messages);
    void publish(pv::cache_component& c);
    // A reset drives a connected imprecise_error with signal state 1.
    void drive_imprecise_error();
    void set_latency(pv::CacheLatencyPort::LatencyKind kind, uint64_t ticks);
    uint64_t get_latency(pv::CacheLatencyPort::LatencyKind kind);
    // The broadcast inputs set the engine's coherency-domain record (Set is asserted).
    void set_broadcastinner(tq::Signal::State state);
    void set_broadcastouter(tq::Signal::State state);
    void set_broadcastcachemaint(tq::Signal::State state);
    // The maintenance port's domain setters (no deferred actions run).
    void set_treat_non_shared_as_shared(uint64_t ports);
    void set_domain_boundary_ports(uint64_t ports);
    void enable_local_dvm_message_processing(bool enable) { local_dvm_messages_processed = enable; }
    pv::cache_component* shell = nullptr;
    cache::downstream_side* domain = nullptr;
    cache::latency_table* latency = nullptr;
    void pulse_imprecise_error();
    // How a closed monitor reaches exclusive_monitor_cleared: 0 not at all, 1 at once, 2 when
    // the component's deferred actions run; bit 2: whether the port is connected is still to
    // be seen (5 and 6 become 1 and 2, or 0 when it is not). Chosen as the modelling of the
    // cache state is, deferred for a modelled cache.
    static constexpr uint8_t kClearedOff = 0, kClearedAtOnce = 1, kClearedDeferred = 2,
                             kClearedUntested = 4;
    uint8_t monitor_cleared_mode = kClearedUntested | kClearedAtOnce;
    void choose_monitor_cleared_mode(bool cache_state_modelled) {
        monitor_cleared_mode =
            kClearedUntested | (cache_state_modelled ? kClearedDeferred : kClearedAtOnce);
    }
    void drive_monitor_cleared(uint32_t master_id);
    void send_monitor_cleared(uint32_t master_id) { exclusive_monitor_cleared.setValue(master_id); }
    // A message whose domain ends at this cache goes no further down, unless downstream is to
    // be treated as inner shareable.
    uint32_t narrow_dvm_forwarding(const DVM::Message& message, uint32_t mask) const;
    bool global_monitor = false;
};

template <class Engine>
class ZeroAndNonZeroCache : public pv::CacheBase<Engine>, public zero_and_non_zero_layer {
  public:
    ZeroAndNonZeroCache(const pv::cache_component::arguments& args,
                        std::unique_ptr<cache::engine_assembly> engine,
                        bool ignore_local_dvm_messages)
        : pv::CacheBase<Engine>(args, std::move(engine)) {
        read_parameters(*this, *args.params, ignore_local_dvm_messages);
        publish(*this);
        choose_monitor_cleared_mode(this->cache_state_modelled());
    }

  protected:
    void updateEffectiveEnables() override {
        choose_monitor_cleared_mode(this->cache_state_modelled());
        pv::CacheBase<Engine>::updateEffectiveEnables();
    }
    void resetHook(int level) override {
        (void)level;
        drive_imprecise_error();
    }
    void pulseImpreciseError() override { pulse_imprecise_error(); }
    void exclusiveMonitorCleared(uint32_t master_id) override {
        if (global_monitor) drive_monitor_cleared(master_id);
    }
    uint32_t narrowDvmForwarding(const DVM::Message& message, uint32_t mask) override {
        return narrow_dvm_forwarding(message, mask);
    }
    bool processesLocalDvmMessages() const override { return local_dvm_messages_processed; }
};

}  // namespace PVCache
