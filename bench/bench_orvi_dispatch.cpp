// A debugger round trip inside the process: one instance writes a request, the target's
// decoder dispatches it, the function answers, and the response meets its request again.
#include <benchmark/benchmark.h>

#include "debug/orvi/core/OrviInstance.h"
#include "debug/orvi/core/OrviMessage.h"
#include "debug/orvi/core/OrviRequest.h"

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
    OrviErrorCode processAsyncMessages(bool) override { return E_current_thread_does_not_have_a_message_queue; }
    OrviInterface* getOrviInterface() override { return this; }
    OrviErrorCode orviHandleMessage(const uint64_t* message) override {
        return channels_[getMessageTargetInstId(message)]->orviHandleMessage(message);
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

void BM_DecodeAndDispatchOnly(benchmark::State& state) {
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
    request.assignRequestId(makeRequestId(0, 1));
    const uint64_t* message = request.getMessage();
    for (auto _ : state) target.getOrviInterface()->orviHandleMessage(message);
}
BENCHMARK(BM_DecodeAndDispatchOnly);

}  // namespace
