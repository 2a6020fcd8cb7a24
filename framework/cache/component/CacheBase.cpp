/*
 * Wraps the cache engine as a component: it owns the ports, decides for a page whether it goes
 * through the cache or around it, and turns port traffic into engine calls. remap and routePage
 * ask route_upstream_page; reads and writes then reach the engine directly or line by line, and
 * the engine comes back through send_downstream, snoop_upstream_port and imprecise_abort. Error
 * pulses and deferred actions wait until access_depth is back at 0. A change of enables or policy
 * has to withdraw the routes and grants given out under the old one. The layer at the end reads
 * parameters and drives the signal ports.
 */
#include "framework/cache/component/CacheBase.h"

#include <algorithm>
#include <iomanip>
#include <iostream>

#include "framework/cache/component/CacheDebugRam.h"
#include "framework/cache/component/CacheDebugRegisters.h"
#include "framework/cache/component/CacheDebugRows.h"
#include "framework/cache/component/CacheDebugView.h"
#include "framework/cache/component/CacheMaintenance.h"
#include "framework/cache/engine/GCacheHot.h"
#include "framework/cache/print/CacheVerbosity.h"
#include "framework/cache/records/PreloadRequest.h"
#include "framework/cache/store/LineSplitter.h"
#include "framework/pv/bus/BusRequestOperations.h"
#include "framework/pv/bus/FarAtomic.h"
#include "framework/pv/dvm/DVMMessages.h"
#include "framework/pv/mapper/RemapRequest.h"
#include "framework/pv/metadata/BusRequestText.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/pv/slave/BusSlaveMemoryPage.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/param/ParameterGetters.h"
#include "framework/tq/plugin/OrviPluginHelpers.h"
#include "protocol/orvi/OrviInstance.h"

