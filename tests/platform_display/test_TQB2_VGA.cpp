// The VGA interface on a real bus: the memory window passed through to the panel's video memory
// unchanged, and the register block with the LED word, the switches and the identification
// words.
#include <gtest/gtest.h>

#include "models/display/TQB2_VGA.h"
#include "tests/platform_display/DisplayBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace vga {

// Every test builds a fresh Rig, which puts the component on a bus behind two address windows and
// connects its far side to a recording video memory and an LED and switch panel. Accesses enter
// through the bus, and a test then checks both ends: the value that came back and what the memory
// or panel recorded. The two windows are held to different rules: the memory window forwards debug
// accesses like ordinary ones, while the register window accepts them without any effect.
// Identification values come from parameters, given at construction or written later.
constexpr uint64_t kMemoryBase = 0x41000000;
constexpr uint64_t kLedsBase = 0x40028000;

struct Rig {
    // Parameters have to be passed here because out-of-range values are clamped while the
    // component is being built. Both windows and all three outgoing ports are connected before
    // init() runs, so no test sees a partly wired component.
    explicit Rig(const tq::Params& params = {}) {
        vga =
            std::make_unique<Component__TQB2_VGA>("top.VGA_interface", &bus.bench.context, params);
        bus.attach(*vga, "pvbus", kMemoryBase, display_bench::VideoMemory::kSize);
        bus.attach(*vga, "leds", kLedsBase, 0x1000);
        EXPECT_TRUE(vga->findPort("VGA_memory")->connectTo(&memory.port));
        EXPECT_TRUE(vga->findPort("LEDS")->connectTo(&panel.leds));
        EXPECT_TRUE(vga->findPort("DIP_switches")->connectTo(&panel.switches));
        vga->init();
    }
    uint32_t reg(uint32_t offset) { return bus.read32(kLedsBase + offset); }

    display_bench::OnTheBus bus;
    display_bench::VideoMemory memory;
    display_bench::LedPanel panel;
    // Declared last so that it is destroyed first, while the bus, memory and panel it is connected
    // to still exist. The constructor also needs the bus to exist already, as it takes the context
    // from it.
    std::unique_ptr<Component__TQB2_VGA> vga;
};

using Access = display_bench::VideoMemory::Access;

TEST(TQB2_VGA, MemoryWindowPassesEveryAccessUnchanged) {
    Rig rig;
    struct Case {
        uint64_t offset;
        int32_t log2Width;
        uint64_t value;
    };
    const Case cases[] = {
        {0x000000, 0, 0x41},                // first console character
        {0x00FFFE, 1, 0x0720},              // last console cell
        {0x100000, 2, 0x00FF00FF},          // first image pixel
        {0x1FFFF8, 3, 0x0123456789ABCDEF},  // last image doubleword
        {0x123457, 0, 0x5A},                // odd address, byte
    };
    for (const Case& c : cases) {
        for (bool debug : {false, true}) {
            SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << c.offset << " width "
                                            << c.log2Width << (debug ? " debug" : ""));
            // Cleared for each round, so the comparison below demands exactly one write and one
            // read: an access that was split, repeated or dropped would fail it.
            rig.memory.log.clear();
            ASSERT_TRUE(rig.bus.write(kMemoryBase + c.offset, c.log2Width, c.value, debug));
            uint64_t value = 0;
            ASSERT_TRUE(rig.bus.read(kMemoryBase + c.offset, c.log2Width, value, debug));
            EXPECT_EQ(value, c.value);
            // The logged address is the offset from the start of the window, not the bus address:
            // a byte at 0x41123457 must arrive as 0x123457, with its width and debug flag intact.
            EXPECT_EQ(rig.memory.log, (std::vector<Access>{{true, debug, c.offset, c.log2Width},
                                                           {false, debug, c.offset, c.log2Width}}));
            // Starting from zero lets one comparison serve all widths: for log2Width 1, two bytes
            // are copied and the upper six stay 0, so 0x0720 compares equal as a 64-bit number.
            uint64_t stored = 0;
            std::memcpy(&stored, &rig.memory.bytes[c.offset], size_t(1) << c.log2Width);
            EXPECT_EQ(stored, c.value);
        }
    }
}

