// The engine's helpers around a target's debug interface, its callback object, the look-up of
// a component's interface and the equality of register records.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/skiv/DebugProxies.h"
#include "framework/tq/component/ComponentRegistry.h"
#include "runtime/ReportHandler.h"
#include "runtime/engine/SKIVCallbackObject.h"
#include "runtime/engine/SKIVUtils.h"
#include "tests/runtime/RuntimeBench.h"

using namespace ksnapi;

namespace {

// A target whose answers the test chooses; it records the requests it receives.
struct FakeTarget : SKIV2Proxy {
    FakeTarget() : SKIV2Proxy(nullptr) {}
    CAInterface* ObtainInterface(if_name_t name, if_rev_t, if_rev_t*) override {
        return std::strcmp(name, SKIV::IFNAME()) == 0 ? this : nullptr;
    }
    SKIVReturn_t SKIVXfaceGetFeatures(SKIVTargetFeatures_t* f) override {
        *f = features;
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t SKIVMemGetSpaces(uint32_t, uint32_t desired, uint32_t* actual,
                                  SKIVMemSpaceInfo_t* out) override {
        *actual = 0;
        for (const SKIVMemSpaceInfo_t& s : spaces)
            if (*actual < desired) out[(*actual)++] = s;
        return spacesStatus;
    }
    SKIVReturn_t SKIVBptSet(SKIVBptRequest_t* request, uint32_t* number) override {
        bpt = *request;
        *number = 4;
        return bptStatus;
    }
    SKIVReturn_t SKIVRegWrite(uint32_t count, SKIVReg_t* reg, uint32_t* written, bool) override {
        written_.assign(reg, reg + count);
        *written = count;
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t SKIVRegRead(uint32_t, SKIVReg_t* reg, uint32_t* read, bool) override {
        ++reads;
        const size_t from = size_t(reg->offset128) * 16;
        for (size_t i = 0; i < 16; ++i)
            reg->bytes[i] = from + i < text.size() ? uint8_t(text[from + i]) : 0;
        *read = 1;
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t SKIVXfaceGetError(uint32_t max, uint32_t* length, char* message) override {
        std::strncpy(message, errorText.c_str(), max);
        *length = errorText.empty() ? 0 : uint32_t(errorText.size() + 1);
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t SKIVXfaceRemoveCallback(SKIVCallbackObj* callback) override {
        removed.push_back(callback);
        return SKIV_STATUS_OK;
    }

    SKIVTargetFeatures_t features;
    std::vector<SKIVMemSpaceInfo_t> spaces;
    SKIVReturn_t spacesStatus = SKIV_STATUS_OK, bptStatus = SKIV_STATUS_OK;
    SKIVBptRequest_t bpt;
    std::vector<SKIVReg_t> written_;
    std::string text, errorText;
    int reads = 0;
    std::vector<SKIVCallbackObj*> removed;
};

SKIVMemSpaceInfo_t space(uint32_t id, bool program) {
    SKIVMemSpaceInfo_t s;
    s.memSpaceId = id;
    s.isProgramMemory = program ? 1 : 0;
    return s;
}

// One bench per case: a target with program breakpoints, a PC and two memory spaces.
struct Bench {
    Bench() {
        vov_set_report_handler(vov::vov_report_handler_instance());
        target.features.handledBreakpoints = 0x01;
        target.features.nrMemSpaces = 2;
        target.features.nPCRegNum = 15;
        target.spaces = {space(3, false), space(9, true)};
    }
    FakeTarget target;
};

}  // namespace

TEST(SKIVUtils, ProgramBreakpointGoesToTheProgramSpace) {
    Bench b;
    vov::SKIVUtils u(&b.target);
    ASSERT_EQ(u.getTarget(), &b.target);
    ASSERT_TRUE(u.bptSet(0x8000, false, 0));
    EXPECT_EQ(b.target.bpt.address.location.spaceId, 9u);
    EXPECT_EQ(b.target.bpt.address.location.addr, 0x8000u);
    EXPECT_EQ(b.target.bpt.enabled, 1u);
    EXPECT_TRUE(b.target.bpt.useFormalCondition);
    EXPECT_EQ(b.target.bpt.formalCondition.conditionOperator, 0u);
    EXPECT_EQ(b.target.bpt.type, uint32_t(SKIV_BPT_PROGRAM));
    ASSERT_TRUE(u.bptSet(0x8004, true, 77));
    EXPECT_EQ(b.target.bpt.formalCondition.conditionOperator, 0x80000000u);
    EXPECT_EQ(b.target.bpt.formalCondition.threadID, 77u);
}

TEST(SKIVUtils, BreakpointFailuresAndTheirErrorTexts) {
    struct Case {
        const char* name;
        std::function<void(FakeTarget&)> setUp;
        const char* error;
    } cases[] = {
        {"no breakpoint support", [](FakeTarget& t) { t.features.handledBreakpoints = 0x02; },
         "unknown error"},
        {"no program memory", [](FakeTarget& t) { t.spaces = {space(3, false)}; }, "unknown error"},
        {"spaces fail", [](FakeTarget& t) { t.spacesStatus = SKIV_STATUS_GeneralError; },
         "target returned error 1"},
        {"set fails with a text",
         [](FakeTarget& t) {
             t.bptStatus = SKIV_STATUS_IllegalArgument;
             t.errorText = "address not aligned";
         },
         "address not aligned"},
        {"set fails without a text",
         [](FakeTarget& t) { t.bptStatus = SKIV_STATUS_IllegalArgument; },
         "target returned error 3"},
    };
    for (const Case& c : cases) {
        Bench b;
        c.setUp(b.target);
        vov::SKIVUtils u(&b.target);
        EXPECT_FALSE(u.bptSet(0x100, false, 0)) << c.name;
        EXPECT_EQ(u.getError(), c.error) << c.name;
    }
    vov::SKIVUtils none;
    EXPECT_FALSE(none.bptSet(0, false, 0));
    EXPECT_FALSE(none.setPC(0));
    EXPECT_EQ(none.getError(), "target has no SKIV");
}

TEST(SKIVUtils, SetPCWritesTheAddressLeastSignificantByteFirst) {
    Bench b;
    vov::SKIVUtils u(&b.target);
    ASSERT_TRUE(u.setPC(0x1122334455667788ull));
    ASSERT_EQ(b.target.written_.size(), 1u);
    const SKIVReg_t& r = b.target.written_[0];
    EXPECT_EQ(r.regNumber, 15u);
    const uint8_t expected[16] = {0x88, 0x77, 0x66, 0x55, 0x44, 0x33, 0x22, 0x11};
    EXPECT_EQ(std::memcmp(r.bytes, expected, 16), 0);
    b.target.features.nPCRegNum = 0xFFFFFFFF;
    vov::SKIVUtils noPc(&b.target);
    EXPECT_FALSE(noPc.setPC(0x10));
}

TEST(SKIVUtils, StringRegisterAndThreadAwareBreakpoints) {
    struct Case {
        const char* text;
        bool threadAware;
    } cases[] = {{"abc:threadID=CONTEXTIDR", true},
                 {"abc:threadID=CONTEXTIDRx", false},
                 {"threadID=CONTEXTIDR:more", true},
                 {"xthreadID=CONTEXTIDR", false},
                 {"", false},
                 {"abc:threadID=CONTEXTIDRx:threadID=CONTEXTIDR", false}};
    for (const Case& c : cases) {
        Bench b;
        b.target.features.nExtendedTargetFeaturesRegNumValid = true;
        b.target.features.nExtendedTargetFeaturesRegNum = 40;
        b.target.text = c.text;
        vov::SKIVUtils u(&b.target);
        EXPECT_EQ(u.hasThreadAwareBpt(), c.threadAware) << c.text;
    }
    Bench b;
    b.target.text = "abc:threadID=CONTEXTIDR";  // 23 characters: two slices
    vov::SKIVUtils u(&b.target);
    std::string text = "old";
    ASSERT_TRUE(u.regStringRead(40, text));
    EXPECT_EQ(text, "abc:threadID=CONTEXTIDR");
    EXPECT_EQ(b.target.reads, 2);
    b.target.text = std::string(32, 'x');  // exactly two full slices, then the zero
    ASSERT_TRUE(u.regStringRead(40, text));
    EXPECT_EQ(text, std::string(32, 'x'));
    // Without an extended-features register there is nothing to ask.
    EXPECT_FALSE(u.hasThreadAwareBpt());
}

TEST(SKIVCallbackObj, AnswersItsNamesTracesResetAndUnregisters) {
    setenv("QN_VOV_VERBOSITY_LEVEL", "500", 1);
    Bench b;
    struct Engine : vov::SKIVCallbackObjEngine {
        bool hasTargetDescription(const std::string& name) override {
            return names.count(name) != 0;
        }
        std::map<std::string, int> names;
    } engine;
    engine.names["top.core"] = 1;
    qntest::ReportCapture capture;
    vov::SKIVCallbackObj* kept = new vov::SKIVCallbackObj(&engine, &b.target, "top.core");
    for (const char* name :
         {"ksnapi.CAInterface", "ksnapi.CAInterfaceRegistry", "ksnapi.SKIVCallbackObj2"})
        EXPECT_NE(kept->ObtainInterface(name, 0, nullptr), nullptr) << name;
    EXPECT_EQ(kept->ObtainInterface("ksnapi.SKIVCallbackObj2", 0, nullptr),
              static_cast<CAInterface*>(kept));
    EXPECT_EQ(kept->ObtainInterface("ksnapi.SKIVCallbackObj2", 1, nullptr), nullptr);
    kept->reset(0);
    kept->modeChange(2, 7);
    kept->modeChange(4, 0);
    EXPECT_EQ(
        capture.messagesOfType("SKIVCallbackObj"),
        (std::vector<std::string>{"modeChange('top.core', newMode=SKIV_EXECMODE_ResetDone)",
                                  "modeChange('top.core', newMode=SKIV_EXECMODE_Bpt, bptNumber=7)",
                                  "modeChange('top.core', newMode=(unknown))"}));
    delete kept;
    ASSERT_EQ(b.target.removed.size(), 1u);
    // A target the engine no longer knows is left alone.
    delete new vov::SKIVCallbackObj(&engine, &b.target, "top.gone");
    EXPECT_EQ(b.target.removed.size(), 1u);
    unsetenv("QN_VOV_VERBOSITY_LEVEL");
}

namespace {

struct Registry : tq::ComponentRegistry {
    CAInterface* ObtainInterface(if_name_t name, if_rev_t, if_rev_t*) override {
        return std::strcmp(name, IFNAME()) == 0 ? this : nullptr;
    }
    CAInterface* findComponent(const char* name) override {
        auto it = components.find(name);
        return it == components.end() ? nullptr : it->second;
    }
    void registerComponent(const char* name, CAInterface* c) override { components[name] = c; }
    void unregisterComponent(const char* name) override { components.erase(name); }
    void enumerateComponents(Visitor*) override {}
    void unlistComponent(const char*) override {}
    std::map<std::string, CAInterface*> components;
};

struct NoRegistry : CAInterface {
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
};

}  // namespace

TEST(SKIVUtils, ObtainComponentInterfaceFailureTexts) {
    Registry registry;
    NoRegistry none;
    FakeTarget core;
    registry.registerComponent("core", &core);
    struct Case {
        CAInterface* registry;
        const char* component;
        const char* ifName;
        const char* failure;
    } cases[] = {
        {nullptr, nullptr, nullptr, "componentRegistryInterface pointer may not be NULL"},
        {&registry, nullptr, nullptr, "componentName pointer may not be NULL"},
        {&registry, "core", nullptr, "ifName pointer may not be NULL"},
        {&none, "core", "ksnapi.SKIV2", "ComponentRegistry interface not found"},
        {&registry, "other", "ksnapi.SKIV2", "component not found in component registry"},
        {&registry, "core", "ksnapi.Nothing", "interface not found"},
        {&registry, "core", "ksnapi.SKIV2", nullptr},
    };
    for (const Case& c : cases) {
        const char* failure = nullptr;
        CAInterface* found =
            vov::obtainComponentInterface(c.registry, c.component, c.ifName, 0, nullptr, &failure);
        if (c.failure) {
            EXPECT_EQ(found, nullptr);
            EXPECT_STREQ(failure, c.failure);
        } else {
            EXPECT_EQ(found, static_cast<CAInterface*>(&core));
            EXPECT_EQ(failure, nullptr);
        }
    }
    EXPECT_EQ(vov::obtainComponentInterface(nullptr, "core", "x", 0),
              nullptr);  // no text output: fine
}

TEST(SKIVRecords, RegisterEquality) {
    SKIVRegGroup_t a, b;
    std::strcpy(a.name, "core");
    std::strcpy(b.name, "core");
    EXPECT_TRUE(a == b);
    b.isPseudo = true;
    EXPECT_TRUE(a != b);
    SKIVRegInfo_t r, s;
    std::strcpy(r.name, "R0");
    std::strcpy(s.name, "R0");
    static const char* symbols[] = {"x"};
    s.symbols.symbols = symbols;  // the table pointer does not count
    std::strcpy(s.fpFormat, "ieee");
    EXPECT_TRUE(r == s);
    s.symbols.numSymbols = 1;
    EXPECT_TRUE(r != s);
}
