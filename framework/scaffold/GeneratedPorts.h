// The ports of a described component, the wiring of a composite's children and the port holder.
//
// A component lists its external ports, in declaration order, as a constant table next to its
// parameters and registers; each entry names the adaptor member (a port, or a C array of ports)
// and the side of the protocol the component takes:
//
//   constexpr PortSpec kPorts[] = {
//       port<&D::output>("output", Master),
//       portArray<&D::input>("input", Slave),          // "input[0]" .. "input[15]"
//   };
//
// A composite lists the connections between its own ports and its children's, made in order
// after publication (source behaviours join the target's behaviours of the same name):
//
//   constexpr ConnectionSpec kWiring[] = {
//       connection(own<&D::pvbus>(), at("busslave", "pvbus_s")),
//       connection(at("gen", "out", 0), own<&D::lines>(0)).times(16),   // indices 0..15
//   };
//
//   QN_DESCRIPTION(X)....ports(kPorts).connections(kWiring)
//
// The constructor's construct() publishes the ports and then makes the connections. A class
// whose members include both ports and child parameter filters ends with QN_GENERATED_MEMBERS_END
// so that the filters (and the debug objects that refer to them) go before the ports.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "framework/tq/component/ComponentBaseForwarder.h"
#include "framework/tq/port/Port.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

enum class PortRole : uint8_t { Slave, Master };
constexpr PortRole Slave = PortRole::Slave;
constexpr PortRole Master = PortRole::Master;

namespace described {
template <class T, class = void>
struct ProtocolName {
    static constexpr const char* value = "";
};
template <class T>
struct ProtocolName<T, std::void_t<decltype(T::kProtocolName)>> {
    static constexpr const char* value = T::kProtocolName;
};
template <class T>
tq::Port* makePort() {
    return new T();
}
template <auto M>
tq::Port* plainPort(GeneratedComponent& c, uint32_t) {
    return &(static_cast<ClassOf<M>&>(c).*M);
}
template <auto M>
tq::Port* arrayElement(GeneratedComponent& c, uint32_t k) {
    auto& array = static_cast<ClassOf<M>&>(c).*M;
    return k < std::extent_v<TypeOf<M>> ? &array[k] : nullptr;
}
}  // namespace described

// One external port: a plain port (count 1) or a port array of `count` elements.
struct PortSpec {
    const char* name;
    PortRole role;
    const char* protocol;  // the adaptor's protocol: "Signal", "PVBus", ...
    uint32_t count;
    bool isArray;
    tq::Port* (*element)(GeneratedComponent&, uint32_t);  // element k (0 for a plain port)
    tq::Port* (*make)();                                  // a fresh port of the same class

    // Every published name, in publication order.
    std::string elementName(uint32_t k) const;
};

template <auto M>
constexpr PortSpec port(const char* name, PortRole role) {
    using T = described::TypeOf<M>;
    static_assert(std::is_base_of_v<tq::Port, T>, "a port member is a tq::Port");
    return PortSpec{name,
                    role,
                    described::ProtocolName<T>::value,
                    1,
                    false,
                    &described::plainPort<M>,
                    &described::makePort<T>};
}
template <auto M>
constexpr PortSpec portArray(const char* name, PortRole role) {
    using A = described::TypeOf<M>;
    static_assert(std::rank_v<A> == 1 && std::extent_v<A> > 0, "a port array is T[N]");
    using T = std::remove_extent_t<A>;
    static_assert(std::is_base_of_v<tq::Port, T>, "a port member is a tq::Port");
    return PortSpec{name,
                    role,
                    described::ProtocolName<T>::value,
                    static_cast<uint32_t>(std::extent_v<A>),
                    true,
                    &described::arrayElement<M>,
                    &described::makePort<T>};
}

// One end of a connection: a child's port found by name (and index) when the connection is
// made, or one of the component's own port members, published or internal, used directly.
struct PortEndpoint {
    const char* child = nullptr;  // null: an own port
    const char* port = nullptr;
    uint32_t index = 0;
    bool indexed = false;
    tq::Port* (*own)(GeneratedComponent&, uint32_t) = nullptr;
};
constexpr PortEndpoint at(const char* child, const char* port) {
    return {child, port, 0, false, nullptr};
}
constexpr PortEndpoint at(const char* child, const char* port, uint32_t index) {
    return {child, port, index, true, nullptr};
}
template <auto M>
constexpr PortEndpoint own() {
    static_assert(std::rank_v<described::TypeOf<M>> == 0, "give the element of a port array");
    return {nullptr, nullptr, 0, false, &described::plainPort<M>};
}
template <auto M>
constexpr PortEndpoint own(uint32_t index) {
    static_assert(std::rank_v<described::TypeOf<M>> == 1, "an index needs a port array");
    return {nullptr, nullptr, index, true, &described::arrayElement<M>};
}

// A signal join between one driver and one receiver that leaves both ports' other joins apart.
// Joined signal ports form one net, and a call on any port of a net reaches every receiver in
// it; where a driver has several receivers and a receiver several drivers, plain joins would
// carry every driver to every receiver. The driver joins `in`, which passes each value on to
// `out`, joined to the receiver: the driver's net ends at the relay, the receiver's net holds
// no receiver but its own. One way only: the receiver's calls stay on its side.
class SignalRelay {
  public:
    SignalRelay();
    SignalRelay(const SignalRelay&) = delete;
    SignalRelay& operator=(const SignalRelay&) = delete;

