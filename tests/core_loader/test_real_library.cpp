// The real core-model library through the loader: the two models' descriptions, and the
// models made by it at work on a platform the engine builds.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <systemc>
#include <typeinfo>
#include <vector>

#include "framework/checkpoint/CheckpointInterface.h"
#include "framework/glue/PortAdaptors.h"
#include "framework/loader/CoreModelLoader.h"
#include "framework/tq/port/Signal.h"
#include "framework/tq/port/ValuePort64.h"
#include "host/SKIVRecords.h"
#include "runtime/engine/SimulationEngine.h"
#include "tests/core_loader/LoaderBench.h"

namespace test_real_library {

using coreloadertest::LoaderPlatform;

struct ExpectedParameter {
    uint32_t id;
    const char* name;
    uint32_t type;
    int64_t minimum, maximum, defaultValue;
    const char* defaultText;
    const char* description;
};

void expectEntry(tq::ComponentFactory* (*getter)(), const char* target, const char* type,
                 bool executes, const std::vector<ExpectedParameter>& expected) {
    tq::ComponentFactory* factory = getter();
    ASSERT_EQ(factory->getTargetInfoCount(), 1u);
    // Copied as a top copies them, then the factory goes at once.
    const tq::TargetInfoEntry entry = *factory->getTargetInfo(0);
    EXPECT_EQ(factory->findTargetInfo(""), factory->getTargetInfo(0));
    EXPECT_EQ(factory->getTargetInfo(1), nullptr);
    factory->release();

    EXPECT_EQ(entry.instanceName, "");
    ASSERT_NE(entry.targetInfo, nullptr);
    EXPECT_STREQ(entry.targetInfo->targetName, target);
    EXPECT_STREQ(entry.targetInfo->instanceName, "");
    EXPECT_STREQ(entry.targetInfo->componentType, type);
    EXPECT_EQ(entry.targetInfo->executesSoftware, executes);
    ASSERT_EQ(entry.parameterCount, expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const ksnapi::SKIVParameterInfo_t& p = entry.parameters[i];
        const ExpectedParameter& e = expected[i];
        EXPECT_EQ(p.id, e.id) << e.name;
        EXPECT_STREQ(p.name, e.name);
        EXPECT_EQ(p.dataType, e.type) << e.name;
        EXPECT_EQ(p.isRunTime, 0u) << e.name;
        EXPECT_EQ(p.minValue, e.minimum) << e.name;
        EXPECT_EQ(p.maxValue, e.maximum) << e.name;
        EXPECT_EQ(p.defaultValue, e.defaultValue) << e.name;
        EXPECT_STREQ(p.defaultString, e.defaultText);
        EXPECT_STREQ(p.description, e.description);
    }
}

TEST(CoreModelLibrary, BothGettersListTheirModelWithRecordsThatOutliveTheFactory) {
    using ksnapi::SKIV_PARAM_BOOL;
    using ksnapi::SKIV_PARAM_INT;
    const int64_t lo = INT64_MIN, hi = INT64_MAX;
    expectEntry(
        &cpuModelFactory, "ZYLQXEv8MJX", "Core", true,
        {{0x10000002, "INITVTOR_NS", SKIV_PARAM_INT, 0, 0xFFFFFF80, 0, "0x00000000",
          "Non-Secure vector-table offset at reset"},
         {0x10000003, "INITVTOR_S", SKIV_PARAM_INT, 0, 0xFFFFFF80, 0x10000000, "0x10000000",
          "Secure vector-table offset at reset"},
         {0x10000004, "NUM_IRQ", SKIV_PARAM_INT, 0, 496, 16, "0x10", "Number of user interrupts"},
         {0x10000005, "master_id", SKIV_PARAM_INT, 0, 0xFFFFFFFF, 0, "0x0",
          "Master ID presented in bus transactions"},
         {0x10000100, "DSP", SKIV_PARAM_BOOL, lo, hi, 1, "true",
          "Whether the DSP extension is present"},
         {0x10000101, "FPU", SKIV_PARAM_BOOL, lo, hi, 1, "true",
          "Whether the floating-point extension is present"},
         {0x10000102, "MPU_REGIONS", SKIV_PARAM_INT, 0, 16, 8, "0x8",
          "Number of regions of each MPU"}});
    expectEntry(&debugAccessPortFactory, "DebugAccessPort", "Other", false,
                {{0x1000004E, "ap0_has_debug_rom", SKIV_PARAM_BOOL, lo, hi, 0, "false",
                  "Whether AP0 has a Debug ROM"},
                 {0x1000004F, "ap0_rom_base_address", SKIV_PARAM_INT, 0, -1, 0, "0x0",
                  "ROM base address for AP 0"},
                 {0x10000050, "ap1_has_debug_rom", SKIV_PARAM_BOOL, lo, hi, 0, "false",
                  "Whether AP1 has a Debug ROM"},
                 {0x10000051, "ap1_rom_base_address", SKIV_PARAM_INT, 0, -1, 0, "0x0",
                  "ROM base address for AP 1"}});
}

TEST(CoreModelLibrary, AnUnknownModelIsRefusedWithTheLibrarysText) {
    try {
        loadCoreModelFactory("ZYL_QXEv7M");
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "The core-model library has no model named \"ZYL_QXEv7M\".\n");
    }
}

