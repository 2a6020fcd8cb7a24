// The service add-ons on a real Orvi instance: created by the add-on holder, called through
// the instance's function decoder with U64JSON requests, answering through its connection.
#include <gtest/gtest.h>

#include <vector>

#include "debug/orvi/services/OrviInstanceEvent.h"
#include "debug/orvi/services/OrviInstanceMemory.h"
#include "debug/orvi/services/OrviInstanceResource.h"
#include "debug/orvi/services/OrviInstanceTable.h"
#include "debug/orvi/services/OrviServiceAddOnCreators.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviInstanceServices.h"
#include "protocol/orvi/OrviJsonParser.h"
#include "protocol/orvi/OrviMessage.h"
#include "tests/orvi_services/ServiceTestHost.h"

using namespace orvi::r0master;

namespace {

constexpr uint64_t kCpu = 5;
constexpr uint64_t kOrviServicesOnInstanceClient = 9;

// Stands for the global instance: keeps what the instance sends and answers its requests to
// the global instance itself with an error, at once.
class LoopConnection : public OrviConnectionInterface, public OrviInterface {
  public:
    uint64_t registerChannel(OrviInterface*) override { return 1; }
    void unregisterChannel(uint64_t) override {}
    // There is no queue to serve, because answers are delivered before the send returns.
    OrviErrorCode processAsyncMessages(bool) override {
        return E_current_thread_does_not_have_a_message_queue;
    }
    OrviInterface* getOrviInterface() override { return this; }
    void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }

    OrviErrorCode orviHandleMessage(const uint64_t* message) override {
        // The words are copied because the sender owns the message buffer and the tests look at
        // the message after the send has returned.
        std::vector<uint64_t> copy(message, message + getMessageLength(message));
        // Target id 0 is the global instance. Such requests are counted and answered here and
        // never stored in sent, so they cannot upset the count of responses in call().
        if (getMessageKind(message) == u64json::kRequest && getMessageTargetInstId(message) == 0) {
            ++globalRequests;
            uint64_t id = getMessageRequestId(message);
            OrviU64JsonWriter w;
            // The response goes to the instance encoded in the request id and repeats that id,
            // which lets the waiting caller match it.
            size_t h = w.beginResponse(callerInstIdOfRequestId(id));
            w.setResponseRequestId(h, id);
            w.setError(h, E_function_not_supported_by_instance, "no global instance here");
            w.endResponse(h);
            // This enters the instance again while it is still sending its request, so the answer
            // is there by the time the send returns.
            instance->getOrviInterface()->orviHandleMessage(w.data());
            return E_ok;
        }
        sent.push_back(std::move(copy));
        return E_ok;
    }

    // Filled in by SetUp(), because the instance is built after the connection and needs its
    // address. It must be set before the first request to the global instance.
    OrviInstance* instance = nullptr;
    int globalRequests = 0;
    std::vector<std::vector<uint64_t>> sent;
};

class InstanceBench : public ::testing::Test {
  protected:
    void SetUp() override {
        installOrviServiceAddOnCreators();
        // The creator table is static, so the null entry remains after the test until the creators
        // are installed again. The choice is made in SetUp() and not in a constructor, where the
        // virtual call would not reach the derived class.
        if (!withEvents())
            OrviInstanceServices::setAddOnCreator(OrviInstanceServices::kEvent, nullptr);
        connection.instance = &instance;
        instance.setInstanceInfoDirectly(kCpu, "component.cpu");
    }

    // Sends a request from the client with params as JSON text; answers the response as text.
    std::string call(const std::string& method, const std::string& params = "{}") {
        // The writer must outlive the inner block: the request is finished there, and its words
        // are read from w afterwards.
        OrviU64JsonWriter w;
        {
            OrviRequestMessageWriter m = w.beginRequestMessage(method, kCpu);
            OrviU64JsonWriter p;
            // The text is first turned into U64JSON in a writer of its own, then its members are
            // copied one by one into the params of the request.
            jsonTextToU64Json(params, p);
            OrviU64JsonReader r(p.data(), p.data() + p.size());
            OrviU64JsonObjectReader object = r.openObject();
            std::string name;
            OrviValue value;
            while (object.nextMember(name, value)) m.params().addMember(name, value);
            // The id joins the client with a rising counter, so the response checked below can
            // only belong to this request.
            m.setRequestId(makeRequestId(kOrviServicesOnInstanceClient, ++counter));
            m.finishMessage();
        }
        connection.sent.clear();
        instance.getOrviInterface()->orviHandleMessage(w.data());
        // An event sent while the request is handled would also land in sent and give this answer,
        // so call() suits only methods that send nothing but their response.
        if (connection.sent.size() != 1) return "no single response";
        const std::vector<uint64_t>& resp = connection.sent[0];
        OrviParsedResponse parsed(resp.data(), resp.data() + resp.size());
        EXPECT_EQ(parsed.getRequestId(), makeRequestId(kOrviServicesOnInstanceClient, counter));
        if (parsed.getErrorCode() != E_ok) {
            OrviErrorCode code;
            std::string message;
            parsed.readError(code, message);
            return "error " + std::string(orviErrorCodeName(code)) + ": " + message;
        }
        OrviValueRange result = parsed.readResult();
        return test::wordsToJson(result.begin, size_t(result.end - result.begin));
    }

    virtual bool withEvents() const { return true; }

