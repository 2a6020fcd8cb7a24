// What the security subsystem's four register blocks share, driven over the bus bench: their
// records, parameters and properties, the forced and hidden bus-slave window, the value of
// every register for every platform type, the access checks, the debug tables and the
// parameter and checkpoint messages.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/scaffold/GeneratedComponentFactory.h"
#include "framework/skiv/SKIVBase.h"
#include "models/system/QUBIS_CPUIdentity.h"
#include "models/system/QUBIS_MessageHandlingUnit.h"
#include "models/system/QUBIS_SystemControl.h"
#include "models/system/QUBIS_SystemInfo.h"
#include "tests/platform_qubis/QubisBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace qubis_frame {

using qubis_bench::Block;
using qubis_bench::paramsOf;

constexpr const char* kCpuId = "QUBIS_CPUIdentity";
constexpr const char* kInfo = "QUBIS_SystemInfo";
constexpr const char* kMhu = "QUBIS_MessageHandlingUnit";
constexpr const char* kCtrl = "QUBIS_SystemControl";
constexpr const char* kBlocks[] = {kCpuId, kInfo, kMhu, kCtrl};

TEST(QubisFrame, RecordsParametersAndProperties) {
    struct Case {
        const char* block;
        const char* description;
        std::vector<const char*> parameters;
    };
    const Case cases[] = {
        {kCpuId, "Qubis Subsystem CPU_IDENTITY registers", {"platform_type", "debugger_master_id"}},
        {kInfo, "Qubis Subsystem System Information registers", {"platform_type", "has_crypto"}},
        {kMhu, "Qubis Subsystem Message Handling Unit", {"platform_type"}},
        {kCtrl,
         "Qubis Subsystem System Control registers",
         {"platform_type", "cpu0wait", "cpu1wait"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        std::unique_ptr<tq::ComponentFactory, void (*)(tq::ComponentFactory*)> factory(
            findExportedFactory(c.block), [](tq::ComponentFactory* f) { f->release(); });
        ASSERT_NE(factory, nullptr);
        const tq::TargetInfoEntry* own = factory->getTargetInfo(0);
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->instanceName, "");
        EXPECT_STREQ(own->targetInfo->targetName, c.block);
        EXPECT_STREQ(own->targetInfo->version, "11.8.59");
        EXPECT_STREQ(own->targetInfo->description, c.description);
        EXPECT_STREQ(own->targetInfo->componentType, "Other");
        EXPECT_EQ(own->targetInfo->id, 0u);
        EXPECT_STREQ(own->targetInfo->instanceName, "");
        ASSERT_EQ(own->parameterCount, c.parameters.size());
        for (size_t i = 0; i < c.parameters.size(); ++i)
            EXPECT_STREQ(own->parameters[i].name, c.parameters[i]);
        // Whatever the factory lists below its own entry, the window size the block fixes is
        // not among it: the filter holds it, fixed (an id with 0x90000000, never re-exported).
        for (uint32_t e = 1; e < factory->getTargetInfoCount(); ++e) {
            const tq::TargetInfoEntry* below = factory->getTargetInfo(e);
            for (uint32_t i = 0; i < below->parameterCount; ++i)
                EXPECT_STRNE(below->parameters[i].name, "size") << below->instanceName;
        }
        Block made(c.block);
        const GeneratedParameterFilter* filter = made->childFilter(0);
        ASSERT_NE(filter, nullptr);
        const ksnapi::SKIVParameterInfo_t* size = filter->findEntry("size");
        ASSERT_NE(size, nullptr);
        EXPECT_EQ(size->id, 0x90000073u);
        EXPECT_EQ(size->dataType, uint32_t(ksnapi::SKIV_PARAM_INT));
        EXPECT_STREQ(size->description, "Addressable range of device (0 means 2^64)");
        EXPECT_EQ(size->isRunTime, 0u);
        EXPECT_EQ(size->minValue, std::numeric_limits<int64_t>::min());
        EXPECT_EQ(size->maxValue, std::numeric_limits<int64_t>::max());
        EXPECT_EQ(size->defaultValue, 0);
        EXPECT_STREQ(size->defaultString, "0");

        Block b(c.block);
        const auto& p = b->getProperties();
        EXPECT_EQ(p.at("component_name"), c.block);
        EXPECT_EQ(p.at("description"), c.description);
        EXPECT_EQ(p.at("component_type"), "Other");
        EXPECT_EQ(p.at("version"), "11.8.59");
        EXPECT_EQ(p.at("has_implicit_clk_in"), "1");
        EXPECT_EQ(p.at("executes_software"), "0");
        EXPECT_EQ(p.at("expose_extern_sub_component_skiv"), "1");
    }
}

TEST(QubisFrame, ParameterDefinitions) {
    struct Case {
        const char* block;
        uint32_t id;
        uint32_t type;
        int64_t min, max, def;
        const char* defText;
        const char* description;
    };
    const int64_t lo = std::numeric_limits<int64_t>::min(),
                  hi = std::numeric_limits<int64_t>::max();
    const char* const kTypes5 = "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA ; 4:Morwen R0";
    const Case cases[] = {
        {kCpuId, 0x1000005F, ksnapi::SKIV_PARAM_INT, 0, 4, 0, "0", kTypes5},
        {kCpuId, 0x10000098, ksnapi::SKIV_PARAM_INT, 0, 0xFFFFFFFF, 0xFFFFFFFF, "0xFFFFffff", ""},
        {kInfo, 0x1000005F, ksnapi::SKIV_PARAM_INT, 0, 4, 0, "0", kTypes5},
        {kInfo, 0x10000088, ksnapi::SKIV_PARAM_BOOL, lo, hi, 0, "false",
         "Zennik Included. 0:No, 1: Yes"},
        {kMhu, 0x1000005F, ksnapi::SKIV_PARAM_INT, 0, 4, 0, "0", kTypes5},
        {kCtrl, 0x1000005F, ksnapi::SKIV_PARAM_INT, 0, 3, 0, "0",
         "0:TQB2 ; 1:Wexmar ; 2:KTX-700 3:PELTA"},
        {kCtrl, 0x10000096, ksnapi::SKIV_PARAM_BOOL, lo, hi, 0, "false",
         "Whether to hold cpu0 in reset at boot"},
        {kCtrl, 0x10000097, ksnapi::SKIV_PARAM_BOOL, lo, hi, 1, "true",
         "Whether to hold cpu1 in reset at boot"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.block) + " " + std::to_string(c.id));
        std::unique_ptr<tq::ComponentFactory, void (*)(tq::ComponentFactory*)> factory(
            findExportedFactory(c.block), [](tq::ComponentFactory* f) { f->release(); });
        ASSERT_NE(factory, nullptr);
        const tq::TargetInfoEntry* own = factory->getTargetInfo(0);
        const ksnapi::SKIVParameterInfo_t* found = nullptr;
        for (uint32_t i = 0; i < own->parameterCount; ++i)
            if (own->parameters[i].id == c.id) found = &own->parameters[i];
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->dataType, c.type);
        EXPECT_EQ(found->isRunTime, 0u);
        EXPECT_EQ(found->minValue, c.min);
        EXPECT_EQ(found->maxValue, c.max);
        EXPECT_EQ(found->defaultValue, c.def);
        EXPECT_STREQ(found->defaultString, c.defText);
        EXPECT_STREQ(found->description, c.description);
    }
    // Values read back as the fields keep them.
    Block id(kCpuId);
    int64_t v = 0;
    ASSERT_EQ(id->parameter_read_func(0x10000098, &v), 0u);
    EXPECT_EQ(v, 0xFFFFFFFF);
    Block info(kInfo);
    v = 5;
    ASSERT_EQ(info->parameter_write_func(0x10000088, &v), 0u);
    EXPECT_TRUE(info.as<Component__QUBIS_SystemInfo>().has_crypto);
    Block ctrl(kCtrl, paramsOf({{"platform_type", "7"}}));  // clamped to the range
    EXPECT_EQ(ctrl.as<Component__QUBIS_SystemControl>().platform_type, 3);
}

