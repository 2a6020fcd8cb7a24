// An adapter that describes its instance on first use answers every request as one that
// described it at once; until then the instance has no services. Two copies of the test
// component side by side on one global instance, one adapter of each kind.
#include <gmock/gmock.h>

#include "debug/orvi/services/OrviInstanceEvent.h"
#include "tests/orvi_adapter/AdapterTestBench.h"

using namespace adaptertest;

namespace {

using Description = SKIVOrviComponentAdapter::Description;

struct LateTrace : tq::EventSource<uint32_t> {
    explicit LateTrace(const char* name) : tq::EventSource<uint32_t>(name, "added late") {
        addField("VALUE", "a value", tq::kFieldUnsigned, 4, 0);
    }
};

// One component, its instance and an adapter of the given kind. The instance goes first.
struct Side {
    Side(OrviGlobalInstance& global, const std::string& name, Description when)
        : component("Top.dev") {
        instance = std::make_unique<OrviInstance>(&global, name, OrviInstance::kThrowOnError);
        adapter = std::make_unique<SKIVOrviComponentAdapter>(*instance, component.interface(),
                                                             nullptr, nullptr, when);
    }
    ~Side() {
        instance.reset();
        adapter.reset();
    }
    TestComponent component;
    std::unique_ptr<OrviInstance> instance;
    std::unique_ptr<SKIVOrviComponentAdapter> adapter;
};

struct TwoSides {
    TwoSides() { installOrviServiceAddOnCreators(); }
    OrviGlobalInstance global;
    Client client{global};
    Side atOnce{global, "component.Top.once", Description::AtOnce};
    Side onFirstUse{global, "component.Top.late", Description::OnFirstUse};

    std::string atOnceText(const std::string& method, const std::string& params = "{}") {
        return client.text(atOnce.instance->getInstId(), method, params);
    }
    std::string lateText(const std::string& method, const std::string& params = "{}") {
        return client.text(onFirstUse.instance->getInstId(), method, params);
    }
};

std::string idParams(uint64_t rscId) { return "{\"rscIds\":[" + std::to_string(rscId) + "]}"; }

uint64_t rscIdOf(OrviInstance& instance, const std::string& name) {
    OrviInstanceResource* r = instance.getServices().find<OrviInstanceResource>();
    for (size_t i = 0; r && i < r->getResourceCount(); ++i)
        if (r->getResourceInfo(i)->name == name) return i;
    return ~0ull;
}

size_t resourceCountOf(OrviInstance& instance) {
    OrviInstanceResource* r = instance.getServices().find<OrviInstanceResource>();
    return r ? r->getResourceCount() : 0;
}

TEST(DescribedOnFirstUse, NothingIsDescribedUntilTheFirstRequest) {
    TwoSides s;
    EXPECT_TRUE(s.atOnce.adapter->isDescribed());
    EXPECT_TRUE(s.atOnce.instance->hasServices());
    EXPECT_FALSE(s.onFirstUse.adapter->isDescribed());
    EXPECT_FALSE(s.onFirstUse.instance->hasServices());
    EXPECT_TRUE(s.onFirstUse.instance->isDescribedOnFirstUse());
    // No register list was read yet.
    EXPECT_TRUE(s.onFirstUse.component.skiv.registerCalls.empty());

    // The first request of a debugger that attaches late: a register read by the id the other
    // side gave it. It is found, and the value is the component's.
    const uint64_t r32 = rscIdOf(*s.atOnce.instance, "R32");
    ASSERT_NE(r32, ~0ull);
    const std::string read = s.lateText("resource_read", idParams(r32));
    EXPECT_EQ(read, s.atOnceText("resource_read", idParams(r32)));
    EXPECT_THAT(read, ::testing::HasSubstr(std::to_string(0x12345678)));
    EXPECT_TRUE(s.onFirstUse.adapter->isDescribed());
    EXPECT_FALSE(s.onFirstUse.instance->isDescribedOnFirstUse());
}

TEST(DescribedOnFirstUse, EveryListIsTheSameAsDescribedAtOnce) {
    TwoSides s;
    for (const char* method : {"resource_getList", "resource_getListOfResourceGroups",
                               "memory_getMemorySpaces", "event_getEventSources"}) {
        SCOPED_TRACE(method);
        const std::string expected = s.atOnceText(method);
        EXPECT_EQ(expected.rfind("error", 0), std::string::npos) << expected;
        EXPECT_EQ(s.lateText(method), expected);
    }
    EXPECT_EQ(s.lateText("memory_read", R"({"spaceId":0,"address":16,"byteWidth":2,"count":6})"),
              s.atOnceText("memory_read", R"({"spaceId":0,"address":16,"byteWidth":2,"count":6})"));
    uint32_t skivSpace = 99;
    EXPECT_TRUE(s.onFirstUse.adapter->findSKIVMemorySpace(0, skivSpace));
    EXPECT_EQ(skivSpace, 0u);
}

TEST(DescribedOnFirstUse, InProcessUseOfTheServicesDescribesFirst) {
    TwoSides s;
    // In-process code asks the instance for its services rather than sending a request.
    OrviInstanceResource* resources =
        s.onFirstUse.instance->getServices().find<OrviInstanceResource>();
    ASSERT_NE(resources, nullptr);
    EXPECT_GT(resourceCountOf(*s.onFirstUse.instance), 0u);
    EXPECT_EQ(resourceCountOf(*s.onFirstUse.instance), resourceCountOf(*s.atOnce.instance));
    EXPECT_NE(rscIdOf(*s.onFirstUse.instance, "R192"), ~0ull);
    EXPECT_EQ(rscIdOf(*s.onFirstUse.instance, "R192"), rscIdOf(*s.atOnce.instance, "R192"));
}

TEST(DescribedOnFirstUse, TraceSourcesHeardOfBeforeFirstUseKeepTheirOrder) {
    TwoSides s;
    // The same history on both sides: a source added and announced, a second trace source
    // added and announced, a third added but never announced (neither side describes it).
    LateTrace first("FIRST"), second("SECOND"), unannounced("UNANNOUNCED");
    for (Side* side : {&s.atOnce, &s.onFirstUse}) {
        tq::ComponentTrace& trace = side->component.skiv.getComponentTrace();
        trace.addTraceSource(&first);
        side->adapter->addEventSourcesFromTrace(&trace);
        trace.addTraceSource(&second);
        side->adapter->addEventSourcesFromTrace(&trace);
        side->adapter->addEventSourcesFromTrace(nullptr);
        trace.addTraceSource(&unannounced);
    }
    EXPECT_FALSE(s.onFirstUse.adapter->isDescribed());
    const std::string expected = s.atOnceText("event_getEventSources");
    EXPECT_THAT(expected, ::testing::HasSubstr("\"name\":\"SECOND\""));
    EXPECT_THAT(expected, ::testing::Not(::testing::HasSubstr("UNANNOUNCED")));
    EXPECT_EQ(s.lateText("event_getEventSources"), expected);
}

TEST(DescribedOnFirstUse, AnAdapterGoneBeforeFirstUseLeavesTheInstanceEmpty) {
    TwoSides s;
    s.onFirstUse.adapter.reset();
    // The instance still answers; it serves nothing of the component.
    EXPECT_EQ(s.lateText("resource_getList").rfind("error", 0), 0u);
    EXPECT_FALSE(s.onFirstUse.instance->hasServices() &&
                 s.onFirstUse.instance->getServices().find<OrviInstanceResource>());
}

}  // namespace