    // The connection is declared first so that it exists when the instance takes its address and
    // is still alive when the instance is destroyed.
    LoopConnection connection;
    OrviInstance instance{&connection, "", 0};
    uint32_t counter = 0;
};

class NoEventsBench : public InstanceBench {
    bool withEvents() const override { return false; }
};

TEST_F(NoEventsBench, MemoryAndResourcesThroughTheDecoder) {
    OrviInstanceServices& services = instance.getServices();
    OrviInstanceMemory* memory = services.get<OrviInstanceMemory>();
    ASSERT_NE(memory, nullptr);
    EXPECT_EQ(memory->getLogger().getName(), "component.cpu");
    OrviMemorySpace& ram = memory->addMemorySpace("ram");
    // The delegate has no context object; the function doubles the address, so reading address 8
    // gives 16 and shows that the address came through.
    ram.readDelegate =
        MemoryReadDelegate(nullptr, [](void*, const MemorySpaceInfo&, uint64_t a, uint64_t,
                                       uint64_t, const OrviValueMap&, MemoryReadResult& out) {
            out.data.push_back(a * 2);
            return OrviErrorCode(E_ok);
        });
    EXPECT_EQ(call("memory_read", "{spaceId:0,address:8,byteWidth:8,count:1}"), "{\"data\":[16]}");
    // The address is missing here as well, yet the unknown space is what gets reported, so the
    // space id is judged first.
    EXPECT_EQ(call("memory_read", "{spaceId:1}"),
              "error E_unknown_memory_space_id: Unknown memory space id.");
    EXPECT_EQ(call("memory_read", "{spaceId:0,address:8,count:1}"),
              "error E_missing_mandatory_argument: Missing mandatory argument.");

    OrviInstanceResource* resources = services.get<OrviInstanceResource>();
    resources->beginResourceGroup("regs", "");
    resources->addResource("", "pc", "").bitWidth = 64;
    // The resource has no way to be read, but the call as a whole succeeds: data holds a 0 in its
    // place, and the error list carries 57659, which is 0xE13B.
    EXPECT_EQ(call("resource_read", "{rscIds:[0]}"), "{\"data\":[0],\"error\":[0,57659]}");
    EXPECT_NE(services.get<OrviInstanceTable>(), nullptr);
    EXPECT_EQ(call("table_getList"), "[]");
}

TEST_F(InstanceBench, EventsOfTheInstanceReachTheClient) {
    OrviInstanceEvent* events = instance.getServices().get<OrviInstanceEvent>();
    ASSERT_NE(events, nullptr);
    // The 29 characters cover the opening of the list up to the closing quote of the first name,
    // so later fields of that source can change freely.
    EXPECT_EQ(call("event_getEventSources").substr(0, 29), "[{\"name\":\"ORVI_STATE_CHANGED\"");

    uint64_t evSrcId = 0;
    OrviEventStreamSetInterface& streams =
        events->addEventSourceWithStreamSet("TICK", "a tick", {{"N", "uint", 8, "", {}}}, evSrcId);
    // ORVI_STATE_CHANGED is already listed first, so the added source gets id 1, which the request
    // below uses.
    EXPECT_EQ(evSrcId, 1u);
    // The capture has to surround eventStream_create, since that is when the failure is logged.
    testing::internal::CaptureStdout();
    EXPECT_EQ(call("eventStream_create", "{evSrcId:1,ecInstId:9}"), "0");
    std::string log = testing::internal::GetCapturedStdout();
    // The registry watch asked the global instance once and logged its failure.
    EXPECT_EQ(connection.globalRequests, 1);
    EXPECT_NE(log.find("GlobalInstance returned E_function_not_supported_by_instance"),
              std::string::npos)
        << log;

    // The response to eventStream_create is still stored, and dropping it leaves the event as the
    // only message.
    connection.sent.clear();
    // The fields go between begin and end. The argument 42 becomes the event's time.
    streams.emitEventBegin(42);
    static constexpr OrviU64JsonKey kN("N");
    streams.addField(kN, 3);
    streams.emitEventEnd();
    ASSERT_EQ(connection.sent.size(), 1u);
    test::SentMessage m{connection.sent[0], false};
    EXPECT_EQ(m.method(), "ec_TICK");
    EXPECT_EQ(m.params(),
              "{\"instId\":9,\"time\":42,\"fields\":{\"N\":3},\"esId\":0,\"sInstId\":5}");

    EXPECT_EQ(call("eventStream_destroy", "{esId:0}"), "null");
    // Destroying the stream through the client's request also takes it out of the set that the
    // model holds.
    EXPECT_TRUE(streams.empty());
}

}  // namespace

namespace {

// An empty list carries no element that could show its type, so it has to be accepted where
// strings are expected. The first call gets past the type check and fails only because the
// resource cannot be written, whereas a list holding a number is refused as a mismatch.
TEST_F(NoEventsBench, AnEmptyStringListMayComeAsARawArray) {
    OrviInstanceResource* resources = instance.getServices().get<OrviInstanceResource>();
    resources->beginResourceGroup("regs", "");
    resources->addResource("noValue", "nv", "");
    EXPECT_EQ(call("resource_write", "{rscIds:[0],data:[],strings:[]}"), "{\"error\":[0,57659]}");
    // Only the first 31 characters are compared, up to the colon after the error name, which
    // leaves the wording of the message open.
    EXPECT_EQ(call("resource_write", "{rscIds:[0],data:[],strings:[1]}").substr(0, 31),
              "error E_argument_type_mismatch:");
}

}  // namespace
