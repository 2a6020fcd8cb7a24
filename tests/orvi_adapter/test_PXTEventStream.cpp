// Trace sources as event sources: their description, streams over trace event classes, and
// trace records arriving at a client as events with the simulated time and decoded fields.
#include <gmock/gmock.h>

#include <systemc>

#include "debug/orvi/adapter/PXTEventStream.h"
#include "debug/orvi/services/OrviInstanceEvent.h"
#include "tests/orvi_adapter/AdapterTestBench.h"
#include "tests/support/ControllerDouble.h"

using namespace adaptertest;
using ::testing::HasSubstr;

namespace {

// What a client's event callback heard.
struct Heard {
    struct Event {
        uint64_t esId;
        uint64_t time;
        OrviValueMap fields;
    };
    OrviErrorCode onEvent(uint64_t esId, const OrviValueMap& fields, uint64_t time, uint64_t, bool,
                          std::string&) {
        events.push_back({esId, time, fields});
        return E_ok;
    }
    void listen(OrviInstance& client, const std::string& source) {
        client.registerEventCallback<Heard, &Heard::onEvent>(this, "ec_" + source, "test callback",
                                                             "test");
    }
    std::vector<Event> events;
};

uint64_t sourceId(AdapterBench& b, const std::string& name) {
    EventSourceInfo* s = b.instance->getServices().find<OrviInstanceEvent>()->findEventSource(name);
    if (!s) ADD_FAILURE() << "no event source " << name;
    return s ? s->evSrcId : ~uint64_t(0);
}

std::string createParams(AdapterBench& b, const std::string& source,
                         const std::string& extra = "") {
    return "{\"evSrcId\":" + std::to_string(sourceId(b, source)) +
           ",\"ecInstId\":" + std::to_string(b.client.instance.getInstId()) + extra + "}";
}

std::string esIdParams(uint64_t esId, const std::string& extra = "") {
    return "{\"esId\":" + std::to_string(esId) + extra + "}";
}

void fireAccess(TestComponent& c, int16_t delta, const char* who = "abc") {
    c.trace.fire(0x1000, delta, delta, true, 1, 2.5, 0.5f, who);
}

// A second source with a field of size 2 typed floating point and one of an unknown type.
struct OddTrace : tq::EventSource<float, uint32_t> {
    OddTrace() : tq::EventSource<float, uint32_t>("ODD", "odd fields") {
        addField("HALF", "a short float", tq::kFieldFloat, 2, 0);
        addField("BLOB", "no known type", 7, 4, 0);
    }
};

TEST(PXTEventStream, TraceFieldsBecomeEventSourceFields) {
    AdapterBench b;
    OddTrace odd;
    b.component.skiv.getComponentTrace().addTraceSource(&odd);
    b.adapter->addEventSourceForTraceSource(&odd);
    const EventSourceInfo* access =
        b.instance->getServices().find<OrviInstanceEvent>()->findEventSource("ACCESS");
    ASSERT_NE(access, nullptr);
    EXPECT_EQ(access->description, "one access of the test component");
    std::vector<std::string> fields;
    for (const EventSourceFieldInfo& f : access->fields)
        fields.push_back(f.name + ":" + f.type + ":" + std::to_string(f.size));
    EXPECT_EQ(fields, (std::vector<std::string>{"ADDR:uint:4", "DELTA:int:2", "RAW:uint:2",
                                                "WRITE:bool:1", "STATE:uint:4", "RATE:float:8",
                                                "RATIO:float:4", "WHO:string:0"}));
    ASSERT_EQ(access->fields[4].enums.size(), 2u);
    EXPECT_EQ(access->fields[4].enums[1].value, OrviValue::fromU64(1));
    EXPECT_EQ(access->fields[4].enums[1].symbol, "BUSY");
    EXPECT_TRUE(access->fields[3].enums.empty());
    EXPECT_THAT(b.text("event_getEventSources"), HasSubstr("\"name\":\"ODD\""));
    const EventSourceInfo* oddInfo =
        b.instance->getServices().find<OrviInstanceEvent>()->findEventSource("ODD");
    ASSERT_NE(oddInfo, nullptr);
    ASSERT_EQ(oddInfo->fields.size(), 1u);  // the unknown type is left out
    EXPECT_EQ(oddInfo->fields[0].type, "float");

    // A float of two bytes is never part of an event.
    Heard heard;
    heard.listen(b.client.instance, "ODD");
    ASSERT_EQ(b.call("eventStream_create", createParams(b, "ODD")).code, E_ok);
    odd.fire(1.0f, 7);
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_TRUE(heard.events[0].fields.empty());
    b.instance.reset();  // its streams go while the source they listen to is alive
}

TEST(PXTEventStream, RecordsArriveAsEventsAtTheSimulatedTime) {
    vov_set_report_handler(vov::vov_report_handler_instance());
    qntest::SchedulerControllerDouble controller;
    controller.get_scheduler();
    AdapterBench b(controller.mapping.get());
    Heard heard;
    heard.listen(b.client.instance, "ACCESS");
    CallResult all = b.call("eventStream_create", createParams(b, "ACCESS"));
    ASSERT_EQ(all.code, E_ok) << all.text;
    CallResult some =
        b.call("eventStream_create", createParams(b, "ACCESS", ",\"fields\":[\"WHO\",\"DELTA\"]"));
    ASSERT_EQ(some.code, E_ok) << some.text;
    CallResult none = b.call("eventStream_create", createParams(b, "ACCESS", ",\"fields\":[]"));
    ASSERT_EQ(none.code, E_ok) << none.text;

    sc_core::sc_start(sc_core::sc_time(25, sc_core::SC_NS));
    fireAccess(b.component, -2);
    ASSERT_EQ(heard.events.size(), 3u);
    const uint64_t tick = uint64_t(sc_core::sc_time(25, sc_core::SC_NS).value());
    for (const Heard::Event& e : heard.events) EXPECT_EQ(e.time, tick);
    const OrviValueMap& f = heard.events[0].fields;
    EXPECT_EQ(heard.events[0].esId, all.value.toU64());
    EXPECT_EQ(f.at("ADDR"), OrviValue::fromU64(0x1000));
    // The same two bytes, signed and unsigned.
    EXPECT_EQ(f.at("DELTA"), OrviValue::fromS64(-2));
    EXPECT_EQ(f.at("RAW"), OrviValue::fromU64(65534));
    EXPECT_EQ(f.at("WRITE"), OrviValue::fromBool(true));
    EXPECT_EQ(f.at("STATE"), OrviValue::fromU64(1));
    EXPECT_EQ(f.at("RATE"), OrviValue::fromDouble(2.5));
    EXPECT_EQ(f.at("RATIO"), OrviValue::fromDouble(0.5));
    // The bytes as recorded: the writer's length of 4 includes its terminating NUL.
    EXPECT_EQ(f.at("WHO"), OrviValue(std::string("abc\0", 4)));
    EXPECT_EQ(f.size(), 8u);
    EXPECT_EQ(heard.events[1].esId, some.value.toU64());
    EXPECT_EQ(heard.events[1].fields.size(), 2u);
    EXPECT_EQ(heard.events[1].fields.at("WHO"), OrviValue(std::string("abc\0", 4)));
    EXPECT_TRUE(heard.events[2].fields.empty());

    // A text cut at the field's maximum: the writer's 15 characters and its NUL.
    heard.events.clear();
    ASSERT_EQ(b.call("eventStream_destroy", esIdParams(some.value.toU64())).code, E_ok);
    ASSERT_EQ(b.call("eventStream_destroy", esIdParams(none.value.toU64())).code, E_ok);
    fireAccess(b.component, 3, "a master name longer than sixteen");
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0].fields.at("WHO"), OrviValue(std::string("a master name l\0", 16)));

    // A signed field as the range aspect: only events whose value lies in a range pass.
    heard.events.clear();
    const uint64_t esId = all.value.toU64();
    CallResult ranged = b.call("eventStream_setTraceRanges",
                               esIdParams(esId,
                                          ",\"aspect\":\"DELTA\",\"ranges\":[18446744073709551600,"
                                          "18446744073709551615,18446744073709551615]"));
    ASSERT_EQ(ranged.code, E_ok) << ranged.text;
    fireAccess(b.component, 3);
    fireAccess(b.component, -5);
    ASSERT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(heard.events[0].fields.at("DELTA"), OrviValue::fromS64(-5));

    // Disabled: no events and no callback on the source; enabled again: events.
    heard.events.clear();
    ASSERT_EQ(b.call("eventStream_setTraceRanges",
                     esIdParams(esId, ",\"aspect\":\"DELTA\",\"ranges\":[]"))
                  .code,
              E_ok);
    ASSERT_EQ(b.call("eventStream_disable", esIdParams(esId)).code, E_ok);
    EXPECT_FALSE(b.component.trace.hasConsumers());
    fireAccess(b.component, 1);
    EXPECT_TRUE(heard.events.empty());
    ASSERT_EQ(b.call("eventStream_enable", esIdParams(esId)).code, E_ok);
    fireAccess(b.component, 1);
    EXPECT_EQ(heard.events.size(), 1u);
    EXPECT_EQ(b.text("eventStream_getState", esIdParams(esId)).substr(0, 12), "error 0xE11B");
    ASSERT_EQ(b.call("eventStream_destroy", esIdParams(esId)).code, E_ok);
    EXPECT_FALSE(b.component.trace.hasConsumers());
}