// The child's window is forced to 4 KiB whatever the block is given for it.
TEST(QubisFrame, WindowSizeIsForced) {
    for (const char* block : kBlocks) {
        SCOPED_TRACE(block);
        Block b(block, paramsOf({{"platform_type", "2"}, {"busslave.size", "0x10"}}));
        EXPECT_EQ(b.bus.read32(0xFFC), 0xB1u);
        EXPECT_EQ(b.bus.read32(0xFE0 + 0x1000), b.bus.read32(0xFE0));  // the window repeats
    }
}

// Every block x platform_type x offset: the identification window and the computed registers.
TEST(QubisFrame, ValueTable) {
    struct Row {
        const char* block;
        uint32_t offset;
        uint32_t byType[5];
    };
    const Row rows[] = {
        // CPU identity: inert before type 2; read by master id 0x11.
        {kCpuId, 0x000, {0, 0, 0x1, 0x1, 0x1}},
        {kCpuId, 0xFD0, {0, 0, 0x04, 0x04, 0x04}},
        {kCpuId, 0xFD4, {0, 0, 0, 0, 0}},
        {kCpuId, 0xFE0, {0, 0, 0x55, 0x55, 0x55}},
        {kCpuId, 0xFE4, {0, 0, 0xB8, 0xB8, 0xB8}},
        {kCpuId, 0xFE8, {0, 0, 0x0B, 0x0B, 0x1B}},
        {kCpuId, 0xFEC, {0, 0, 0, 0, 0}},
        {kCpuId, 0xFF0, {0, 0, 0x0D, 0x0D, 0x0D}},
        {kCpuId, 0xFF4, {0, 0, 0xF0, 0xF0, 0xF0}},
        {kCpuId, 0xFF8, {0, 0, 0x05, 0x05, 0x05}},
        {kCpuId, 0xFFC, {0, 0, 0xB1, 0xB1, 0xB1}},
        {kCpuId, 0x004, {0, 0, 0, 0, 0}},
        // System information: answers for every type.
        {kInfo, 0x000, {0x00041743, 0x00041743, 0x10041743, 0x10041743, 0x00041743}},
        {kInfo, 0x004, {0x31, 0x31, 0x40030234, 0x40030234, 0x31}},
        {kInfo, 0x008, {0, 0, 0, 0, 0}},
        {kInfo, 0xFD0, {0x04, 0x04, 0x04, 0x04, 0x04}},
        {kInfo, 0xFE0, {0x58, 0x58, 0x58, 0x58, 0x58}},
        {kInfo, 0xFE4, {0x88, 0x88, 0x88, 0x88, 0x88}},
        {kInfo, 0xFE8, {0x0B, 0x0B, 0x0B, 0x0B, 0x0B}},
        {kInfo, 0xFFC, {0xB1, 0xB1, 0xB1, 0xB1, 0xB1}},
        // Message unit: inert before type 2.
        {kMhu, 0x000, {0, 0, 0, 0, 0}},
        {kMhu, 0xFD0, {0, 0, 0x04, 0x04, 0x04}},
        {kMhu, 0xFE0, {0, 0, 0x56, 0x56, 0x56}},
        {kMhu, 0xFE4, {0, 0, 0xB8, 0xB8, 0xB8}},
        {kMhu, 0xFE8, {0, 0, 0x0B, 0x0B, 0x1B}},
        {kMhu, 0xFF0, {0, 0, 0x0D, 0x0D, 0x0D}},
        {kMhu, 0xFFC, {0, 0, 0xB1, 0xB1, 0xB1}},
        // System control: PIDR2 0x1B always (type 4 is clamped to 3).
        {kCtrl, 0xFD0, {0x04, 0x04, 0x04, 0x04, 0x04}},
        {kCtrl, 0xFD8, {0, 0, 0, 0, 0}},
        {kCtrl, 0xFE0, {0x54, 0x54, 0x54, 0x54, 0x54}},
        {kCtrl, 0xFE4, {0xB8, 0xB8, 0xB8, 0xB8, 0xB8}},
        {kCtrl, 0xFE8, {0x1B, 0x1B, 0x1B, 0x1B, 0x1B}},
        {kCtrl, 0xFEC, {0, 0, 0, 0, 0}},
        {kCtrl, 0xFF4, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0}},
        {kCtrl, 0xFFC, {0xB1, 0xB1, 0xB1, 0xB1, 0xB1}},
        {kCtrl, 0x800, {0, 0, 0, 0, 0}},
    };
    for (const char* block : kBlocks) {
        for (int type = 0; type <= 4; ++type) {
            const std::string t = std::to_string(type);
            Block b(block, paramsOf({{"platform_type", t.c_str()}}));
            b.bus.bench.generator->setMasterId(0x11);
            for (const Row& r : rows) {
                if (std::strcmp(r.block, block) != 0) continue;
                EXPECT_EQ(b.bus.read32(r.offset), r.byType[type])
                    << block << " type " << type << " offset 0x" << std::hex << r.offset;
            }
        }
    }
    // SYS_CONFIG with the crypto unit.
    const uint32_t withCrypto[5] = {0x831, 0x831, 0x40030A34, 0x40030A34, 0x831};
    for (int type = 0; type <= 4; ++type) {
        const std::string t = std::to_string(type);
        Block b(kInfo, paramsOf({{"platform_type", t.c_str()}, {"has_crypto", "true"}}));
        EXPECT_EQ(b.bus.read32(0x004), withCrypto[type]) << "type " << type;
    }
}

