// Every logged operation once through the proxy over a target that answers each of them: the
// whole log, masked, against its golden text. A change in any record's name, items, forms or
// order shows here as a diff.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "remote/skivlog/SKIVLogger.h"
#include "tests/skivlog/LogFixture.h"
#include "tests/skivlog/TestTarget.h"
#include "tests/support/RunProgram.h"

using SKIV2Logger::SKIVLogger;
using namespace skivlogtest;

namespace {

// Makes each operation once, in the order of the interface, with the target's status passed on.
void session(SKIV& p, SKIV& target) {
    const SKIVReturn_t no = SKIV_STATUS_CmdNotSupported;
    SKIVTargetFeatures_t features;
    uint32_t n = 0, m = 0;
    char text[16] = {}, text2[16] = {};
    if_rev_t rev = 0;
    EXPECT_EQ(p.ObtainInterface("ksnapi.SKIV2", 0, &rev), &p) << "the proxy answers for itself";
    EXPECT_EQ(p.ObtainInterface("ksnapi.CAInterface", 0, &rev), &target);
    EXPECT_EQ(p.SKIVXfaceGetFeatures(&features), no);
    EXPECT_EQ(p.SKIVXfaceGetError(1, &n, text), no);
    char enable[SKIV_CB_Last] = {};
    enable[SKIV_CB_ModeChange] = 1;
    EXPECT_EQ(p.SKIVXfaceAddCallback(nullptr, enable), no);
    EXPECT_EQ(p.SKIVXfaceRemoveCallback(nullptr), no);
    EXPECT_EQ(p.SKIVXfaceBypass(3, "cmd", 16, text), no);
    SKIVTargetInfo_t info;
    EXPECT_EQ(p.SKIVGetTargetInfo(&info), no);
    SKIVParameterInfo_t params[2];
    EXPECT_EQ(p.SKIVGetParameters(0, 2, &n, params), no);
    EXPECT_EQ(p.SKIVGetParameterInfo("clock", params), no);
    SKIVParameterValue_t values[2];
    EXPECT_EQ(p.SKIVGetParameterValues(2, &n, values), no);
    SKIVFactoryErrorMessage_t error;
    EXPECT_EQ(p.SKIVSetParameters(2, values, &error), no);
    SKIVExecMode_t modes[2];
    EXPECT_EQ(p.SKIVExecGetModes(0, 2, &n, modes), no);
    SKIVResetLevel_t levels[2];
    EXPECT_EQ(p.SKIVExecGetResetLevels(0, 2, &n, levels), no);
    EXPECT_EQ(p.SKIVExecSetMode(1), no);
    EXPECT_EQ(p.SKIVExecGetMode(&m), no);
    EXPECT_EQ(p.SKIVExecSingleStep(2, false, true), no);
    EXPECT_EQ(p.SKIVExecReset(0), no);
    EXPECT_EQ(p.SKIVExecContinue(), no);
    EXPECT_EQ(p.SKIVExecStop(), no);
    SKIVException_t exceptions[2];
    EXPECT_EQ(p.SKIVExecGetExceptions(0, 2, &n, exceptions), no);
    EXPECT_EQ(p.SKIVExecAssertException(4, SKIVExceptionAction_t{}), no);
    SKIVPipeStage_t stages[2];
    EXPECT_EQ(p.SKIVExecGetPipeStages(0, 2, &n, stages), no);
    SKIVPipeStageField_t fields[2];
    EXPECT_EQ(p.SKIVExecGetPipeStageFields(0, 2, &n, fields), no);
    EXPECT_EQ(p.SKIVExecLoadApplication("a.elf", true, false, "-x"), no);
    EXPECT_EQ(p.SKIVExecUnloadApplication("a.elf"), no);
    EXPECT_EQ(p.SKIVExecGetLoadedApplications(0, 1, &n, text, 16, text2, 16), no);
    uint64_t count = 0;
    EXPECT_EQ(p.SKIVGetInstructionCount(&count), no);
    EXPECT_EQ(p.SKIVGetCycleCount(&count, true), no);
    SKIVRegGroup_t groups[2];
    EXPECT_EQ(p.SKIVRegGetGroups(0, 2, &n, groups), no);
    SKIVRegInfo_t regInfo[2];
    EXPECT_EQ(p.SKIVRegGetMap(1, 0, 2, &n, regInfo), no);
    uint32_t compound[2] = {};
    EXPECT_EQ(p.SKIVRegGetCompound(5, 0, 2, &n, compound), no);
    SKIVReg_t regs[2];
    EXPECT_EQ(p.SKIVRegWrite(2, regs, &n, false), no);
    EXPECT_EQ(p.SKIVRegRead(2, regs, &n, true), no);
    bool full = true;
    EXPECT_EQ(p.SKIVGetPC(&full), 0u);
    EXPECT_EQ(p.SKIVGetPC(), 0u);
    uint64_t pcs[2] = {};
    EXPECT_EQ(p.SKIVGetCommitedPCs(0, 2, &n, pcs), no);
    SKIVMemSpaceInfo_t spaces[2];
    EXPECT_EQ(p.SKIVMemGetSpaces(0, 2, &n, spaces), no);
    SKIVMemBlockInfo_t blocks[2];
    EXPECT_EQ(p.SKIVMemGetBlocks(1, 0, 2, &n, blocks), no);
    SKIVAddrComplete_t at;
    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(p.SKIVMemWrite(at, 2, 4, bytes, &n, 0), no);
    EXPECT_EQ(p.SKIVMemRead(at, 2, 4, bytes, &n, 0), no);
    uint32_t overlays[2] = {};
    EXPECT_EQ(p.SKIVMemGetOverlays(0, 2, &n, overlays), no);
    SKIVBptDescription_t bpts[2];
    EXPECT_EQ(p.SKIVBptGetList(0, 2, &n, bpts), no);
    SKIVBptRequest_t request;
    EXPECT_EQ(p.SKIVBptRead(1, &request), no);
    EXPECT_EQ(p.SKIVBptSet(&request, &n), no);
    EXPECT_EQ(p.SKIVBptClear(1), no);
    EXPECT_EQ(p.SKIVBptConfigure(1, SKIVBptConfigure_t{}), no);
    SKIVCacheInfo_t cache;
    bool dirty[2] = {}, valid[2] = {};
    EXPECT_EQ(p.SKIVCacheRead(at, 2, bytes, bytes, dirty, valid, &n, false), no);
    EXPECT_EQ(p.SKIVGetCacheInfo(0, &cache), no);
    EXPECT_EQ(p.SKIVCacheWrite(at, 2, bytes, bytes, dirty, valid, &n, true), no);
    EXPECT_EQ(p.SKIVGetDisassembler(), nullptr) << "null for null";
    at.location.addr = 0x1000;
    EXPECT_EQ(p.SKIVVirtualToPhysical(at).location.addr, 0x1000u);
    EXPECT_EQ(p.SKIVPhysicalToVirtual(at).location.addr, 0x1000u);
}

TEST(SkivLogGolden, EveryOperationOnceAgainstAnUnsupportingTarget) {
    TempDir dir;
    SKIVAllUnsupported target;
    std::string file;
    {
        SKIVLogger proxy(&target, "SKIVlog-t", "", dir.path());
        session(proxy, target);
        file = proxy.writer().fileName();
    }
    std::string text = readFile(file);  // as the proxy's destructor left it
    std::string goldenPath = qntest::sourceDir() + "/tests/skivlog/golden/every_operation.xml";
    std::string got = masked(text, "SKIVlog-t", "77");
    if (std::getenv("QN_REGENERATE_GOLDEN")) std::ofstream(goldenPath, std::ios::binary) << got;
    EXPECT_EQ(got, readFile(goldenPath));
    EXPECT_EQ(parseFailures({text}), "");
}

}  // namespace
