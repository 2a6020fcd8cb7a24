// The debug base on the calling thread: defaults, interfaces, callback fan-out, bypass
// commands, parameters, execution control with single step, memory blocks, the facade and the
// parameter adapter.
#include <gtest/gtest.h>

#include "SKIVTestBench.h"
#include "framework/skiv/ParameterIFtoSKIV2Adapter.h"
#include "framework/skiv/SSKIV.h"
#include "framework/tq/param/Params.h"

using namespace skivtest;

namespace {

TEST(SKIVBase, DefaultsAndPublishedInterfaces) {
    SKIVBase base("top.uart", nullptr);
    SKIVTargetFeatures_t f;
    ASSERT_EQ(base.SKIVXfaceGetFeatures(&f), SKIV_STATUS_OK);
    EXPECT_STREQ(f.targetName, "SKIV");
    EXPECT_STREQ(f.targetVersion, "1.0");
    EXPECT_EQ(f.nrResetLevels, 1u);
    EXPECT_EQ(f.nPCRegNum, 0xFFFFFFFFu);
    SKIVExecMode_t modes[8];
    uint32_t n = 0;
    ASSERT_EQ(base.SKIVExecGetModes(0, 8, &n, modes), SKIV_STATUS_OK);
    const char* names[] = {"Stop", "Run", "Bpt", "Error", "HighLevelStep", "ResetDone"};
    ASSERT_EQ(n, 6u);
    for (uint32_t i = 0; i < n; ++i) {
        // A mode's number is also its place in the list, so the numbers seen in later mode changes
        // can be looked up here: 0 is Stop, 1 is Run, 5 is ResetDone.
        EXPECT_EQ(modes[i].number, i);
        EXPECT_STREQ(modes[i].name, names[i]);
    }
    SKIVResetLevel_t levels[2];
    ASSERT_EQ(base.SKIVExecGetResetLevels(0, 2, &n, levels), SKIV_STATUS_OK);
    EXPECT_EQ(n, 1u);
    EXPECT_STREQ(levels[0].name, "Hard reset");

    // Preset to 9 so that the 0 written by the lookup can be seen.
    if_rev_t rev = 9;
    EXPECT_EQ(base.ObtainInterface("ksnapi.SKIV2", 0, &rev), &base);
    EXPECT_EQ(rev, 0u);
    // The pointer for the revision may be null when the caller does not want it.
    EXPECT_EQ(base.ObtainInterface("ksnapi.SSKIV2", 0, nullptr), base.getSSKIV());
    testing::internal::CaptureStderr();
    // Revision 0 is the one available, but no object stands behind it: the answer is null without
    // a message. Asking for revision 1 also gives null, and this time the error text.
    EXPECT_EQ(base.ObtainInterface("SystemTraceInterface1", 0, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    EXPECT_EQ(base.ObtainInterface("SystemTraceInterface1", 1, nullptr), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Newer revision '1' of interface 'SystemTraceInterface1' requested than "
              "available (0).\nYou need a newer release of the model to work with this trace "
              "plugin.\n");
    EXPECT_EQ(base.reservedHook(), SKIV_STATUS_CmdNotSupported);
    EXPECT_EQ(base.SKIVExecGetExceptions(0, 1, &n, nullptr), SKIV_STATUS_CmdNotSupported);
}

// The engine's messages go through the ports to every connected base, and each base passes them on
// only to the callbacks that enabled the kind. The log shows the bases in the order in which they
// were attached.
TEST(SKIVBasePorts, EngineReachesEveryConnectedBaseAndUnboundCallsAnswerZero) {
    EngineDouble engine;
    SKIVBase one("one", nullptr), two("two", nullptr);
    engine.attach(one);
    engine.attach(two);
    std::vector<std::string> log;
    RecordingCallback a("a", &log), b("b", &log), silent("s", &log);
    one.SKIVXfaceAddCallback(&a, flags({SKIV_CB_String, SKIV_CB_ModeChange}).data());
    two.SKIVXfaceAddCallback(&b, flags({SKIV_CB_String}).data());
    two.SKIVXfaceAddCallback(&silent, flags({SKIV_CB_ModeChange}).data());
    engine.skivExec.callbackMessage("hello");
    engine.skivExec.callbackModeChangeStop();
    EXPECT_EQ(log, (std::vector<std::string>{"a:string hello", "b:string hello", "a:mode 0 0",
                                             "s:mode 0 0"}));
    // Without an engine the untested calls reach the unbound-call handler and answer 0.
    SKIVBase lone("lone", nullptr);
    // The handler for unbound calls writes to stderr, so the output is captured to keep it out of
    // the test's own and to check how it starts.
    testing::internal::CaptureStderr();
    EXPECT_EQ(lone.SKIVExecStop(), SKIV_STATUS_OK);
    EXPECT_EQ(lone.getSSKIV()->SKIVExecStop(), SKIV_STATUS_OK);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find("*** Call to undefined behaviour:\n"), 0u);
    // Tested calls take their local forms instead.
    uint32_t mode = 7;
    SKIVTargetInfo_t info;
    EXPECT_EQ(lone.SKIVExecGetMode(&mode), SKIV_STATUS_CmdNotSupported);
    // The refused call has not written to the caller's variable.
    EXPECT_EQ(mode, 7u);
    EXPECT_EQ(lone.SKIVGetTargetInfo(&info), SKIV_STATUS_CmdNotSupported);
    char r[4];
    // The first argument counts the command's characters with the terminator: "GetProperty:abc"
    // has 15, so 16 is passed.
    EXPECT_EQ(lone.SKIVXfaceBypass(16, "GetProperty:abc", 4, r), SKIV_STATUS_GeneralError);
}

TEST(SKIVBaseCallbacks, FanOutRules) {
    SKIVBase base("t", nullptr);
    std::vector<std::string> log;
    RecordingCallback a("a", &log), b("b", &log);
    auto& cb = base.getCallbackObj();
    // The error codes differ on purpose of the check: adding null is an illegal argument, removing
    // null is an unsupported one, and removing an object that was never added is illegal again.
    EXPECT_EQ(base.SKIVXfaceAddCallback(nullptr, flags({}).data()), SKIV_STATUS_IllegalArgument);
    EXPECT_EQ(base.SKIVXfaceRemoveCallback(nullptr), SKIV_STATUS_ArgNotSupported);
    EXPECT_EQ(base.SKIVXfaceRemoveCallback(&a), SKIV_STATUS_IllegalArgument);
    // Nothing registered.
    EXPECT_EQ(cb.appliOpen("f", "r"), 0xFFFFFFFFu);
    EXPECT_EQ(cb.appliClose(1), 0u);
    EXPECT_EQ(cb.lookupSymbol(1, "s", 0, nullptr), 1u);

    ASSERT_EQ(base.SKIVXfaceAddCallback(&a, flags({SKIV_CB_String}).data()), SKIV_STATUS_OK);
    ASSERT_EQ(base.SKIVXfaceAddCallback(&b, flags({SKIV_CB_String}).data()), SKIV_STATUS_OK);
    uint32_t actual = 0;
    cb.appliOutput(3, 5, &actual, "hello");  // stream 3: nobody
    // Output on stream 1 reaches the listeners as a string, cut to the 5 characters counted, and
    // the same 5 are reported as written.
    cb.appliOutput(1, 5, &actual, "hello world");
    EXPECT_EQ(actual, 5u);
    EXPECT_EQ(log, (std::vector<std::string>{"a:string hello", "b:string hello"}));

    // Registering again replaces the flags in place.
    log.clear();
    base.SKIVXfaceAddCallback(
        &a, flags({SKIV_CB_AppliOpen, SKIV_CB_LookupSymbol, SKIV_CB_Bypass, SKIV_CB_ModeChange})
                .data());
    base.SKIVXfaceAddCallback(
        &b, flags({SKIV_CB_AppliOpen, SKIV_CB_LookupSymbol, SKIV_CB_Bypass}).data());
    // Two objects were added twice each, yet there are two entries: the second call changed the
    // flags and kept the order.
    EXPECT_EQ(cb.registrationCount(), 2u);
    EXPECT_EQ(cb.appliOpen("f", "r"), 7u);  // first only
    // The lookup goes on past a's 3 to b, whose 0 is the result. The bypass also asks both, but
    // there a's 4 is the result and not b's 0.
    a.lookupAnswer = 3;
    b.lookupAnswer = 0;
    EXPECT_EQ(cb.lookupSymbol(1, "s", 0, nullptr), 0u);
    a.bypassAnswer = 4;
    EXPECT_EQ(cb.bypass(1, "x", 0, nullptr), 4u);
    base.callbackModeChangeRun();
    // A reset reaches the listeners as a change to mode 5, ResetDone. Only a has enabled mode
    // changes, so b hears neither this nor the run before it.
    base.callbackReset(0);
    EXPECT_EQ(log, (std::vector<std::string>{"a:open f r", "a:lookup s", "b:lookup s", "a:bypass x",
                                             "b:bypass x", "a:mode 1 0", "a:mode 5 0"}));
}

// A debugger's callback object that goes away without removing its registrations.
struct TrackedCallback : RecordingCallback, SKIVCallbackRegistrations {
    using RecordingCallback::RecordingCallback;
    // Withdrawing in this destructor takes place while the recording part still exists, since base
    // classes are destroyed afterwards. The bases are left with no pointer to a dead object.
    ~TrackedCallback() override { withdrawAll(); }
};

// Either side may go first. The inner block ends the callback object while both bases live; the
// last block ends the base while the callback object lives, and its later withdrawal must not
// reach the base that is gone.
TEST(SKIVBaseCallbacks, RegistrationsGoAwayWithTheDebugger) {
    SKIVBase one("one", nullptr), two("two", nullptr);
    std::vector<std::string> log;
    {
        TrackedCallback gone("gone", &log);
        one.SKIVXfaceAddCallback(&gone, flags({SKIV_CB_String}).data());
        two.SKIVXfaceAddCallback(&gone, flags({SKIV_CB_String}).data());
    }
    EXPECT_EQ(one.getCallbackObj().registrationCount(), 0u);
    EXPECT_EQ(two.getCallbackObj().registrationCount(), 0u);
    // A registration left behind would be used here after its object's end.
    one.getCallbackObj().doString("after");
    EXPECT_TRUE(log.empty());
    // And a debug base that goes first leaves the debugger nothing to withdraw.
    TrackedCallback stays("stays", &log);
    {
        SKIVBase gone("gone", nullptr);
        gone.SKIVXfaceAddCallback(&stays, flags({}).data());
    }
}

// Of three requests one gets through. The first comes in Run mode and is dropped, the second is
// delivered, and the one made from inside that delivery, with reason 99, is dropped; without this
// last rule the callback would call itself without end.
TEST(SKIVBaseCallbacks, RefreshOnlyWhileStoppedAndNotReentered) {
    SKIVBase base("t", nullptr);
    EngineDouble engine;
    engine.attach(base);
    std::vector<std::string> log;
    RecordingCallback a("a", &log);
    a.onRefresh = [&] { base.skivRefresh(99); };
    base.SKIVXfaceAddCallback(&a, flags({SKIV_CB_Refresh}).data());
    engine.mode = SKIV_EXEC_MODE_Run;
    base.skivRefresh(2);
    engine.mode = SKIV_EXEC_MODE_Stop;
    base.skivRefresh(2);
    EXPECT_EQ(log, std::vector<std::string>{"a:refresh 2"});
}

TEST(SKIVBaseBypass, Commands) {
    SKIVBase base("t", nullptr);
    ComponentDouble component;
    base.getSKIVPort().connectTo(&component.port);
    char r[8];
    EXPECT_EQ(base.SKIVXfaceBypass(0, "x", 8, r), SKIV_STATUS_IllegalArgument);
    EXPECT_EQ(base.SKIVXfaceBypass(3, "GetProfiledRegs", 8, r), SKIV_STATUS_IllegalArgument);
    // With 15 the terminator is not counted and the command is not recognised; with 16 it is.
    EXPECT_EQ(base.SKIVXfaceBypass(15, "GetProfiledRegs", 8, r), SKIV_STATUS_UnknownCommand);
    EXPECT_EQ(base.SKIVXfaceBypass(16, "GetProfiledRegs", 8, r), SKIV_STATUS_OK);
    EXPECT_EQ(base.SKIVXfaceBypass(13, "GetPropertyX", 8, r), SKIV_STATUS_UnknownCommand);
    // The port is connected but the component has not bound the call yet, so the property cannot
    // be had.
    EXPECT_EQ(base.SKIVXfaceBypass(16, "GetProperty:abc", 8, r), SKIV_STATUS_GeneralError);
    component.bindProperties();
    // Seven characters and the terminator fill the 8 bytes of r exactly.
    component.properties["abc"] = "1234567";
    EXPECT_EQ(base.SKIVXfaceBypass(16, "GetProperty:abc", 8, r), SKIV_STATUS_OK);
    EXPECT_STREQ(r, "1234567");
    // One character more would need 9 bytes. The call reports the size, and r still holds a
    // terminated text of 7 characters.
    component.properties["abc"] = "12345678";
    EXPECT_EQ(base.SKIVXfaceBypass(16, "GetProperty:abc", 8, r), SKIV_STATUS_BufferSize);
    EXPECT_STREQ(r, "1234567");
    // A response of no bytes takes nothing (no underflow of the copy length).
    EXPECT_EQ(base.SKIVXfaceBypass(16, "GetProperty:abc", 0, r), SKIV_STATUS_BufferSize);
    // DWARF index of a register number.
    SKIVBase::RegisterEntry e;
    e.name = "R16";
    e.registerId = 16;
    e.bitsWide = 32;
    e.dwarfIndex = 0x01020304;
    ASSERT_TRUE(base.AddRegister(e));
    // Filled with 9 so that each byte written shows, the last one included.
    char d[5] = {9, 9, 9, 9, 9};
    // The register number is read with its prefix, so 0x10 finds register 16. The index 0x01020304
    // comes back lowest byte first as 4, 3, 2, 1, followed by a 0. Register 17 was never added and
    // is refused below.
    EXPECT_EQ(base.SKIVXfaceBypass(32, "GetDWARFIndexForRegNumber:0x10", 5, d), SKIV_STATUS_OK);
    EXPECT_EQ(std::vector<char>(d, d + 5), (std::vector<char>{4, 3, 2, 1, 0}));
    EXPECT_EQ(base.SKIVXfaceBypass(32, "GetDWARFIndexForRegNumber:17", 5, d),
              SKIV_STATUS_ArgNotSupported);
    // "LoadApp:" with no response buffer loads.
    component.bindLoader();
    // This command returns no text, so a null buffer of size 0 is accepted.
    EXPECT_EQ(base.SKIVXfaceBypass(14, "LoadApp:a.axf", 0, nullptr), SKIV_STATUS_OK);
    EXPECT_EQ(component.loaded, std::vector<std::string>{"a.axf"});
}

// Booleans are read from their text as construction reads them, not as numbers only.
TEST(SKIVBaseParameters, StoreReadsBooleanWords) {
    SKIVBase base("t", nullptr);
    SKIVParameterInfo_t infos[] = {
        {0x10000000, "off", SKIV_PARAM_BOOL, "", 0, 0, 1, 1, ""},
        {0x10000001, "on", SKIV_PARAM_BOOL, "", 0, 0, 1, 0, ""},
        {0x10000002, "unset", SKIV_PARAM_BOOL, "", 0, 0, 1, 1, ""},
    };
    // Each setting is the opposite of its parameter's default: "off" defaults to 1 and "on" to 0.
    // A word that was not understood would therefore show as the default.
    Params settings;
    settings.set("off", "false");
    settings.set("on", "true");
    base.installParameterStore(infos, 3, settings);
    // The 7 is neither of the two booleans, so a value left unwritten is noticed.
    SKIVParameterValue_t v[3] = {{0x10000000, SKIV_PARAM_BOOL, 7, ""},
                                 {0x10000001, SKIV_PARAM_BOOL, 7, ""},
                                 {0x10000002, SKIV_PARAM_BOOL, 7, ""}};
    uint32_t n = 0;
    ASSERT_EQ(base.SKIVGetParameterValues(3, &n, v), SKIV_STATUS_OK);
    EXPECT_EQ(v[0].intValue, 0);
    EXPECT_EQ(v[1].intValue, 1);
    EXPECT_EQ(v[2].intValue, 1);
}

// Values come from the settings where they can be read and from the parameter's default otherwise.
// "count" is not set and gives 5, "hex" is read with its prefix as 16, and "bad" falls back to 5.
TEST(SKIVBaseParameters, StoreHandlersAndErrors) {
    SKIVBase base("t", nullptr);
    SKIVParameterInfo_t infos[] = {
        {0x10000000, "count", SKIV_PARAM_INT, "", 0, 0, 100, 5, ""},
        {0x10000001, "hex", SKIV_PARAM_INT, "", 0, 0, 100, 5, ""},
        {0x10000002, "bad", SKIV_PARAM_INT, "", 0, 0, 100, 5, ""},
        {0x10000003, "name", SKIV_PARAM_STRING, "", 0, 0, 0, 0, "dflt"},
        {0x10000004, "flag", SKIV_PARAM_BOOL, "", 0, 0, 1, 0, ""},
    };
    Params settings;
    settings.set("hex", "0x10");
    settings.set("bad", "abc");
    settings.set("flag", "1");
    base.installParameterStore(infos, 5, settings);
    SKIVParameterValue_t v[5] = {{0x10000000, SKIV_PARAM_INT, 0, ""},
                                 {0x10000001, SKIV_PARAM_INT, 0, ""},
                                 {0x10000002, SKIV_PARAM_INT, 0, ""},
                                 {0x10000003, SKIV_PARAM_STRING, 0, ""},
                                 {0x10000004, SKIV_PARAM_BOOL, 0, ""}};
    uint32_t n = 0;
    ASSERT_EQ(base.SKIVGetParameterValues(5, &n, v), SKIV_STATUS_OK);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(v[0].intValue, 5);
    EXPECT_EQ(v[1].intValue, 16);
    EXPECT_EQ(v[2].intValue, 5);  // not a number: the default
    EXPECT_STREQ(v[3].stringValue, "dflt");
    EXPECT_EQ(v[4].intValue, 1);

    std::vector<std::string> log;
    RecordingCallback a("a", &log);
    base.SKIVXfaceAddCallback(&a, flags({SKIV_CB_Refresh}).data());
    SKIVFactoryErrorMessage_t err;
    // Setting nothing succeeds even with a null list.
    EXPECT_EQ(base.SKIVSetParameters(0, nullptr, &err), SKIV_STATUS_OK);
    SKIVParameterValue_t set{0x10000000, SKIV_PARAM_INT, 7, ""};
    // A parameter that exists is refused here with a different code from an unknown one, which
    // also fills in the error message.
    EXPECT_EQ(base.SKIVSetParameters(1, &set, &err), SKIV_STATUS_IllegalArgument);
    SKIVParameterValue_t unknown{42, SKIV_PARAM_INT, 7, ""};
    EXPECT_EQ(base.SKIVSetParameters(1, &unknown, &err), SKIV_STATUS_GeneralError);
    EXPECT_EQ(err.errorCode, 10u);
    // Only the start of the message is compared; rfind at position 0 gives 0 when the text begins
    // with it.
    EXPECT_EQ(std::string(err.message).rfind("Invalid parameter ID 42 (note that", 0), 0u);
    // Neither the empty request nor the two refused ones sent a refresh to the listeners.
    EXPECT_TRUE(log.empty());
    SKIVParameterInfo_t info;
    EXPECT_EQ(base.SKIVGetParameterInfo("name", &info), SKIV_STATUS_OK);
    EXPECT_EQ(info.id, 0x10000003u);
    // Names are compared with their case, so "Name" does not find "name".
    EXPECT_EQ(base.SKIVGetParameterInfo("Name", &info), SKIV_STATUS_GeneralError);
}

TEST(SKIVBaseExecution, ModesStepAndApplications) {
    SKIVBase base("t", nullptr);
    EngineDouble engine;
    engine.attach(base);
    ComponentDouble component;
    base.getSKIVPort().connectTo(&component.port);
    // Mode 2, Bpt, is in the list of modes but cannot be asked for.
    EXPECT_EQ(base.SKIVExecSetMode(2), SKIV_STATUS_ArgNotSupported);
    // There is one reset level, so 0 is the only valid number.
    EXPECT_EQ(base.SKIVExecReset(1), SKIV_STATUS_ArgNotSupported);
    EXPECT_EQ(base.SKIVExecSingleStep(1, false, true), SKIV_STATUS_ArgNotSupported);
    // A step sets a temporary breakpoint and runs; a second waits for the first.
    ASSERT_EQ(base.SKIVExecSingleStep(1, false, false), SKIV_STATUS_OK);
    const uint32_t step = base.stepBreakpointId();
    ASSERT_NE(step, SKIVBase::kNone);
    ASSERT_EQ(base.breakpointList(0).size(), 1u);
    EXPECT_EQ(base.breakpointList(0)[0].request.type, (uint32_t)SKIV_BPT_INST_STEP);
    EXPECT_EQ(base.SKIVExecSingleStep(1, false, false), SKIV_STATUS_TargetBusy);
    // The step's hit gives no mode change; once it completed the next step works.
    std::vector<std::string> log;
    RecordingCallback a("a", &log);
    base.SKIVXfaceAddCallback(&a, flags({SKIV_CB_ModeChange}).data());
    // The hit comes first and the engine's stop after it. The listener hears the stop alone, and
    // with it the temporary breakpoint is gone.
    base.breakpointHit(step);
    base.callbackModeChangeStop();
    EXPECT_EQ(log, std::vector<std::string>{"a:mode 0 0"});
    EXPECT_TRUE(base.breakpointList(0).empty());
    EXPECT_EQ(base.SKIVExecSingleStep(1, false, false), SKIV_STATUS_OK);
    engine.mode = SKIV_EXEC_MODE_Run;
    EXPECT_EQ(base.SKIVExecContinue(), SKIV_STATUS_TargetBusy);
    engine.mode = SKIV_EXEC_MODE_Stop;
    // This time the target stops without a hit. The step has to end all the same, or each later
    // step would be answered as busy.
    base.callbackModeChangeStop();
    EXPECT_EQ(base.stepBreakpointId(), SKIVBase::kNone);

    // Every loaded application, in file-name order, one slot each.
    component.applications = {{"b.axf", "-x"}, {"a.axf", ""}, {"c.axf", "-y"}};
    component.bindApplications();
    char names[3][16], params[3][8];
    uint32_t n = 0;
    ASSERT_EQ(base.SKIVExecGetLoadedApplications(0, 3, &n, &names[0][0], 16, &params[0][0], 8),
              SKIV_STATUS_OK);
    ASSERT_EQ(n, 3u);
    EXPECT_STREQ(names[0], "a.axf");
    EXPECT_STREQ(names[2], "c.axf");
    EXPECT_STREQ(params[1], "-x");
    // Starting at index 1 with room for one gives the second name in order, written to the first
    // slot.
    ASSERT_EQ(base.SKIVExecGetLoadedApplications(1, 1, &n, &names[0][0], 16, &params[0][0], 8),
              SKIV_STATUS_OK);
    ASSERT_EQ(n, 1u);
    EXPECT_STREQ(names[0], "b.axf");
    engine.mode = SKIV_EXEC_MODE_Run;
    EXPECT_EQ(base.SKIVExecLoadApplication("a", true, false, nullptr), SKIV_STATUS_TargetBusy);
}

struct Counter {
    // Stands for the component's instruction counter; the value goes out through the reference and
    // the return value is the status.
    SKIVReturn_t count(uint64_t& c) {
        c = 41;
        return SKIV_STATUS_OK;
    }
};

// When the component can count instructions, a step needs no breakpoint: it runs the engine and is
// over at the next stop.
TEST(SKIVBaseExecution, StepByInstructionCountEndsWithTheStop) {
    SKIVBase base("t", nullptr);
    EngineDouble engine;
    engine.attach(base);
    ComponentDouble component;
    Counter counter;
    component.port.GetInstructionCount.bindMember<&Counter::count>(&counter);
    base.getSKIVPort().connectTo(&component.port);
    ASSERT_EQ(base.SKIVExecSingleStep(1, false, false), SKIV_STATUS_OK);
    // The id 0 marks a step under way without a breakpoint, and is not the kNone of no step at
    // all.
    EXPECT_EQ(base.stepBreakpointId(), 0u);
    EXPECT_TRUE(base.breakpointList(0).empty());
    EXPECT_EQ(base.SKIVExecSingleStep(1, false, false), SKIV_STATUS_TargetBusy);
    base.callbackModeChangeStop();
    EXPECT_EQ(base.SKIVExecSingleStep(1, false, false), SKIV_STATUS_OK);
    // Two entries for three step calls: the one answered as busy never reached the engine.
    EXPECT_EQ(engine.log, (std::vector<std::string>{"run", "run"}));
    uint64_t n = 0;
    EXPECT_EQ(base.SKIVGetInstructionCount(&n), SKIV_STATUS_OK);
    EXPECT_EQ(n, 41u);
    EXPECT_EQ(base.SKIVGetCycleCount(&n, false), SKIV_STATUS_CmdNotSupported);
}

struct MauMemory {
    std::vector<uint64_t> offsets;
    // A static function with the object passed as an untyped pointer, which is the form the
    // block's read hook takes. It notes each offset and fills in values that follow from the
    // offset, so a test can tell which unit a byte came from.
    static AccessFuncResult read(void* o, uint32_t, uint32_t, uint64_t offset, uint32_t k,
                                 uint64_t* values, bool, const SKIVBase::MemAccessContext&) {
        static_cast<MauMemory*>(o)->offsets.push_back(offset);
        for (uint32_t i = 0; i < k; ++i) values[i] = offset + i;
        return 0;
    }
};

TEST(SKIVBaseMemory, BlocksWidthsPermissionsAndEnds) {
    SKIVBase base("t", nullptr);
    MauMemory mem;
    base.AddMemorySpace("m", "", 7, 8, 0xFFF, false, 0, 0, 0, 0);
    // The supported access widths; the remaining entries are zero.
    const uint32_t widths[32] = {1, 4};
    SKIVBase::MemoryBlock* b = base.AddMemoryBlock(7, "b", "", 0, 0x100, 0x10, 0, SKIV_MEM_ReadOnly,
                                                   widths, nullptr, 0, 0, 0);
    ASSERT_NE(b, nullptr);
    b->readMau = {&mem, &MauMemory::read};
    uint8_t data[40] = {};
    uint32_t n = 0;
    SKIVAddrComplete_t a;
    a.location.addr = 0x100;
    ASSERT_EQ(base.SKIVMemRead(a, 4, 4, data, &n, 0), SKIV_STATUS_OK);
    // Four accesses of 4 units each, with offsets counted from the block's start at 0x100 and not
    // as addresses.
    EXPECT_EQ(mem.offsets, (std::vector<uint64_t>{0, 4, 8, 12}));
    // Byte 5 is the second unit of the access at offset 4, hence 4 + 1.
    EXPECT_EQ(data[5], 5);
    EXPECT_EQ(base.SKIVMemRead(a, 1, 2, data, &n, 0), SKIV_STATUS_ArgNotSupported);  // width 2
    uint8_t w = 1;
    EXPECT_EQ(base.SKIVMemWrite(a, 1, 1, &w, &n, 0), SKIV_STATUS_PermissionDenied);
    a.location.addr = 0x10C;
    // The block ends at 0x10F, so of the 10 units asked for from 0x10C only 4 exist. They are read
    // and counted, and the call still reports an error.
    EXPECT_EQ(base.SKIVMemRead(a, 10, 1, data, &n, 0), SKIV_STATUS_GeneralError);
    EXPECT_EQ(n, 4u);
    a.location.spaceId = 1;
    EXPECT_EQ(base.SKIVMemRead(a, 1, 1, data, &n, 0), SKIV_STATUS_ArgNotSupported);
    // A block whose end would wrap is refused.
    EXPECT_EQ(base.AddMemoryBlock(7, "w", "", 0, ~uint64_t(0), 2, 0, 2, widths, nullptr, 0, 0, 0),
              nullptr);
}

TEST(SKIVFacades, SSKIVAndParameterAdapter) {
    SKIVBase base("t", nullptr);
    EngineDouble engine;
    engine.attach(base);
    SSKIV& facade = *base.getSSKIV();
    // The facade stops through the simulation port, not through the debug port, so the log holds
    // simStop and no stop.
    EXPECT_EQ(facade.SKIVExecStop(), SKIV_STATUS_OK);
    EXPECT_EQ(engine.log, std::vector<std::string>{"simStop"});
    EXPECT_EQ(facade.SKIVExecContinue(), SKIV_STATUS_CmdNotSupported);
    EXPECT_EQ(facade.SKIVXfaceBypass(1, "x", 0, nullptr), SKIV_STATUS_CmdNotSupported);
    EXPECT_EQ(facade.SKIVGetDisassembler(), nullptr);
    // The facade asks for "ksnapi.SSKIVDisassembler2" only: a decoder published under the
    // target's own name "ksnapi.SKIVDisassembler2" is not handed out through it.
    struct Decoder : SKIVDisassembler {
        uint32_t GetType() override { return 0; }
        uint32_t GetModeCount() override { return 0; }
        void GetModeNames(SKIVDisassemblerCB*) override {}
        uint32_t GetCurrentMode() override { return 0; }
        SKIVReturn_t GetSourceReferenceForAddress(SKIVDisassemblerCB*, SKIVLocation_t) override {
            return SKIV_STATUS_CmdNotSupported;
        }
        SKIVReturn_t GetAddressForSourceReference(const char*, uint32_t, SKIVLocation_t*) override {
            return SKIV_STATUS_CmdNotSupported;
        }
        SKIVReturn_t GetDisassembly(SKIVDisassemblerCB*, SKIVLocation_t, SKIVLocation_t*, uint32_t,
                                    uint32_t) override {
            return SKIV_STATUS_CmdNotSupported;
        }
        SKIVReturn_t GetInstructionType(SKIVLocation_t, uint32_t*) override {
            return SKIV_STATUS_CmdNotSupported;
        }
    } plain, facadeOnly;
    base.getInterfaceRegistry().RegisterInterface("ksnapi.SKIVDisassembler2", 0, &plain);
    EXPECT_EQ(base.ObtainInterface("ksnapi.SKIVDisassembler2", 0, nullptr), &plain);
    EXPECT_EQ(facade.SKIVGetDisassembler(), nullptr);
    base.getInterfaceRegistry().RegisterInterface("ksnapi.SSKIVDisassembler2", 0, &facadeOnly);
    // The facade answered null a moment ago and finds the object now, so it looks in the registry
    // on each call and does not keep an earlier answer.
    EXPECT_EQ(facade.SKIVGetDisassembler(), &facadeOnly);

    struct Plugin : ParameterInterface {
        CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
        SKIVReturn_t GetParameters(uint32_t, uint32_t, uint32_t* a, SKIVParameterInfo_t*) override {
            *a = 3;
            // A status the adapter would not make up itself: seeing 6 and the count 3 at the
            // caller shows that the plugin's answers pass through unchanged.
            return 6;
        }
        SKIVReturn_t GetParameterInfo(const char*, SKIVParameterInfo_t*) override { return 0; }
        SKIVReturn_t GetParameterValues(uint32_t, uint32_t*, SKIVParameterValue_t*) override {
            return 0;
        }
        SKIVReturn_t SetParameters(uint32_t, SKIVParameterValue_t*,
                                   SKIVFactoryErrorMessage_t*) override {
            return 0;
        }
    } plugin;
    ParameterIFtoSKIV2Adapter adapter(&plugin);
    uint32_t n = 0;
    SKIVParameterInfo_t p;
    EXPECT_EQ(adapter.SKIVGetParameters(0, 1, &n, &p), 6u);
    EXPECT_EQ(n, 3u);
    SKIVTargetInfo_t info(5, "keep");
    EXPECT_EQ(adapter.SKIVGetTargetInfo(&info), SKIV_STATUS_CmdNotSupported);
    // The call is refused before anything is written, so the caller's own text is still there.
    EXPECT_STREQ(info.targetName, "keep");
    if_rev_t rev = 9;
    // The adapter answers for this interface itself; the plugin's own lookup would have given
    // null.
    EXPECT_EQ(adapter.ObtainInterface("ksnapi.SKIV2", 0, &rev), &adapter);
    EXPECT_EQ(rev, 0u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(adapter.ObtainInterface("ksnapi.SKIV2", 1, &rev), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Error: Newer revision '1' of interface 'ksnapi.SKIV2' requested than available "
              "(0).\n       You need a newer release of the model to work with this plugin.\n");
}

}  // namespace