namespace pv {

namespace {

// The internal slave behind an upstream port serves what the router hands to the cache; its
// size is the part of the address space a cache line can come from.
constexpr uint64_t kUpstreamSlaveSize = uint64_t(1) << 48;

// Every ACE operation but NoOperation reaches the device: the data-less ones are added to the
// default set.
constexpr uint32_t kDatalessOperations = 0x1a07c0;

}  // namespace

// ---- debug interface ----

CacheBase_SKIV::CacheBase_SKIV(const std::string& instanceName, const std::string& componentType,
                               const std::vector<ksnapi::SKIVParameterInfo_t>& parameters,
                               const tq::Params& params)
    : tv::SKIVInterface(instanceName, nullptr) {
    ksnapi::copySKIVText(targetFeatures().targetName, componentType.c_str());
    if (!parameters.empty())
        installParameterStore(parameters.data(), uint32_t(parameters.size()), params);
}

CacheBase_SKIV::~CacheBase_SKIV() = default;

// Declares two read-only byte-addressed spaces over one shared debug view, one for either security
// state. Both blocks use the same read callback, so the space id is what tells read_contents which
// world is meant. The view is created before the callbacks are bound because read_contents uses it
// without a test.
void CacheBase_SKIV::add_memory_view(cache_component& owner) {
    static const uint32_t kAccessSizes[32] = {1, 2, 4, 8};
    constexpr uint64_t kExtent = uint64_t(1) << 48;
    contents = std::make_unique<cache::cache_debug_view>(owner);
    const struct {
        const char* suffix;
        const char* description;
    } worlds[] = {{"-NS", "Non-Secure: "}, {"-S", "Secure: "}};
    for (uint32_t w = 0; w < 2; ++w) {
        // The order of worlds[] fixes the ids: index 0, non-secure, gets kCacheContentsSpace
        // itself and index 1, secure, the id after it. read_contents compares against the first,
        // so swapping the rows would swap the worlds it reads.
        const uint32_t id = kCacheContentsSpace + w;
        AddMemorySpace(traceInstanceName() + "." + kCacheContents + worlds[w].suffix,
                       std::string(worlds[w].description) + kCacheContents, id, 8, kExtent - 1,
                       false, 1, 0, 0, 1);
        MemoryBlock* block = AddMemoryBlock(id, "Mem", "", 0xffff, 0, kExtent, 0,
                                            ksnapi::SKIV_MEM_ReadOnly, kAccessSizes, this, 0, 0, 0);
        if (block)
            block->readMau =
                tq::SKIVBinding<MemMauFunc>::member<&CacheBase_SKIV::read_contents>(this);
    }
}

// A unit is one byte, and each byte fills a 64-bit value of its own: 4 units give 4 values between
// 0 and 255, not one 32-bit word. More than 8 units would overrun the local buffer and are
// refused. When the view answers anything but OK, the values are left unwritten.
tq::AccessFuncResult CacheBase_SKIV::read_contents(uint32_t space, uint32_t, uint64_t offset,
                                                   uint32_t units, uint64_t* values, bool,
                                                   const MemAccessContext&) {
    uint8_t bytes[8];
    if (units > sizeof bytes) return ksnapi::SKIV_STATUS_ArgNotSupported;
    const bool non_secure = space == kCacheContentsSpace;
    if (contents->read(offset, non_secure, 0, units, bytes) != Tx_Result::OK)
        return ksnapi::SKIV_STATUS_GeneralError;
    for (uint32_t i = 0; i < units; ++i) values[i] = bytes[i];
    return ksnapi::SKIV_STATUS_OK;
}

// ---- run-time parameters ----

CacheBaseRuntimeParameters::CacheBaseRuntimeParameters(const tq::TargetInfoEntry& entry,
                                                       const tq::Params& params,
                                                       tq::SKIVProtocol* source,
                                                       cache_component* owner)
    : tq::ComponentRuntimeParameters(entry, params, source, owner), cache(owner) {}

// Knows one name and returns false for others, leaving value and text untouched. The state is
// given twice, as a number and as its text, so a modelled cache yields 1 and "1".
bool CacheBaseRuntimeParameters::getRuntimeParameter(const std::string& name, int64_t& value,
                                                     std::string& text) {
    if (name != "cache_state_modelled") return false;
    value = cache->cache_state_modelled() ? 1 : 0;
    text = std::to_string(value);
    return true;
}

// The number decides and the text is ignored; a value other than 0 means on. The result is that of
// set_cache_state_modelled, so writing 0 to a cache that models its state returns false and
// changes nothing.
bool CacheBaseRuntimeParameters::setRuntimeParameter(const std::string& name, int64_t value,
                                                     const std::string&) {
    if (name != "cache_state_modelled") return false;
    return cache->set_cache_state_modelled(value != 0);
}

// ---- construction ----

cache_component::arguments cache_component::arguments::of(
    const std::string& name, const std::string& component_type, tq::SimulationContext* context,
    bool cache_state_modelled, const std::bitset<256>& downstream_snoop_channels,
    uint32_t upstream_ports, uint32_t downstream_ports, const tq::Params& params,
    const std::vector<ksnapi::SKIVParameterInfo_t>& runtime_parameters) {
    // Keeps the addresses of params and runtime_parameters, not copies. The caller's objects have
    // to stay alive until the constructor that takes these arguments has finished with them.
    return arguments{
        name,           component_type,   context, cache_state_modelled, downstream_snoop_channels,
        upstream_ports, downstream_ports, &params, &runtime_parameters};
}

// Members are initialised in the order of their declaration, so assembly has to be declared ahead
// of engine_ and line_length_, which both read it. The body works in stages: the engine's
// callbacks, the control and maintenance bindings, the ports and their routers, then the debug
// servers, which need the engine and the ports in place.
cache_component::cache_component(const arguments& args,
                                 std::unique_ptr<cache::engine_assembly> engine)
    : tq::ComponentWithSchedulerAccess(args.name, args.context),
      assembly(std::move(engine)),
      engine_(&assembly->engine()),
      line_length_(assembly->settings().line_length) {
    const tq::Params& params = *args.params;
    const cache::construction_settings& s = settings();
    cache::gcache_core& e = core();

    checker = std::make_unique<tq::SimulationSingleton<VerifyCacheConfigSingleton>>(args.context);
    (*checker)->add_cache();

    upstream_count = args.upstream_ports;
    downstream_count = args.downstream_ports;
    dvm_disabled_upstream.assign(upstream_count, false);
    dvm_disabled_downstream.assign(downstream_count, false);
    bus_node.setGeometry(args.cache_state_modelled, s.sets, s.ways, s.line_length);

    upstream.reset(new pvbusslave_t[upstream_count]);
    downstream.reset(new pvbusmaster_t[downstream_count]);
    dvm = std::make_unique<cache_dvm_node>(args.name, this);

    static const std::vector<ksnapi::SKIVParameterInfo_t> kNoParameters;
    // A missing table is replaced by an empty one, so the size and data taken from it further down
    // need no null test.
    const auto& runtime_table = args.runtime_parameters ? *args.runtime_parameters : kNoParameters;
    skiv = std::make_unique<CacheBase_SKIV>(args.name, args.component_type, runtime_table, params);

    // The engine's sources first, then the shell's two; grants stay off while a source that
    // must see every access is traced.
    tq::ComponentTrace& trace = skiv->getComponentTrace();
    sources.register_engine_sources(trace, s.enable_global_monitor_registers_and_tracker);
    sources.register_shell_sources(trace);
    sources.install_grant_suppression(e.ram);
    e.events = &listener;
    e.monitor.listener = &listener;
    // A plain function with a context pointer: the lambda captures nothing and gets the component
    // back through cleared_context, set below. The engine's monitor reports here, and so does the
    // bypass monitor when the global monitor registers are enabled.
    listener.cleared = [](void* self, uint32_t master_id) {
        static_cast<cache_component*>(self)->exclusiveMonitorCleared(master_id);
    };
    listener.cleared_context = this;
    // The component itself stands behind the engine's calls to the outside: grants to revoke,
    // requests going down and snoops going up. These are bare pointers, so the engine must not be
    // used through them once the component's ports are gone.
    e.ram.upstream = this;
    e.downstream = this;
    e.upstream_snoops = this;
    e.cmo_eviction_attributes_policy = s.cmo_eviction_attributes_policy;
    e.trace = &sources;
    // When the latency object calls this, the grants on all entries are revoked. Unlike
    // withdraw_direct_access it does not look at PREFETCHED first and leaves the routers' routes
    // alone.
    e.latency.revoke = [](void* self) {
        cache::gcache_core& engine = static_cast<cache_component*>(self)->core();
        for (uint32_t i = 0; i < engine.ram.number_of_entries(); ++i)
            engine.ram.revoke_all_routing_decisions(i);
    };
    e.latency.revoke_context = this;
    e.hazard_checker.initialise(this, s.reentrancy_support);
    e.errors = &getWarningStream();
    // Decides whether a busy line can be waited for: find_in_cache waits on the hazard checker
    // when this is true and otherwise takes the entry as it finds it.
    e.scheduler_attached = scheduler != nullptr;

    // Stored before updateEffectiveEnables, which combines it with the two enables.
    cache_state_modelled_ = args.cache_state_modelled;
    updateEffectiveEnables();

    reset_in.setValue.bindMember<&cache_component::reset_in_changed>(this);
    ram_clear_on_reset_disable.setValue.bindMember<&cache_component::ram_clear_changed>(this);

    tq::TQControlProtocol& control = getControlPort();
    control.init.bindMember<&cache_component::init>(this);
    control.interconnect.bindMember<&cache_component::interconnect>(this);
    control.reset.bindMember<&cache_component::reset>(this);
    control.terminate.bindMember<&cache_component::terminate>(this);
    control.disconnect.bindMember<&cache_component::disconnect>(this);
    maintenance.setLockDown.bindMember<&cache_component::set_lock_down>(this);
    maintenance.preload.bindMember<&cache_component::preload>(this);
    maintenance.getLockDown.bindMember<&cache_component::get_lock_down>(this);

    for (uint32_t n = 0; n < upstream_count; ++n) publish_port("upstream", &upstream[n], n);
    for (uint32_t m = 0; m < downstream_count; ++m) publish_port("downstream", &downstream[m], m);
    publish_port("reset_in", &reset_in);
    publish_port("ram_clear_on_reset_disable", &ram_clear_on_reset_disable);
    publish_port("maintenance", &maintenance);
    publish_port("debug_ram", &debug_ram);

    slave_config_t config;
    config.supported_operations |= kDatalessOperations;
    config.setDatalessForwarding();
    config.setExclusiveSupport();
    config.setExtendedKindSupport();
    hit_nodes = std::make_unique<remembered_hit_node[]>(upstream_count);
    for (uint32_t n = 0; n < upstream_count; ++n) {
        upstream[n].createRoutingPort(args.context, n, "upstream", kUpstreamSlaveSize, this, this,
                                      true, config);
        upstream[n].callDeviceAs(this);
        hit_nodes[n].owner = this;
        // Read after createRoutingPort, which sets the internal slave up. The hit node keeps its
        // own copy of the width limit and the operation set to apply the same limits as the port's
        // page. Without data-less forwarding the set is 0, and serve_without_beats then passes
        // every request on.
        const BusSlave& slave = *upstream[n].internalSlave();
        hit_nodes[n].max_log2_width = uint32_t(slave.maxLog2Width());
        hit_nodes[n].supported_operations =
            slave.config().dataless_forwarding ? slave.config().supported_operations : 0;
    }
    for (uint32_t m = 0; m < downstream_count; ++m) {
        // A port of 256 or more, or one without a snoop channel, gets no snoops.
        const bool snoops = m < 256 && args.downstream_snoop_channels[m];
        downstream[m].setup(m, "downstream", this, args.context, snoops ? this : nullptr,
                            s.enable_logger);
    }
    // Upstream port n's router output m + 1 leads to downstream port m. DVM discovery and
    // snoops never take the paths around the cache: a master above would also find the DVM
    // nodes below (and its messages would reach them twice), and snoops from below would pass
    // the cache by. Bus-map changes still do, for the direct accesses granted along them.
    constexpr uint32_t kBypassBehaviours = ~uint32_t(
        Bus::DISCOVER_DOWNSTREAM_CHILD_DVM_NODES | Bus::DISCOVER_UPSTREAM_PARENT_DVM_NODES |
        Bus::ACE_SNOOP_REQUEST | Bus::DEBUG_ACE_SNOOP_REQUEST);
    for (uint32_t n = 0; n < upstream_count; ++n)
        for (uint32_t m = 0; m < downstream_count && m <= pvbusslave_t::kMaxDownstreamOutput; ++m)
            upstream[n].connectDownstreamOutput(m, &downstream[m], kBypassBehaviours);

    // DVM discovery through a port reaches the cache's node under the port's arc.
    for (uint32_t n = 0; n < upstream_count && n < 16; ++n)
        upstream[n]
            .discoverDownstreamChildDVMNodes
            .bindMember<&DVMNodePortBinding::discoverDownstreamChildDVMNodes>(
                dvm->getPortBinding(int(n)));
    // Arcs 0 to 15 belong to upstream ports and 16 to 31 to downstream ones; downstream port 2,
    // for example, is arc 18, bit 0x40000. dvm_message and discover_dvm_neighbours rely on the
    // same split, so the three have to change together. Ports past the sixteenth on either side
    // take no part in DVM.
    for (uint32_t m = 0; m < downstream_count && m < 16; ++m)
        downstream[m]
            .discoverUpstreamParentDVMNodes
            .bindMember<&DVMNodePortBinding::discoverUpstreamParentDVMNodes>(
                dvm->getPortBinding(int(16 + m)));

    ram_server = std::make_unique<cache::debug_ram_server>(e);
    ram_server->bind(debug_ram);
    registers = std::make_unique<cache::debug_register_groups>(
        *this, s.enable_global_monitor_registers_and_tracker);
    table_rows = std::make_unique<cache::debug_table_rows>(
        *this, s.enable_global_monitor_registers_and_tracker);

    maintenance_behaviours = std::make_unique<cache::maintenance_server>(*this);
    maintenance_behaviours->bind(maintenance);

    // The exclusive monitor of what the cache routes around itself.
    {
        cache::CacheModellingOffExclusiveMonitor::options o;
        o.clear_on_stex_success = s.exclusive_monitor_clear_on_stex_success;
        o.clear_on_stex_address_mismatch = s.exclusive_monitor_clear_on_stex_address_mismatch;
        o.clear_on_store_from_same_master = s.exclusive_monitor_clear_on_store_from_same_master;
        o.clear_on_atomic_from_same_master = s.exclusive_monitor_clear_on_atomic_from_same_master;
        // The two variants report a cleared reservation to different places: this one to the
        // listener shared with the engine's monitor, the other to the component itself. The
        // access-width option is set for the second one; here it keeps its default.
        if (s.enable_global_monitor_registers_and_tracker) {
            bypass_monitor = std::make_unique<cache::L1CacheModellingOffExclusiveMonitor>(
                cache::CacheModellingOffExclusiveMonitor::make_config(s.line_length, o), &listener);
        } else {
            o.match_access_width = s.exclusive_monitor_match_access_width;
            bypass_monitor = std::make_unique<cache::CacheModellingOffExclusiveMonitor>(
                cache::CacheModellingOffExclusiveMonitor::make_config(s.line_length, o), this);
        }
    }

    // Comes after the register groups exist, since it declares them on the debug interface before
    // that interface is registered as a target.
    populate_debug_interface();
    bindPopulateSKIVMap();
    // Stays true until the first reset has run. Until then set_upstream_disabled_ports updates the
    // snoop set without withdrawing direct accesses.
    reset_pending_ = true;

    if (!s.disable_runtime_params) {
        tq::TargetInfoEntry runtime_entry;
        runtime_entry.parameterCount = uint32_t(runtime_table.size());
        runtime_entry.parameters = runtime_table.data();
        runtime = std::make_unique<CacheBaseRuntimeParameters>(runtime_entry, params,
                                                               &skiv->getSKIVPort(), this);
    }
    create_orvi_instance();
}

// The resets are written out because the members' own destruction, in reverse order of
// declaration, would not by itself show or guarantee this order. The engine assembly is not
// released here: it goes with the members afterwards and is still there while the monitor, the
// ports and the debug objects are taken down.
cache_component::~cache_component() {
    // The exclusive monitor first: the channels through its nodes are revoked while the ports'
    // routers that hold them still exist.
    bypass_monitor.reset();
    // The ports' assemblies go first: their channels lead into the engine.
    upstream.reset();
    downstream.reset();
    // The registered target was obtained from skiv, and runtime was built with the address of
    // skiv's port. Both therefore have to go before skiv does.
    unregisterSKIVTarget("");
    runtime.reset();
    skiv.reset();
    orvi.reset();
    // One use of the shared checker less; the simulation's registry deletes it after the last.
    (*checker)->remove_cache();
    checker.reset();
}

// A zero-size cache has no lines to show, so it gets registers but no contents spaces, and the
// debug view is then not created.
void cache_component::populate_debug_interface() {
    if (!zero_size()) skiv->add_memory_view(*this);
    registers->declare(*skiv);
    registerSKIVTarget("", skiv->ObtainInterface("ksnapi.SKIV2", 0, nullptr));
}

// Called at the end of the constructor, since the installer is handed *table_rows. With no
// simulation context the instance is built on a null global interface. The installer is an
// optional hook: when it is null, the instance has its name property and gets no tables from here.
void cache_component::create_orvi_instance() {
    tq::SimulationContext* context = getSimulationContext();
    orvi::r0master::OrviConnectionInterface* global =
        context ? tq::getGlobalOrviInterface(context->getGlobalInterface()) : nullptr;
    orvi = std::make_unique<orvi::r0master::OrviInstance>(
        global, "component." + getHierarchicalName(), orvi::r0master::OrviInstance::kThrowOnError);
    orvi->setProperty("componentName", std::string(cache::kOrviComponentName));
    if (cache::debug_tables_installer) cache::debug_tables_installer(*orvi, *table_rows);
}

void cache_component::publish_port(const std::string& name, tq::Port* port) {
    publishPeerPort(name, port);
    published.push_back(name);
}

// Records the full indexed name in published, next to the names of the single ports, in the order
// of publication.
void cache_component::publish_port(const std::string& name, tq::Port* port, uint32_t index) {
    publishPeerPort(name, port, index);
    published.push_back(tq::indexedPortName(name, index));
}

// ---- state ----

void cache_component::updateEffectiveEnables() {
    // Has to run after any change to enable_ or cache_state_modelled_. Index 0 is secure and 1
    // non-secure; with both enables on and the state not modelled, both effective enables are
    // false. The remembered hit is dropped here because the fast read path in handle_with_beats
    // does not test the enables itself.
    for (int k = 0; k < 2; ++k) effective_enable_[k] = enable_[k] && cache_state_modelled_;
    engine_->forget_remembered_hit();
}

// Works in one direction. Turning an active model off is refused with a warning and false; asking
// for the present state returns true and touches nothing; turning it on withdraws the direct
// accesses, then changes the flag, the bus node's geometry and the effective enables.
bool cache_component::set_cache_state_modelled(bool value) {
    if (cache_state_modelled_ && !value) {
        getWarningStream() << "setCacheStateModelled() behaviour ignored. Cache state modelling "
                              "can only be switched from off to on at runtime\n";
        return false;
    }
    if (cache_state_modelled_ == value) return true;
    // Switching on: grants and routes handed out around the cache must come back through it.
    withdraw_direct_access();
    cache_state_modelled_ = value;
    bus_node.setGeometry(value, settings().sets, settings().ways, settings().line_length);
    updateEffectiveEnables();
    return true;
}

// Setting the same value again returns early and so spares the withdrawal. A real change withdraws
// direct accesses even where the state is not modelled and the effective enable stays false,
// because route_upstream_page and read_by_line also look at the plain enable for the bypass
// monitor.
void cache_component::set_enabled(bool enable, bool non_secure) {
    bool& flag = enable_[non_secure ? 1 : 0];
    if (flag == enable) return;
    withdraw_direct_access();
    flag = enable;
    updateEffectiveEnables();
}

// Direct access exists in two forms, and both have to go: the routes kept by the upstream routers,
// and the grants tied to entries of the engine. For the second, the entries tagged PREFETCHED are
// visited. Callers use it before they change the state that the old answers were based on.
void cache_component::withdraw_direct_access() {
    forget_routes();
    cache::TagAndDataRam& ram = core().ram;
    for (uint32_t e = 0; e < ram.number_of_entries(); ++e)
        if (ram.tag(e) & cache::cache_line_tag::PREFETCHED) ram.revoke_all_routing_decisions(e);
}

std::ostream& cache_component::getWarningStream() { return std::cerr; }
std::ostream& cache_component::getMessageStream() { return std::cerr; }

// The simulation reset clears the engine whatever ram_clear_on_reset_disable says, unlike the
// release of the reset pin. The snoop set is rebuilt here, when the ports' bindings can be
// examined, and reset_pending_ stays true across resetHook, so a change of the disabled ports made
// there withdraws nothing.
void cache_component::reset(int level) {
    reset_pending_ = true;
    core().reset_engine(true);
    refresh_connected_ports();
    discover_dvm_neighbours();
    resetHook(level);
    reset_pending_ = false;
}

// A repeated level is ignored, so only real edges do any work. On both edges in_reset_ changes
// before the routes are forgotten: a page asked for again during assertion is already refused, and
// one asked for after the release is routed normally.
void cache_component::reset_in_changed(tq::Signal::State state) {
    if (!reset_value_seen_ && upstream_traffic_seen_ &&
        cache::pv_cache_verbosity() >= cache::kReportLevel) {
        std::ostream& os = getWarningStream();
        os << getHierarchicalName()
           << ": We didn't receive a value for the reset pin before seeing some transactions and "
              "then we saw a reset!\n"
              "    The component driving the reset should have driven a value during its "
              "simulation reset\n"
              "    so that it and us agree on what value that reset should be.\n"
           << std::endl;
    }
    reset_value_seen_ = true;
    const bool asserted = state == tq::Signal::Set;
    if (asserted == in_reset_) return;
    // Starts the record afresh for the new phase; route_upstream_page sets it again at the next
    // ordinary or atomic request.
    upstream_traffic_seen_ = false;
    engine_->forget_remembered_hit();
    if (asserted) {
        in_reset_ = true;
        // Routes and direct-access grants handed out before would let masters bypass the
        // reset.
        forget_routes();
        for (uint32_t e = 0; e < core().ram.number_of_entries(); ++e)
            core().ram.revoke_all_routing_decisions(e);
        // In this state the monitor queries of this component read the bypass monitor, so the
        // reservations in it are dropped together with the engine's.
        if (!cache_state_modelled_) {
            core().monitor.reset();
            bypass_monitor->resetMonitors();
        }
        onResetAsserted();
    } else {
        in_reset_ = false;
        // The argument says whether the contents are cleared. The level of
        // ram_clear_on_reset_disable counts as it stands at this moment, the end of the reset, not
        // when the reset began.
        core().reset_engine(!ram_clear_disabled_);
        discover_dvm_neighbours();
        // Pages refused during the reset are asked for again.
        forget_routes();
        onResetReleased();
    }
}

// ---- DVM ----

DVM::error_response_t cache_dvm_node::handleDVMMessageLocally(DVMNode*, int arc,
                                                              DVM::Message* message) {
    // Turns the arc into a single bit: arc 18 becomes 0x40000. An arc outside 0 to 31 gives 0,
    // which dvm_message treats like an arrival from below.
    return owner->dvm_message(arc >= 0 && arc < 32 ? 1u << arc : 0u, message);
}

// The mask built here says where the message goes on to. An arrival from upstream starts with all
// 32 arcs, one from downstream with the 16 upstream arcs; then disabled upstream ports are taken
// out and the subclass may narrow the rest. With arrival 0x10000 and upstream port 1 disabled,
// 0xFFFF becomes 0xFFFD.
DVM::error_response_t cache_component::dvm_message(uint32_t arrival, DVM::Message* message) {
    if (in_reset_) {
        if (cache::pv_cache_verbosity() >= cache::kResetMessageLevel) {
            std::ostream& os = getWarningStream();
            os << getHierarchicalName()
               << ": Received a Distributed Virtual Memory (DVM) message whilst cache is held in "
                  "reset.\nThis could deadlock the hardware.  Message is:-\n    ";
            message->printDvmMessage(os) << "\n";
            os.flush();
        }
        // An empty mask stops the message at this cache, and the return value reports the failure
        // to the sender.
        dvm->setForwardingMask(0);
        return DVM::error_response_t(2);
    }
    // The cache's own instruction lines are dealt with before the mask for the neighbours is set.
    if (processesLocalDvmMessages()) maintenance_behaviours->invalidate_instruction_lines(*message);
    uint32_t mask = (arrival & 0xFFFFu) ? 0xFFFFFFFFu : 0x0000FFFFu;
    for (uint32_t n = 0; n < upstream_count && n < 16; ++n)
        if (dvm_disabled_upstream[n]) mask &= ~(1u << n);
    dvm->setForwardingMask(narrowDvmForwarding(*message, mask));
    return DVM::error_response_t(0);
}

// Ports that do not exist are ignored. The new setting counts for the next message at once, but
// for discovery only when discover_dvm_neighbours runs again, which happens at a reset or at the
// release of the reset pin.
void cache_component::set_dvm_disabled_upstream(uint32_t port, bool disabled) {
    if (port < upstream_count) dvm_disabled_upstream[port] = disabled;
}

void cache_component::discover_dvm_neighbours() {
    for (uint32_t n = 0; n < upstream_count && n < 16; ++n)
        if (!dvm_disabled_upstream[n])
            DVMNodeSimpleImpl::visitGuarded(dvm.get(), &upstream[n], n, 1u << n);
    for (uint32_t m = 0; m < downstream_count && m < 16; ++m)
        if (!dvm_disabled_downstream[m])
            DVMNodeSimpleImpl::discoverWithLoopGuard(dvm.get(), &downstream[m], 16 + m,
                                                     1u << (16 + m));
}

// Drops the answers a router may keep for a whole security state, those marked pageWide in
// route_upstream_page. Routes of single pages and grants on lines are untouched, which makes it
// much milder than withdraw_direct_access.
void cache_component::forget_page_wide_routes() {
    for (uint32_t n = 0; n < upstream_count; ++n) upstream[n].forgetPageWideRoutes();
}

// Tells each upstream router that the whole bus map is changing, so that pages are asked for again
// through remap. Ports whose control has nothing bound are passed over.
void cache_component::forget_routes() {
    for (uint32_t n = 0; n < upstream_count; ++n)
        if (!upstream[n].router_control.allBusMapChanging.isUnbound())
            upstream[n].router_control.allBusMapChanging();
}

// Stores the level and does nothing else. A change during a reset still counts at its release; a
// change after the release waits for the next one.
void cache_component::ram_clear_changed(tq::Signal::State state) {
    ram_clear_disabled_ = state == tq::Signal::Set;
}

// ---- bus map ----

bool cache_component::handle(int type, const char* text) {
    (void)text;
    if (type != BusMapSingleton::NOTIFY_DISCOVER) return false;
    // Discovery through the upstream ports reaches their routers, which lead on below the
    // cache and take the component's name; pairing then merges them into this node, so that
    // links into any upstream port and out of the cache meet at the cache.
    const std::string name = getHierarchicalName();
    for (uint32_t n = 0; n < upstream_count; ++n)
        BusNode::discoverThrough(&bus_node, &upstream[n], name.c_str());
    bus_node.setName(name.c_str(), false);
    return true;
}

// ---- upstream snoops ----

void cache_component::refresh_connected_ports() {
    // The engine snoops a port when something is bound to its snoop channel and the port is not
    // refusing. With three bound ports and port 1 refusing, the set holds bits 0 and 2. Ports from
    // 256 on do not fit the set and get no snoops through it.
    std::bitset<256> active;
    for (uint32_t n = 0; n < upstream_count && n < active.size(); ++n)
        if (!upstream[n].aceSnoopRequest.isUnbound() && !snoop_refusing.test(n)) active.set(n);
    core().snoop_ports = active;
}

void cache_component::set_upstream_disabled_ports(const std::bitset<256>& disabled) {
    if (disabled == snoop_refusing) return;
    // Taken before the refresh so the two sets can be compared below. Disabling a port that has no
    // snoop channel leaves the set as it was, and then the costly withdrawal of direct accesses is
    // left out.
    const std::bitset<256> before = core().snoop_ports;
    snoop_refusing = disabled;
    refresh_connected_ports();
    forget_page_wide_routes();
    if (!in_reset_ && !reset_pending_ && core().snoop_ports != before) withdraw_direct_access();
    if (snoop_refusing_traced && snoop_refusing_reported == disabled) return;
    cache::cache_trace_sources::trace_disabled_ports_change(sources.change_upstream_disabled_ports,
                                                            snoop_refusing_reported, disabled);
    snoop_refusing_reported = disabled;
    snoop_refusing_traced = true;
}

// For a port that is out of range or has no snoop channel the request comes back unchanged, so its
// response flags read as the caller set them.
void cache_component::snoop_upstream_port(uint32_t port, ACE::SnoopRequest& request) {
    if (port < upstream_count && !upstream[port].aceSnoopRequest.isUnbound())
        upstream[port].aceSnoopRequest(&request);
}

// ---- grants ----

void cache_component::revoke_routing_decision(uint32_t port, uint64_t token,
                                              const ::tagged_range& line) {
    // The token is the address of the upstream RevokeTransaction carried as an integer, with 0
    // standing for no grant. The range is inclusive at both ends and covers the line alone.
    if (port >= upstream_count || token == 0) return;
    upstream[port].device_port.revokePrefetch(reinterpret_cast<RevokeTransaction*>(token),
                                              tq::range_t<uint64_t>(line.first, line.last));
}

// ---- bus callbacks ----

uint32_t cache_component::route_upstream_page(uint32_t p, bool is_read, uint64_t address,
                                              TransactionAttributes& a, RemapRequest* request) {
    using TA = TransactionAttributes;
    // Returns kNoRoute, kThroughCache, kAnswerWithoutTraffic or a router output, and rewrites the
    // attributes on the way. The order matters: memory types are squashed first, then non-shared
    // accesses are promoted, and the decisions that follow read the rewritten flags. An active
    // security state is handled before the paths of a cache that is off.
    const bool maintenance = a.isCacheMaintenance();
    // The mask has 64 bits; the test of p keeps the shift in range, and ports from 64 on count as
    // not squashed.
    const bool port_bit_squash = p < 64 && ((squash_inner_wt_outer_wt_ports() >> p) & 1);

    // Write-through (allocating, not bufferable) on both levels, or a listed memory type, is
    // served as outer-shareable non-cacheable memory.
    {
        const uint32_t inner = a.innerMemoryType(), outer = a.outerMemoryType();
        const bool wt_both = TA::allocateHints(inner) && !TA::isBufferable(inner) &&
                             TA::allocateHints(outer) && !TA::isBufferable(outer);
        const std::bitset<256>& types = squashed_memory_types();
        const bool listed = types.any() && types[a.flags & 0xFF];
        // Replaces the low byte, which holds the inner and outer memory types, along with the
        // shareability and four bits from bit 13. A listed type 0xAA thus leaves as 0x33, type 3
        // at both levels. Maintenance operations keep their attributes.
        if (!maintenance && ((port_bit_squash && wt_both) || listed))
            a.flags = (a.flags & ~(0xFFu | TA::SHAREABILITY_MASK | (0xFu << 13))) | 0x33u |
                      (TA::OUTER_SHAREABLE << TA::SHAREABILITY_SHIFT);
    }

    const bool inner_cacheable = core().attribute_policy.is_inner_cacheable;
    // Captures the attributes by reference and is called further down, so it judges the memory
    // type after squashing and promotion. Which level counts depends on the policy: the allocate
    // hints of the inner type, or an outer type above 1.
    const auto cacheable = [&] {
        return inner_cacheable ? TA::allocateHints(a.innerMemoryType()) != 0
                               : a.outerMemoryType() > 1;
    };
    // Ports from 64 on are passed as 64, one past the last bit of the port mask.
    a.flags = cache::promote_non_shared(a.flags, int32_t(p < 64 ? p : 64),
                                        non_shared_as_shared_ports, inner_cacheable);

    const uint32_t kind = uint32_t((a.userFlags & TA::KIND_MASK) >> TA::KIND_SHIFT);
    // Kinds other than ordinary accesses and far atomics get no route. kReallyNonShared is taken
    // off first, since remap copies the attributes back to the requester even when the page is
    // refused.
    if (kind != TA::KIND_ORDINARY && kind != TA::KIND_FAR_ATOMIC) {
        a.flags &= ~kReallyNonShared;
        return kNoRoute;
    }

    // Set after the test of the kind, so refused kinds do not count as traffic for the warning in
    // reset_in_changed.
    upstream_traffic_seen_ = true;
    if (in_reset_ && !a.isDebug()) {
        if (cache::pv_cache_verbosity() >= cache::kResetMessageLevel) {
            std::ostream& os = getWarningStream();
            os << getHierarchicalName()
               << ": received transactions from upstream whilst in reset.\n"
               << "    The transaction have attributes ";
            MetaData::printRequestAttributes(os, a);
            const std::ios_base::fmtflags saved = os.flags();
            os << " and were for the page " << (a.isNonSecure() ? "ns-" : " s-") << std::hex
               << std::setw(16) << std::setfill('0')
               << (address & ~uint64_t(0xFFF) & cache::cache_line_tag::ADDRESS_56) << '\n';
            os.flags(saved);
            os << std::setfill(' ')
               << "This is almost certainly an error in the way that resets are being used.\n";
            os.flush();
        }
        a.flags &= ~kReallyNonShared;
        return kNoRoute;
    }

    // The page against the second port's window: d is the downstream port of a page wholly on
    // one side of the window's edge, -1 for a page across it.
    const uint64_t first = address & ~uint64_t(0xFFF) & cache::cache_line_tag::ADDRESS_56;
    // The window's bounds are inclusive, and the page is judged by its first and last byte. With a
    // window starting at 0x80000800, the page at 0x80000000 has its first byte outside and its
    // last inside, which gives -1.
    const uint64_t last = first + 0xFFF;
    const uint64_t w1 = second_port_window_first, w2 = second_port_window_last;
    const bool window_empty = w2 < w1;
    const bool f_in = !window_empty && first >= w1 && first <= w2;
    const bool g_in = !window_empty && last >= w1 && last <= w2;
    const int d = f_in == g_in ? (f_in ? 1 : 0) : -1;
    // Around the cache to port d, or through it when the page spans the window's edge or the
    // port does not exist.
    const auto around = [&]() -> uint32_t {
        // A page with no single port to go to is sent through the cache, where requests are routed
        // by their own address. With one downstream port a page inside the window has d = 1 and
        // takes this way too. Without a downstream port there is no route.
        if (d < 0 || uint32_t(d) >= downstream_count)
            return downstream_count ? kThroughCache : kNoRoute;
        return uint32_t(d) + 1;
    };

    // Maintenance goes through the cache whatever its memory type, since the lines it concerns may
    // be held here.
    if (effective_enable(a.isNonSecure() ? 1 : 0)) {
        if (maintenance) return kThroughCache;
        if (!a.isDebug())
            core().check_page_attributes(cache::tagged_address(address, a.flags), a.flags);
        // The test against 0x33 is needed when the outer type counts: type 3 is above 1 and would
        // pass as cacheable, yet 0x33 is what the squashing above writes for memory to be served
        // as non-cacheable.
        if (cacheable() && (a.flags & 0xFF) != 0x33) return kThroughCache;
        return around();
    }
    // Without a window every page of the world goes the same way: the router may keep the
    // answer for all of them.
    if (window_empty && request) request->pageWide = 1;
    // Everything below needs one definite downstream port to ask the domain about. A page across
    // the window's edge therefore leaves here, with its shareability as it is.
    if (d < 0) return around();
    // Around the cache: what leaves the coherency domain here leaves it non-shareable, and a
    // maintenance operation with nothing to do past the boundary is answered here.
    cache::downstream_side& domain = core().domain;
    // Exclusive accesses around a cache that does not model its state are judged by the
    // cache's own monitor; so are the other accesses that leave the domain here, whose stores
    // clear its monitors.
    if (!cache_state_modelled_ && enabled(a.isNonSecure()) &&
        ((core().attribute_policy.cacheable_mask >> a.innerMemoryType()) & 1)) {
        // x marks an exclusive load and c an upstream port that can be snooped. Non-shareable
        // traffic of such a port gets no observer. Otherwise an observer is attached where the
        // domain ends, and with the global monitor for exclusive loads even where the domain
        // continues below.
        const bool global = settings().enable_global_monitor_registers_and_tracker;
        const bool x = a.isExclusive() && is_read;
        const bool c = p < upstream_count && !upstream[p].aceSnoopRequest.isUnbound();
        if ((!c || a.shareability() != 0) &&
            ((global && x) || domain.ends_here(uint32_t(d), ACE::Default, a.flags)) && request)
            bypass_monitor->observer_for(*request, a);
        // Remembers which snoopable ports have sent exclusive loads around the cache;
        // on_monitor_cleared snoops just these. A port from 64 on has no bit here.
        if (!global && x && c && p < 64) exclusive_bypass_ports |= uint64_t(1) << p;
    }
    if (maintenance) {
        // The conversion byte holds two things: a flag that the shareability is to be dropped, and
        // in the low seven bits the operation to send instead. When that operation is NoOperation
        // nothing would go down, so the request can be answered here.
        if (domain.ends_here(uint32_t(d), ACE::CleanShared, a.flags)) {
            const uint8_t entry = domain.conversion_byte(ACE::CleanShared);
            if (entry & cache::kClearShareability)
                a.flags &= ~(TA::SHAREABILITY_MASK | kReallyNonShared);
            if ((entry & 0x7F) == ACE::NoOperation) return kAnswerWithoutTraffic;
        }
        return around();
    }
    // The conversion entry of ReadOnce decides for the page's ordinary accesses. Memory without
    // allocate hints at either level keeps its shareability.
    if ((TA::allocateHints(a.innerMemoryType()) || TA::allocateHints(a.outerMemoryType())) &&
        domain.ends_here(uint32_t(d), ACE::Default, a.flags) &&
        (domain.conversion_byte(ACE::ReadOnce) & cache::kClearShareability))
        a.flags &= ~(TA::SHAREABILITY_MASK | kReallyNonShared);
    return around();
}

// The routing works on a copy, written back to the live attributes whatever the route, so a
// refused request shows the changes too. Without live attributes they are dropped.
uint32_t cache_component::remap(uint32_t port, RemapRequest& request) {
    TransactionAttributes* live = request.liveAttributes;
    TransactionAttributes copy = live ? *live : request.attributes;
    const uint32_t route =
        route_upstream_page(port, request.isReadRequest(), request.getAddress(), copy, &request);
    if (live) *live = copy;
    // Reads of a page served here meet the remembered hit before the port's page.
    if (route == kThroughCache && request.isReadRequest() && port < upstream_count &&
        request.disposition == RemapRequest::ROUTE && !request.intermediary &&
        !request.readChannelObserver)
        request.readChannelObserver = &hit_nodes[port];
    return route;
}

// Makes the upstream ports that sent exclusive loads around the cache give up the bytes whose
// reservation ended. The size is a power of two: address 0x1000 with log2_size 6 covers 0x1000 to
// 0x103F, with the security state joined to both bounds.
void cache_component::on_monitor_cleared(uint64_t address, uint32_t log2_size, bool non_secure) {
    if (!exclusive_bypass_ports) return;
    const uint64_t tag = non_secure ? cache::cache_line_tag::NON_SECURE : 0;
    const uint64_t size = log2_size < 64 ? uint64_t(1) << log2_size : 0;
    ACE::SnoopRequest snoop;
    snoop.operation = ACE::CleanInvalid;
    // A size that does not fit in 64 bits, or a range that would run past the end of the address
    // space, leaves the range default-constructed instead of wrapping round.
    snoop.range = size && address + (size - 1) >= address
                      ? tagged_range::from_bounds(tag | address, tag | (address + size - 1))
                      : tagged_range{};
    snoop.shareability = 3;
    snoop.originating_operation = ACE::CleanInvalid;
    // Room for whatever a snooped port passes back: at least a line, and the whole range if that
    // is larger. The contents are not used afterwards, but the buffer has to live until the last
    // port has answered.
    std::vector<uint8_t> line(std::max<uint64_t>(line_length_, size ? size : 1));
    snoop.data = line.data();
    for (uint32_t p = 0; p < 64; ++p)
        if ((exclusive_bypass_ports >> p) & 1) snoop_upstream_port(p, snoop);
}

// Which monitor answers depends on whether the cache models its state, as in the three queries
// below. The index is tested before the engine's slot is read, and get_monitor_address and
// get_monitor_master_id rely on this test to return 0 for a slot out of range.
bool cache_component::is_monitor_set(uint32_t monitor) const {
    if (cache_state_modelled_)
        return monitor < cache::engine_exclusive_monitor::kSlots &&
               engine_->monitor.slot(monitor).entry != cache::kNoEntry;
    return bypass_monitor->isExclusive(monitor);
}

uint64_t cache_component::get_monitor_address(uint32_t monitor) const {
    if (cache_state_modelled_)
        return is_monitor_set(monitor) ? engine_->monitor.slot(monitor).range.first : 0;
    // The bypass monitor keeps security state and address apart; here they are joined into one
    // tagged value, with the address cut to 56 bits.
    return (bypass_monitor->isNonSecure(monitor) ? cache::cache_line_tag::NON_SECURE : 0) |
           (bypass_monitor->getAddress(monitor) & cache::cache_line_tag::ADDRESS_56);
}

uint32_t cache_component::get_monitor_master_id(uint32_t monitor) const {
    if (cache_state_modelled_)
        return is_monitor_set(monitor) ? engine_->monitor.slot(monitor).master_id : 0;
    return bypass_monitor->getMasterId(monitor);
}

uint32_t cache_component::get_number_of_monitors() const {
    return cache_state_modelled_ ? cache::engine_exclusive_monitor::kSlots
                                 : bypass_monitor->configuration().number_of_monitors;
}

// Answers a question about a page without a request at hand. It is judged as a read, missing
// attributes are taken as default ones, and the changes made to them are discarded. With no
// request there is no page-wide mark and no monitor observer either.
uint32_t cache_component::routePage(uint32_t port, const TransactionAttributes* attributes,
                                    uint64_t pageBase, uint32_t) {
    TransactionAttributes copy = attributes ? *attributes : TransactionAttributes{};
    return route_upstream_page(port, true, pageBase, copy);
}

// The condition for the short read paths. Those can return without the steps that follow an
// access, so a waiting pulse or deferred action has to send the request down the longer path,
// where it will be run.
inline bool cache_component::ordinary_access_outside_reset(const TransactionAttributes& a) const {
    return (a.userFlags & TransactionAttributes::KIND_MASK) == 0 && !in_reset_ &&
           !pending_imprecise_pulses && engine_->deferred_actions.empty() &&
           effective_enable(a.isNonSecure() ? 1 : 0);
}

// A request without beats that the port's page would hand to the read entry as it stands (of
// an operation the page passes on, no width split, no atomic, no grant asked for or held, not
// debug, of no other kind): a CleanShared the engine serves alone takes no other step there.
// CleanShared is the effective operation of no other operation, whatever the shareability, so
// the record's own operation tells it.
[[gnu::always_inline]] inline bool cache_component::remembered_hit_node::serve_without_beats(
    Tx_Result& out, uint64_t address, TransactionRecord& r, const TransactionAttributes& a) {
    if (r.operation != ACE::CleanShared || !((supported_operations >> ACE::CleanShared) & 1) ||
        (r.log2Width > int32_t(max_log2_width) && r.beatResponses) || r.userPayload ||
        r.grantRequested || r.readHostPointer || r.data || r.metadataOp[1] ||
        (a.flags & TransactionAttributes::DEBUG) || !owner->ordinary_access_outside_reset(a))
        return false;
    cache_component& c = *owner;
    // Where there is no generator below, the general path answers (ABORT).
    const uint32_t port = c.cache_component::downstream_port_of(address);
    if (port >= c.downstream_count || !c.downstream[port].generator) return false;
    // Only a request that went down can have left imprecise-error pulses or deferred actions
    // (none waited before): then the component's steps after an access follow.
    bool sent = false;
    const bool served = c.engine_->serve_clean_shared_alone(address, r, a, port, c.downstream[port],
                                                            out, c.access_depth, sent);
    // Inside another access the waiting work is left to the outermost one. Running it here could
    // call out to other components while that access is still half done.
    if (sent && c.access_depth == 0) {
        if (c.pending_imprecise_pulses) c.run_pending_pulses();
        if (!c.engine_->deferred_actions.empty()) c.engine_->deferred_actions.run();
    }
    return served;
}

// Requests without beats first, each kind in a frame of its own: the lone CleanShared does not
// pay for the hit's.
void cache_component::remembered_hit_node::handle(Tx_Result& out,
                                                  DownstreamRequest<AccessRead>* request) {
    if (request->transaction->beats == 0)
        handle_without_beats(out, request);
    else
        handle_with_beats(out, request);
}

[[gnu::noinline]] void cache_component::remembered_hit_node::handle_without_beats(
    Tx_Result& out, DownstreamRequest<AccessRead>* request) {
    if (!serve_without_beats(out, request->address, *request->transaction,
                             request->channel->attributes))
        request->passOn(out);
}

[[gnu::noinline]] void cache_component::remembered_hit_node::handle_with_beats(
    Tx_Result& out, DownstreamRequest<AccessRead>* request) {
    TransactionRecord& r = *request->transaction;
    const TransactionAttributes& a = request->channel->attributes;
    // A negative width fails the unsigned comparison.
    // The reset and the enables are the remembered hit's to look after.
    cache::gcache_core& engine = *owner->engine_;
    // Bursts are passed on to the port's page, as is a single beat that fails one of the tests
    // below. A hit served here returns without running pulses or deferred actions, which is why
    // none may be waiting.
    if (r.beats == 1) {
        if (uint32_t(r.log2Width) <= max_log2_width && !r.readHostPointer &&
            !(a.flags & TransactionAttributes::DEBUG) &&
            (a.userFlags & TransactionAttributes::KIND_MASK) == 0 &&
            !owner->pending_imprecise_pulses && engine.deferred_actions.empty() &&
            engine.serve_remembered_read_hit(request->address, r, a)) {
            out = Tx_Result::OK;
            return;
        }
    }
    request->passOn(out);
}

// Tries the cheapest way first: the remembered hit, then a hit the engine can serve alone, then
// the full path. A lookup that missed is not wasted: missed and missed_tag carry its result into
// read_one_piece. Requests that cross a line, are not ordinary or arrive in reset go to
// read_by_line.
Tx_Result cache_component::upstreamRead(uint32_t port, ReadTransaction tx) {
    const TransactionAttributes& a = *tx.attributes;
    TransactionRecord& r = *tx.transaction;
    // An ordinary access within one line, outside reset, of a security state the cache is
    // active for, with no imprecise-error pulse and no deferred action waiting: the one piece
    // goes to the engine at once, as the line split and the piece's entry would hand it over.
    if (ordinary_access_outside_reset(a)) {
        // A hit served alone goes nowhere and raises no imprecise abort. A remembered one is
        // within its line.
        if (engine_->serve_remembered_read_hit(tx.address, r, a)) return Tx_Result::OK;
        if (!cache::within_one_line(line_length_, tx.address, r)) return read_by_line(port, tx);
        Tx_Result hit;
        bool missed = false;
        uint64_t missed_tag = 0;
        if (engine_->serve_read_hit_alone(port, tx.address, r, a, hit, missed, missed_tag))
            return hit;
        return read_one_piece(port, tx, missed, missed_tag);
    }
    return read_by_line(port, tx);
}

[[gnu::noinline]] Tx_Result cache_component::read_one_piece(uint32_t port, ReadTransaction tx,
                                                            bool missed, uint64_t missed_tag) {
    // Counts nested accesses, since a request sent down can lead back into this component. The
    // outermost one runs the waiting pulses and then the deferred actions, when the engine is done
    // with the request.
    ++access_depth;
    Tx_Result result;
    // The short miss path needs a lookup that is known to have missed. If there was none, or the
    // engine declines, the general path takes over and is told what is already known.
    if (!missed || !engine_->serve_read_miss_alone(port, tx.address, *tx.transaction,
                                                   *tx.attributes, missed_tag, result))
        result = engine_->handle_looked_up_request(port, true, tx.address, *tx.transaction,
                                                   *tx.attributes, missed, missed_tag);
    if (--access_depth == 0 && pending_imprecise_pulses) run_pending_pulses();
    if (access_depth == 0 && !engine_->deferred_actions.empty()) engine_->deferred_actions.run();
    return result;
}

[[gnu::noinline]] Tx_Result cache_component::read_by_line(uint32_t port, ReadTransaction tx) {
    const TransactionAttributes& a = *tx.attributes;
    const uint32_t kind = uint32_t((a.userFlags & TransactionAttributes::KIND_MASK) >>
                                   TransactionAttributes::KIND_SHIFT);
    if (kind == TransactionAttributes::KIND_FAR_ATOMIC) {
        // A far atomic clears the monitors it touches.
        if (enabled(a.isNonSecure())) {
            const FarAtomicRequest* atomic = farAtomicRequestOf(*tx.transaction);
            const uint32_t bytes = atomic ? atomic->byte_size : 0;
            int32_t log2 = -1;
            // Finds the size's logarithm for 1, 2, 4, 8 and 16 bytes: 8 gives 3. Another size,
            // such as 24, or a record without an atomic request leaves -1.
            for (int32_t k = 0; k <= 4; ++k)
                if (bytes == (1u << k)) log2 = k;
            bypass_monitor->clearForFarAtomic(a.masterId, tx.address, a.isNonSecure(), log2);
        }
        return acceptFarAtomicRequest(port, tx);
    }
    ++access_depth;
    // serve_piece is called with the address of one line's part at a time while the record stays
    // the same object throughout. It decides for itself what reset and a disabled cache mean, so
    // this path takes requests in any state.
    const Tx_Result result = cache::serve_by_line(
        line_length_, tx.address, *tx.transaction, a,
        [&](uint64_t address) { return serve_piece(port, true, address, *tx.transaction, a); });
    if (--access_depth == 0 && pending_imprecise_pulses) run_pending_pulses();
    if (access_depth == 0 && !engine_->deferred_actions.empty()) engine_->deferred_actions.run();
    return result;
}

// A write within one line goes to the engine when the cache is active for its security state. If
// it cannot be served alone, the general path is told that no lookup was made. During a reset,
// with the cache off or across lines, it is cut up and serve_piece decides.
Tx_Result cache_component::upstreamWrite(uint32_t port, WriteTransaction tx) {
    const TransactionAttributes& a = *tx.attributes;
    ++access_depth;
    // One piece: straight to the engine, as the line split and the piece's entry would (served
    // alone where it can be, else the general path at once).
    if (!in_reset_ && effective_enable(a.isNonSecure() ? 1 : 0) &&
        cache::within_one_line(line_length_, tx.address, *tx.transaction)) {
        Tx_Result result;
        if (!engine_->serve_write_alone(port, tx.address, *tx.transaction, a, result))
            result = engine_->handle_looked_up_request(port, false, tx.address, *tx.transaction, a,
                                                       false, 0);
        if (--access_depth == 0 && pending_imprecise_pulses) run_pending_pulses();
        if (access_depth == 0 && !engine_->deferred_actions.empty())
            engine_->deferred_actions.run();
        return result;
    }
    const Tx_Result result = cache::serve_by_line(
        line_length_, tx.address, *tx.transaction, a,
        [&](uint64_t address) { return serve_piece(port, false, address, *tx.transaction, a); });
    if (--access_depth == 0 && pending_imprecise_pulses) run_pending_pulses();
    if (access_depth == 0 && !engine_->deferred_actions.empty()) engine_->deferred_actions.run();
    return result;
}

// The operation is overwritten in the caller's record. That is what lets the read through
// serve_piece during a reset, where other operations are aborted.
Tx_Result cache_component::upstreamDebugRead(uint32_t port, ReadTransaction tx) {
    tx.transaction->operation = ACE::DebugRead;
    return upstreamRead(port, tx);
}

Tx_Result cache_component::upstreamDebugWrite(uint32_t port, WriteTransaction tx) {
    tx.transaction->operation = ACE::DebugWrite;
    return upstreamWrite(port, tx);
}

// Takes one piece within a line. In reset all but the two debug operations are aborted. An active
// security state goes to the engine's lookup; otherwise the engine handles the piece as uncached.
Tx_Result cache_component::serve_piece(uint32_t port, bool is_read, uint64_t address,
                                       TransactionRecord& record, const TransactionAttributes& a) {
    const uint32_t op = record.operation;
    if (in_reset_ && op != ACE::DebugRead && op != ACE::DebugWrite) return Tx_Result::ABORT;
    if (effective_enable(a.isNonSecure() ? 1 : 0))
        return core().handle_upstream_request(port, is_read, address, record, a);
    return core().handle_uncached_request(port, is_read, address, record, a);
}

// The engine's way out. A port that does not exist or has no generator, because nothing was set up
// behind it, answers ABORT and sends nothing.
Tx_Result cache_component::send_downstream(bool is_read, uint32_t port,
                                           const TransactionAttributes& attributes,
                                           uint64_t address, TransactionRecord& record) {
    if (port >= downstream_count || !downstream[port].generator) return Tx_Result::ABORT;
    RandomContextTransactionGenerator& g = *downstream[port].generator;
    return is_read ? g.readRequest(&attributes, address, &record)
                   : g.writeRequest(&attributes, address, &record);
}

// Notes an error that arrives too late for the request that caused it. The signal is not driven
// here, as the engine may be in the middle of an access: the pending count is worked off by
// run_pending_pulses. The other counter keeps the total.
void cache_component::imprecise_abort(uint64_t address, uint32_t port, bool non_secure,
                                      Tx_Result response) {
    cache::cache_trace_sources::imprecise_t& t = sources.imprecise_abort;
    if (t.active())
        t.fire(address & cache::cache_line_tag::ADDRESS_56, port, non_secure,
               response == Tx_Result::DECODEABORT);
    ++imprecise_error_count;
    ++pending_imprecise_pulses;
}

void cache_component::run_pending_pulses() {
    while (pending_imprecise_pulses) {
        // Counted down before the pulse, because a receiver may start a new access from it. That
        // access can then drain the remaining pulses itself without repeating this one, and the
        // loop ends when it finds none left.
        --pending_imprecise_pulses;
        pulseImpreciseError();
    }
}

void cache_component::report_request_in_reset(const char* what, const MemoryAttributes& attributes,
                                              uint64_t address, const char* tail) {
    if (cache::pv_cache_verbosity() < cache::kResetMessageLevel) return;
    std::ostream& os = getWarningStream();
    os << "\n\n*** ERROR: Cache " << getHierarchicalName() << " received " << what << " for ";
    MetaData::printRequestAttributes(os, attributes);
    const std::ios_base::fmtflags saved = os.flags();
    os << " to 0x" << std::hex << std::setw(16) << std::setfill('0') << address;
    // Restores the number base and alignment, but not the fill character, which is not among the
    // stream's flags. It is therefore set back to a space in the next statement.
    os.flags(saved);
    os << std::setfill(' ') << tail << " whilst it was in reset!\n\n" << std::flush;
}

// Answers false during a reset, with a report, and also when the cache is inactive for the
// security state or has no size. It looks the line up without counting as an access.
bool cache_component::find_in_cache(const MemoryAttributes& attributes, uint64_t address) {
    if (in_reset_) {
        report_request_in_reset("a 'find_in_cache'", attributes, address, "");
        return false;
    }
    if (!effective_enable(attributes.isNonSecure() ? 1 : 0) || zero_size()) return false;
    cache::gcache_core& e = core();
    const auto [tag, set] = e.geometry.tag_and_entries(attributes, address);
    uint32_t entry = e.find_entry(tag, set);
    // A line another transaction holds may be on its way out: asked again once it is free.
    while (entry != cache::kNoEntry && e.scheduler_attached && e.way_busy(entry)) {
        // After the wait the line may have left or come back in another way, so the old entry
        // number is worthless and the tag is looked up again.
        e.hazard_checker.waitWhileHazard(entry, ACE::ReadNoSnoop);
        entry = e.find_entry(tag, set);
    }
    return entry != cache::kNoEntry;
}

void cache_component::set_is_inner(bool inner) {
    cache::attribute_policy_t& p = core().attribute_policy;
    // Nothing is withdrawn when the level stays the same. On a change the routes go first, then
    // the policy switches, then the remembered hit is dropped, so that none of the three carries
    // the old choice over.
    if (p.is_inner_cacheable == inner) return;
    // Pages were routed by the memory type that counted before: they are asked for again.
    withdraw_direct_access();
    p.is_inner_cacheable = inner;
    engine_->forget_remembered_hit();
}

// latency is taken in as the time spent so far and returned with the engine's share added by the
// request. The early returns leave it as it was. WONTPREFETCH tells the caller that nothing was
// brought in, as opposed to the ABORT of a cache in reset.
Tx_Result cache_component::preload(const MemoryAttributes& attributes, uint64_t address,
                                   bool make_unique, uint64_t& latency) {
    if (in_reset_) {
        report_request_in_reset("a preload request", attributes, address,
                                make_unique ? " (and make it unique)" : "");
        return Tx_Result::ABORT;
    }
    // Nothing is held for a state the cache does not model.
    if (!effective_enable(attributes.isNonSecure() ? 1 : 0)) return Tx_Result::WONTPREFETCH;
    cache::preload_request request = cache::make_preload_request(attributes, address, latency);
    ++access_depth;
    const Tx_Result result = core().preload(request, make_unique);
    if (--access_depth == 0 && pending_imprecise_pulses) run_pending_pulses();
    if (access_depth == 0 && !engine_->deferred_actions.empty()) engine_->deferred_actions.run();
    latency = request.latency;
    return result;
}

void cache_component::set_lock_down(uint32_t mask) { core().set_lock_down(mask); }
uint32_t cache_component::get_lock_down() { return core().get_lock_down(); }
// ---- snoops from downstream ----

void cache_component::snoopFromDownstream(uint32_t port, ACE::SnoopRequest* request, bool) {
    // A null request is ignored. Where the state is not modelled the request returns with its
    // response untouched, and ending a reservation may have queued a signal, so the deferred
    // actions are run before leaving.
    if (!request) return;
    // Without a modelled state the cache holds nothing a snoop could find; the reservations
    // of the loads it routed around itself on the snooped lines end.
    if (!cache_state_modelled_) {
        cache::gcache_core& e = core();
        if (!in_reset_) bypass_monitor->lines_invalidated(request->range);
        if (!e.deferred_actions.empty()) e.deferred_actions.run();
        return;
    }
    serve_snoop(port, *request, false);
}

void cache_component::debugSnoopFromDownstream(uint32_t port, ACE::SnoopRequest* request) {
    // Debug snoops go to the engine whether or not the state is modelled, and they end no
    // reservations.
    if (request) serve_snoop(port, *request, true);
}

// Shared by ordinary and debug snoops; debug tells the two apart for the message in reset, which
// debug operations do not cause either. Deferred actions are run at the end on each path,
// including the one where the snoop was dropped.
void cache_component::serve_snoop(uint32_t port, ACE::SnoopRequest& request, bool debug) {
    cache::gcache_core& e = core();
    const uint32_t op = request.operation;
    if (in_reset_) {
        // Dropped: the response stays as the snooper set it.
        if (!debug && op != ACE::DebugRead && op != ACE::DebugWrite &&
            cache::pv_cache_verbosity() >= cache::kResetMessageLevel)
            getWarningStream() << "\n\n*** ERROR: Cache " << getHierarchicalName()
                               << " received a snoop request whilst it was in reset!\n\n"
                               << std::flush;
    } else if (e.handle_downstream_snoop(port, request) != Tx_Result::OK) {
        request.response_flags |= 0x02;  // CRRESP_ERROR; the other flags stay as answered
    }
    if (!e.deferred_actions.empty()) e.deferred_actions.run();
}

}  // namespace pv