TEST(TQB2_VGA, LedWord) {
    Rig rig;
    rig.bus.write32(kLedsBase + 0x004, 0x81);
    EXPECT_EQ(rig.panel.ledWrites, std::vector<uint32_t>{0x81});
    EXPECT_EQ(rig.reg(0x004), 0x81u);

    // Only an access at exactly 0x004 writes; a narrow one passes only its bytes.
    ASSERT_TRUE(rig.bus.write(kLedsBase + 0x005, 0, 0xFF));
    ASSERT_TRUE(rig.bus.write(kLedsBase + 0x006, 1, 0xFFFF));
    EXPECT_EQ(rig.panel.ledWrites, std::vector<uint32_t>{0x81});
    ASSERT_TRUE(rig.bus.write(kLedsBase + 0x004, 0, 0x3C));
    ASSERT_TRUE(rig.bus.write(kLedsBase + 0x004, 1, 0x1234));
    // A narrow write reaches the panel as a word of its own, with zeros in the bytes not written.
    // It is not merged with the word before: 0x3C after 0x81, then 0x1234.
    EXPECT_EQ(rig.panel.ledWrites, (std::vector<uint32_t>{0x81, 0x3C, 0x1234}));

    // Reads take the lanes of the word.
    rig.panel.ledWord = 0xA1B2C3D4;
    // The word is set in the panel directly, so these reads also show that the value is fetched
    // from there. Lanes are little-endian: offset 0x005 is bits 15:8 of 0xA1B2C3D4, which is 0xC3,
    // and the halfword at 0x006 is bits 31:16, which is 0xA1B2.
    uint64_t value = 0;
    ASSERT_TRUE(rig.bus.read(kLedsBase + 0x005, 0, value));
    EXPECT_EQ(value, 0xC3u);
    ASSERT_TRUE(rig.bus.read(kLedsBase + 0x006, 1, value));
    EXPECT_EQ(value, 0xA1B2u);
    // An eight-byte read does not run on into the next register: 0xA1B2C3D4 at 0x004 must not show
    // up in the upper half.
    ASSERT_TRUE(rig.bus.read(kLedsBase + 0x000, 3, value));  // the word at 0, then zeros
    EXPECT_EQ(value, 0u);
}

TEST(TQB2_VGA, RegisterMap) {
    Rig rig;
    rig.panel.switchWord = 0x80;
    rig.panel.ledWord = 0x55;
    struct Case {
        uint32_t offset;
        uint32_t value;
    };
    const Case cases[] = {
        {0x000, 0}, {0x004, 0x55}, {0x008, 0},          {0x00C, 0x80},
        {0x100, 0}, {0xFF4, 0},    {0xFF8, 0x03200708}, {0xFFC, 0x41040001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << c.offset);
        EXPECT_EQ(rig.reg(c.offset), c.value);
        // The LED offset is left out because a write there does reach the panel, which would
        // change the value read back and break the check for an empty write log at the end.
        if (c.offset != 0x004) rig.bus.write32(kLedsBase + c.offset, 0xFFFFFFFF);  // ignored
        EXPECT_EQ(rig.reg(c.offset), c.value);
    }
    EXPECT_TRUE(rig.panel.ledWrites.empty());
}