TEST(PXTEventStream, UnknownFieldsAndRefusedCallbacks) {
    AdapterBench b;
    EXPECT_EQ(
        b.text("eventStream_create", createParams(b, "ACCESS", ",\"fields\":[\"ADDR\",\"NOPE\"]")),
        "error 0xE105: Fail to create the event stream");

    // A frozen source refuses to add and to remove callbacks.
    b.component.trace.setFrozen(true);
    EXPECT_EQ(b.text("eventStream_create", createParams(b, "ACCESS")).substr(0, 12),
              "error 0xE140");
    CallResult created =
        b.call("eventStream_create", createParams(b, "ACCESS", ",\"disable\":true"));
    ASSERT_EQ(created.code, E_ok) << created.text;
    const uint64_t esId = created.value.toU64();
    EXPECT_EQ(b.text("eventStream_enable", esIdParams(esId)).substr(0, 12), "error 0xE140");
    b.component.trace.setFrozen(false);
    ASSERT_EQ(b.call("eventStream_enable", esIdParams(esId)).code, E_ok);
    b.component.trace.setFrozen(true);
    EXPECT_EQ(b.text("eventStream_disable", esIdParams(esId)).substr(0, 12), "error 0xE141");

    // The instance goes while the callback cannot be removed: a record that still arrives
    // finds no stream.
    Heard heard;
    heard.listen(b.client.instance, "ACCESS");
    b.instance.reset();
    b.component.trace.setFrozen(false);
    fireAccess(b.component, 1);
    EXPECT_TRUE(heard.events.empty());
}