    Signal_EA in;
    Signal_EA out;

  private:
    static void pass(void* relay, tq::Signal::State state);
};

namespace described {
template <auto M>
SignalRelay* relayElement(GeneratedComponent& c, uint32_t k) {
    auto& array = static_cast<ClassOf<M>&>(c).*M;
    return k < std::extent_v<TypeOf<M>> ? &array[k] : nullptr;
}
}  // namespace described

// source => target; with times(n), n connections whose indexed ends count up from their index.
// A window row opens an address window on a child bus decoder (`from` names the decoder's
// "pvbus_m_range") and joins the window's new port to `to`; it is made once, in table order.
struct ConnectionSpec {
    PortEndpoint from;
    PortEndpoint to;
    uint32_t repeat = 1;
    bool window = false;
    uint64_t first = 0, last = 0, remapFirst = 0, remapLast = 0;     // all inclusive
    SignalRelay* (*relay)(GeneratedComponent&, uint32_t) = nullptr;  // relay k (+ i with times)
    uint32_t relayIndex = 0;

    constexpr ConnectionSpec times(uint32_t n) const {
        ConnectionSpec c = *this;
        c.repeat = window ? 1 : n;
        return c;
    }
};
constexpr ConnectionSpec connection(PortEndpoint from, PortEndpoint to) { return {from, to, 1}; }

// source => target through relay `k` of the component's SignalRelay array M.
template <auto M>
constexpr ConnectionSpec relayed(uint32_t k, PortEndpoint from, PortEndpoint to) {
    static_assert(std::is_same_v<std::remove_extent_t<described::TypeOf<M>>, SignalRelay>,
                  "relays are an array of SignalRelay");
    ConnectionSpec c{from, to, 1};
    c.relay = &described::relayElement<M>;
    c.relayIndex = k;
    return c;
}

// The decoder child sends [first, last] to `target`, which sees remapFirst + (address - first).
constexpr ConnectionSpec window(const char* decoder, uint64_t first, uint64_t last,
                                uint64_t remapFirst, uint64_t remapLast, PortEndpoint target) {
    ConnectionSpec c{at(decoder, "pvbus_m_range"), target, 1};
    c.window = true;
    c.first = first;
    c.last = last;
    c.remapFirst = remapFirst;
    c.remapLast = remapLast;
    return c;
}

// Publishes the described ports in order: element k of an array as "name[k]".
void publishDescribedPorts(GeneratedComponent& component);
// Makes the described connections in order. A child port that is not there is reported by the
// lookup and its connection is skipped (the shared null port never joins a connection). The
// windows go through one unpublished control port of the component, "tmp_addressmap_control",
// joined to the decoder's "pvbus_m_range" while the window is opened; a window row whose decoder
// is no bus decoder, or whose target is not there, is reported with the row's names and opens
// nothing.
void connectDescribedSubcomponents(GeneratedComponent& component);
// The connections one description makes (a table row with times(n) counts n, a window 1).
size_t describedConnectionCount(const ComponentDescription& description);

// Runs first in a component's teardown when it is the component's last member: the debug
// objects, then the child filters, last first; the ports and the children follow.
class GeneratedMembersEnd {
  public:
    explicit GeneratedMembersEnd(GeneratedComponent* owner) : owner_(owner) {}
    GeneratedMembersEnd(const GeneratedMembersEnd&) = delete;
    GeneratedMembersEnd& operator=(const GeneratedMembersEnd&) = delete;
    ~GeneratedMembersEnd();

  private:
    GeneratedComponent* owner_;
};
#define QN_GENERATED_MEMBERS_END \
    ::KDR_TQB2_QXEv8M_QKT_NMS::GeneratedMembersEnd generatedMembersEnd_{this};

// The forwarding holder of a described component: it owns the component (its target) and one
// port of its own for each described port, joined to the target's port of the same name (a
// slave port drives the target's, a master port is driven by it). Lookups by name reach the
// target's table; the holder's own ports are found with holderPort.
class PortHolder : public tq::ComponentBaseForwarder {
  public:
    PortHolder(GeneratedComponent* target, const ComponentDescription& description);
    // Its ports last first, then the target.
    ~PortHolder() override;

    tq::Port* holderPort(const std::string& name) const;
    tq::Port* holderPort(const std::string& name, uint32_t index) const;
    size_t holderPortCount() const { return ports_.size(); }
    // Whether every port found its counterpart on the target.
    bool allConnected() const { return allConnected_; }

  private:
    struct Held {
        std::string name;
        std::unique_ptr<tq::Port> port;
    };
    std::vector<Held> ports_;  // in publication order
    bool allConnected_ = true;
};

template <class Component>
class PortHolderFor : public PortHolder {
  public:
    explicit PortHolderFor(Component* target) : PortHolder(target, Component::description) {}
};

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS

// The holder MT::Component__X, after the component's class.
#define QN_DECLARE_PORT_HOLDER(X)                                                            \
    namespace MT {                                                                           \
    using Component__##X =                                                                   \
        ::KDR_TQB2_QXEv8M_QKT_NMS::PortHolderFor<::KDR_TQB2_QXEv8M_QKT_NMS::Component__##X>; \
    }