// Narrow reads take their lanes of the word; what the access path refuses ends with ABORT and
// changes nothing.
TEST(QubisFrame, AccessWidthsAndAlignment) {
    struct Read {
        const char* type;
        uint32_t offset;
        int32_t log2Width;
        uint64_t value;
    };
    const Read reads[] = {
        {"3", 0x002, 1, 0x1004},
        {"2", 0x007, 0, 0x40},
        {"2", 0x004, 1, 0x0234},
        {"2", 0xFF1, 0, 0x00},
    };
    for (const Read& r : reads) {
        Block b(kInfo, paramsOf({{"platform_type", r.type}}));
        uint64_t value = 0;
        ASSERT_TRUE(b.bus.read(r.offset, r.log2Width, value)) << std::hex << r.offset;
        EXPECT_EQ(value, r.value) << std::hex << r.offset;
    }
    for (const char* block : kBlocks) {
        SCOPED_TRACE(block);
        Block b(block, paramsOf({{"platform_type", "2"}}));
        uint64_t value = 0;
        EXPECT_FALSE(b.bus.read(0x000, 3, value));
        EXPECT_FALSE(b.bus.read(0xFF0, 3, value));
        EXPECT_FALSE(b.bus.read(0x001, 1, value));
        EXPECT_FALSE(b.bus.read(0x002, 2, value));
        EXPECT_TRUE(b.bus.read(0xFFC, 0, value));
        EXPECT_EQ(value, 0xB1u);
    }
    // Refused writes reach no register: GRETREG and a doorbell keep their state.
    Block ctrl(kCtrl, paramsOf({{"platform_type", "2"}}));
    ctrl.bus.write32(0x10C, 0x1234);
    Block mhu(kMhu, paramsOf({{"platform_type", "2"}}));
    qubis_bench::SignalProbe line;
    mhu.probe("intr_out[0]", line);
    struct Write {
        uint32_t offset;
        int32_t log2Width;
    };
    for (const Write& w : {Write{0, 0}, Write{0, 1}, Write{0, 3}, Write{2, 2}, Write{1, 0}}) {
        EXPECT_FALSE(ctrl.bus.write(0x10C + w.offset, w.log2Width, 0xFFFF));
        EXPECT_FALSE(mhu.bus.write(0x004 + w.offset, w.log2Width, 0xF));
    }
    EXPECT_EQ(ctrl.bus.read32(0x10C), 0x1234u);
    EXPECT_EQ(mhu.bus.read32(0x000), 0u);
    EXPECT_TRUE(line.seen.empty());
}

