// ctest-labels: threads
// The global instance's event add-on when its requests run on several threads at once (the
// default proxy delivers on the caller's thread, as the network threads do): instances with
// registry-changed streams of their own go on several threads, the add-on dropping their
// streams as each is unregistered, while a client creates and destroys streams beside them
// and keeps one open throughout.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "debug/orvi/OrviGlobalInstance.h"
#include "protocol/orvi/OrviRequest.h"
#include "protocol/orvi/OrviU64JsonKey.h"

using namespace orvi::r0master;

namespace {

constexpr const char* kSource = "ORVI_INSTANCE_REGISTRY_CHANGED";
constexpr const char* kCallback = "ec_test_registry";
constexpr const char* kChurnCallback = "ec_test_churn";

// Counts the registry events it is sent; they may arrive on any thread.
class Watcher {
  public:
    Watcher(OrviGlobalInstance& g, const std::string& name)
        : instance(&g, name, OrviInstance::kThrowOnError) {
        instance.registerEventCallback<Watcher, &Watcher::onEvent>(this, kCallback, "test",
                                                                   "Watcher");
        instance.registerEventCallback<Watcher, &Watcher::onChurnEvent>(this, kChurnCallback,
                                                                        "test", "Watcher");
    }
    // A stream on the global instance's registry source, sending to this instance.
    uint64_t watch(const char* callback = kCallback) {
        uint64_t evSrcId = 0, esId = ~uint64_t(0);
        EXPECT_EQ(instance.getThrowingCallAdapter().event_getEventSource(0, kSource, evSrcId),
                  E_ok);
        OrviEventStreamCreateOptions options;
        options.ecFunc = callback;
        EXPECT_EQ(instance.getThrowingCallAdapter().eventStream_create(
                      0, evSrcId, instance.getInstId(), options, esId),
                  E_ok);
        return esId;
    }
    OrviErrorCode destroy(uint64_t esId) {
        OrviRequest r;
        r.beginRequest("eventStream_destroy", 0);
        r.params().addMember(OrviU64JsonKey("esId"), esId);
        instance.sendRequestAndWait(r, false);
        return r.getErrorCode();
    }
    OrviErrorCode onChurnEvent(uint64_t, const OrviValueMap&, uint64_t, uint64_t, bool,
                               std::string&) {
        return E_ok;
    }
    OrviErrorCode onEvent(uint64_t, const OrviValueMap& fields, uint64_t, uint64_t, bool,
                          std::string&) {
        auto event = fields.find("EVENT");
        if (event == fields.end()) return E_ok;
        (event->second.toString() == "added" ? added : removed)++;
        return E_ok;
    }
    // Before the instance: events may come until it has unregistered.
    std::atomic<int> added{0}, removed{0};
    OrviInstance instance;
};

}  // namespace

TEST(OrviInstanceEventThreads, StreamsOfInstancesGoingOnSeveralThreadsAreDroppedSafely) {
    OrviGlobalInstance global;
    Watcher client(global, "test.client");
    const uint64_t clientStream = client.watch();

    // The instances are set up first, one after the other: only their going is concurrent.
    constexpr int kThreads = 6;
    constexpr int kPerThread = 30;
    std::vector<std::vector<std::unique_ptr<Watcher>>> watchers(kThreads);
    uint64_t highestId = clientStream;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kPerThread; ++i) {
            watchers[t].emplace_back(
                new Watcher(global, "test.t" + std::to_string(t) + "." + std::to_string(i)));
            highestId = std::max(highestId, watchers[t].back()->watch());
        }
    ASSERT_EQ(client.added.load(), kThreads * kPerThread);

    std::atomic<bool> go{false}, done{false};
    std::atomic<int> churnFailures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            while (!go.load()) std::this_thread::yield();
            // Unregistered one by one: the add-on drops the streams of each.
            while (!watchers[t].empty()) watchers[t].pop_back();
        });
    // Meanwhile the client opens and closes streams of its own.
    std::thread churn([&] {
        while (!go.load()) std::this_thread::yield();
        while (!done.load()) {
            uint64_t esId = client.watch(kChurnCallback);
            if (client.destroy(esId) != E_ok) ++churnFailures;
        }
    });
    go = true;
    for (std::thread& th : threads) th.join();
    done = true;
    churn.join();
    EXPECT_EQ(churnFailures.load(), 0);

    // The client was told of every instance that went.
    EXPECT_EQ(client.removed.load(), kThreads * kPerThread);
    // The streams of the instances went with them and each id came back once: as many new
    // streams as there were take distinct ids, all from the free list.
    std::set<uint64_t> ids;
    for (int n = 0; n < 2 * kThreads * kPerThread; ++n) {
        uint64_t esId = client.watch(kChurnCallback);
        EXPECT_TRUE(ids.insert(esId).second) << "esId " << esId << " handed out twice";
    }
    EXPECT_LE(*ids.rbegin(), highestId + 1);
    // The client's own stream is still there and still its own.
    EXPECT_EQ(client.destroy(clientStream), E_ok);
}
