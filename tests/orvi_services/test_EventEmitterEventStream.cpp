// Streams of a typed event emitter: per-field use counts follow the enabled streams.
#include <gtest/gtest.h>

#include "debug/orvi/services/EventEmitterEventStream.h"
#include "debug/orvi/services/OrviInstanceEvent.h"
#include "tests/orvi_services/ServiceTestHost.h"

using namespace orvi::r0master;
using orvi::r0master::test::TestServiceHost;

namespace {

// Members are destroyed in reverse order, so events goes before the host it points to and before
// the emitter whose factory made its streams.
class EmitterBench : public ::testing::Test {
  protected:
    void SetUp() override {
        // The first source added gets id 0, which create() relies on. The field order fixes the
        // positions in counts(): ADDR, DATA, SIZE.
        EventSourceInfo& src = events.addEventSource("MEM");
        src.addField("ADDR", "uint", 8, "");
        src.addField("DATA", "uint", 8, "");
        src.addField("SIZE", "uint", 1, "");
        src.createStream = emitter.getStreamFactory();
    }
    std::vector<int32_t> counts() const {
        std::vector<int32_t> c;
        for (const EventFieldUsage& u : emitter.getUsage()) c.push_back(u.useCount);
        return c;
    }
    // The extra text must bring its own leading comma. The result is the new stream's id as text,
    // or the error text.
    std::string create(const std::string& extra) {
        return host.call("eventStream_create", "{evSrcId:0,ecInstId:9" + extra + "}", 9).json();
    }

    OrviEventEmitter emitter;
    TestServiceHost host;
    OrviInstanceEvent events{&host};
};

TEST_F(EmitterBench, CountsFollowEnabledStreams) {
    EXPECT_EQ(create(",fields:['DATA']"), "0");
    // A stream is enabled on creation unless disable:true is given, so DATA counts at once.
    EXPECT_EQ(counts(), (std::vector<int32_t>{0, 1, 0}));
    EXPECT_EQ(create(",fields:['DATA','SIZE']"), "1");
    EXPECT_EQ(counts(), (std::vector<int32_t>{0, 2, 1}));
    // Enabling an enabled stream does not count twice.
    host.call("eventStream_enable", "{esId:1}", 9);
    EXPECT_EQ(counts(), (std::vector<int32_t>{0, 2, 1}));
    host.call("eventStream_disable", "{esId:1}", 9);
    EXPECT_EQ(counts(), (std::vector<int32_t>{0, 1, 0}));
    // No fields requested: every field counts while the stream is enabled.
    EXPECT_EQ(create(",fields:[]"), "2");
    // Stream 0 still counts DATA, and stream 2 adds one to each field: {0,1,0} becomes {1,2,1}.
    EXPECT_EQ(counts(), (std::vector<int32_t>{1, 2, 1}));
    EXPECT_TRUE(emitter.isFieldUsed(0));
    for (const char* id : {"{esId:0}", "{esId:1}", "{esId:2}"})
        host.call("eventStream_destroy", id, 9);
    EXPECT_EQ(counts(), (std::vector<int32_t>{0, 0, 0}));
    EXPECT_FALSE(emitter.hasEnabledStreams());
}

TEST_F(EmitterBench, AStreamAskingForAnUnknownFieldCannotBeEnabled) {
    EXPECT_EQ(create(",fields:['DATA','NOPE','SIZE']"),
              "error 0xE140: Failed to enable event stream");
    // DATA and SIZE exist, yet they stay at zero: a failed enable leaves no partial counts behind.
    EXPECT_EQ(counts(), (std::vector<int32_t>{0, 0, 0}));
    // Creation succeeds because the unknown field only matters on enabling. The id is 0 again, so
    // the failed create above used none up.
    EXPECT_EQ(create(",fields:['NOPE'],disable:true"), "0");
    EXPECT_EQ(host.call("eventStream_enable", "{esId:0}", 9).json(),
              "error 0xE140: Failed to enable event stream");
    EXPECT_EQ(counts(), (std::vector<int32_t>{0, 0, 0}));
}

TEST_F(EmitterBench, TimeStampAsksInstanceOne) {
    host.simulationTicks = 1234;
    EXPECT_EQ(OrviEventEmitter::getTimeStamp(host), 1234u);
    host.simulationTimeCode = E_unknown_instance_id;
    // The host still reports 1234 ticks here, but the error code wins and the time becomes all
    // ones.
    EXPECT_EQ(OrviEventEmitter::getTimeStamp(host), ~uint64_t(0));
}

}  // namespace

namespace {

// An emitter that goes before the add-on leaves its streams harmless.
TEST(EmitterLifetime, StreamsOutlivingTheirEmitterAreDetached) {
    TestServiceHost host;
    OrviInstanceEvent events{&host};
    // On the heap so that it can be deleted while events still holds one enabled and one disabled
    // stream.
    auto* emitter = new OrviEventEmitter;
    EventSourceInfo& src = events.addEventSource("MEM");
    src.addField("ADDR", "uint", 8, "");
    src.createStream = emitter->getStreamFactory();
    host.call("eventStream_create", "{evSrcId:0,ecInstId:9}", 9);
    host.call("eventStream_create", "{evSrcId:0,ecInstId:9,disable:true}", 9);
    delete emitter;
    // With its emitter gone the disabled stream can no longer be enabled, while destroying the
    // other one still works.
    EXPECT_EQ(host.call("eventStream_enable", "{esId:1}", 9).json(),
              "error 0xE140: Failed to enable event stream");
    EXPECT_EQ(host.call("eventStream_destroy", "{esId:0}", 9).json(), "null");
}

}  // namespace
