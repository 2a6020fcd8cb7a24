// The generated components' debug classes: identities, the "GetFeatures" answer and the RAM
// device's memory space.
#include <gtest/gtest.h>

#include <iterator>
#include <set>

#include "SKIVTestBench.h"
#include "framework/skiv/GeneratedSKIVClasses.h"
#include "framework/tq/component/Node.h"

using namespace skivtest;
using namespace KDR_TQB2_QXEv8M_QKT_NMS;

namespace {

struct Owner : tq::NodeImplWithBase<tq::Node> {
    using NodeImplWithBase::NodeImplWithBase;
    std::string getTypeName() const override { return "Owner"; }
};

TEST(GeneratedSKIVClasses, IdentitiesOfAllClasses) {
    struct Expected {
        const char* component;
        const char* version;
        uint32_t etfr;
    };
    const Expected expected[] = {
        {"RAMDevice", "1.0", 0},
    };
    EXPECT_EQ(generatedSKIVClasses().size(), std::size(expected));
    std::set<std::string> seen;
    Owner owner("inst");
    for (const Expected& e : expected) {
        const GeneratedSKIVClass* c = findGeneratedSKIVClass(e.component);
        ASSERT_NE(c, nullptr) << e.component;
        seen.insert(c->component);
        std::unique_ptr<SKIVBase> target = c->create(&owner, nullptr);
        EXPECT_EQ(target->getInstanceName(), "inst");
        SKIVTargetFeatures_t f;
        ASSERT_EQ(target->SKIVXfaceGetFeatures(&f), SKIV_STATUS_OK);
        EXPECT_STREQ(f.targetName, e.component);
        EXPECT_STREQ(f.targetVersion, e.version) << e.component;
        EXPECT_TRUE(f.nExtendedTargetFeaturesRegNumValid);
        EXPECT_EQ(f.nExtendedTargetFeaturesRegNum, e.etfr) << e.component;
        EXPECT_EQ(f.nPCRegNum, 0xFFFFFFFFu);
        EXPECT_FALSE(f.fProfilingAvailable);
        EXPECT_EQ(f.nrMemSpaces, std::string(e.component) == "RAMDevice" ? 1u : 0u);
        char answer[32] = {};
        EXPECT_EQ(target->SKIVXfaceBypass(12, "GetFeatures", sizeof answer, answer),
                  SKIV_STATUS_OK);
        EXPECT_STREQ(answer, "::GLENVOGEN:");
    }
    EXPECT_EQ(seen.size(), std::size(expected));
    EXPECT_EQ(findGeneratedSKIVClass("NoSuchComponent"), nullptr);
    // Without an owner the instance name is empty.
    Component__RAMDevice_SKIV ram(nullptr, nullptr);
    EXPECT_EQ(ram.getInstanceName(), "");
    EXPECT_STREQ(ram.targetFeatures().targetName, "RAMDevice");
}

// A debug class of the common form, as a described component's.
struct BoardLikeSKIV : GeneratedComponentSKIV {
    static constexpr GeneratedSKIVIdentity kIdentity{"KDR_TQB2", "11.8.59", 0};
    BoardLikeSKIV() : GeneratedComponentSKIV(nullptr, nullptr, kIdentity) {}
};

TEST(GeneratedSKIVClasses, GetFeaturesBypass) {
    BoardLikeSKIV target;
    struct Case {
        const char* what;
        const char* command;
        uint32_t length, max;
        bool nullResponse;
        SKIVReturn_t status;
        const char* answer;  // null: response untouched
    };
    const Case cases[] = {
        {"with its terminator", "GetFeatures", 12, 64, false, SKIV_STATUS_OK, "::GLENVOGEN:"},
        {"followed by more", "GetFeatures:now", 15, 64, false, SKIV_STATUS_OK, "::GLENVOGEN:"},
        {"cut to the buffer", "GetFeatures", 12, 5, false, SKIV_STATUS_OK, "::GL"},
        {"one byte", "GetFeatures", 12, 1, false, SKIV_STATUS_OK, ""},
        {"no room", "GetFeatures", 12, 0, false, SKIV_STATUS_IllegalArgument, nullptr},
        {"no response", "GetFeatures", 12, 64, true, SKIV_STATUS_IllegalArgument, nullptr},
        {"no command", nullptr, 12, 64, false, SKIV_STATUS_IllegalArgument, nullptr},
        {"empty command", "GetFeatures", 0, 64, false, SKIV_STATUS_IllegalArgument, nullptr},
        // Without its terminator it is not this class's: the base knows no such command.
        {"without its terminator", "GetFeatures", 11, 64, false, SKIV_STATUS_UnknownCommand,
         nullptr},
    };
    for (const Case& k : cases) {
        char response[80];  // room past the largest `max`
        std::memset(response, 'x', sizeof response);
        EXPECT_EQ(
            target.SKIVXfaceBypass(k.length, k.command, k.max, k.nullResponse ? nullptr : response),
            k.status)
            << k.what;
        if (k.answer) {
            EXPECT_STREQ(response, k.answer) << k.what;
            for (uint32_t i = static_cast<uint32_t>(std::strlen(k.answer)); i < k.max; ++i)
                EXPECT_EQ(response[i], '\0') << k.what;
            EXPECT_EQ(response[k.max], 'x') << k.what;  // nothing written past the buffer
        } else {
            EXPECT_EQ(response[0], 'x') << k.what;
        }
    }
    // Other commands reach the base.
    EXPECT_EQ(target.SKIVXfaceBypass(4, "Foo", 64, nullptr), SKIV_STATUS_UnknownCommand);
}

// A RAM device of `size` bytes; debug accesses wrap at its end.
struct RamOwner : Owner, RAMDeviceDebugMemory {
    std::vector<uint8_t> storage;
    std::vector<uint64_t> addresses;
    RamOwner(const std::string& name, size_t size) : Owner(name), storage(size) {
        for (size_t i = 0; i < size; ++i) storage[i] = static_cast<uint8_t>(0xA0 + i);
    }
    AccessFuncResult debugRead(uint32_t, uint32_t, uint64_t address, uint32_t mausPerUnit,
                               uint64_t* values, bool,
                               const SKIVBase::MemAccessContext& context) override {
        addresses.push_back(address);
        EXPECT_EQ(context.bytesPerMau, 1u);
        for (uint32_t i = 0; i < mausPerUnit; ++i)
            values[i] = storage[(address + i) % storage.size()];
        return 0;
    }
    AccessFuncResult debugWrite(uint32_t, uint32_t, uint64_t address, uint32_t mausPerUnit,
                                uint64_t* values, bool,
                                const SKIVBase::MemAccessContext&) override {
        for (uint32_t i = 0; i < mausPerUnit; ++i)
            storage[(address + i) % storage.size()] = static_cast<uint8_t>(values[i]);
        return 0;
    }
};

TEST(GeneratedSKIVClasses, RAMDeviceContents) {
    RamOwner ram("ram0", 16);
    Component__RAMDevice_SKIV target(&ram, nullptr);
    EXPECT_EQ(target.getInstanceName(), "ram0");
    SKIVMemSpaceInfo_t spaces[2];
    uint32_t n = 0;
    ASSERT_EQ(target.SKIVMemGetSpaces(0, 2, &n, spaces), SKIV_STATUS_OK);
    ASSERT_EQ(n, 1u);
    const SKIVMemSpaceInfo_t& s = spaces[0];
    EXPECT_STREQ(s.memSpaceName, "ram_contents");
    EXPECT_STREQ(s.description, "ram_contents");
    EXPECT_EQ(s.memSpaceId, 0u);
    EXPECT_EQ(s.bitsPerMau, 8u);
    EXPECT_EQ(s.minAddress, 0u);
    EXPECT_EQ(s.maxAddress, 0xFFFFFFFFFFull);
    EXPECT_EQ(s.nrMemBlocks, 1u);
    EXPECT_EQ(s.isProgramMemory, 0u);
    EXPECT_EQ(s.isVirtualMemory, 0u);
    EXPECT_EQ(s.isCache, 0u);
    EXPECT_EQ(s.endianness, 1);
    EXPECT_EQ(s.invariance, 0);
    SKIVMemBlockInfo_t b;
    ASSERT_EQ(target.SKIVMemGetBlocks(0, 0, 1, &n, &b), SKIV_STATUS_OK);
    ASSERT_EQ(n, 1u);
    EXPECT_STREQ(b.name, "ram_contents");
    EXPECT_STREQ(b.description, "ram_contents");
    EXPECT_EQ(b.id, 0);
    EXPECT_EQ(b.parentID, 0xFFFF);
    EXPECT_EQ(b.startAddr, 0u);
    EXPECT_EQ(b.endAddr, 0xFFFFFFFFFFull);
    EXPECT_EQ(b.cyclesToAccess, 0u);
    EXPECT_EQ(b.readWrite, uint32_t(SKIV_MEM_ReadWrite));
    EXPECT_EQ(b.supportedMultiplesOfMAU[0], 1u);
    for (int i = 1; i < 32; ++i) EXPECT_EQ(b.supportedMultiplesOfMAU[i], 0u);
    EXPECT_EQ(b.endianness, 0);

    // Beyond the RAM's size the device sees the address and answers modulo its size.
    SKIVAddrComplete_t a;
    a.location.addr = 0x10000000E;
    uint8_t data[4] = {};
    ASSERT_EQ(target.SKIVMemRead(a, 4, 1, data, &n, 0), SKIV_STATUS_OK);
    EXPECT_EQ(n, 4u);
    EXPECT_EQ((std::vector<uint8_t>(data, data + 4)),
              (std::vector<uint8_t>{0xAE, 0xAF, 0xA0, 0xA1}));
    EXPECT_EQ(ram.addresses.front(), 0x10000000Eull);
    const uint8_t in[2] = {1, 2};
    a.location.addr = 0xFFFFFFFFFF;  // the last address
    ASSERT_EQ(target.SKIVMemWrite(a, 2, 1, in, &n, 0), SKIV_STATUS_GeneralError);  // one fits
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(ram.storage[15], 1);
    EXPECT_EQ(target.SKIVMemRead(a, 1, 2, data, &n, 0), SKIV_STATUS_ArgNotSupported);  // 1 MAU only

    // An owner without debug memory leaves the block without access functions.
    Owner plain("p");
    Component__RAMDevice_SKIV bare(&plain, nullptr);
    a.location.addr = 0;
    EXPECT_EQ(bare.SKIVMemRead(a, 1, 1, data, &n, 0), SKIV_STATUS_GeneralError);
}

}  // namespace
