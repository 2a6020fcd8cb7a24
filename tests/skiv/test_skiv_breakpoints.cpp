// Breakpoints of the debug base: every refusal with its status and last-error text, the
// defaulted condition, numbering, the three lists, watched values and notifications.
#include <gtest/gtest.h>

#include "SKIVTestBench.h"

using namespace skivtest;

namespace {

constexpr uint16_t kAllKinds = 0x1F;  // program, memory, register, step, range

// A target with two memory spaces (position 0 has id 1, position 1 id 0) and three registers.
struct BreakpointTarget : SKIVBase {
    uint8_t bytes[0x100];
    uint16_t halfwords[0x80];
    uint32_t watched = 0x11223344, unwatched = 5, ungrouped = 6;

    BreakpointTarget() : SKIVBase("t", nullptr) {
        for (int i = 0; i < 0x100; ++i) bytes[i] = static_cast<uint8_t>(i);
        for (int i = 0; i < 0x80; ++i) halfwords[i] = static_cast<uint16_t>(0x1000 + i);
        targetFeatures().handledBreakpoints = kAllKinds;
        const uint32_t widths[32] = {1};
        AddMemorySpace("code", "", 1, 8, 0xFFFF, true, 0, 0, 0, 0);
        AddMemorySpace("data", "", 0, 16, 0xFFFF, false, 0, 0, 0, 0);
        MemoryBlock* code = AddMemoryBlock(1, "c", "", 0, 0x100, 0x100, 0, SKIV_MEM_ReadWrite,
                                           widths, nullptr, 0, 0, 0);
        code->readBytes = {bytes, &readBytes};
        MemoryBlock* data =
            AddMemoryBlock(0, "d", "", 0, 0, 0x80, 0, SKIV_MEM_ReadWrite, widths, nullptr, 0, 0, 0);
        data->readBytes = {halfwords, &readHalfwords};
        findMemorySpace(0)->canBreakOnRead = true;  // the space at position 1

        RegisterEntry e;
        e.name = "W";
        e.groups = "G";
        e.bitsWide = 32;
        e.storage = &watched;
        e.canBreakOnRead = e.canBreakOnWrite = true;
        AddRegister(e);
        e.name = "U";
        e.storage = &unwatched;
        e.canBreakOnRead = e.canBreakOnWrite = false;
        AddRegister(e);
        e.name = "N";
        e.groups = nullptr;
        e.storage = &ungrouped;
        e.canBreakOnRead = e.canBreakOnWrite = true;
        AddRegister(e);
    }
    static SKIVReturn_t readBytes(void* o, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                                  uint32_t size, bool) {
        std::memcpy(data, static_cast<uint8_t*>(o) + offset, size);
        return 0;
    }
    static SKIVReturn_t readHalfwords(void* o, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                                      uint32_t size, bool) {
        std::memcpy(data, static_cast<uint16_t*>(o) + offset, size);
        return 0;
    }
    using SKIVBase::setLastBreakpointId;
    std::string error() {
        char text[1024];
        uint32_t n = 0;
        SKIVXfaceGetError(sizeof text, &n, text);
        return std::string(text, n);
    }
};

SKIVBptRequest_t program(uint64_t addr, uint32_t space = 0) {
    SKIVBptRequest_t r;
    r.type = SKIV_BPT_PROGRAM;
    r.address.location.spaceId = space;
    r.address.location.addr = addr;
    r.enabled = 1;
    return r;
}
SKIVBptRequest_t memory(uint32_t space, uint64_t addr, uint32_t trigger) {
    SKIVBptRequest_t r = program(addr, space);
    r.type = SKIV_BPT_MEMORY;
    r.triggerType = trigger;
    return r;
}
SKIVBptRequest_t registerBpt(uint32_t number, uint32_t trigger) {
    SKIVBptRequest_t r;
    r.type = SKIV_BPT_REGISTER;
    r.regNumber = number;
    r.triggerType = trigger;
    return r;
}

TEST(SKIVBreakpoints, RefusalsTellWhy) {
    struct Case {
        const char* what;
        SKIVBptRequest_t request;
        uint16_t handled;
        SKIVReturn_t status;
        std::string error;  // after "Error in SKIV: "; empty: none
    };
    SKIVBptRequest_t exception = program(0x100);
    exception.type = SKIV_BPT_EXCEPTION;
    SKIVBptRequest_t unknown = program(0x100);
    unknown.type = 6;
    SKIVBptRequest_t user = program(0x100);
    user.type = 0x8010;  // bit 16: beyond the 16 kinds a target can handle
    SKIVBptRequest_t unsignedCondition = program(0x100);
    unsignedCondition.useFormalCondition = true;
    unsignedCondition.formalCondition.conditionOperator = 8;
    SKIVBptRequest_t freeForm = program(0x100);
    std::strcpy(freeForm.conditions, "r0 == 1");
    SKIVBptRequest_t range = program(0x1FF);
    range.type = SKIV_BPT_PROGRAM_RANGE;
    range.sizeOfAddressRange = 2;
    const Case cases[] = {
        {"trigger bit 8", memory(1, 0, 0x08), kAllKinds, SKIV_STATUS_IllegalArgument,
         "SKIVBptSet(): Unsupported trigger type bit set in 'triggerType' for breakpoint of type "
         "'SKIV_BPT_MEMORY'."},
        {"trigger bits only above 8", memory(1, 0, 0x100), kAllKinds, SKIV_STATUS_IllegalArgument,
         "SKIVBptSet(): No trigger type bit set in 'triggerType' for breakpoint of type "
         "'SKIV_BPT_MEMORY'."},
        {"register without trigger", registerBpt(0, 0), kAllKinds, SKIV_STATUS_IllegalArgument,
         "SKIVBptSet(): No trigger type bit set in 'triggerType' for breakpoint of type "
         "'SKIV_BPT_REGISTER'."},
        {"type 6", unknown, kAllKinds, SKIV_STATUS_IllegalArgument,
         "SKIVBptSet(): Unknown and unsupported breakpoint type '6'."},
        {"exception", exception, 0xFFFF, SKIV_STATUS_ArgNotSupported,
         "SKIVBptSet(): Breakpoint type 'ksnapi::SKIV_BPT_EXCEPTION' is not supported."},
        {"kind not handled", program(0x100), 0x1E, SKIV_STATUS_ArgNotSupported,
         "SKIVBptSet(): Breakpoints of type 'SKIV_BPT_PROGRAM' are not supported in this model."},
        {"user kind not handled", user, kAllKinds, SKIV_STATUS_ArgNotSupported,
         "SKIVBptSet(): Breakpoints of type 'SKIV_BPT_USER_32784' are not supported in this "
         "model."},
        {"unsigned condition", unsignedCondition, kAllKinds, SKIV_STATUS_ArgNotSupported,
         "SKIVBptSet(): Unsupported condition operator set in "
         "'formalCondition.conditionOperator'."},
        {"space not own", program(0x100, 2), kAllKinds, SKIV_STATUS_GeneralError,
         "SKIVBptSet(): Cannot find memory space requested by breakpoint."},
        {"outside the blocks", program(0x200), kAllKinds, SKIV_STATUS_GeneralError,
         "SKIVBptSet(): Breakpoint for invalid address requested."},
        {"range past the block", range, kAllKinds, SKIV_STATUS_GeneralError,
         "SKIVBptSet(): Breakpoint for invalid address requested."},
        {"free-form condition", freeForm, kAllKinds, SKIV_STATUS_ArgNotSupported,
         "SKIVBptSet(): Free form breakpoint conditions are not supported."},
        {"register in no group", registerBpt(2, 1), kAllKinds, SKIV_STATUS_GeneralError,
         "SKIVBptSet(): No register with index 2 found when querying registers for register "
         "breakpoint."},
        {"register that cannot break", registerBpt(1, 2), kAllKinds, SKIV_STATUS_ArgNotSupported,
         ""},
        {"space that cannot break on writes", memory(1, 0, 2), kAllKinds,
         SKIV_STATUS_ArgNotSupported, ""},
        {"space that cannot break on reads", memory(0, 0x100, 1), kAllKinds,
         SKIV_STATUS_ArgNotSupported, ""},
    };
    for (const Case& k : cases) {
        BreakpointTarget t;
        t.targetFeatures().handledBreakpoints = k.handled;
        t.reportError("%s", "before");
        SKIVBptRequest_t request = k.request;
        uint32_t id = 77;
        EXPECT_EQ(t.SKIVBptSet(&request, &id), k.status) << k.what;
        EXPECT_EQ(id, 0u) << k.what;
        EXPECT_EQ(t.error(),
                  k.error.empty() ? "Error in SKIV: before" : "Error in SKIV: " + k.error)
            << k.what;
        EXPECT_EQ(t.error(), "") << "read once: " << k.what;
        for (uint32_t list = 0; list < 3; ++list) EXPECT_TRUE(t.breakpointList(list).empty());
    }
    BreakpointTarget t;
    uint32_t id = 0;
    SKIVBptRequest_t r = program(0x100);
    EXPECT_EQ(t.SKIVBptSet(nullptr, &id), SKIV_STATUS_IllegalArgument);
    EXPECT_EQ(t.error(),
              "Error in SKIV: SKIVBptSet(): Both pointer arguments 'request' and 'breakpoint_id' "
              "must not be 0.\n");
    EXPECT_EQ(t.SKIVBptSet(&r, nullptr), SKIV_STATUS_IllegalArgument);
}

TEST(SKIVBreakpoints, AcceptedRequestsValuesAndLists) {
    BreakpointTarget t;
    std::vector<std::string> log;
    RecordingCallback cb("d", &log);
    t.SKIVXfaceAddCallback(&cb, flags({SKIV_CB_Refresh, SKIV_CB_ModeChange}).data());

    uint32_t a = 0, b = 0, m = 0, reg = 0, range = 0;
    SKIVBptRequest_t last = program(0x1FF);  // the block's last address
    ASSERT_EQ(t.SKIVBptSet(&last, &a), SKIV_STATUS_OK);
    SKIVBptRequest_t read;
    ASSERT_EQ(t.SKIVBptRead(a, &read), SKIV_STATUS_OK);
    EXPECT_TRUE(read.useFormalCondition);  // an empty condition becomes unconditional
    EXPECT_EQ(read.formalCondition.conditionOperator, uint32_t(SKIV_BPT_COND_UNCONDITIONAL));
    SKIVBptRequest_t rangeRequest = program(0x1FE);
    rangeRequest.type = SKIV_BPT_PROGRAM_RANGE;
    rangeRequest.sizeOfAddressRange = 2;
    ASSERT_EQ(t.SKIVBptSet(&rangeRequest, &range), SKIV_STATUS_OK);

    // A memory breakpoint finds its space by position: number 1 is the space with id 0.
    SKIVBptRequest_t mem = memory(1, 0x10, 1);
    ASSERT_EQ(t.SKIVBptSet(&mem, &m), SKIV_STATUS_OK);
    SKIVBptRequest_t regRequest = registerBpt(0, 3);
    ASSERT_EQ(t.SKIVBptSet(&regRequest, &reg), SKIV_STATUS_OK);
    SKIVBptRequest_t second = program(0x100);
    second.temporary = 1;
    ASSERT_EQ(t.SKIVBptSet(&second, &b), SKIV_STATUS_OK);
    EXPECT_EQ((std::vector<uint32_t>{a, range, m, reg, b}), (std::vector<uint32_t>{1, 2, 3, 4, 5}));

    const std::vector<SKIVBase::Breakpoint> memList = t.breakpointList(2);
    ASSERT_EQ(memList.size(), 1u);
    EXPECT_EQ(memList[0].bitWidth, 16u);
    EXPECT_EQ(memList[0].accessSize, 2u);
    EXPECT_EQ(memList[0].currentValue, 0x1010u);
    const std::vector<SKIVBase::Breakpoint> regList = t.breakpointList(1);
    ASSERT_EQ(regList.size(), 1u);
    EXPECT_EQ(regList[0].bitWidth, 32u);
    EXPECT_EQ(regList[0].currentValue, 0x11223344u);

    // Lists in order program/step/range, register, memory.
    SKIVBptDescription_t list[8];
    uint32_t n = 0;
    ASSERT_EQ(t.SKIVBptGetList(1, 8, &n, list), SKIV_STATUS_OK);
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < n; ++i) ids.push_back(list[i].bptNumber);
    EXPECT_EQ(ids, (std::vector<uint32_t>{range, b, reg, m}));
    ASSERT_EQ(t.SKIVBptGetList(0, 0, &n, list), SKIV_STATUS_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(t.SKIVBptGetList(0, 1, nullptr, list), SKIV_STATUS_IllegalArgument);
    EXPECT_EQ(t.error(),
              "Error in SKIV: SKIVBptGetList(): pointer 'actualNumOfBpts' must not be zero.");
    EXPECT_EQ(t.SKIVBptGetList(0, 1, &n, nullptr), SKIV_STATUS_IllegalArgument);
    EXPECT_EQ(t.error(),
              "Error in SKIV: SKIVBptGetList(): pointer 'breakpoints' must not be zero.");

    // Configure: enabling reads the watched value again.
    t.watched = 0xABCD;
    ASSERT_EQ(t.SKIVBptConfigure(reg, SKIV_BPT_Disable), SKIV_STATUS_OK);
    EXPECT_EQ(t.breakpointList(1)[0].request.enabled, 0u);
    EXPECT_EQ(t.breakpointList(1)[0].currentValue, 0x11223344u);
    ASSERT_EQ(t.SKIVBptConfigure(reg, SKIV_BPT_Enable), SKIV_STATUS_OK);
    EXPECT_EQ(t.breakpointList(1)[0].currentValue, 0xABCDu);
    EXPECT_EQ(t.SKIVBptConfigure(99, SKIV_BPT_Enable), SKIV_STATUS_GeneralError);
    EXPECT_EQ(t.error(), "Error in SKIV: SKIVBptConfigure(): No breakpoint with id=99 found.");
    EXPECT_EQ(t.SKIVBptRead(99, &read), SKIV_STATUS_ArgNotSupported);
    EXPECT_EQ(t.SKIVBptRead(a, nullptr), SKIV_STATUS_IllegalArgument);

    // A reset reads every watched value again and clears the hit states.
    EngineDouble engine;
    engine.attach(t);
    t.watched = 0x77;
    t.halfwords[0x10] = 0x4242;
    ASSERT_EQ(t.SKIVExecReset(0), SKIV_STATUS_OK);
    EXPECT_EQ(t.breakpointList(1)[0].currentValue, 0x77u);
    EXPECT_EQ(t.breakpointList(2)[0].currentValue, 0x4242u);

    // Clearing: temporaries, then by number.
    log.clear();
    ASSERT_EQ(t.SKIVBptClear(0xFFFFFFFF), SKIV_STATUS_OK);
    EXPECT_EQ(t.SKIVBptRead(b, &read), SKIV_STATUS_ArgNotSupported);
    EXPECT_EQ(t.SKIVBptClear(0xFFFFFFFF), SKIV_STATUS_GeneralError);
    ASSERT_EQ(t.SKIVBptClear(a), SKIV_STATUS_OK);
    EXPECT_EQ(t.SKIVBptClear(a), SKIV_STATUS_GeneralError);
    EXPECT_EQ(log, (std::vector<std::string>{"d:refresh 4", "d:refresh 4"}));

    // A hit is reported, unless it is the pending step's.
    log.clear();
    t.breakpointHit(m);
    EXPECT_EQ(log, std::vector<std::string>{"d:mode 2 3"});
}

TEST(SKIVBreakpoints, NumbersSkipZeroTheNoneValueAndTakenNumbers) {
    BreakpointTarget t;
    uint32_t id = 0;
    SKIVBptRequest_t r = program(0x100);
    ASSERT_EQ(t.SKIVBptSet(&r, &id), SKIV_STATUS_OK);
    ASSERT_EQ(id, 1u);
    t.setLastBreakpointId(0xFFFFFFFD);
    ASSERT_EQ(t.SKIVBptSet(&r, &id), SKIV_STATUS_OK);
    EXPECT_EQ(id, 0xFFFFFFFEu);
    ASSERT_EQ(t.SKIVBptSet(&r, &id), SKIV_STATUS_OK);
    EXPECT_EQ(id, 2u);  // past 0xFFFFFFFF and 0, and 1 is taken
    t.setLastBreakpointId(0xFFFFFFFE);
    ASSERT_EQ(t.SKIVBptSet(&r, &id), SKIV_STATUS_OK);
    EXPECT_EQ(id, 3u);
}

// A component that keeps breakpoints itself.
struct OwnBreakpoints {
    UserSKIVImplementationProtocol port;
    std::vector<std::string> calls;
    OwnBreakpoints() {
        port.SKIVBptSet.bindMember<&OwnBreakpoints::set>(this);
        port.SKIVBptGetList.bindMember<&OwnBreakpoints::list>(this);
    }
    SKIVReturn_t set(SKIVBptRequest_t*, uint32_t* id) {
        calls.push_back("set");
        *id = 500;
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t list(uint32_t, uint32_t, uint32_t* n, SKIVBptDescription_t*) {
        calls.push_back("list");
        *n = 1;
        return SKIV_STATUS_OK;
    }
};

TEST(SKIVBreakpoints, AComponentThatKeepsItsOwn) {
    BreakpointTarget t;
    OwnBreakpoints own;
    t.getUserSKIVPort().connectTo(&own.port);
    SKIVBptRequest_t r = registerBpt(0, 0);  // not validated here
    uint32_t id = 0, n = 0;
    EXPECT_EQ(t.SKIVBptSet(&r, &id), SKIV_STATUS_OK);
    EXPECT_EQ(id, 500u);
    SKIVBptDescription_t d;
    EXPECT_EQ(t.SKIVBptGetList(0, 1, &n, &d), SKIV_STATUS_OK);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(t.SKIVBptGetList(0, 1, &n, nullptr), SKIV_STATUS_IllegalArgument);  // checked first
    EXPECT_EQ(own.calls, (std::vector<std::string>{"set", "list"}));
    for (uint32_t list = 0; list < 3; ++list) EXPECT_TRUE(t.breakpointList(list).empty());
}

}  // namespace