// A debugger sees each block's registers in offset order under their offsets, then ETFR, with
// the features naming ETFR by its position; every listed register is read-write to it.
TEST(QubisFrame, DebugRegisterTables) {
    struct Case {
        const char* block;
        std::vector<const char*> names;
        std::vector<uint32_t> ids;
    };
    const Case cases[] = {
        {kCpuId, {"CPU_IDENTITY"}, {0x0}},
        {kInfo, {"SYS_VERSION", "SYS_CONFIG"}, {0x0, 0x4}},
        {kMhu,
         {"CPU0INTR_STAT", "CPU0INTR_SET", "CPU0INTR_CLR", "CPU1INTR_STAT", "CPU1INTR_SET",
          "CPU1INTR_CLR"},
         {0x0, 0x4, 0x8, 0x10, 0x14, 0x18}},
        {kCtrl,
         {"SECDBGSTAT", "SECDBGSET", "SECDBGCLR", "RESET_SYNDROME", "RESET_MASK", "SWRESET",
          "GRETREG", "INITSVRTOR0", "CPUWAIT", "BUSWAIT", "WICCTRL"},
         {0x0, 0x4, 0x8, 0x100, 0x104, 0x108, 0x10C, 0x110, 0x118, 0x11C, 0x120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.block);
        Block b(c.block, paramsOf({{"platform_type", "2"}}));
        tq::SKIVBase& skiv = b.debugInterface();
        const auto& table = skiv.registerTable();
        ASSERT_EQ(table.size(), c.names.size() + 1);
        for (size_t i = 0; i < c.names.size(); ++i) {
            EXPECT_STREQ(table[i].name, c.names[i]);
            EXPECT_EQ(table[i].registerId, c.ids[i]);
            EXPECT_STREQ(table[i].groups, "Default");
            EXPECT_EQ(table[i].bitsWide, 32u);
            EXPECT_EQ(table[i].attribute, uint32_t(ksnapi::SKIV_REG_READ_WRITE));
        }
        const tq::SKIVBase::RegisterEntry& etfr = table.back();
        EXPECT_STREQ(etfr.name, "ETFR");
        EXPECT_EQ(etfr.registerId, 1u);
        EXPECT_STREQ(etfr.groups, "ExtendedTargetFeatureRegisterGroup");
        EXPECT_EQ(etfr.attribute, uint32_t(ksnapi::SKIV_REG_READ_ONLY));
        ksnapi::SKIVTargetFeatures_t f;
        ASSERT_EQ(skiv.SKIVXfaceGetFeatures(&f), ksnapi::SKIV_STATUS_OK);
        EXPECT_EQ(f.nExtendedTargetFeaturesRegNum, c.names.size());
        EXPECT_STREQ(f.targetName, c.block);
        EXPECT_STREQ(f.targetVersion, "11.8.59");
        EXPECT_EQ(findGeneratedSKIVClass(c.block), nullptr);  // the description's class
        // Writes to the computed registers succeed and change nothing.
        const uint32_t first = 0;
        const uint64_t before = b.debugRead(first);
        b.debugWrite(first, 0xFFFFFFFF);
        EXPECT_EQ(b.debugRead(first), before);
    }
    // A debugger reads what the bus reads.
    Block info(kInfo, paramsOf({{"platform_type", "2"}}));
    EXPECT_EQ(info.debugRead(info.positionOf("SYS_CONFIG")), 0x40030234u);
    EXPECT_EQ(info.debugRead(info.positionOf("SYS_VERSION")), 0x10041743u);
}

TEST(QubisFrame, ParameterAndCheckpointMessages) {
    for (const char* block : kBlocks) {
        SCOPED_TRACE(block);
        Block b(block);
        int64_t v = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(b->parameter_read_func(0x10000060, &v), 1u);
        EXPECT_EQ(b->parameter_write_func(0x10000060, &v), 1u);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string cls = std::string("Component__") + block;
        EXPECT_EQ(out, "error: " + cls +
                           "::parameter_read_func: undefined parameter id '0x10000060'\n"
                           "error: " +
                           cls + "::parameter_write_func: undefined parameter id '0x10000060'\n");
        EXPECT_EQ(b->parameter_read_func(0x1000005F, nullptr), 3u);
        EXPECT_EQ(b->parameter_write_func(0x1000005F, nullptr), 3u);

        b->serializeState("cp", nullptr);
        const std::vector<std::string> texts = memory_bench::queuedTexts(*b);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.back(), "top." + std::string(block) +
                                    " : component needs serialization, but it hasn't been "
                                    "implemented yet!\n");
    }
}

}  // namespace qubis_frame
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