uint32_t readRegister(ksnapi::SKIV& skiv, uint32_t number) {
    ksnapi::SKIVReg_t reg;
    reg.regNumber = number;
    uint32_t n = 0;
    EXPECT_EQ(skiv.SKIVRegRead(1, &reg, &n, false), ksnapi::SKIV_STATUS_OK);
    uint32_t value = 0;
    std::memcpy(&value, reg.bytes, 4);
    return value;
}

uint32_t read32(ksnapi::SKIV& skiv, uint32_t space, uint64_t address) {
    ksnapi::SKIVAddrComplete_t a;
    a.location.addr = address;
    a.location.spaceId = space;
    uint32_t word = 0, units = 0;
    EXPECT_EQ(skiv.SKIVMemRead(a, 1, 4, reinterpret_cast<uint8_t*>(&word), &units, 0),
              ksnapi::SKIV_STATUS_OK)
        << std::hex << address;
    return word;
}

TEST_F(LoaderPlatform, TheDebugAccessPortReadsWhatTheCoreSees) {
    coreloadertest::LoaderTop& top = platform();
    EXPECT_EQ(top.failures, "");
    ksnapi::SKIV& cpu = skivOf(top.cpu());
    ksnapi::SKIV& dap = skivOf(top.dap());

    ksnapi::SKIVTargetFeatures_t features;
    ASSERT_EQ(dap.SKIVXfaceGetFeatures(&features), ksnapi::SKIV_STATUS_OK);
    EXPECT_STREQ(features.targetName, "DebugAccessPort");
    ksnapi::SKIVMemSpaceInfo_t spaces[3];
    uint32_t count = 0;
    ASSERT_EQ(dap.SKIVMemGetSpaces(0, 3, &count, spaces), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(count, 2u);
    EXPECT_STREQ(spaces[0].memSpaceName, "AP0");
    EXPECT_STREQ(spaces[1].memSpaceName, "AP1");
    // AP0 was given its ROM, AP1 was not.
    EXPECT_EQ(readRegister(dap, 0), 0xE00FF003u);
    EXPECT_EQ(readRegister(dap, 1), 0x2u);

    ASSERT_EQ(cpu.SKIVExecLoadApplication(coreloadertest::firmware("hello").c_str(), true, false,
                                          nullptr),
              ksnapi::SKIV_STATUS_OK);
    // RAM, its alias and the system space, as the processor sees them.
    for (uint64_t address : {0x0ull, 0x4ull, 0x10000000ull, 0x10000004ull, 0xE000ED00ull}) {
        const uint32_t seen = read32(cpu, 0, address);
        EXPECT_EQ(read32(dap, 0, address), seen) << std::hex << address;
    }
    EXPECT_EQ(read32(dap, 0, 0x10000000), 0x100000u);  // the image's initial SP

    // A debug write through AP0 lands where the processor sees it; AP1 leads nowhere.
    ksnapi::SKIVAddrComplete_t at;
    at.location.addr = 0x8F000;
    at.location.spaceId = 0;
    const uint8_t bytes[4] = {1, 2, 3, 4};
    uint32_t units = 0;
    ASSERT_EQ(dap.SKIVMemWrite(at, 4, 1, bytes, &units, 0), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(read32(cpu, 0, 0x8F000), 0x04030201u);
    uint32_t word = 0;
    at.location.spaceId = 1;
    EXPECT_NE(dap.SKIVMemRead(at, 1, 4, reinterpret_cast<uint8_t*>(&word), &units, 0),
              ksnapi::SKIV_STATUS_OK);
}

TEST_F(LoaderPlatform, HelloRunsOnAProcessorMadeThroughTheLoader) {
    coreloadertest::LoaderTop& top = platform();
    EXPECT_EQ(top.failures, "");
    ksnapi::SKIV& cpu = skivOf(top.cpu());
    ASSERT_EQ(cpu.SKIVExecLoadApplication(coreloadertest::firmware("hello").c_str(), true, false,
                                          nullptr),
              ksnapi::SKIV_STATUS_OK);
    sc_core::sc_start(sc_core::sc_time(50, sc_core::SC_MS));
    EXPECT_EQ(top.console().text, "Hello, world\n<exit>");
    uint64_t instructions = 0;
    EXPECT_EQ(cpu.SKIVGetInstructionCount(&instructions), ksnapi::SKIV_STATUS_OK);
    EXPECT_GT(instructions, 100u);
}

TEST_F(LoaderPlatform, EveryPortConnectsToAPeerOfItsProtocol) {
    // The ports the bench did not wire, each to a test-side port of its peer's protocol: the
    // library's copy of the port machinery must agree with the program's.
    coreloadertest::LoaderTop& top = platform();
    EXPECT_EQ(top.failures, "");
    tq::ComponentBase& cpu = top.cpu();
    std::string failed;
    auto link = [&](tq::Port* from, tq::Port* to, const std::string& what) {
        if (!from || !to || !from->connectTo(to)) failed += what + ";";
    };
    auto peer = [&](tq::Port* port) {
        peers.emplace_back(port);
        return port;
    };
    ::testing::internal::CaptureStdout();
    for (const char* name : {"lockup", "sleeping", "sysresetreq"})
        link(cpu.findPort(name), peer(new tq::Signal), name);
    for (const char* name :
         {"poreset", "sysreset", "cpuwait", "intnmi", "dbgen", "niden", "spiden", "spniden"})
        link(peer(new tq::Signal), cpu.findPort(name), name);
    for (uint32_t i = 0; i < 128; ++i)
        link(peer(new tq::Signal), cpu.findPort("intisr", i), "intisr[" + std::to_string(i) + "]");
    link(peer(new KDR_TQB2_QXEv8M_QKT_NMS::Value_EA), cpu.findPort("initvtor_s"), "initvtor_s");
    link(peer(new tq::ValuePort64), cpu.findPort("idau_invalidate_region"),
         "idau_invalidate_region");
    auto* ticks = new KDR_TQB2_QXEv8M_QKT_NMS::InstructionCount_EA;
    link(cpu.findPort("ticks"), peer(ticks), "ticks");
    link(cpu.findPort("idau"), &top.ram().pvbus_s(), "idau");
    link(top.dap().findPort("ap_pvbus_m", 1), &top.ram().pvbus_s(), "ap_pvbus_m[1]");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(failed, "");
    EXPECT_EQ(out.find("FAILED"), std::string::npos) << out;

    // Calls cross: the instruction count the program reads is the processor's.
    ksnapi::SKIV& skiv = skivOf(cpu);
    ASSERT_EQ(skiv.SKIVExecLoadApplication(coreloadertest::firmware("hello").c_str(), true, false,
                                           nullptr),
              ksnapi::SKIV_STATUS_OK);
    sc_core::sc_start(sc_core::sc_time(50, sc_core::SC_MS));
    uint64_t instructions = 0;
    EXPECT_EQ(skiv.SKIVGetInstructionCount(&instructions), ksnapi::SKIV_STATUS_OK);
    EXPECT_GT(instructions, 0u);
    EXPECT_EQ(ticks->getValue(), instructions);
}

// The record of the base class named `name` among the bases of `type`, as the C++ ABI's class
// records link them (single and multiple inheritance), or null.
const std::type_info* baseRecord(const std::type_info& type, const char* name) {
    if (std::strcmp(type.name(), name) == 0) return &type;
    if (auto* single = dynamic_cast<const abi::__si_class_type_info*>(&type))
        return baseRecord(*single->__base_type, name);
    if (auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&type)) {
        for (unsigned i = 0; i < multiple->__base_count; ++i)
            if (const std::type_info* found =
                    baseRecord(*multiple->__base_info[i].__base_type, name))
                return found;
    }
    return nullptr;
}

TEST_F(LoaderPlatform, OneFrameworkServesTheProgramAndTheLibrary) {
    coreloadertest::LoaderTop& top = platform();
    EXPECT_EQ(top.failures, "");
    // The library's processor derives from the program's own class records, not from copies.
    tq::ComponentBase& cpu = top.cpu();
    for (const std::type_info* framework : {&typeid(tq::ComponentBase), &typeid(tq::Component)}) {
        const std::type_info* seen = baseRecord(typeid(cpu), framework->name());
        ASSERT_NE(seen, nullptr) << framework->name();
        EXPECT_EQ(seen, framework) << framework->name();
    }

    // The engine's look-ups: its target list (made at initialisation), each target's interfaces
    // by name, the checkpoint interface by its class.
    engine->init();
    ksnapi::SKIVTargetInfo_t infos[16];
    uint32_t count = 0;
    ASSERT_EQ(engine->GetTargetInfos(0, 16, infos, &count), ksnapi::SKIV_STATUS_OK);
    ksnapi::CAInterface* target = nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (std::string(infos[i].instanceName).find("cpu0") != std::string::npos)
            target = engine->GetTarget(infos[i].id);
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->ObtainInterface("ksnapi.SKIV2", 0, nullptr),
              static_cast<ksnapi::CAInterface*>(&skivOf(cpu)));
    auto* checkpoint = dynamic_cast<cp::CheckpointInterface*>(target->ObtainInterface(
        cp::CheckpointInterface::IFNAME(), cp::CheckpointInterface::IFREVISION(), nullptr));
    ASSERT_NE(checkpoint, nullptr);

    // And the engine's save writes the processor's state.
    char pattern[] = "/tmp/qn_real_library_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path directory(pattern);
    engine->setSaveDirectory(directory.string());
    engine->saveCheckpoint();
    bool saved = false;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        saved = saved || (entry.path().filename().string().find("cpu0") != std::string::npos &&
                          entry.file_size() > 0);
    std::filesystem::remove_all(directory);
    EXPECT_TRUE(saved);
    std::string warnings;
    for (const enginetest::Report& r : reports.reports())
        if (r.kind == "warning" || r.kind == "error") warnings += r.text;
    EXPECT_EQ(warnings, "");
}

}  // namespace test_real_library