TEST(TQB2_VGA, IdentificationFromParameters) {
    struct Case {
        int64_t an, variant, revision;
        uint32_t word;
    };
    // The word is 0x41040000 plus variant << 20, part number << 4 and revision. For the first case
    // that is 0x200000 + 0x5110 + 3, giving 0x41245113. In the last, 4095 << 4 gives 0xFFF0 and
    // the revision digit is 0.
    const Case cases[] = {
        {0x511, 2, 3, 0x41245113},
        {0, 15, 0, 0x41F40000},
        {5000, 99, -4, 0x41F4FFF0},  // clamped to 4095, 15 and 0 when built
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.word);
        tq::Params params;
        params["SCC_ID.AN"] = c.an;
        params["SCC_ID.Variant"] = c.variant;
        params["SCC_ID.Revision"] = c.revision;
        Rig rig(params);
        EXPECT_EQ(rig.reg(0xFFC), c.word);
    }

    // A write while running takes effect at the next read.
    Rig rig;
    // This rig starts from the defaults, so after the part number alone is written the word still
    // has variant 0 and the default revision 1: 0x41045111. Only the next two writes turn it into
    // 0x41245113.
    int64_t an = 0x511, variant = 2, revision = 3;
    EXPECT_EQ(rig.vga->parameter_write_func(0x1000005a, &an), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(rig.reg(0xFFC), 0x41045111u);
    EXPECT_EQ(rig.vga->parameter_write_func(0x1000005b, &variant), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(rig.vga->parameter_write_func(0x1000005c, &revision), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(rig.reg(0xFFC), 0x41245113u);
}

TEST(TQB2_VGA, DebugAccessesOfTheRegistersDoNothing) {
    Rig rig;
    rig.panel.ledWord = 0x81;
    for (uint32_t offset : {0x004u, 0x00Cu, 0xFFCu}) {
        // The variable starts at 0, so reading back 0xEEEEEEEE shows the bus helper's fill pattern
        // coming through. The access itself still has to report success.
        uint64_t value = 0;
        ASSERT_TRUE(rig.bus.read(kLedsBase + offset, 2, value, true));
        EXPECT_EQ(value, 0xEEEEEEEEu) << std::hex << offset;  // the buffer is not touched
        ASSERT_TRUE(rig.bus.write(kLedsBase + offset, 2, 0x7E, true));
    }
    EXPECT_TRUE(rig.panel.ledWrites.empty());
    EXPECT_EQ(rig.panel.ledWord, 0x81u);
}

TEST(TQB2_VGA, ResetKeepsParametersAndTouchesNoPanelWord) {
    tq::Params params;
    params["SCC_ID.AN"] = int64_t(0x511);
    Rig rig(params);
    // Setting the word directly adds nothing to ledWrites, so an entry found there after the reset
    // could only come from the component.
    rig.panel.ledWord = 0x81;
    rig.vga->reset(0);
    EXPECT_EQ(rig.reg(0xFFC), 0x41045111u);
    EXPECT_EQ(rig.reg(0x004), 0x81u);
    EXPECT_TRUE(rig.panel.ledWrites.empty());
}

TEST(TQB2_VGA, Description) {
    const ComponentDescription* d = findDescribedComponent("TQB2_VGA");
    ASSERT_EQ(d, &Component__TQB2_VGA::description);
    EXPECT_EQ(findGeneratedSKIVClass("TQB2_VGA"), nullptr);
    EXPECT_STREQ(d->text, "VGA display interface between main bus and visualisation.");
    EXPECT_STREQ(d->componentType, "Other");
    const auto& defs = describedRecords(*d).definitions;
    ASSERT_EQ(defs.size(), 4u);
    struct Expected {
        uint32_t id;
        const char* name;
        int64_t max, value;
        const char* text;
        const char* description;
    };
    const Expected expected[] = {
        {0x1000005a, "SCC_ID.AN", 4095, 0, "0x0",
         "SCC_ID[15:4], Primary part number i.e. Application Note number"},
        {0x1000005b, "SCC_ID.Variant", 15, 0, "0x0", "SCC_ID[23:20], X in the FGPA version 'rXpY'"},
        {0x1000005c, "SCC_ID.Revision", 15, 1, "0x1", "SCC_ID[3:0], Y in the FGPA version 'rXpY'"},
    };
    // Definitions are compared by position, so their order is part of what is checked. The ids are
    // the ones the identification test passes to parameter_write_func.
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(defs[i].id, expected[i].id);
        EXPECT_STREQ(defs[i].name, expected[i].name);
        EXPECT_EQ(defs[i].dataType, ksnapi::SKIV_PARAM_INT);
        EXPECT_EQ(defs[i].isRunTime, 0u);
        EXPECT_EQ(defs[i].minValue, 0);
        EXPECT_EQ(defs[i].maxValue, expected[i].max);
        EXPECT_EQ(defs[i].defaultValue, expected[i].value);
        EXPECT_STREQ(defs[i].defaultString, expected[i].text);
        EXPECT_STREQ(defs[i].description, expected[i].description);
    }
}

}  // namespace vga
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