TEST(PXTEventStream, AdapterGoingFirstDetachesItsStreams) {
    AdapterBench b;
    Heard heard;
    heard.listen(b.client.instance, "ACCESS");
    ASSERT_EQ(b.call("eventStream_create", createParams(b, "ACCESS")).code, E_ok);
    EXPECT_TRUE(b.component.trace.hasConsumers());
    b.adapter.reset();
    EXPECT_FALSE(b.component.trace.hasConsumers());
    fireAccess(b.component, 1);
    EXPECT_TRUE(heard.events.empty());
    b.instance.reset();  // deletes the detached stream without touching the trace
}

TEST(PXTEventStream, ComponentsOwningTheirInstanceGetAdaptersAndLaterSources) {
    installSKIVOrviComponentAdapterFactory();
    tq::ComponentOrviAdapterFactory* factory = tq::getComponentOrviAdapterFactory();
    ASSERT_NE(factory, nullptr);
    OrviGlobalInstance global;
    TestComponent component("Top.own");
    auto instance =
        std::make_unique<OrviInstance>(&global, "component.Top.own", OrviInstance::kThrowOnError);
    std::unique_ptr<tq::ComponentOrviAdapter> adapter =
        factory->createAdapter(instance.get(), &component.skiv, nullptr);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(factory->createAdapter(nullptr, &component.skiv, nullptr), nullptr);
    OrviInstanceEvent* events = instance->getServices().find<OrviInstanceEvent>();
    ASSERT_NE(events, nullptr);
    const size_t before = events->getEventSourceCount();
    ASSERT_NE(events->findEventSource("ACCESS"), nullptr);
    EXPECT_NE(instance->getServices().find<OrviInstanceResource>(), nullptr);

    OddTrace late;
    component.skiv.getComponentTrace().addTraceSource(&late);
    adapter->addEventSourcesFromTrace(&component.skiv.getComponentTrace());
    adapter->addEventSourcesFromTrace(&component.skiv.getComponentTrace());
    adapter->addEventSourcesFromTrace(nullptr);
    EXPECT_EQ(events->getEventSourceCount(), before + 1);
    EXPECT_NE(events->findEventSource("ODD"), nullptr);
    instance.reset();
    adapter.reset();
    tq::setComponentOrviAdapterFactory(nullptr);
}

