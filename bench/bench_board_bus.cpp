// Word reads from processor 0's own bus master: on the board to ssram1 (platform type 0: the
// board's decoder, the secure block's gating filter, the protection controller and exclusive
// monitor; type 2: the same memory through the subsystem and its external port), against the
// same reads on the processor's test platform (a decoder and an exclusive monitor in front of
// its RAM), in one run. Secure privileged reads at the secure alias 0x10000000, on one page.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <string>

#include "framework/pv/master/BusMaster.h"
#include "framework/tq/component/SimulationSingleton.h"
#include "platform/board/KDR_TQB2_QXEv8M_QKT.h"
#include "tests/clocks/ClockBench.h"
#include "tests/core_platform/CorePlatform.h"

namespace {

using KDR_TQB2_QXEv8M_QKT_NMS::Component__KDR_TQB2_QXEv8M_QKT;
constexpr uint64_t kAlias = 0x10000000;

// A transaction generator on the bus master child "pvbus_m" of a processor, made through the
// master's control port as the processor makes its own.
pv::TransactionGenerator* generatorOn(tq::ComponentBase* cpu, pv::TransactionMasterControl& c) {
    auto* component = dynamic_cast<tq::Component*>(cpu);
    if (!component) return nullptr;
    for (tq::ComponentBase* child : component->getChildren())
        if (child->getName() == "pvbus_m")
            if (tq::Port* p = child->findPort("control")) c.connectTo(p);
    return c.createTransactionGenerator.isUnbound() ? nullptr : c.createTransactionGenerator();
}

struct Board {
    explicit Board(int platformType) {
        tq::Params bag;
        bag["kdr_tqb2.platform_type"] = std::to_string(platformType);
        tq::ComponentFactory* factory = KDR_TQB2_QXEv8M_QKT_NMS::KDR_TQB2_QXEv8M_QKT_GetFactory();
        top.reset(dynamic_cast<Component__KDR_TQB2_QXEv8M_QKT*>(
            factory->instantiate("KDR_TQB2_QXEv8M_QKT", &context, bag)));
        factory->release();
        if (!top) return;
        top->init();
        top->reset(0);
        for (tq::ComponentBase* c : top->getChildren())
            if (c->getName() == "cpu0") generator = generatorOn(c, control);
    }
    ~Board() {
        top.reset();
        tq::details::SimulationSingletonRegistry::dropRegistry(&context);
    }
    clocktest::Simulation context;
    std::unique_ptr<Component__KDR_TQB2_QXEv8M_QKT> top;
    pv::TransactionMasterControl control;
    pv::TransactionGenerator* generator = nullptr;
};

struct CorePlatform {
    CorePlatform() : top("core", &context, {}, nullptr, "core") {
        generator = top.cpu(0).busMaster().control().createTransactionGenerator();
    }
    ~CorePlatform() { tq::details::SimulationSingletonRegistry::dropRegistry(&context); }
    clocktest::Simulation context;
    coreplatform::CorePlatformTop top;
    pv::TransactionGenerator* generator = nullptr;
};

void readLoop(benchmark::State& state, pv::TransactionGenerator* generator) {
    if (!generator) {
        state.SkipWithError("no generator on cpu0's bus master");
        return;
    }
    generator->setMasterId(0);
    generator->setPrivileged(true);
    generator->setNonSecure(false);
    uint32_t value = 0;
    if (!generator->read32(kAlias, &value)) state.SkipWithError("first read failed");
    uint64_t offset = 0;
    for (auto _ : state) {
        generator->read32(kAlias + offset, &value);
        benchmark::DoNotOptimize(value);
        offset = (offset + 4) & 0xFFC;
    }
}

void BM_CorePlatformRam(benchmark::State& state) {
    CorePlatform p;
    readLoop(state, p.generator);
}

void BM_BoardSsram1(benchmark::State& state) {
    Board b(static_cast<int>(state.range(0)));
    readLoop(state, b.generator);
}

}  // namespace

// Alternated, so that a change of machine load shows in both.
BENCHMARK(BM_CorePlatformRam);
BENCHMARK(BM_BoardSsram1)->Arg(0)->Arg(2);
BENCHMARK(BM_CorePlatformRam);
BENCHMARK(BM_BoardSsram1)->Arg(0)->Arg(2);
