// A DVM message sent from one node to N nodes below it, against N direct virtual calls of the
// same receivers' handler, in the same run; and a TLB invalidation encoded and decoded in place
// against one created from its encoding.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/pv/dvm/DVMMessages.h"
#include "framework/pv/dvm/DVMNode.h"

namespace {

struct FanOut {
    DVMNodeSimpleImpl sender{"sender"};
    std::vector<std::unique_ptr<DVMNodeSimpleImpl>> receivers;
    DVM::TLBInvalidate message;

    explicit FanOut(int count) {
        for (int i = 0; i < count; ++i) {
            receivers.push_back(std::make_unique<DVMNodeSimpleImpl>("r" + std::to_string(i)));
            sender.enterDownstreamDiscovery(1u << (16 + i % 16), i)
                ->visit(receivers.back().get(), i);
            sender.leaveDownstreamDiscovery();
        }
    }
};

void BM_DvmSendToNodesBelow(benchmark::State& state) {
    FanOut bench(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(bench.sender.forwardDVMMessage(&bench.message, nullptr));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DvmSendToNodesBelow)->Arg(1)->Arg(4)->Arg(16);

// Baseline: what the send does at least, one virtual call per receiver.
void BM_DvmDirectCallsBaseline(benchmark::State& state) {
    FanOut bench(static_cast<int>(state.range(0)));
    std::vector<DVMNode*> targets;
    for (auto& r : bench.receivers) targets.push_back(r.get());
    for (auto _ : state) {
        int answer = 0;
        for (size_t i = 0; i < targets.size(); ++i) {
            answer = std::max<int>(answer, targets[i]->handleDVMMessageFromUpstream(
                                               &bench.sender, int(i), &bench.message));
        }
        benchmark::DoNotOptimize(answer);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DvmDirectCallsBaseline)->Arg(1)->Arg(4)->Arg(16);

DVM::TLBInvalidate sampleTlb() {
    DVM::TLBInvalidate m;
    m.regime = DVM::REGIME_GUEST;
    m.security = DVM::SECURITY_NS;
    m.vmid_valid = m.asid_valid = m.address_valid = m.leaf = true;
    m.vmid = 3;
    m.asid = 0x1234;
    m.address = 0x00ab'cdef'0123'4560;
    return m;
}

void BM_DvmEncodeDecodeInPlace(benchmark::State& state) {
    DVM::TLBInvalidate m = sampleTlb(), back;
    for (auto _ : state) {
        uint64_t second = 0;
        const uint64_t first = m.encode(second);
        back.decode(first, second);
        benchmark::DoNotOptimize(back.address);
    }
}
BENCHMARK(BM_DvmEncodeDecodeInPlace);

void BM_DvmEncodeCreateFromEncoding(benchmark::State& state) {
    DVM::TLBInvalidate m = sampleTlb();
    for (auto _ : state) {
        uint64_t second = 0;
        const uint64_t first = m.encode(second);
        std::unique_ptr<DVM::Message> back = DVM::createFromEncoding(first, second);
        benchmark::DoNotOptimize(back.get());
    }
}
BENCHMARK(BM_DvmEncodeCreateFromEncoding);

}  // namespace
