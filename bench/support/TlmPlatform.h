// A plain loosely timed TLM-2 platform for the benches to compare against: an initiator, a
// one-level router and memories, b_transport all the way, each target adding 10 ns. Modules can
// only be made before elaboration, which runs once per process: a bench makes its platform
// before anything starts the kernel and calls elaborate() once.
#pragma once

#include <benchmark/benchmark.h>
#include <tlm_utils/simple_initiator_socket.h>
#include <tlm_utils/simple_target_socket.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <systemc>
#include <tlm>
#include <vector>

#include "bench/support/BestOf.h"
#include "framework/pv/master/TransactionGenerator.h"

namespace benchtlm {

struct Memory : sc_core::sc_module {
    tlm_utils::simple_target_socket<Memory> socket{"socket"};
    std::vector<uint8_t> bytes;

    Memory(sc_core::sc_module_name name, uint64_t size) : sc_core::sc_module(name), bytes(size) {
        socket.register_b_transport(this, &Memory::b_transport);
    }
    void b_transport(tlm::tlm_generic_payload& t, sc_core::sc_time& delay) {
        const uint64_t a = t.get_address();
        const unsigned n = t.get_data_length();
        if (a + n > bytes.size()) {
            t.set_response_status(tlm::TLM_ADDRESS_ERROR_RESPONSE);
            return;
        }
        if (t.is_read())
            std::memcpy(t.get_data_ptr(), &bytes[a], n);
        else
            std::memcpy(&bytes[a], t.get_data_ptr(), n);
        delay += sc_core::sc_time(10, sc_core::SC_NS);
        t.set_response_status(tlm::TLM_OK_RESPONSE);
    }
};

// A window of the initiator's space: [base, base + size) goes to address 0 of one memory.
struct Window {
    uint64_t base, size;
};

// One output per window, tried in order (the sockets are made with the module, as SystemC
// wants).
struct Router : sc_core::sc_module {
    using Out = tlm_utils::simple_initiator_socket<Router>;
    struct Route {
        uint64_t base, size;
        Out* out;
    };
    tlm_utils::simple_target_socket<Router> target{"target"};
    std::vector<std::unique_ptr<Out>> outs;
    std::vector<Route> routes;

    Router(sc_core::sc_module_name name, const std::vector<Window>& windows)
        : sc_core::sc_module(name) {
        target.register_b_transport(this, &Router::b_transport);
        for (const Window& w : windows) {
            outs.push_back(std::make_unique<Out>(("out" + std::to_string(outs.size())).c_str()));
            routes.push_back(Route{w.base, w.size, outs.back().get()});
        }
    }
    void b_transport(tlm::tlm_generic_payload& t, sc_core::sc_time& delay) {
        const uint64_t a = t.get_address();
        for (const Route& r : routes) {
            if (a - r.base >= r.size) continue;  // below the base wraps to a large offset
            t.set_address(a - r.base);
            (*r.out)->b_transport(t, delay);
            t.set_address(a);
            return;
        }
        t.set_response_status(tlm::TLM_ADDRESS_ERROR_RESPONSE);
    }
};

struct Initiator : sc_core::sc_module {
    tlm_utils::simple_initiator_socket<Initiator> socket{"socket"};
    tlm::tlm_generic_payload payload;
    sc_core::sc_time delay = sc_core::SC_ZERO_TIME;

    explicit Initiator(sc_core::sc_module_name name) : sc_core::sc_module(name) {}
    bool read32(uint64_t address, uint32_t* value) {
        return send(tlm::TLM_READ_COMMAND, address, value);
    }
    bool write32(uint64_t address, uint32_t value) {
        return send(tlm::TLM_WRITE_COMMAND, address, &value);
    }
    bool send(tlm::tlm_command command, uint64_t address, uint32_t* value) {
        payload.set_command(command);
        payload.set_address(address);
        payload.set_data_ptr(reinterpret_cast<unsigned char*>(value));
        payload.set_data_length(4);
        payload.set_streaming_width(4);
        payload.set_byte_enable_ptr(nullptr);
        payload.set_dmi_allowed(false);
        payload.set_response_status(tlm::TLM_INCOMPLETE_RESPONSE);
        socket->b_transport(payload, delay);
        return payload.is_response_ok();
    }
};

// An initiator before a router with one memory per window.
struct Platform {
    Initiator initiator;
    Router router;
    std::vector<std::unique_ptr<Memory>> memories;

