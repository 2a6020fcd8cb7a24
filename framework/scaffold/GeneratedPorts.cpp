#include "framework/scaffold/GeneratedPorts.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string_view>
#include <unordered_map>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/mapper/BusDecoder.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {

std::string PortSpec::elementName(uint32_t k) const {
    if (!isArray) return name;
    return std::string(name) + "[" + std::to_string(k) + "]";
}

void publishDescribedPorts(GeneratedComponent& component) {
    for (const PortSpec& p : component.getDescription().portTable) {
        if (!p.isArray) {
            tq::Port* port = p.element(component, 0);
            if (p.role == Slave)
                component.publishSlavePort(p.name, port);
            else
                component.publishMasterPort(p.name, port);
            continue;
        }
        for (uint32_t k = 0; k < p.count; ++k) {
            tq::Port* port = p.element(component, k);
            if (p.role == Slave)
                component.publishSlavePort(p.name, port, k);
            else
                component.publishMasterPort(p.name, port, k);
        }
    }
}

namespace {

// The children of a component by the names of its description, made when a connection first
// asks: a board's rows name a child at each end, among up to a few hundred.
class ChildrenByName {
  public:
    explicit ChildrenByName(GeneratedComponent& component) : component_(component) {}

    // The first child of the name, or null.
    tq::ComponentBase* find(const char* name) {
        if (!made_) make();
        auto it = index_.find(std::string_view(name));
        return it == index_.end() ? nullptr : it->second;
    }

  private:
    void make() {
        made_ = true;
        const ComponentDescription& d = component_.getDescription();
        const auto& children = component_.getChildren();
        const size_t count = std::min(d.childTable.size(), children.size());
        index_.reserve(count);
        for (size_t i = 0; i < count; ++i)
            index_.emplace(std::string_view(d.childTable.items[i].name), children[i]);
    }

    GeneratedComponent& component_;
    bool made_ = false;
    std::unordered_map<std::string_view, tq::ComponentBase*> index_;
};

// The port at one end of the i-th connection of a row, or null.
tq::Port* resolve(GeneratedComponent& component, ChildrenByName& children, const PortEndpoint& end,
                  uint32_t i) {
    const uint32_t index = end.index + (end.indexed ? i : 0);
    if (!end.child) return end.own ? end.own(component, index) : nullptr;
    tq::ComponentBase* child = children.find(end.child);
    if (!child) return nullptr;
    tq::Port* port = end.indexed ? child->findPort(end.port, index) : child->findPort(end.port);
    if (!port || port->isNullPort()) return nullptr;
    return port;
}

std::string endName(const PortEndpoint& end) {
    std::string name = end.child ? std::string(end.child) + "." + end.port : "own port";
    if (end.indexed) name += "[" + std::to_string(end.index) + "]";
    return name;
}

void reportWindow(GeneratedComponent& component, const ConnectionSpec& c, const char* why) {
    char range[64];
    std::snprintf(range, sizeof range, "0x%" PRIx64 "..0x%" PRIx64, c.first, c.last);
    std::cout << component.getHierarchicalName() << ": address window " << range << " of "
              << c.from.child << " to " << endName(c.to) << " not made: " << why << std::endl;
}

void openWindow(GeneratedComponent& component, ChildrenByName& children, const ConnectionSpec& c,
                std::unique_ptr<Builtin__AddressablePortProtocol_EA>& control) {
    auto* decoder = dynamic_cast<pv::BusDecoder*>(children.find(c.from.child));
    if (!decoder) return reportWindow(component, c, "no bus decoder of that name");
    tq::Port* target = resolve(component, children, c.to, 0);
    if (!target) return reportWindow(component, c, "no such target port");
    if (!control) {
        control = std::make_unique<Builtin__AddressablePortProtocol_EA>();
        control->setName("tmp_addressmap_control");
        control->setParent(&component);
    }
    tq::Port* range = &decoder->controlPort();
    control->connectBehaviours(range, tq::InterceptorHandle());
    if (tq::Port* mapping = control->mapRange(c.first, c.last, c.remapFirst, c.remapLast))
        mapping->connectBehaviours(target, tq::InterceptorHandle());
    control->disconnectBehaviours(range);
}

}  // namespace

void connectDescribedSubcomponents(GeneratedComponent& component) {
    std::unique_ptr<Builtin__AddressablePortProtocol_EA> control;
    ChildrenByName children(component);
    for (const ConnectionSpec& c : component.getDescription().connectionTable) {
        if (c.window) {
            openWindow(component, children, c, control);
            continue;
        }
        for (uint32_t i = 0; i < c.repeat; ++i) {
            tq::Port* from = resolve(component, children, c.from, i);
            tq::Port* to = resolve(component, children, c.to, i);
            if (!from || !to) {
                PortEndpoint missing = from ? c.to : c.from;
                if (missing.indexed) missing.index += i;
                std::cout << component.getHierarchicalName() << ": connection " << endName(c.from)
                          << " to " << endName(c.to) << " not made: no port " << endName(missing)
                          << std::endl;
                continue;
            }
            if (!c.relay) {
                from->connectBehaviours(to, tq::InterceptorHandle());
                continue;
            }
            SignalRelay* relay = c.relay(component, c.relayIndex + i);
            if (!relay) {
                std::cout << component.getHierarchicalName() << ": connection " << endName(c.from)
                          << " to " << endName(c.to) << " not made: no relay " << c.relayIndex + i
                          << std::endl;
                continue;
            }
            from->connectBehaviours(&relay->in, tq::InterceptorHandle());
            relay->out.connectBehaviours(to, tq::InterceptorHandle());
        }
    }
}

SignalRelay::SignalRelay() {
    in.setValue.addLocalBinding(decltype(in.setValue)::makeBinding(this, &SignalRelay::pass));
}

void SignalRelay::pass(void* relay, tq::Signal::State state) {
    Signal_EA& out = static_cast<SignalRelay*>(relay)->out;
    if (!out.setValue.isUnbound()) out.setValue(state);
}

size_t describedConnectionCount(const ComponentDescription& description) {
    size_t n = 0;
    for (const ConnectionSpec& c : description.connectionTable) n += c.repeat;
    return n;
}

GeneratedMembersEnd::~GeneratedMembersEnd() {
    owner_->releaseDebugInterface();
    owner_->releaseChildFilters();
}

// ---- The port holder ----

PortHolder::PortHolder(GeneratedComponent* target, const ComponentDescription& description)
    : tq::ComponentBaseForwarder(target) {
    for (const PortSpec& p : description.portTable) {
        for (uint32_t k = 0; k < p.count; ++k) {
            Held held{p.elementName(k), std::unique_ptr<tq::Port>(p.make())};
            held.port->setName(held.name);
            // A slave port takes the calls in and drives the target's; the target drives a
            // master port's calls out through the holder's.
            const int kind = p.role == Slave ? DrivesTarget : TargetDrives;
            allConnected_ = connectPort(kind, held.name, held.port.get()) && allConnected_;
            ports_.push_back(std::move(held));
        }
    }
}

PortHolder::~PortHolder() {
    while (!ports_.empty()) ports_.pop_back();
}

tq::Port* PortHolder::holderPort(const std::string& name) const {
    for (const Held& h : ports_)
        if (h.name == name) return h.port.get();
    return nullptr;
}

tq::Port* PortHolder::holderPort(const std::string& name, uint32_t index) const {
    return holderPort(name + "[" + std::to_string(index) + "]");
}

}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
