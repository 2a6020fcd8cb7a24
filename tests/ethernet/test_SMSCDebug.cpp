// What a debugger and the platform see of the controller: the factory and its record, the
// parameter descriptions, the four register groups and their reads and writes with and without
// side effects.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>

#include "host/SKIV.h"
#include "host/SKIVRecords.h"
#include "tests/ethernet/EthernetBench.h"

namespace test_smsc_debug {

using namespace ethbench;

std::string defaultMacText() {
    uint8_t m[6];
    smsc::SMSC::defaultMAC(m);
    char text[32];
    std::snprintf(text, sizeof text, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4],
                  m[5]);
    return text;
}

TEST(SMSCFactory, RecordAndParameters) {
    tq::ComponentFactory* a = SMSC_91C111_GetFactory();
    tq::ComponentFactory* b = SMSC_91C111_GetFactory();
    EXPECT_NE(a, b);
    ASSERT_EQ(a->getTargetInfoCount(), 1u);
    const tq::TargetInfoEntry* e = a->getTargetInfo(0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(a->findTargetInfo(""), e);
    EXPECT_EQ(a->getTargetInfo(1), nullptr);
    const ksnapi::SKIVTargetInfo_t& r = *e->targetInfo;
    EXPECT_EQ(r.id, 0u);
    EXPECT_STREQ(r.targetName, "SMSC_91C111");
    EXPECT_STREQ(r.instanceName, "");
    EXPECT_STREQ(r.version, "1.00");
    EXPECT_STREQ(r.description, "SMSC 91C111 ethernet controller");
    EXPECT_STREQ(r.componentType, "Target");
    EXPECT_EQ(r.numberOfParameters, 5u);
    EXPECT_FALSE(r.executesSoftware);
    EXPECT_EQ(r.isHardwareModel, 0u);

    struct Expected {
        uint32_t id;
        const char* name;
        uint32_t type;
        const char* description;
        int64_t min, max, def;
    };
    const Expected expected[] = {
        {1, "enabled", ksnapi::SKIV_PARAM_BOOL, "Host interface connection enabled", 0, 1, 0},
        {2, "mac_address", ksnapi::SKIV_PARAM_STRING, "Host/model MAC address", 0, 0, 0},
        {3, "promiscuous", ksnapi::SKIV_PARAM_BOOL, "Put host into promiscuous mode", 0, 1, 1},
        {4, "cache_size", ksnapi::SKIV_PARAM_INT, "Size of cache memory in SMSC MMU", 8192, 131072,
         65536},
        {5, "not_lan911x", ksnapi::SKIV_PARAM_BOOL, "Gracefully fail SMSC LAN911x driver probe", 0,
         1, 0},
    };
    ASSERT_EQ(e->parameterCount, 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        const ksnapi::SKIVParameterInfo_t& p = e->parameters[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(p.id, expected[i].id);
        EXPECT_STREQ(p.name, expected[i].name);
        EXPECT_EQ(p.dataType, expected[i].type);
        EXPECT_STREQ(p.description, expected[i].description);
        EXPECT_EQ(p.isRunTime, 0u);
        EXPECT_EQ(p.minValue, expected[i].min);
        EXPECT_EQ(p.maxValue, expected[i].max);
        EXPECT_EQ(p.defaultValue, expected[i].def);
    }
    // Both factories publish the host-dependent default.
    EXPECT_EQ(std::string(e->parameters[1].defaultString), defaultMacText());
    EXPECT_EQ(std::string(b->getTargetInfo(0)->parameters[1].defaultString), defaultMacText());
    a->release();
    b->release();
}

struct Listed {
    std::string group;
    uint32_t id;
    uint32_t bits;
    std::string description;
    uint32_t mode;
    bool sideEffects;
    uint32_t regNumber;
};

// The debugger's listing, by group and name.
std::map<std::string, Listed> listing(Rig& rig, ksnapi::SKIV*& skiv) {
    tq::SKIVMap map;
    rig.controller->getControlPort().populateSKIVMap(map, "");
    skiv = static_cast<ksnapi::SKIV*>(map["top.eth"]);
    std::map<std::string, Listed> out;
    if (!skiv) return out;
    ksnapi::SKIVRegGroup_t groups[8];
    uint32_t n = 0;
    EXPECT_EQ(skiv->SKIVRegGetGroups(0, 8, &n, groups), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(n, 4u);
    for (uint32_t g = 0; g < n; ++g) {
        EXPECT_EQ(std::string(groups[g].name), "Bank" + std::to_string(g));
        std::vector<ksnapi::SKIVRegInfo_t> infos(16);
        uint32_t count = 0;
        EXPECT_EQ(skiv->SKIVRegGetMap(groups[g].groupID, 0, 16, &count, infos.data()),
                  ksnapi::SKIV_STATUS_OK);
        for (uint32_t i = 0; i < count; ++i) {
            const ksnapi::SKIVRegInfo_t& r = infos[i];
            Listed l{
                groups[g].name, rig.controller->debugInterface()->getBinding(r.regNumber)->value,
                r.bitsWide,     r.description,
                r.attribute,    r.hasSideEffects,
                r.regNumber};
            out[std::string(groups[g].name) + "." + r.name] = l;
        }
    }
    return out;
}

TEST(SMSCDebug, FourGroupsOfTheRegisterFile) {
    Rig rig;
    ksnapi::SKIV* skiv = nullptr;
    const auto regs = listing(rig, skiv);
    ASSERT_NE(skiv, nullptr);
    ksnapi::SKIVTargetFeatures_t features;
    ASSERT_EQ(skiv->SKIVXfaceGetFeatures(&features), ksnapi::SKIV_STATUS_OK);
    EXPECT_STREQ(features.targetName, "SMSC_91C111");
    EXPECT_STREQ(features.targetVersion, "1.00");
    EXPECT_EQ(regs.size(), 32u);
    for (const char* g : {"Bank0", "Bank1", "Bank2", "Bank3"}) {
        const auto it = regs.find(std::string(g) + ".BANK");
        ASSERT_NE(it, regs.end()) << g;
        EXPECT_EQ(it->second.id, 14u);
        EXPECT_EQ(it->second.description, "Bank select");
    }
    struct Case {
        const char* key;
        uint32_t id, bits, mode;
        bool sideEffects;
    };
    const Case cases[] = {
        {"Bank0.TCR", 0, 16, ksnapi::SKIV_REG_READ_WRITE, true},
        {"Bank0.EPH", 2, 16, ksnapi::SKIV_REG_READ_ONLY, true},
        {"Bank0.RPCR", 10, 16, ksnapi::SKIV_REG_READ_WRITE, true},
        {"Bank1.CONTROL", 28, 16, ksnapi::SKIV_REG_READ_WRITE, true},
        {"Bank2.PNR", 34, 8, ksnapi::SKIV_REG_READ_WRITE, true},
        {"Bank2.ALLOCATED", 35, 8, ksnapi::SKIV_REG_READ_WRITE, true},
        {"Bank2.DATA", 40, 16, ksnapi::SKIV_REG_READ_WRITE, true},
        {"Bank2.INTERRUPT_MASK", 45, 8, ksnapi::SKIV_REG_READ_WRITE, true},
        {"Bank3.MGMT", 56, 16, ksnapi::SKIV_REG_READ_WRITE, true},
        {"Bank3.REVISION", 58, 16, ksnapi::SKIV_REG_READ_ONLY, false},
        {"Bank3.ERCV", 60, 16, ksnapi::SKIV_REG_READ_WRITE, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.key);
        const auto it = regs.find(k.key);
        ASSERT_NE(it, regs.end());
        EXPECT_EQ(it->second.id, k.id);
        EXPECT_EQ(it->second.bits, k.bits);
        EXPECT_EQ(it->second.mode, k.mode);
        EXPECT_EQ(it->second.sideEffects, k.sideEffects);
    }
    // Everything else is read-write with side effects.
    for (const auto& [key, l] : regs) {
        if (key == "Bank0.EPH" || key == "Bank3.REVISION") continue;
        EXPECT_EQ(l.mode, ksnapi::SKIV_REG_READ_WRITE) << key;
        EXPECT_TRUE(l.sideEffects) << key;
    }
}

uint64_t readReg(ksnapi::SKIV* skiv, uint32_t regNumber, bool sideEffects) {
    ksnapi::SKIVReg_t r;
    r.regNumber = regNumber;
    uint32_t done = 0;
    EXPECT_EQ(skiv->SKIVRegRead(1, &r, &done, sideEffects), ksnapi::SKIV_STATUS_OK);
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v |= uint64_t(r.bytes[i]) << (8 * i);
    return v;
}

void writeReg(ksnapi::SKIV* skiv, uint32_t regNumber, uint64_t value, bool sideEffects) {
    ksnapi::SKIVReg_t r;
    r.regNumber = regNumber;
    for (int i = 0; i < 8; ++i) r.bytes[i] = static_cast<uint8_t>(value >> (8 * i));
    uint32_t done = 0;
    EXPECT_EQ(skiv->SKIVRegWrite(1, &r, &done, sideEffects), ksnapi::SKIV_STATUS_OK);
}

TEST(SMSCDebug, ReadsAndWritesKeepTheGuestsBank) {
    Rig rig;
    ksnapi::SKIV* skiv = nullptr;
    auto regs = listing(rig, skiv);
    ASSERT_NE(skiv, nullptr);
    auto num = [&](const char* key) { return regs.at(key).regNumber; };

    rig.bank(1);
    for (bool se : {false, true}) {
        SCOPED_TRACE(se);
        EXPECT_EQ(readReg(skiv, num("Bank3.REVISION"), se), 0x3391u);
        EXPECT_EQ(readReg(skiv, num("Bank0.BANK"), se), 0x3301u);
        EXPECT_EQ(readReg(skiv, num("Bank3.BANK"), se), 0x3301u);
        EXPECT_EQ(readReg(skiv, num("Bank2.ALLOCATED"), se), 0x80u);
        EXPECT_EQ(readReg(skiv, num("Bank3.ERCV"), se), 0x001Fu);
        EXPECT_EQ(rig.controller->registerFile().bank(), 1u);
    }
    // A write reaches the register's own bank, with its effects, and the guest's bank stays.
    writeReg(skiv, num("Bank2.INTERRUPT_MASK"), smsc::TX_EMPTY_INT, true);
    EXPECT_EQ(rig.controller->registerFile().bank(), 1u);
    EXPECT_TRUE(rig.controller->registerFile().interruptAsserted());
    writeReg(skiv, num("Bank2.MMU_COMMAND"), kAllocate, true);
    EXPECT_EQ(readReg(skiv, num("Bank2.ALLOCATED"), false), 0u);
    // The bank select itself is written as such.
    writeReg(skiv, num("Bank1.BANK"), 3, true);
    EXPECT_EQ(rig.controller->registerFile().bank(), 3u);
}

TEST(SMSCDebug, DataReadsWithoutSideEffectsDoNotMoveThePointer) {
    Rig rig;
    ksnapi::SKIV* skiv = nullptr;
    auto regs = listing(rig, skiv);
    ASSERT_NE(skiv, nullptr);
    const uint32_t data = regs.at("Bank2.DATA").regNumber;
    const uint8_t packet = rig.allocate();
    rig.bank(2);
    rig.write8(kPNR, packet);
    rig.setPointer(0x4000);
    rig.write16(kDATA, 0xBBAA);
    rig.write16(kDATA, 0xDDCC);
    rig.setPointer(0x6000);
    EXPECT_EQ(rig.read8(kDATA), 0xAA);
    EXPECT_EQ(readReg(skiv, data, false), 0xAAAAu);
    EXPECT_EQ(rig.read16(kPOINTER), 0x6001);
    // With side effects the read is a real one.
    EXPECT_EQ(readReg(skiv, data, true), 0xCCBBu);
    EXPECT_EQ(rig.read16(kPOINTER), 0x6003);
}

TEST(SMSCDebug, DisabledControllerGivesNoValues) {
    Rig rig(params({}));
    ksnapi::SKIV* skiv = nullptr;
    auto regs = listing(rig, skiv);
    ASSERT_NE(skiv, nullptr);
    EXPECT_EQ(readReg(skiv, regs.at("Bank3.REVISION").regNumber, false), 0u);
    writeReg(skiv, regs.at("Bank0.BANK").regNumber, 2, true);
    EXPECT_EQ(rig.controller->registerFile().bank(), 0u);
}

}  // namespace test_smsc_debug
