// An embedded slave port: a bus port that a component (a cache, say) publishes in order to
// answer bus traffic itself. Behind the port sits a small private assembly: an internal memory
// bus slave whose device side calls the component, and optionally a router (a bus mapper named
// "<base>_router") through which the component decides, per 4 KiB page, whether an access is
// answered by the component (output 0) or passed on through one of the port's downstream bus
// ports (output n + 1 for getDownstreamBusPort(n)). Every callback carries the port's number.
//
// Optionally the port has its own DVM node, through which DVM messages sent down by masters
// above reach the component's DVM handler.
//
// Built during platform construction, used on the simulation thread; nothing is locked.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/bus/Transactions.h"
#include "framework/pv/dvm/DVMNode.h"
#include "framework/pv/mapper/PVBusMapperControl.h"
#include "framework/pv/slave/BusSlaveTypes.h"

namespace tq {
class Component;
class ComponentBase;
class SimulationContext;
}  // namespace tq

namespace pv {

class BusSlave;
struct RemapRequest;
struct TransactionAttributes;

class pvbusslave_t : public Bus {
  public:
    static constexpr uint32_t kRouterOutputs = 64;
    static constexpr uint32_t kMaxDownstreamOutput = kRouterOutputs - 2;  // output n uses n + 1

    // The component's side. Router outputs: 0 answers through upstreamRead and its siblings,
    // n + 1 goes out through getDownstreamBusPort(n); the mapper's special values keep their
    // meaning (0xFFFFFFFE selects its aborting default slave).
    class device_if {
      public:
        virtual ~device_if() = default;
        virtual Tx_Result upstreamRead(uint32_t port, ReadTransaction tx) = 0;
        virtual Tx_Result upstreamWrite(uint32_t port, WriteTransaction tx) = 0;
        virtual Tx_Result upstreamDebugRead(uint32_t port, ReadTransaction tx) = 0;
        virtual Tx_Result upstreamDebugWrite(uint32_t port, WriteTransaction tx) = 0;
        virtual uint32_t routePage(uint32_t port, const TransactionAttributes* attributes,
                                   uint64_t pageBase, uint32_t extra) = 0;
        // By default: routePage with the page base of the request's address.
        virtual uint32_t remap(uint32_t port, RemapRequest& request);
    };

    class dvm_handler_if {
      public:
        virtual ~dvm_handler_if() = default;
        // True when the component handled the message.
        virtual bool handleDVMMessage(uint32_t port, DVM::Message* message) = 0;
    };

    class dvm_node_t : public DVMNodeSimpleImpl {
      public:
        explicit dvm_node_t(pvbusslave_t* owner);
        ~dvm_node_t() override = default;

        // To the owner's DVM handler: 0 when it handled the message, 2 otherwise. Nothing is
        // handled locally or forwarded.
        DVM::error_response_t handleDVMMessageFromUpstream(DVMNode* sender, int port,
                                                           DVM::Message* message) override;
        // Discovers upward through `port` under port bit p and keeps the bits found.
        void discoverUpstream(Bus* port, uint32_t p);

        pvbusslave_t* owner;
        std::vector<bool> upstream_ports;  // empty when nothing was found
    };

    pvbusslave_t();
    ~pvbusslave_t() override;
    pvbusslave_t(const pvbusslave_t&) = delete;
    pvbusslave_t& operator=(const pvbusslave_t&) = delete;

    // Builds the assembly; once per port. With a parent, the slave and the router become the
    // parent's children; without one, the port owns them.
    void createRoutingPort(tq::SimulationContext* context, uint32_t portNumber,
                           const std::string& name, uint64_t size, device_if* device,
                           tq::Component* parent, bool withRouter, const slave_config_t& config);
    // As createRoutingPort without a router; with a handler the port gets its DVM node first.
    void createDVMRoutingPort(tq::SimulationContext* context, uint32_t portNumber,
                              const std::string& name, uint64_t size, device_if* device,
                              dvm_handler_if* handler, tq::Component* parent,
                              const slave_config_t& config);
    // The bus port bound to router output n + 1, made on first request; null for a port
    // without a router or an n above 62.
    Bus* getDownstreamBusPort(uint32_t n);
    // Joins the behaviours of `mask` (Bus::BehaviourBit) of router output n + 1 straight to
    // the same-named behaviours of `target`, with no bus port of the port's own between them:
    // a component that leads every output to a port of its own saves a port per output. False
    // for a port without a router, an n above 62 or a null target.
    bool connectDownstreamOutput(uint32_t n, Bus* target, uint32_t mask);
    // Refreshes the upward DVM discovery and lists the port bits found on standard output.
    void dumpDVMPorts();
    // The router forgets the answers it keeps for every page (the device's answers changed).
    void forgetPageWideRoutes();
    // The device side's accesses call `d` (the device the port was made with) as a D: one
    // call from the slave into the component per access, without the virtual table where D's
    // overrides are final.
    template <class D>
    void callDeviceAs(D* d) {
        if (static_cast<device_if*>(d) == device) bindDeviceCalls(callsOf<D>());
    }

    Device device_port;
    BusSlaveControl slave_control;
    PVBusMapperControl router_control;
    tq::ComponentBase* router = nullptr;
    BusSlave* internalSlave() const { return slave_; }
    std::map<uint32_t, std::unique_ptr<Bus>> downstream_ports;
    uint32_t port_index = 0;
    device_if* device = nullptr;
    dvm_handler_if* dvm_handler = nullptr;
    std::unique_ptr<dvm_node_t> dvm_node;

  private:
    using ReadCall = Tx_Result (*)(void*, ReadTransaction);
    using WriteCall = Tx_Result (*)(void*, WriteTransaction);
    struct DeviceCalls {
        ReadCall read = nullptr;
        WriteCall write = nullptr;
        ReadCall debugRead = nullptr;
        WriteCall debugWrite = nullptr;
    };
    // Functions of the port calling its device with the port's number.
    template <class D>
    static DeviceCalls callsOf() {
        struct Calls {
            static D* deviceOf(void* port) {
                return static_cast<D*>(static_cast<pvbusslave_t*>(port)->device);
            }
            static uint32_t indexOf(void* port) {
                return static_cast<pvbusslave_t*>(port)->port_index;
            }
            static Tx_Result read(void* p, ReadTransaction tx) {
                return deviceOf(p)->upstreamRead(indexOf(p), tx);
            }
            static Tx_Result write(void* p, WriteTransaction tx) {
                return deviceOf(p)->upstreamWrite(indexOf(p), tx);
            }
            static Tx_Result debugRead(void* p, ReadTransaction tx) {
                return deviceOf(p)->upstreamDebugRead(indexOf(p), tx);
            }
            static Tx_Result debugWrite(void* p, WriteTransaction tx) {
                return deviceOf(p)->upstreamDebugWrite(indexOf(p), tx);
            }
        };
        return DeviceCalls{&Calls::read, &Calls::write, &Calls::debugRead, &Calls::debugWrite};
    }
    // Binds `calls` to the device side in place of those bound before.
    void bindDeviceCalls(const DeviceCalls& calls);
    void unbindDeviceCalls();
    Bus& routerMaster(uint32_t output);

    BusSlave* slave_ = nullptr;
    std::unique_ptr<BusSlave> owned_slave;
    std::unique_ptr<tq::ComponentBase> owned_router;
    DVMNodePortBinding* dvm_binding_ = nullptr;
    DeviceCalls calls_;
};

}  // namespace pv
