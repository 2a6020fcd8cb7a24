// The DMA controller's register window over a real bus: the map and its read and write effects,
// the access checks, reset, the debug register table, parameters and the component record.
#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>

#include "framework/skiv/GeneratedSKIVClasses.h"
#include "tests/platform_dma/DmaBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace dma_registers {

using dma_bench::ConfigWord;
using dma_bench::ControlWord;
using dma_bench::DmaBench;
using dma_bench::DmaOptions;

// Each channel has a 0x20-byte block starting at 0x100. Channel 7 starts at 0x100 + 0xE0 = 0x1E0,
// so its configuration word at +0x10 is at 0x1F0.
constexpr uint32_t channelBase(int n) { return 0x100 + 0x20 * static_cast<uint32_t>(n); }

TEST(SQ558_DMAC_Registers, IdentificationAndUnmappedOffsets) {
    DmaBench b;
    // One identification byte per word offset, from 0xFE0 up to 0xFFC. All ones are written before
    // each read, so a write that was stored would show up as a mismatch.
    const uint32_t ids[] = {0x80, 0x10, 0x14, 0x0A, 0x0D, 0xF0, 0x05, 0xB1};
    for (uint32_t i = 0; i < 8; ++i) {
        b.write(0xFE0 + 4 * i, 0xFFFFFFFF);  // ignored
        EXPECT_EQ(b.read(0xFE0 + 4 * i), ids[i]) << i;
    }
    // These offsets sit at the edges of the gaps in the map: just after Sync at 0x034, just below
    // channel 0, after a channel's fifth register, on both sides of the end of channel 7's block,
    // and just below the identification bytes.
    for (uint32_t offset : {0x038u, 0x0FCu, 0x114u, 0x118u, 0x1FCu, 0x200u, 0xFDCu}) {
        b.write(offset, 0xFFFFFFFF);
        EXPECT_EQ(b.read(offset), 0u) << std::hex << offset;
    }
}

TEST(SQ558_DMAC_Registers, OnlyAlignedWordAccessesAreServed) {
    DmaBench b;
    // A non-zero marker in channel 0's source address. The refused writes below all carry 0, so
    // any of them that got through would change it.
    b.write(channelBase(0), 0x11223344);
    uint32_t v = 0;
    struct Case {
        uint32_t offset;
        int32_t log2Width;
    };
    // Width is log2 of the byte count, so 0 is a byte and 3 is eight bytes. Only {0x102, 2} has
    // the right width, and it fails on alignment alone; the aligned cases at 0x100 fail on width
    // alone.
    for (Case c :
         {Case{0x100, 0}, Case{0x100, 1}, Case{0x102, 2}, Case{0x101, 0}, Case{0x100, 3}}) {
        EXPECT_FALSE(b.readRaw(c.offset, c.log2Width, v)) << std::hex << c.offset;
        EXPECT_FALSE(b.writeRaw(c.offset, c.log2Width, 0)) << std::hex << c.offset;
        EXPECT_FALSE(b.readRaw(c.offset, c.log2Width, v, true)) << "debug";
        EXPECT_FALSE(b.writeRaw(c.offset, c.log2Width, 0, true)) << "debug";
    }
    EXPECT_EQ(b.read(channelBase(0)), 0x11223344u) << "nothing was written";
    ASSERT_TRUE(b.writeRaw(channelBase(0), 2, 0x55, true));  // debug accesses are served
    ASSERT_TRUE(b.readRaw(channelBase(0), 2, v, true));
    EXPECT_EQ(v, 0x55u);
}

TEST(SQ558_DMAC_Registers, ChannelFields) {
    DmaBench b;
    // The controller is still disabled and no configuration word is written in this loop, so the
    // odd control values start no transfer. Adding n to the addresses makes each channel's value
    // distinct, which would expose two channels sharing storage.
    for (int n = 0; n < 8; ++n) {
        const uint32_t base = channelBase(n);
        b.write(base + 0x00, 0xA0000000 + n);
        b.write(base + 0x04, 0xB0000000 + n);
        b.write(base + 0x08, 0x00001003);
        // Bit 0 is kept and bit 1 is not: 0x1003 reads back as 0x1001.
        b.write(base + 0x0C, 0x8C49BFFF);
        // The low 12 bits of the control word are the transfer size. 0x8C49BFFF holds size 0xFFF
        // and reads back as 0x8C49B000, with the other bits unchanged.
        EXPECT_EQ(b.read(base + 0x00), 0xA0000000u + n);
        EXPECT_EQ(b.read(base + 0x04), 0xB0000000u + n);
        EXPECT_EQ(b.read(base + 0x08), 0x00001001u) << "bit 1 is dropped";
        EXPECT_EQ(b.read(base + 0x0C), 0x8C49B000u) << "the size reads 0";
    }
    // The control read stores what it returned: a transfer enabled now moves nothing.
    b.enableController();
    b.ram0.poke32(0x100, 0xDEADBEEF);
    // The configuration word is 0, so the channel is set up but stays disabled until the explicit
    // write below.
    b.program(1, 0x100, 0x200, 0, ControlWord().size(1).word(), 0);
    // The size reads as 0 here, yet the item count was already taken when program() wrote the
    // control word. Enabling the channel afterwards therefore still copies the one word.
    b.read(channelBase(1) + 0x0C);
    b.write(channelBase(1) + 0x10, ConfigWord().word());
    EXPECT_EQ(b.ram0.peek32(0x200), 0xDEADBEEFu) << "the counts were decoded by the write";
}