namespace PVCache {

// Takes the settings from the parameters into the engine, the shell and this layer, which keeps
// copies of its own for later changes. The engine's contents are reset last, so they start out
// under the finished policy, domain and latencies.
void zero_and_non_zero_layer::read_parameters(pv::cache_component& c, const tq::Params& params,
                                              bool ignore_local_dvm_messages) {
    using tq::getBoolParameter;
    cache::gcache_core& e = c.core();
    is_iocoherent = getBoolParameter(params, "is_iocoherent", false);
    is_read_only = getBoolParameter(params, "is_read_only", false);
    domain_boundary_ports = cache::readParameterU64(
        params, "bitmap_of_downstream_ports_that_is_the_domain_boundary_for_really_non_shared", 0);
    treat_non_shared_as_shared_ports = cache::readParameterU64(
        params, "bitmap_of_upstream_ports_that_treat_non_shared_as_shared", 0);
    c.non_shared_as_shared_ports = treat_non_shared_as_shared_ports;
    e.domain.set_iocoherent(is_iocoherent);
    e.domain.set_really_non_shared_boundary_ports(domain_boundary_ports);
    // The callback holds a reference to the component, so it is valid for as long as the component
    // exists. Errors and warnings differ in the message level they are given.
    e.domain.report = [&c](const std::string& text, bool error) {
        c.message(c.getHierarchicalName() + ": " + text,
                  error ? tq::Component::Error : tq::Component::Warning);
    };

    // A zero-size engine has no masks: the attribute parameters are read and ignored.
    cache::attribute_policy_t a = e.attribute_policy;
    a.is_inner_cacheable = getBoolParameter(params, "is_inner_cacheable", true);
    a.is_always_buffered = getBoolParameter(params, "is_always_buffered", false);
    a.supports_wa = getBoolParameter(params, "supports_wa", true);
    a.supports_ra = getBoolParameter(params, "supports_ra", true);
    a.supports_wb = getBoolParameter(params, "supports_wb", true);
    a.supports_wt = getBoolParameter(params, "supports_wt", false);
    a.ignore_allocation_hints_for_reads = a.ignore_allocation_hints_for_writes =
        getBoolParameter(params, "ignore_allocation_hints", false);
    a.ignore_abort_on_wa = getBoolParameter(params, "ignore_abort_on_wa", false);
    a.imprecise_abort_on_wa = getBoolParameter(params, "imprecise_abort_on_wa", false);
    a.allocate_excl_wt_read = getBoolParameter(params, "allocate_excl_wt_read", false);
    // A zero-size engine still needs to know which memory type counts, as routing asks for it, and
    // takes over just that. Otherwise the masks are worked out on the local copy first, so the
    // engine receives flags and masks that agree.
    if (c.zero_size()) {
        e.attribute_policy.is_inner_cacheable = a.is_inner_cacheable;
    } else {
        a.update_masks();
        e.attribute_policy = a;
    }
    e.forget_remembered_hit();

    // The engine's own copies of the monitor options: all default to true.
    e.monitor.clear_on_stex_success =
        getBoolParameter(params, "exclusive_monitor_clear_on_stex_success", true);
    e.monitor.clear_on_stex_address_mismatch =
        getBoolParameter(params, "exclusive_monitor_clear_on_stex_address_mismatch", true);
    e.monitor.clear_on_store_from_same_master =
        getBoolParameter(params, "exclusive_monitor_clear_on_store_from_same_master", true);
    e.monitor.clear_on_atomic_from_same_master =
        getBoolParameter(params, "exclusive_monitor_clear_on_atomic_from_same_master", true);
    for_dvm_consider_downstream_as_ish =
        getBoolParameter(params, "for_dvm_consider_downstream_as_ish", false);

    // Zero-extended: a latency of 0x80000000 or more stays that many ticks.
    using L = pv::CacheLatencyPort;
    const std::pair<const char*, L::LatencyKind> kLatencies[] = {
        {"read_latency", L::ReadLatency},
        {"read_access_latency", L::ReadAccessLatency},
        {"write_latency", L::WriteLatency},
        {"write_access_latency", L::WriteAccessLatency},
        {"snoop_data_transfer_latency", L::SnoopDataTransferLatency},
        {"snoop_issue_latency", L::SnoopIssueLatency},
        {"cache_maintenance_latency", L::CacheMaintenanceLatency},
    };
    for (const auto& [name, kind] : kLatencies)
        e.latency.latencies[kind] = cache::readParameterU32(params, name, 0);

    local_dvm_messages_processed = !ignore_local_dvm_messages;
    global_monitor = c.settings().enable_global_monitor_registers_and_tracker;
    e.latency.read_bus_width_in_bytes =
        cache::readParameterU32(params, "read_bus_width_in_bytes", 8);
    e.latency.write_bus_width_in_bytes =
        cache::readParameterU32(params, "write_bus_width_in_bytes", 8);
    // The latencies and bus widths above are written straight into their fields, so this has to
    // follow the last of them.
    e.latency.refresh();
    e.reset_contents();
}

// Binds the layer's methods to the shell's maintenance port and to its own ports. The pointers
// stored here serve the setters below, so they have to be in place before a bound method is
// called; none of them owns its object.
void zero_and_non_zero_layer::publish(pv::cache_component& c) {
    shell = &c;
    domain = &c.core().domain;
    pv::PVCacheMaintenance& m = c.maintenance;
    m.setBitmapOfUpstreamPortsThatTreatNonSharedAsShared
        .bindMember<&zero_and_non_zero_layer::set_treat_non_shared_as_shared>(this);
    m.setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared
        .bindMember<&zero_and_non_zero_layer::set_domain_boundary_ports>(this);
    m.enableLocalDVMMessageProcessing
        .bindMember<&zero_and_non_zero_layer::enable_local_dvm_message_processing>(this);
    latency = &c.core().latency;
    ta_latency.setLatency.bindMember<&zero_and_non_zero_layer::set_latency>(this);
    ta_latency.getLatency.bindMember<&zero_and_non_zero_layer::get_latency>(this);
    broadcastinner.setValue.bindMember<&zero_and_non_zero_layer::set_broadcastinner>(this);
    broadcastouter.setValue.bindMember<&zero_and_non_zero_layer::set_broadcastouter>(this);
    broadcastcachemaint.setValue.bindMember<&zero_and_non_zero_layer::set_broadcastcachemaint>(
        this);
    c.publish_port("broadcastinner", &broadcastinner);
    c.publish_port("broadcastouter", &broadcastouter);
    c.publish_port("broadcastcachemaint", &broadcastcachemaint);
    c.publish_port("imprecise_error", &imprecise_error);
    c.publish_port("exclusive_monitor_cleared", &exclusive_monitor_cleared);
    c.publish_port("ta_latency", &ta_latency);
}

// The layer's copy and the one that route_upstream_page reads are changed together, and before the
// page-wide routes are dropped, so that a page asked for again sees the new ports.
void zero_and_non_zero_layer::set_treat_non_shared_as_shared(uint64_t ports) {
    treat_non_shared_as_shared_ports = ports;
    shell->non_shared_as_shared_ports = ports;
    if (shell) shell->forget_page_wide_routes();
}

void zero_and_non_zero_layer::set_domain_boundary_ports(uint64_t ports) {
    domain_boundary_ports = ports;
    domain->set_really_non_shared_boundary_ports(ports);
    if (shell) shell->forget_page_wide_routes();
}

// The three broadcast signals work alike: Set counts as true and another level as false. They can
// move the point where the coherency domain ends, and so the answers the routers keep for whole
// security states are dropped.
void zero_and_non_zero_layer::set_broadcastinner(tq::Signal::State state) {
    domain->set_signal(cache::downstream_side::signal::inner, state == tq::Signal::Set);
    if (shell) shell->forget_page_wide_routes();
}
void zero_and_non_zero_layer::set_broadcastouter(tq::Signal::State state) {
    domain->set_signal(cache::downstream_side::signal::outer, state == tq::Signal::Set);
    if (shell) shell->forget_page_wide_routes();
}
void zero_and_non_zero_layer::set_broadcastcachemaint(tq::Signal::State state) {
    domain->set_signal(cache::downstream_side::signal::cachemaint, state == tq::Signal::Set);
    if (shell) shell->forget_page_wide_routes();
}

// Takes the downstream arcs out of the mask when the domain's threshold lies above the message's
// level, 2 for outer and 1 for others. With a threshold of 2 an inner message goes from 0xFFFFFFFF
// to 0xFFFF, while an outer one keeps its mask. It can clear bits but not add them.
uint32_t zero_and_non_zero_layer::narrow_dvm_forwarding(const DVM::Message& message,
                                                        uint32_t mask) const {
    const int32_t level = message.domain == DVM::DOMAIN_OUTER ? 2 : 1;
    if (!for_dvm_consider_downstream_as_ish && domain && domain->threshold() > level)
        mask &= 0x0000FFFFu;
    return mask;
}

void zero_and_non_zero_layer::set_latency(pv::CacheLatencyPort::LatencyKind kind, uint64_t ticks) {
    latency->set(kind, ticks);
}

uint64_t zero_and_non_zero_layer::get_latency(pv::CacheLatencyPort::LatencyKind kind) {
    return latency->get(kind);
}

// Both levels are driven within one call, so a receiver sees an edge and the line is left clear.
// Two errors give two separate pulses.
void zero_and_non_zero_layer::pulse_imprecise_error() {
    if (imprecise_error.setValue.isUnbound()) return;
    imprecise_error.setValue(tq::Signal::Set);
    imprecise_error.setValue(tq::Signal::Clear);
}

// Finds out at the first cleared reservation whether the port is connected, and remembers it. If
// nothing is connected the mode becomes off, and later calls return without a test, so a
// connection made after that is not noticed.
void zero_and_non_zero_layer::drive_monitor_cleared(uint32_t master_id) {
    if (monitor_cleared_mode & kClearedUntested) {
        // The port keeps a default binding that ignores the value: connected means more.
        if (exclusive_monitor_cleared.setValue.getActiveBehaviourList()->empty()) {
            monitor_cleared_mode = kClearedOff;
            return;
        }
        // The untested bit has to go, since the comparisons below expect the bare mode.
        monitor_cleared_mode &= ~kClearedUntested;
    }
    if (monitor_cleared_mode == kClearedAtOnce)
        send_monitor_cleared(master_id);
    else if (monitor_cleared_mode == kClearedDeferred)
        shell->core().deferred_actions.push_member_call(
            &zero_and_non_zero_layer::send_monitor_cleared, this, master_id);
}

// Drives the line to its idle level without a pulse, for receivers that need a defined value.
void zero_and_non_zero_layer::drive_imprecise_error() {
    if (!imprecise_error.setValue.isUnbound()) imprecise_error.setValue(tq::Signal::Clear);
}

}  // namespace PVCache