// ---- trace sources of other makes: more than 32 fields, and records the adapter must not trust
// ----

class FakeField : public PXT::v1::EventFieldType {
  public:
    FakeField(uint32_t index, std::string name, uint32_t type, uint16_t size, uint16_t maxSize = 0)
        : index_(index), name_(std::move(name)), type_(type), size_(size), maxSize_(maxSize) {}
    const PXT::v1::TraceSource* GetSource() const override { return nullptr; }
    uint32_t GetIndex() const override { return index_; }
    const char* GetName() const override { return name_.c_str(); }
    const char* GetDescription() const override { return ""; }
    uint32_t GetType() const override { return type_; }
    uint16_t GetSize() const override { return size_; }
    uint16_t GetMaxSize() const override { return maxSize_; }
    uint32_t GetEnumCount() const override { return 0; }
    PXT::v1::EventFieldEnumEntry GetEnumEntry(uint32_t) const override { return {0, nullptr}; }
    const char* GetEnumName(uint32_t) const override { return nullptr; }

  private:
    uint32_t index_;
    std::string name_;
    uint32_t type_;
    uint16_t size_, maxSize_;
};

// An event class with positions the test chooses.
class FakeClass : public PXT::v1::EventClass {
  public:
    uint16_t GetId() const override { return 1; }
    PXT::v1::TraceSource* GetSource() const override { return nullptr; }
    uint32_t GetFieldMask() const override { return mask; }
    uint64_t GetRecordSize() const override { return recordSize; }
    uint32_t GetFieldCount() const override { return uint32_t(fields.size()); }
    const PXT::v1::EventFieldType* GetFieldAt(int32_t i) const override {
        return i >= 0 && size_t(i) < fields.size() ? fields[size_t(i)].first : nullptr;
    }
    int32_t FindFieldPosition(const char*) const override { return -1; }
    uint64_t GetFieldOffset(int32_t i) const override {
        return i >= 0 && size_t(i) < fields.size() ? fields[size_t(i)].second : 0;
    }
    uint32_t AddCallback(PXT::v1::EventClassCallback f, void* d) override {
        callback = f;
        userData = d;
        return 0;
    }
    uint32_t RemoveCallback(PXT::v1::EventClassCallback, void*) override {
        callback = nullptr;
        return 0;
    }
    uint32_t SourceRequest(uint64_t, uint64_t) override { return 1; }
    void deliver(const std::vector<uint8_t>& record) {
        if (callback) callback(userData, this, record.data());
    }

    uint32_t mask = 0;
    uint64_t recordSize = 0;
    std::vector<std::pair<const FakeField*, uint64_t>> fields;
    PXT::v1::EventClassCallback callback = nullptr;
    void* userData = nullptr;
};

class FakeSource : public PXT::v1::TraceSource {
  public:
    FakeSource() {
        for (uint32_t i = 0; i < 34; ++i) fields.emplace_back(i, "F" + std::to_string(i), 0, 4);
    }
    uint32_t GetIndexInComponent() const override { return 0; }
    const char* GetName() const override { return "WIDE"; }
    const char* GetDescription() const override { return "34 fields"; }
    uint32_t GetFieldCount() const override { return uint32_t(fields.size()); }
    const PXT::v1::EventFieldType* FindField(const char* n) const override {
        for (const FakeField& f : fields)
            if (std::string(f.GetName()) == n) return &f;
        return nullptr;
    }
    const PXT::v1::EventFieldType* GetFieldAt(int32_t i) const override {
        return i >= 0 && size_t(i) < fields.size() ? &fields[size_t(i)] : nullptr;
    }
    PXT::v1::EventClass* MakeEventClass(uint32_t mask) override {
        eventClass.mask = mask;
        return &eventClass;
    }
    uint32_t AddCounter32(uint32_t*) override { return 1; }
    uint32_t AddCounter64(uint64_t*) override { return 1; }
    uint32_t RemoveCounter32(uint32_t*) override { return 1; }
    uint32_t RemoveCounter64(uint64_t*) override { return 1; }

    std::vector<FakeField> fields;
    FakeClass eventClass;
};

class FakeTrace : public PXT::v1::ComponentTraceInterface {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t n, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return n && std::string(n) == IFNAME() ? this : nullptr;
    }
    uint32_t GetTraceSourceCount() override { return 1; }
    PXT::v1::TraceSource* FindTraceSource(const char* n) override {
        return n && std::string(n) == "WIDE" ? &source : nullptr;
    }
    PXT::v1::TraceSource* GetTraceSource(int32_t i) override { return i == 0 ? &source : nullptr; }
    void* Reserved() override { return nullptr; }
    const char* GetTargetName() override { return "Fake"; }
    const char* GetTargetVersion() override { return "0"; }
    FakeSource source;
};

