// A debugger round trip inside the process: one instance writes a request, the target's
// decoder dispatches it, the function answers, and the response meets its request again.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "debug/orvi/OrviGlobalInstance.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviRequest.h"

namespace {

using namespace orvi::r0master;

// Routes by instance id on the calling thread, as the global instance does with its default proxy.
class Router : public OrviConnectionInterface, public OrviInterface {
  public:
    uint64_t registerChannel(OrviInterface* receiver) override {
        channels_.push_back(receiver);
        return channels_.size() - 1;
    }
    void unregisterChannel(uint64_t) override {}
    OrviErrorCode processAsyncMessages(bool) override {
        return E_current_thread_does_not_have_a_message_queue;
    }
    OrviInterface* getOrviInterface() override { return this; }
    OrviErrorCode orviHandleMessage(const uint64_t* message) override {
        // Ids without a channel of their own go to the first (the answers' sink below).
        const uint64_t id = getMessageTargetInstId(message);
        return channels_[id < channels_.size() ? id : 0]->orviHandleMessage(message);
    }
    void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }

    std::vector<OrviInterface*> channels_;
};

void BM_PingRoundTrip(benchmark::State& state) {
    Router router;
    // Instances outside the registry: ids given directly (0 is the caller, 1 the target).
    OrviInstance caller(nullptr, "", 2);
    OrviInstance target(nullptr, "", 2);
    caller.setConnectionInterface(&router);
    target.setConnectionInterface(&router);
    caller.setInstanceInfoDirectly(0, "caller");
    target.setInstanceInfoDirectly(1, "target");
    router.registerChannel(caller.getOrviInterface());
    router.registerChannel(target.getOrviInterface());
    static constexpr OrviU64JsonKey kPayload("payload");
    uint64_t sum = 0;
    for (auto _ : state) {
        OrviRequest request;
        request.beginRequest("instance_ping", 1);
        request.params().addMember(kPayload, uint64_t(42));
        caller.sendRequestAndWait(request, true);
        sum += request.resultReader().readU64();
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PingRoundTrip);

// With a global instance in the process, each request is first asked whether its caller's
// connection has closed (caller: the argument's instance id; 0 is an unregistered caller).
void BM_DecodeAndDispatchOnly(benchmark::State& state) {
    std::unique_ptr<OrviGlobalInstance> global;
    if (state.range(0) >= 0) global.reset(new OrviGlobalInstance);
    Router router;
    OrviInstance target(nullptr, "", 2);
    target.setConnectionInterface(&router);
    target.setInstanceInfoDirectly(1, "target");
    // Answers go to a sink that drops them.
    struct Sink : OrviInterface {
        OrviErrorCode orviHandleMessage(const uint64_t*) override { return E_ok; }
        void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }
    } sink;
    router.registerChannel(&sink);
    router.registerChannel(target.getOrviInterface());
    OrviRequest request;
    request.beginRequest("instance_ping", 1);
    request.assignRequestId(makeRequestId(uint64_t(std::max<int64_t>(state.range(0), 0)), 1));
    const uint64_t* message = request.getMessage();
    for (auto _ : state) target.getOrviInterface()->orviHandleMessage(message);
}
// -1: no global instance (no check), the baseline.
BENCHMARK(BM_DecodeAndDispatchOnly)->Arg(-1)->Arg(0)->Arg(5);

}  // namespace