TEST(SQ558_DMAC_Registers, StatusRegistersAndClears) {
    DmaBench b;
    // Channel 3 completes with its terminal-count interrupt enabled but its mask clear.
    b.enableController();
    b.ram0.poke32(0x100, 7);
    b.program(3, 0x100, 0x200, 0, ControlWord().size(1).tcInterrupt().word(), ConfigWord().word());
    // No ticks have run since program(): a transfer this short finishes inside the register write
    // that enables the channel.
    EXPECT_EQ(b.ram0.peek32(0x200), 7u);
    EXPECT_EQ(b.read(0x014), 0x8u) << "raw";
    EXPECT_EQ(b.read(0x004), 0u) << "masked";
    EXPECT_EQ(b.read(0x000), 0u);
    EXPECT_TRUE(b.tc.seen.empty());
    // Setting the mask (channel disabled, so only the masks change) raises both outputs once.
    b.write(channelBase(3) + 0x10, ConfigWord().disabled().tcMask().word());
    EXPECT_EQ(b.read(0x004), 0x8u);
    EXPECT_EQ(b.read(0x000), 0x8u);
    // The outputs are active low: the probe sees 0 when the interrupt is asserted and 1 when it is
    // released. The combined output follows the terminal-count one here, while the error output
    // never changes level and so records nothing.
    EXPECT_EQ(b.tc.seen, std::vector<uint32_t>{0});
    EXPECT_EQ(b.irq.seen, std::vector<uint32_t>{0});
    EXPECT_TRUE(b.err.seen.empty());
    // Clearing works bit by bit. 0x4 belongs to channel 2, so channel 3's bit, 1 << 3 = 0x8, must
    // survive.
    b.write(0x008, 0x4);  // another channel's bit
    EXPECT_EQ(b.read(0x014), 0x8u);
    b.write(0x008, 0x8);
    EXPECT_EQ(b.read(0x014), 0u);
    EXPECT_EQ(b.read(0x008), 0u);
    EXPECT_EQ(b.tc.seen, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(b.irq.seen, (std::vector<uint32_t>{0, 1}));
    EXPECT_EQ(b.read(0x01C), 0u);
    b.write(0x000, 0xFF);  // read-only registers ignore writes
    b.write(0x014, 0xFF);
    b.write(0x01C, 0xFF);
    EXPECT_EQ(b.read(0x014), 0u);
    EXPECT_EQ(b.read(0x01C), 0u);
}

TEST(SQ558_DMAC_Registers, ConfigurationAndSync) {
    DmaBench b;
    // Only the low three bits are kept: 0xFFFFFFFE & 7 = 6. Bit 0, the controller enable, stays
    // clear.
    b.write(0x030, 0xFFFFFFFE);
    EXPECT_EQ(b.read(0x030), 6u);
    // Sync holds 16 bits, so the upper half of 0x12345678 is dropped.
    b.write(0x034, 0x12345678);
    EXPECT_EQ(b.read(0x034), 0x5678u);
    // Disabled: channels can be enabled and show, but nothing moves.
    b.write(0x030, 0);
    b.ram0.poke32(0x100, 0xCAFE);
    b.program(0, 0x100, 0x200, 0, ControlWord().size(1).word(), ConfigWord().word());
    EXPECT_EQ(b.read(0x01C), 1u);
    // Allows time for a batch that was wrongly scheduled to run. The poke above is not recorded in
    // the log, so an empty log means the controller made no bus access.
    b.runTicks(20);
    EXPECT_TRUE(b.ram0.log.empty());
    b.enableController();
    EXPECT_EQ(b.ram0.peek32(0x200), 0xCAFEu) << "enabling starts the channel";
    EXPECT_EQ(b.read(0x01C), 0u);
}

TEST(SQ558_DMAC_Registers, SoftwareRequestsOrAndClearOnDisable) {
    DmaBench b;
    b.write(0x020, 0x00010003);  // bits 16..31 are ignored
    b.write(0x024, 0x2);
    b.write(0x02C, 0x8000);
    EXPECT_EQ(b.read(0x020), 0x3u);
    EXPECT_EQ(b.read(0x024), 0x2u);
    EXPECT_EQ(b.read(0x028), 0u);
    EXPECT_EQ(b.read(0x02C), 0x8000u);
    // Writing 0x4 over 0x3 gives 0x7: a write adds requests and leaves those already pending in
    // place.
    b.write(0x020, 0x4);  // ORs in
    EXPECT_EQ(b.read(0x020), 0x7u);
    // Hardware requests read together with the software ones.
    b.peer(9).request(0x4);
    EXPECT_EQ(b.read(0x028), 0x200u);
    // Enabling then disabling the controller drops the software requests only.
    b.enableController();
    // The peer has not withdrawn its request, which is why 0x028 keeps its bit while the software
    // requests disappear.
    b.write(0x030, 0);
    EXPECT_EQ(b.read(0x020), 0u);
    EXPECT_EQ(b.read(0x024), 0u);
    EXPECT_EQ(b.read(0x028), 0x200u);
}

TEST(SQ558_DMAC_Registers, ResetClearsEverythingButIdentification) {
    DmaBench b;
    b.write(0x030, 7);
    b.write(0x034, 0xFFFF);
    b.write(0x020, 0xFFFF);
    for (int n = 0; n < 8; ++n) {
        b.write(channelBase(n) + 0x00, 0x1000);
        b.write(channelBase(n) + 0x04, 0x2000);
        b.write(channelBase(n) + 0x08, 0x3000);
        // With a size of 0 a channel never reaches terminal count, so all eight are still enabled
        // when the 0xFF check runs. A real size would let them finish and disable themselves
        // first.
        b.write(channelBase(n) + 0x0C, 0xFFFFF000);  // size 0: the channel stays enabled
        b.write(channelBase(n) + 0x10, ConfigWord().flow(0).errorMask().word());
    }
    EXPECT_EQ(b.read(0x01C), 0xFFu);
    b.dma->reset(0);
    for (uint32_t offset = 0; offset < 0x40; offset += 4)
        EXPECT_EQ(b.read(offset), 0u) << std::hex << offset;
    // Eight blocks of 0x20 bytes cover 0x100 to 0x1FF, including the unmapped words in each block,
    // which read 0 anyway.
    for (uint32_t offset = 0x100; offset < 0x200; offset += 4)
        EXPECT_EQ(b.read(offset), 0u) << std::hex << offset;
    EXPECT_EQ(b.read(0xFFC), 0xB1u);
    // The reset input does the same.
    b.write(0x034, 0x55);
    Signal_EA line;
    ASSERT_TRUE(line.connectTo(b.dma->findPort("reset_in")));
    // Sync acts as the marker: 0x55 must outlive the clear level and vanish on the set level.
    line.setValue(tq::Signal::Clear);
    EXPECT_EQ(b.read(0x034), 0x55u) << "a clear reset input does nothing";
    line.setValue(tq::Signal::Set);
    EXPECT_EQ(b.read(0x034), 0u);
}

TEST(SQ558_DMAC_Registers, ActiveBitShowsFifoContentAndDisableDiscardsIt) {
    // A budget of 6 units ends the first batch right after the source burst was read.
    DmaOptions o;
    o.params["max_transfer"] = "6";
    DmaBench b(o);
    b.enableController();
    // Burst code 1 means four items, so one source burst reads the whole transfer, 4 * 4 = 16
    // bytes, which just fills the default FIFO. The write to the destination is left for a later
    // batch.
    b.program(0, 0x100, 0x200, 0, ControlWord().size(4).bursts(1, 1).word(),
              ConfigWord().word() | (1u << 17));
    EXPECT_EQ(b.ram0.count(false), 4u);
    EXPECT_NE(b.read(channelBase(0) + 0x10) & (1u << 17), 0u);
    EXPECT_EQ(b.read(0x01C), 0x1u);
    // This must come before any ticks run, while the four words are still in the FIFO. Once the
    // next batch had run, there would be nothing left to discard.
    b.write(channelBase(0) + 0x10, 0);
    EXPECT_EQ(b.read(channelBase(0) + 0x10) & (1u << 17), 0u);
    EXPECT_EQ(b.read(0x01C), 0u);
    // Gives an already scheduled batch the chance to run, which shows that it writes nothing after
    // the disable.
    b.runTicks(20);
    EXPECT_EQ(b.ram0.count(true), 0u) << "the discarded data is never written";
    EXPECT_FALSE(b.dma->isBusy());
    // Writing bit 17 has no effect.
    b.write(channelBase(2) + 0x10, 1u << 17);
    EXPECT_EQ(b.read(channelBase(2) + 0x10), 0u);
}

TEST(SQ558_DMAC_Registers, DebugRegisterTable) {
    DmaBench b;
    tq::SKIVBase* skiv = b.dma->createDebugInterface(nullptr);
    ASSERT_NE(skiv, nullptr);
    const ComponentDescription& d = Component__SQ558_DMAC::description;
    // 14 global registers from 0x000 to 0x034 plus five for each of the eight channels: 14 + 8 * 5
    // = 54.
    ASSERT_EQ(d.registerTable.size(), 54u);
    struct Named {
        size_t index;
        const char* name;
        uint32_t offset;
        const char* text;
    };
    // A channel register's index is 14 + 5 * channel + position. C0Control is 14 + 3 = 17 and
    // C7Config is 14 + 35 + 4 = 53, so inserting an entry shifts the indices after it.
    const Named named[] = {
        {0, "IntStatus", 0x000, "Interrupt Status (R0)"},
        {2, "IntTCClear", 0x008, "Terminal Condition Clear (W0)"},
        {4, "IntErrClear", 0x010, "Error Status Clear (WO)"},
        {13, "Sync", 0x034, "Synchronisation"},
        {14, "C0SrcAddr", 0x100, "Channel Source Address"},
        {17, "C0Control", 0x10C, "Channel Control"},
        {53, "C7Config", 0x1F0, "Channel Config"},
    };
    for (const Named& n : named) {
        EXPECT_STREQ(d.registerTable.items[n.index].name, n.name);
        EXPECT_EQ(d.registerTable.items[n.index].offset, n.offset) << n.name;
        EXPECT_STREQ(d.registerTable.items[n.index].description, n.text);
    }
    std::set<uint32_t> offsets;
    // The set drops duplicates, so a size of 54 proves that no two entries share an offset.
    for (const RegisterSpec& r : d.registerTable) offsets.insert(r.offset);
    EXPECT_EQ(offsets.size(), 54u);
    // Debug accesses have the bus accesses' side effects.
    uint64_t value = 0xFFFFFFFF;
    // The same variable carries the value in and receives the result. All ones come back as
    // 0xFFFFF000 because the size field reads 0 here too.
    ASSERT_EQ(b.dma->registerDebugWrite(0x10C, &value, true), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(b.dma->registerDebugRead(0x10C, &value, true), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(value, 0xFFFFF000u);
    value = 0x1003;
    b.dma->registerDebugWrite(0x108, &value, true);
    EXPECT_EQ(b.read(0x108), 0x1001u);
    EXPECT_EQ(d.etfrRegisterId(), 1u);
}

TEST(SQ558_DMAC_Registers, ParametersRecordAndChildren) {
    const ComponentDescription& d = Component__SQ558_DMAC::description;
    EXPECT_EQ(findDescribedComponent("SQ558_DMAC"), &d);
    EXPECT_EQ(findGeneratedSKIVClass("SQ558_DMAC"), nullptr);
    EXPECT_STREQ(d.version, "11.8.59");
    EXPECT_STREQ(d.text, "ZYL Tovalink DMA Controller(SQ558/559)");
    EXPECT_STREQ(d.componentType, "SystemIP");
    struct Param {
        uint32_t id;
        const char* name;
        const char* def;
        const char* text;
    };
    const Param params[] = {
        {0x1000007C, "fifo_size", "16", "Channel FIFO size in bytes"},
        {0x1000007D, "max_transfer", "256", "Largest atomic transfer"},
        {0x1000007E, "generate_clear", "false", "Generate clear response"},
        {0x1000007F, "activate_delay", "0", "request delay"},
    };
    // A fatal check, because the loop below indexes the table directly. Entries are compared by
    // position, so their order matters as well as their content.
    ASSERT_EQ(d.parameterTable.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const ParameterSpec& p = d.parameterTable.items[i];
        EXPECT_EQ(p.id, params[i].id);
        EXPECT_STREQ(p.name, params[i].name);
        EXPECT_STREQ(p.defaultString, params[i].def);
        EXPECT_STREQ(p.description, params[i].text);
        EXPECT_FALSE(p.runTime);
        EXPECT_EQ(p.minValue, std::numeric_limits<int64_t>::min());
    }
    ASSERT_EQ(d.childTable.size(), 4u);
    const char* children[] = {"busslave", "busmaster0", "busmaster1", "timer"};
    for (size_t i = 0; i < 4; ++i) EXPECT_STREQ(d.childTable.items[i].name, children[i]);

    DmaBench b;
    // The default options set no parameters, so these members show the default strings from the
    // table converted to numbers and flags. The channel's FIFO capacity matches fifo_size, in
    // bytes.
    EXPECT_EQ(b.dma->fifo_size, 16u);
    EXPECT_EQ(b.dma->max_transfer, 256u);
    EXPECT_FALSE(b.dma->generate_clear);
    EXPECT_EQ(b.dma->activate_delay, 0u);
    EXPECT_EQ(b.dma->channel(0).capacity, 16u);
}

}  // namespace dma_registers
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