TEST(PXTEventStream, FieldsPastTheMaskAndUntrustedRecords) {
    OrviGlobalInstance global;
    Client client(global);
    FakeTrace trace;
    auto instance =
        std::make_unique<OrviInstance>(&global, "component.fake", OrviInstance::kThrowOnError);
    auto adapter = std::make_unique<SKIVOrviComponentAdapter>(*instance, &trace, nullptr, nullptr);
    const EventSourceInfo* wide =
        instance->getServices().find<OrviInstanceEvent>()->findEventSource("WIDE");
    ASSERT_NE(wide, nullptr);
    EXPECT_EQ(wide->fields.size(), 32u);
    EXPECT_EQ(wide->fields.back().name, "F31");

    EventStream* stream = nullptr;
    EXPECT_EQ(adapter->createEventStream(stream, *wide, {"F1", "F33"}), E_unknown_event_field);
    EXPECT_EQ(stream, nullptr);
    ASSERT_EQ(adapter->createEventStream(stream, *wide, {"F1", "F31"}), E_ok);
    EXPECT_EQ(trace.source.eventClass.mask, 0x80000002u);
    delete stream;

    // Positions and lengths from the trace side stay inside the record.
    const FakeField sized3(40, "S3", 1, 3), sized10(41, "U10", 0, 10), text(42, "TEXT", 5, 0, 8),
        outside(43, "OUT", 0, 4), boolean(44, "B", 2, 1);
    FakeClass& c = trace.source.eventClass;
    c.recordSize = 2 + 3 + 10 + 2 + 8;
    c.fields = {{&sized3, 2}, {&sized10, 5}, {&text, 17}, {&outside, 23}, {&boolean, 25}};
    std::vector<uint8_t> record(c.recordSize, 0);
    record[2] = 0xFE, record[3] = 0xFF, record[4] = 0xFF;  // -2 in three bytes
    for (int i = 0; i < 10; ++i) record[5 + size_t(i)] = uint8_t(i + 1);
    record[15] = 0xFF, record[16] = 0xFF;  // a text length far past the slot
    std::memcpy(&record[17], "abcdefgh", 8);
    Heard heard;
    heard.listen(client.instance, "WIDE");
    CallResult created =
        client.call(instance->getInstId(), "eventStream_create",
                    "{\"evSrcId\":" + std::to_string(wide->evSrcId) +
                        ",\"ecInstId\":" + std::to_string(client.instance.getInstId()) + "}");
    ASSERT_EQ(created.code, E_ok) << created.text;
    c.deliver(record);
    ASSERT_EQ(heard.events.size(), 1u);
    const OrviValueMap& f = heard.events[0].fields;
    EXPECT_EQ(f.at("S3"), OrviValue::fromS64(-2));
    EXPECT_EQ(f.at("U10"), OrviValue::fromU64(0x0807060504030201ull));
    EXPECT_EQ(f.at("TEXT"), OrviValue("abcdefgh"));
    EXPECT_EQ(f.count("OUT"), 0u);        // 4 bytes at 23 pass the end of a 25-byte record
    EXPECT_EQ(f.count("B"), 0u);          // at the end itself
    EXPECT_EQ(heard.events[0].time, 0u);  // no scheduler
    instance.reset();
    adapter.reset();
}

TEST(PXTEventStream, IntegerFieldValues) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool isSigned;
        uint64_t value;
    };
    const Case cases[] = {
        {{0xFE, 0xFF}, true, uint64_t(-2)},
        {{0xFE, 0xFF}, false, 0xFFFE},
        {{0x7F}, true, 0x7F},
        {{0x80}, true, uint64_t(-128)},
        {{1, 2, 3, 4, 5, 6, 7, 0x88}, true, 0x8807060504030201ull},
        {{1, 2, 3, 4, 5, 6, 7, 8, 9}, false, 0x0807060504030201ull},
        {{}, true, 0},
    };
    for (const Case& k : cases)
        EXPECT_EQ(PXTEventStream::readTraceFieldValue(k.bytes.data(), uint16_t(k.bytes.size()),
                                                      k.isSigned),
                  k.value)
            << k.bytes.size();
}

}  // namespace