// ---- the chunked list reads share one buffer ----

bool isDefault(const ksnapi::SKIVRegInfo_t& r) {
    const ksnapi::SKIVRegInfo_t d;
    return r.name[0] == 0 && r.description[0] == 0 && r.regNumber == d.regNumber &&
           r.bitsWide == d.bitsWide && r.display == d.display && r.attribute == d.attribute &&
           r.symbols.symbols == nullptr;
}

ksnapi::SKIVReturn_t fillRegisters(uint32_t start, uint32_t total, uint32_t desired,
                                   uint32_t* actual, ksnapi::SKIVRegInfo_t* out) {
    *actual = 0;
    for (uint32_t i = start; i < total && *actual < desired; ++i, ++out, ++*actual) {
        const std::string name = "r" + std::to_string(i);
        ksnapi::copySKIVText(out->name, name.c_str());
        out->regNumber = i;
        out->bitsWide = 32;
        out->attribute = ksnapi::SKIV_REG_READ_ONLY;
    }
    return ksnapi::SKIV_STATUS_OK;
}

TEST(SKIVListInChunks, EveryCallIsHandedRecordsInTheirDefaultState) {
    using ksnapi::SKIVRegInfo_t;
    // A first list of a chunk and a half.
    const std::vector<SKIVRegInfo_t> first = skivListInChunks<SKIVRegInfo_t>(
        [](uint32_t start, uint32_t desired, uint32_t* actual, SKIVRegInfo_t* out) {
            return fillRegisters(start, 150, desired, actual, out);
        });
    ASSERT_EQ(first.size(), 150u);
    EXPECT_STREQ(first[149].name, "r149");
    EXPECT_EQ(first[149].regNumber, 149u);

    // The next list finds nothing of the first in what it is handed, and a list read from
    // within it neither sees nor disturbs the records it has written.
    int calls = 0;
    const std::vector<SKIVRegInfo_t> second = skivListInChunks<SKIVRegInfo_t>(
        [&](uint32_t start, uint32_t desired, uint32_t* actual, SKIVRegInfo_t* out) {
            ++calls;
            for (uint32_t i = 0; i < desired; ++i)
                EXPECT_TRUE(isDefault(out[i])) << "record " << i << " of call " << calls;
            const ksnapi::SKIVReturn_t status = fillRegisters(start, 120, desired, actual, out);
            const std::vector<SKIVRegInfo_t> inner = skivListInChunks<SKIVRegInfo_t>(
                [](uint32_t s, uint32_t d, uint32_t* a, SKIVRegInfo_t* o) {
                    for (uint32_t i = 0; i < d; ++i) EXPECT_TRUE(isDefault(o[i]));
                    return fillRegisters(s, 3, d, a, o);
                });
            EXPECT_EQ(inner.size(), 3u);
            return status;
        });
    EXPECT_EQ(calls, 2);
    ASSERT_EQ(second.size(), 120u);
    for (uint32_t i = 0; i < 120; ++i)
        EXPECT_EQ(second[i].regNumber, i) << "the nested list overwrote record " << i;
    EXPECT_STREQ(second[0].name, "r0");
}