    Platform(const std::string& name, const std::vector<Window>& windows)
        : initiator((name + "_initiator").c_str()), router((name + "_router").c_str(), windows) {
        initiator.socket.bind(router.target);
        for (size_t i = 0; i < windows.size(); ++i) {
            const std::string m = name + "_mem" + std::to_string(i);
            memories.push_back(std::make_unique<Memory>(m.c_str(), windows[i].size));
            router.outs[i]->bind(memories.back()->socket);
        }
    }
    // Ends elaboration: from here on the platform can be used, and no module can be made.
    static void elaborate() { sc_core::sc_start(sc_core::SC_ZERO_TIME); }
};

// The plain platform of the component benches: one 1 MiB memory at 0, made and elaborated on
// first use. Null once the kernel has run without it (no module can be made then).
inline Platform* componentPlatform() {
    static Platform* platform = []() -> Platform* {
        if (sc_core::sc_get_status() != sc_core::SC_ELABORATION) return nullptr;
        auto* p = new Platform("component_tlm", {{0, 0x100000}});
        Platform::elaborate();
        return p;
    }();
    return platform;
}

// `count` 4-byte accesses walking one page of the plain platform, as the component benches'
// loops walk theirs; reads answer the sum of the values.
inline uint64_t walkPage(Platform& p, bool reads, uint32_t count) {
    uint64_t sum = 0;
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t address = 0x2000 + ((4 * i) & 0xFFC);
        if (reads) {
            p.initiator.read32(address, &v);
            sum += v;
        } else {
            sum += p.initiator.write32(address, i);
        }
    }
    return sum;
}

// One access per iteration on the plain platform: the TLM-2 figure beside a bench's own.
inline void accessLoop(benchmark::State& state, bool reads) {
    Platform* p = componentPlatform();
    if (!p) {
        state.SkipWithError("the kernel ran before the TLM-2 platform was made");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(walkPage(*p, reads, 1));
}

// Times `walk` (`count` accesses of the component's path, the value of its own loop) against the
// same count on the plain platform in the same run; prints and records the ratio.
template <class Walk>
void reportAgainstTlm(benchmark::State& state, const char* what, bool reads, Walk&& walk,
                      uint32_t count = 1024) {
    Platform* p = componentPlatform();
    if (!p) {
        state.SkipWithError("the kernel ran before the TLM-2 platform was made");
        return;
    }
    double ratio = 0;
    for (auto _ : state)
        ratio = benchtiming::bestNs(walk, 200) /
                benchtiming::bestNs([&] { return walkPage(*p, reads, count); }, 200);
    state.counters["vs_tlm"] = ratio;
    std::printf("ratio %s/TLM-2 router: %.2f\n", what, ratio);
}

// The same walk through a component's generator, starting at `page`.
inline uint64_t walkPage(pv::TransactionGenerator* g, uint64_t page, bool reads, uint32_t count) {
    uint64_t sum = 0;
    uint32_t v = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t address = page + ((4 * i) & 0xFFC);
        if (reads) {
            g->read32(address, &v);
            sum += v;
        } else {
            sum += g->write32(address, i);
        }
    }
    return sum;
}

inline void reportAgainstTlm(benchmark::State& state, const char* what, pv::TransactionGenerator* g,
                             uint64_t page, bool reads) {
    reportAgainstTlm(state, what, reads, [&] { return walkPage(g, page, reads, 1024); });
}

}  // namespace benchtlm
