// ctest-labels: threads
// A channel whose receiver is still handling a routed message is not destroyed under it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "protocol/orvi/OrviRequest.h"
#include "tests/orvi_hub/HubTestSupport.h"

using namespace hubtest;

namespace {
// Holds each message until released, as a connection busy sending would.
class SlowReceiver : public OrviInterface {
  public:
    OrviErrorCode orviHandleMessage(const uint64_t*) override {
        entered = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        left = true;
        return E_ok;
    }
    void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }
    std::atomic<bool> entered{false}, release{false}, left{false};
};
}  // namespace

TEST(OrviChannelUse, RemovalWaitsForTheSendUnderWay) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);
    SlowReceiver slow;
    uint64_t channel = g.registerChannel(&slow);
    // The registration answer goes straight to the channel: let it through.
    slow.release = true;
    OrviRequest reg;
    reg.beginRequest("instanceRegistry_registerInstance", 0);
    reg.params().addMember(OrviU64JsonKey("instName"), std::string("slow"));
    reg.params().addMember(OrviU64JsonKey("channelId"), channel);
    reg.assignRequestId(1);
    g.orviHandleMessage(reg.getMessage());
    std::vector<InstanceInfo> found;
    c.getThrowingCallAdapter().instanceRegistry_getList("slow", found);
    ASSERT_EQ(found.size(), 1u);
    InstanceInfo info = found[0];
    slow.release = false;
    slow.entered = false;
    slow.left = false;

    OrviRequest note;
    note.beginRequest("instance_ping", info.instId);  // a notification: nobody waits for it
    const uint64_t* message = note.getMessage();
    std::thread sender([&] { g.orviHandleMessage(message); });
    while (!slow.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    auto removal = std::async(std::launch::async, [&] { g.unregisterChannel(channel); });
    EXPECT_EQ(removal.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    slow.release = true;
    removal.get();
    EXPECT_TRUE(slow.left);
    sender.join();
    std::vector<InstanceInfo> list;
    c.getThrowingCallAdapter().instanceRegistry_getList("slow", list);
    EXPECT_TRUE(list.empty());
}

namespace {
// Accepts the answers sent back on its channel.
class QuietReceiver : public OrviInterface {
  public:
    OrviErrorCode orviHandleMessage(const uint64_t*) override { return E_ok; }
    void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }
};

void registerOn(OrviGlobalInstance& g, uint64_t channel, const std::string& name) {
    OrviRequest reg;
    reg.beginRequest("instanceRegistry_registerInstance", 0);
    reg.params().addMember(OrviU64JsonKey("instName"), name);
    reg.params().addMember(OrviU64JsonKey("channelId"), channel);
    reg.assignRequestId(1);
    g.orviHandleMessage(reg.getMessage());
}

size_t listed(OrviInstance& c, const std::string& name) {
    std::vector<InstanceInfo> found;
    c.getThrowingCallAdapter().instanceRegistry_getList(name, found);
    return found.size();
}
}  // namespace

// A channel registered while another is being removed keeps the instances registered on it: the
// removed channel's id is not handed out before its own instances are detached.
TEST(OrviChannelUse, AChannelRegisteredDuringARemovalKeepsItsInstances) {
    OrviGlobalInstance g;
    OrviInstance c(&g, "test.client", OrviInstance::kThrowOnError);
    SlowReceiver slow;
    slow.release = true;
    uint64_t channel = g.registerChannel(&slow);
    registerOn(g, channel, "slow");
    std::vector<InstanceInfo> found;
    c.getThrowingCallAdapter().instanceRegistry_getList("slow", found);
    ASSERT_EQ(found.size(), 1u);
    slow.release = false;
    slow.entered = false;

    OrviRequest note;
    note.beginRequest("instance_ping", found[0].instId);
    const uint64_t* message = note.getMessage();
    std::thread sender([&] { g.orviHandleMessage(message); });
    while (!slow.entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto removal = std::async(std::launch::async, [&] { g.unregisterChannel(channel); });
    ASSERT_EQ(removal.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);

    // The removal waits for the send under way; meanwhile a new peer comes.
    QuietReceiver quiet;
    uint64_t second = g.registerChannel(&quiet);
    EXPECT_NE(second, channel);
    registerOn(g, second, "newcomer");
    EXPECT_EQ(listed(c, "newcomer"), 1u);

    slow.release = true;
    removal.get();
    sender.join();
    EXPECT_EQ(listed(c, "slow"), 0u);
    EXPECT_EQ(listed(c, "newcomer"), 1u);
    // The removed id is free again once the removal is done.
    QuietReceiver third;
    EXPECT_EQ(g.registerChannel(&third), channel);
    g.unregisterChannel(channel);
    g.unregisterChannel(second);
}
