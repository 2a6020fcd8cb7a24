// The security subsystem's register blocks on the shared bus bench: a block made by its
// exported factory with the given parameters, its "pvbus_s" behind the bench's decoder window,
// probes on output lines and values, and drivers on input lines.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "framework/scaffold/GeneratedComponent.h"
#include "tests/platform_memory/MemoryBench.h"

namespace qubis_bench {

using State = tq::Signal::State;
using States = std::vector<State>;

// Every state an output sends, in order; `then` (when set) runs after each is recorded, inside
// the sender's call.
struct SignalProbe {
    SignalProbe() { port.setValue.bindMember<&SignalProbe::take>(this); }
    void take(State s) {
        seen.push_back(s);
        if (then) then(s);
    }
    KDR_TQB2_QXEv8M_QKT_NMS::Signal_EA port;
    States seen;
    std::function<void(State)> then;
};

// Every value a value output sends, in order.
struct ValueProbe {
    ValueProbe() { port.setValue.bindMember<&ValueProbe::take>(this); }
    void take(uint32_t v) { seen.push_back(v); }
    KDR_TQB2_QXEv8M_QKT_NMS::Value_EA port;
    std::vector<uint32_t> seen;
};

// A block of type `type` ("QUBIS_SystemInfo", ...) made through its exported factory.
class Block {
  public:
    Block(const std::string& type, const tq::Params& params = {});

    KDR_TQB2_QXEv8M_QKT_NMS::GeneratedComponent& operator*() const { return *component; }
    KDR_TQB2_QXEv8M_QKT_NMS::GeneratedComponent* operator->() const { return component.get(); }
    template <class C>
    C& as() const {
        return dynamic_cast<C&>(*component);
    }

    // Joins a probe or driver to the block's port `name`; fails the test when it is missing.
    void probe(const std::string& name, SignalProbe& p);
    void probe(const std::string& name, ValueProbe& p);
    void drive(const std::string& name, KDR_TQB2_QXEv8M_QKT_NMS::Signal_EA& driver);

    // The block's debug interface (made on first use).
    tq::SKIVBase& debugInterface();
    // A debugger access by register position, as a debugger numbers them.
    uint64_t debugRead(uint32_t position);
    void debugWrite(uint32_t position, uint64_t value);
    // The position of the debug register named `name` (fails the test when absent).
    uint32_t positionOf(const std::string& name);

    memory_bench::OnTheBus bus;  // first: it owns the context the block is made with
    std::unique_ptr<KDR_TQB2_QXEv8M_QKT_NMS::GeneratedComponent> component;
};

// "Params" from "key=value" texts.
tq::Params paramsOf(std::initializer_list<std::pair<const char*, const char*>> values);

}  // namespace qubis_bench
