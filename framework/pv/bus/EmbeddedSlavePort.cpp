/*
 * Builds the assembly behind an embedded slave port and leads its callbacks into the component. An
 * access enters the port, passes the optional router, and either reaches the internal slave, whose
 * device side calls the component, or leaves through a downstream output. The router learns the
 * output by calling remap, which by default asks the component's routePage. The callbacks share
 * the stored port number and device pointer, so both are set before anything is bound. Downstream
 * outputs are available only after createRoutingPort has made a router; the DVM form makes none.
 */
#include "framework/pv/bus/EmbeddedSlavePort.h"

#include <algorithm>
#include <iostream>

#include "framework/pv/mapper/BusMapper.h"
#include "framework/pv/mapper/RemapRequest.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/tq/component/Component.h"

namespace pv {

namespace {
using Router = PVBusMapper<1, 64>;
// The width is given as a power of two: 1 << 3 = 8 bytes.
constexpr int32_t kAccessWidthCode = 3;  // 8-byte beats
}  // namespace

// The request's upstream port arrives as routePage's extra argument. A device that needs more of
// the request than its attributes and page overrides this method.
uint32_t pvbusslave_t::device_if::remap(uint32_t port, RemapRequest& request) {
    return routePage(port, &request.attributes, request.getPageBase(), request.upstreamPort);
}

// ---- DVM node ----

pvbusslave_t::dvm_node_t::dvm_node_t(pvbusslave_t* o) : DVMNodeSimpleImpl("Unknown"), owner(o) {}

DVM::error_response_t pvbusslave_t::dvm_node_t::handleDVMMessageFromUpstream(
    DVMNode*, int, DVM::Message* message) {
    dvm_handler_if* handler = owner->dvm_handler;
    return handler && handler->handleDVMMessage(owner->port_index, message)
               ? DVM::error_response_t(0)
               : DVM::error_response_t(2);
}

// The guard mask has 32 bits, so port numbers wrap: p = 33 gives 1 << 1, the same bit as p = 1. A
// result with no bit set is stored as an empty vector, so that testing for empty is enough.
void pvbusslave_t::dvm_node_t::discoverUpstream(Bus* port, uint32_t p) {
    visitGuarded(this, port, p, 1u << (p % 32));
    upstream_ports = getPortBits(true);
    if (std::none_of(upstream_ports.begin(), upstream_ports.end(), [](bool b) { return b; }))
        upstream_ports.clear();
}

// ---- port ----

pvbusslave_t::pvbusslave_t() = default;

// A device is present only once createRoutingPort has run, so a port that was never built skips
// the unbinding. Callbacks that carry this port or its device are removed before the parts behind
// them go. A slave or router under a parent is not deleted here.
pvbusslave_t::~pvbusslave_t() {
    if (device) {
        unbindDeviceCalls();
        if (router)
            router_control.remap.unbindMemberWithIndex<&device_if::remap>(port_index, device);
    }
    if (dvm_binding_)
        discoverDownstreamChildDVMNodes
            .unbindMember<&DVMNodePortBinding::discoverDownstreamChildDVMNodes>(dvm_binding_);
    downstream_ports.clear();
    dvm_node.reset();
    owned_slave.reset();
    owned_router.reset();
}

// Unbinding needs the same function pointers that were bound, which is why calls_ keeps them.
// Clearing it afterwards makes a second call do nothing.
void pvbusslave_t::unbindDeviceCalls() {
    if (calls_.read) device_port.read.unbindFunction(this, calls_.read);
    if (calls_.write) device_port.write.unbindFunction(this, calls_.write);
    if (calls_.debugRead) device_port.debugRead.unbindFunction(this, calls_.debugRead);
    if (calls_.debugWrite) device_port.debugWrite.unbindFunction(this, calls_.debugWrite);
    calls_ = DeviceCalls{};
}

// Unbinding first keeps one access from reaching the component twice when callDeviceAs replaces
// the calls set up by createRoutingPort.
void pvbusslave_t::bindDeviceCalls(const DeviceCalls& calls) {
    unbindDeviceCalls();
    calls_ = calls;
    device_port.read.bindFunction(this, calls.read);
    device_port.write.bindFunction(this, calls.write);
    device_port.debugRead.bindFunction(this, calls.debugRead);
    device_port.debugWrite.bindFunction(this, calls.debugWrite);
}

// The cast holds because createRoutingPort stores a Router in this base pointer. Without a router
// there are no answers to forget.
void pvbusslave_t::forgetPageWideRoutes() {
    if (router) static_cast<Router*>(router)->forgetPageWideAnswers();
}

// The router must exist; callers check that, and the range of the output, beforehand.
Bus& pvbusslave_t::routerMaster(uint32_t output) {
    return static_cast<Router*>(router)->masterPort(output);
}

// With name "l2" and port number 1 the slave is called "l2[1]" and the router "l2[1]_router", each
// passed through the parent's naming when there is a parent.
void pvbusslave_t::createRoutingPort(tq::SimulationContext* context, uint32_t portNumber,
                                     const std::string& name, uint64_t size, device_if* dev,
                                     tq::Component* parent, bool withRouter,
                                     const slave_config_t& config) {
    const std::string base = name + "[" + std::to_string(portNumber) + "]";
    port_index = portNumber;
    device = dev;

    const std::string slaveName = parent ? parent->subcomponentName(base) : base;
    BusSlave* slave = BusSlave::create(slaveName, context, size, kAccessWidthCode);
    slave_ = slave;
    if (parent)
        parent->addChild(slave);
    else
        owned_slave.reset(slave);

    slave->device().connectTo(&device_port);
    bindDeviceCalls(callsOf<device_if>());
    slave_control.connectTo(&slave->control());

    if (withRouter) {
        PVBusMapperFactory* factory = PVBusMapper_GetFactory();
        Router* r = static_cast<Router*>(factory->instantiate(
            parent ? parent->subcomponentName(base + "_router") : base + "_router", nullptr,
            tq::Params()));
        factory->release();
        router = r;
        if (parent)
            parent->addChild(r);
        else
            owned_router.reset(r);
        r->controlPort().connectTo(&router_control);
        router_control.remap.bindMemberWithIndex<&device_if::remap>(portNumber, dev);
        connectTo(&r->slavePort(0));
        // Output 0 leads to the internal slave, so a remap answer of 0 means that the component
        // serves the page itself.
        r->masterPort(0).connectTo(&slave->pvbus_s());
    } else {
        connectTo(&slave->pvbus_s());
    }

    // The control was connected to the slave above; a configure that is still unbound is skipped.
    // The call takes a non-const pointer, so it gets a copy and the caller's configuration stays
    // as it was.
    if (!slave_control.configure.isUnbound()) {
        slave_config_t copy = config;
        slave_control.configure(&copy);
    }
}

void pvbusslave_t::createDVMRoutingPort(tq::SimulationContext* context, uint32_t portNumber,
                                        const std::string& name, uint64_t size, device_if* dev,
                                        dvm_handler_if* handler, tq::Component* parent,
                                        const slave_config_t& config) {
    if (handler) {
        dvm_handler = handler;
        dvm_node = std::make_unique<dvm_node_t>(this);
        dvm_binding_ = dvm_node->getPortBinding(-1);
        discoverDownstreamChildDVMNodes
            .bindMember<&DVMNodePortBinding::discoverDownstreamChildDVMNodes>(dvm_binding_);
    }
    createRoutingPort(context, portNumber, name, size, dev, parent, false, config);
}

// Valid n run from 0 to 62 and use outputs 1 to 63, since output 0 is the component's. Repeated
// calls with the same n return the same port, which this object owns, so the pointer must not be
// deleted or outlive it.
Bus* pvbusslave_t::getDownstreamBusPort(uint32_t n) {
    if (!router || n > kMaxDownstreamOutput) return nullptr;
    auto found = downstream_ports.find(n);
    if (found != downstream_ports.end()) return found->second.get();
    auto port = std::make_unique<Bus>();
    routerMaster(n + 1).connectTo(port.get());
    return downstream_ports.emplace(n, std::move(port)).first->second.get();
}

// The connection is not recorded in downstream_ports, so a later getDownstreamBusPort(n) would
// still make a port for the same output.
bool pvbusslave_t::connectDownstreamOutput(uint32_t n, Bus* target, uint32_t mask) {
    if (!router || n > kMaxDownstreamOutput || !target) return false;
    return routerMaster(n + 1).connectBehaviours(target, mask);
}

void pvbusslave_t::dumpDVMPorts() {
    if (!dvm_node) return;
    dvm_node->discoverUpstream(this, port_index);
    const std::vector<bool> bits = dvm_node->getPortBits(true);
    // Only set bits are listed, hence the constant 1 at the end of each line.
    for (size_t j = 0; j < bits.size(); ++j)
        if (bits[j])
            std::cout << "pvbusslave_t: ===================  port_index " << port_index
                      << " : item " << j << " -> " << 1 << "\n";
}

}  // namespace pv
