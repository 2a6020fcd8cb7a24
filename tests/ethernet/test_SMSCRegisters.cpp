// The ethernet controller's shell and register file, through real bus accesses: parameters and
// the disabled controller, MAC address texts, reset values, the bank select register, access
// sizes and offsets, the LAN911x probe answers, and the order of effects inside one byte write.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/ethernet/EthernetBench.h"
#include "tests/support/ExpectedReports.h"

namespace test_smsc_registers {

using namespace ethbench;

// Reads the address as the guest sees it, through the registers rather than controller->mac(), in
// six byte accesses from kIA0 upwards. It leaves bank 1 selected, so a caller that goes on to a
// register elsewhere must select that bank first.
Bytes ia(Rig& rig) {
    rig.bank(1);
    Bytes out;
    for (uint32_t i = 0; i < 6; ++i) out.push_back(rig.read8(kIA0 + i));
    return out;
}

// The expected default is computed rather than written out, because its last two bytes can come
// from the machine the test runs on.
Bytes defaultMac() {
    uint8_t mac[6];
    smsc::SMSC::defaultMAC(mac);
    return Bytes(mac, mac + 6);
}

TEST(SMSCShell, PortsAndInternalSlave) {
    Rig rig;
    smsc::SMSC& c = *rig.controller;
    EXPECT_EQ(c.findPort("pvbus"), &c.pvbus);
    EXPECT_EQ(c.findPort("clock"), &c.clock);
    EXPECT_EQ(c.findPort("intr"), &c.intr);
    EXPECT_EQ(c.findPort("eth"), &c.eth);
    EXPECT_EQ(c.findPort("state"), &c.state);
    ASSERT_EQ(c.getChildren().size(), 1u);
    EXPECT_EQ(c.getChildren()[0]->getHierarchicalName(), "top.eth.SMSC slave");
}

// "enabled" is left out, which is what disables the controller. The four parameters given all ask
// for something other than the default, so finding the defaults below shows that none of them was
// taken.
TEST(SMSCShell, DisabledControllerReadsZeroAndIgnoresWritesAndTheOtherParameters) {
    Rig rig(params({{"mac_address", "1:2:3:4:5:6"},
                    {"cache_size", "131072"},
                    {"not_lan911x", "1"},
                    {"promiscuous", "0"}}));
    smsc::SMSC& c = *rig.controller;
    EXPECT_FALSE(c.isEnabled());
    EXPECT_EQ(c.packetMemoryBytes(), 8192u);
    EXPECT_FALSE(c.lan911xProbeFails());
    EXPECT_TRUE(c.isPromiscuous());
    EXPECT_EQ(Bytes(c.mac(), c.mac() + 6), defaultMac());
    // Several of these accesses are bus errors on an enabled controller, such as two bytes at 0x10
    // or four at 0x64. Disabled, they must all succeed at one, two and four bytes.
    for (uint32_t offset : {0u, 10u, 14u, 0x10u, 0x50u, 0x64u, 0x84u}) {
        for (int32_t log2 : {0, 1, 2}) {
            // Starts non-zero so that a read which succeeds without storing a value is caught.
            uint32_t v = 0xDEAD;
            EXPECT_TRUE(rig.read(offset, log2, v)) << offset;
            EXPECT_EQ(v, 0u) << offset;
        }
    }
    // On an enabled controller this would select bank 2; the bank still being 0 below shows that
    // the write was accepted and dropped.
    EXPECT_TRUE(rig.write(kBankSelect, 1, 2));
    EXPECT_TRUE(rig.write(0x10, 2, 0x1234));
    EXPECT_EQ(c.registerFile().bank(), 0u);
    // Disabled, with no interface variable: the interface that drops everything.
    EXPECT_FALSE(c.hsif().isSynchronous());
}

// One MIR unit is 2048 bytes. "0" is raised to 8192 (4 units) and "1000000" lowered to 131072 (64
// units). "10000" lies within the limits and keeps its byte count, but 10000 / 2048 is about 4.9,
// so MIR shows 5: only the unit count is rounded, and upwards.
TEST(SMSCShell, CacheSizeIsClampedAndRoundedToWholePackets) {
    struct Case {
        const char* text;  // null: absent
        uint32_t bytes;
        uint32_t mirUnits;
    };
    const Case cases[] = {
        {nullptr, 8192, 4},      {"0", 8192, 4},          {"65536", 65536, 32},
        {"0x20000", 131072, 64}, {"1000000", 131072, 64}, {"10000", 10000, 5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text ? k.text : "(absent)");
        tq::Params p = params({{"enabled", "1"}});
        if (k.text) p["cache_size"] = k.text;
        Rig rig(p);
        EXPECT_EQ(rig.controller->packetMemoryBytes(), k.bytes);
        rig.bank(0);
        // The low byte is the total and the high byte what is free; they agree because nothing has
        // been allocated yet.
        EXPECT_EQ(rig.read8(kMIR), k.mirUnits);
        EXPECT_EQ(rig.read8(kMIR + 1), k.mirUnits);
    }
}

TEST(SMSCShell, MacAddressTexts) {
    // The rows "12:34" and "AUTO" bring this report while their Rig is being built, so the
    // expectation has to stand before the loop starts.
    qntest::ExpectReports reports("is not six hexadecimal bytes");
    const Bytes host = defaultMac();
    struct Case {
        const char* name;
        const char* text;
        Bytes expected;
    };
    // Bytes the text does not reach keep the default, as "12:34" shows. "AUTO" in capitals is not
    // the keyword: A gives 0x0a, the other three letters give 0, and the last two bytes stay as
    // they were.
    const Case cases[] = {
        {"mac_address", "0a:5c:39:e4:61:b8", {0x0a, 0x5c, 0x39, 0xe4, 0x61, 0xb8}},
        {"mac_address", "0a5c39e461b8", {0x0a, 0x5c, 0x39, 0xe4, 0x61, 0xb8}},
        {"mac_address", "0A-5C.39:E4:61:B8", {0x0a, 0x5c, 0x39, 0xe4, 0x61, 0xb8}},
        {"mac_address", "1:2:3:4:5:6", {1, 2, 3, 4, 5, 6}},
        {"mac_address", "12:34", {0x12, 0x34, host[2], host[3], host[4], host[5]}},
        {"mac_address", "AUTO", {0x0a, 0, 0, 0, host[4], host[5]}},
        {"ethernet_mac", "1:2:3:4:5:6", {1, 2, 3, 4, 5, 6}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.name) + "=" + k.text);
        Rig rig(params({{"enabled", "1"}, {k.name, k.text}}));
        EXPECT_EQ(Bytes(rig.controller->mac(), rig.controller->mac() + 6), k.expected);
        // The registers learn it at reset.
        EXPECT_EQ(ia(rig), k.expected);
    }
    // mac_address wins over its second name.
    Rig both(params({{"enabled", "1"}, {"mac_address", "1:2:3:4:5:6"}, {"ethernet_mac", "9:9"}}));
    // Had the second name been applied on top, the address would begin 9, 9.
    EXPECT_EQ(ia(both), (Bytes{1, 2, 3, 4, 5, 6}));
    // Without either the default stays.
    Rig none(params({{"enabled", "1"}}));
    EXPECT_EQ(ia(none), host);
}

// A text that is not six whole bytes still sets what its digits give, and is said to be a slip.
TEST(SMSCShell, AMacAddressTextThatIsNotSixBytesIsSaid) {
    qntest::ExpectReports reports("is not six hexadecimal bytes");
    // Separators may vary or be absent without a warning, but the keyword is case-sensitive. A
    // seventh byte or an empty group is reported as well as a text that is too short.
    const struct {
        const char* text;
        bool said;
    } cases[] = {{"0a:5c:39:e4:61:b8", false},
                 {"0a5c39e461b8", false},
                 {"0A-5C.39:E4:61:B8", false},
                 {"1:2:3:4:5:6", false},
                 {"auto", false},
                 {"12:34", true},
                 {"AUTO", true},
                 {"zz:zz", true},
                 {"0a:5c:39:e4:61:b8:07", true},
                 {"0a::5c:39:e4:61", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // The warning is printed while the Rig is built, so the capture starts before it; the
        // inner braces destroy the Rig before the text is collected.
        testing::internal::CaptureStdout();
        { Rig rig(params({{"enabled", "1"}, {"mac_address", c.text}})); }
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string warning = std::string("mac_address '") + c.text +
                                    "' is not six hexadecimal bytes (as 0a:5c:39:e4:61:b8) nor "
                                    "\"auto\"";
        // Comparing the search result with the flag checks both directions: the warning appears
        // for the bad texts and stays away for the good ones. Searching for it leaves room for
        // other output around it.
        EXPECT_EQ(out.find(warning) != std::string::npos, c.said) << out;
    }
}

TEST(SMSCShell, AutoMacIsLocallyAdministeredUnicastAndDiffersBetweenControllers) {
    Rig a(params({{"enabled", "1"}, {"mac_address", "auto"}}));
    Rig b(params({{"enabled", "1"}, {"mac_address", "automatic"}}));
    for (Rig* rig : {&a, &b}) {
        const uint8_t first = rig->controller->mac()[0];
        // In an Ethernet address, bit 0 of the first byte marks a group address and bit 1 a
        // locally administered one. A first byte of 0x0a (binary 1010) would pass both checks.
        EXPECT_EQ(first & 1, 0);
        EXPECT_EQ(first & 2, 2);
    }
    // Made in the same second; they must still differ (48 random bits, less two).
    EXPECT_NE(Bytes(a.controller->mac(), a.controller->mac() + 6),
              Bytes(b.controller->mac(), b.controller->mac() + 6));
}

// The first four bytes are fixed. The rest depends on the machine, so both outcomes are covered:
// with no host adapter found the whole address is 0a:5c:39:e4:61:b8.
TEST(SMSCShell, DefaultMacTakesItsLastTwoBytesFromTheFirstHostAdapter) {
    uint8_t host[1][6];
    const Bytes mac = defaultMac();
    EXPECT_EQ(Bytes(mac.begin(), mac.begin() + 4), (Bytes{0x0a, 0x5c, 0x39, 0xe4}));
    if (smsc::getHostMACAddresses(host, 1)) {
        EXPECT_EQ(mac[4], host[0][4]);
        EXPECT_EQ(mac[5], host[0][5]);
    } else {
        EXPECT_EQ(mac[4], 0x61);
        EXPECT_EQ(mac[5], 0xb8);
    }
}

// Each value is a 16-bit little-endian read, so the low byte belongs to the offset itself. FIFO at
// 0x8080 therefore means that both ports are empty: transmit completions in the low byte, received
// packets in the high one.
TEST(SMSCRegisters, ResetValues) {
    Rig rig;
    struct Case {
        uint8_t bank;
        uint32_t offset;
        uint16_t value;
    };
    const Case cases[] = {
        {3, kREVISION, 0x3391},   {1, kCONFIG, 0xA0B1}, {1, kCONTROL, 0x1210}, {2, kPNR, 0x8000},
        {0, kBankSelect, 0x3300}, {1, 2, 0x1800},       {3, 12, 0x001F},       {3, kMGMT, 0x3300},
        {2, kFIFO, 0x8080},       {2, kINT, 0x0004},    {0, kTCR, 0},          {0, kRCR, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(::testing::Message() << "bank " << int(k.bank) << " offset " << k.offset);
        rig.bank(k.bank);
        EXPECT_EQ(rig.read16(k.offset), k.value);
    }
    // The bank select register has to answer in every bank, or software could not leave the one it
    // is in. Its high byte is a constant 0x33 and its low byte the number written.
    for (uint8_t b = 0; b < 4; ++b) {
        rig.bank(b);
        EXPECT_EQ(rig.read16(kBankSelect), 0x3300 | b);
    }
}

TEST(SMSCRegisters, BankSelect) {
    Rig rig;
    // A 32-bit write at 12 sets only the bank, from bits 23 to 16.
    rig.bank(0);
    EXPECT_TRUE(rig.write(12, 2, 0x00020000));
    EXPECT_EQ(rig.controller->registerFile().bank(), 2u);
    EXPECT_EQ(rig.read16(kINT), 0x0004);
    rig.bank(1);
    EXPECT_EQ(rig.read16(kCONTROL), 0x1210);
    rig.bank(1);
    EXPECT_TRUE(rig.write(12, 2, 0xFFFF0000 | 3));  // bits 23..16 = 0xFF
    EXPECT_EQ(rig.controller->registerFile().raw(14), 0xFF);
    // Any byte is kept and read back; accesses use its low two bits.
    EXPECT_EQ(rig.read16(kBankSelect), 0x33FF);
    // 0xFF & 3 is 3, so bank 3 and its revision register are in view although the byte kept is
    // 0xFF. Likewise the 5 written next selects bank 1, where the configuration register is.
    EXPECT_EQ(rig.read16(kREVISION), 0x3391);
    rig.write16(kBankSelect, 0x0005);
    EXPECT_EQ(rig.read16(kBankSelect), 0x3305);
    EXPECT_EQ(rig.read16(kCONFIG), 0xA0B1);
    // A wide access running past the last bank reads 0 there and drops those writes.
    rig.bank(3);
    uint32_t v = 0;
    EXPECT_TRUE(rig.read(14, 2, v));
    // Bytes 14 and 15 give 0x3303; the upper half would come from beyond bank 3 and is 0.
    EXPECT_EQ(v, 0x00003303u);
    // This covers bytes 13 to 16. Byte 14 takes 0xFF as the new bank, byte 15 still reads 0x33,
    // and byte 16 lies past the end.
    EXPECT_TRUE(rig.write(13, 2, 0xFFFFFFFF));
    EXPECT_EQ(rig.read16(kBankSelect), 0x33FF);
    // ... while in lower banks it continues into the next one.
    rig.bank(0);
    EXPECT_TRUE(rig.read(14, 2, v));
    // Bytes 14 and 15 of bank 0 give 0x3300, and the next two are the first two of bank 1, the
    // configuration register's 0xA0B1.
    EXPECT_EQ(v, 0xA0B13300u);
}

// The second argument is the base-2 logarithm of the access size, and a false result is a bus
// error. Offset 0x50 is lopsided: a four-byte read gives 0, but a write is refused.
TEST(SMSCRegisters, AccessSizesAndOffsets) {
    Rig rig;
    uint32_t v = 0;
    uint64_t wide = 0;
    EXPECT_TRUE(rig.read(0x50, 2, v));
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(rig.read(0x10, 1, v));
    EXPECT_FALSE(rig.write(0x10, 1, 0));
    EXPECT_FALSE(rig.write(0x50, 2, 0));
    // Eight-byte accesses are refused in both directions, and the bank check below shows that the
    // refused write had no effect either.
    EXPECT_FALSE(rig.bus.read(0, 3, wide));
    EXPECT_FALSE(rig.bus.write(kBankSelect, 3, 2));
    EXPECT_EQ(rig.controller->registerFile().bank(), 0u);
    // Without not_lan911x the LAN911x probe takes bus errors.
    EXPECT_FALSE(rig.read(0x64, 2, v));
    EXPECT_FALSE(rig.read(0x84, 2, v));

    // The parameter opens just these two offsets, and only for reading: 0x68 still fails, and so
    // does a write to 0x64.
    Rig probe(params({{"enabled", "1"}, {"not_lan911x", "1"}}));
    EXPECT_TRUE(probe.read(0x64, 2, v));
    EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_TRUE(probe.read(0x84, 2, v));
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(probe.read(0x50, 2, v));
    EXPECT_EQ(v, 0u);
    EXPECT_FALSE(probe.read(0x68, 2, v));
    EXPECT_FALSE(probe.write(0x64, 2, 0));
}

TEST(SMSCRegisters, ControlDropsReloadAndStoreAndTouchesNothingElse) {
    // The two lowest bits are the ones dropped: 0x13, 0x11 and 0x12 all leave 0x10 in the low
    // byte, hence 0x1210 each time.
    for (uint8_t written : {0x13, 0x11, 0x12}) {
        SCOPED_TRACE(int(written));
        Rig rig;
        rig.bank(1);
        Bytes before;
        // These twelve bytes include the configuration and the MAC address, which a reload that
        // really ran could overwrite.
        for (uint32_t i = 0; i < 12; ++i) before.push_back(rig.read8(i));
        rig.write8(kCONTROL, written);
        EXPECT_EQ(rig.read16(kCONTROL), 0x1210);
        Bytes after;
        for (uint32_t i = 0; i < 12; ++i) after.push_back(rig.read8(i));
        EXPECT_EQ(after, before);
    }
}

TEST(SMSCRegisters, AcknowledgeClearsOnlyTheAcknowledgeableBits) {
    // A received frame keeps RCV_INT up and two completions keep TX_EMPTY_INT down, so that
    // what is left after the acknowledge is what the acknowledge left.
    Rig rig;
    rig.link.deliver(frame(60));
    rig.bank(0);
    rig.write8(kTCR, 0x01);
    // The acknowledge pops one completion, so a single one would leave the FIFO empty.
    for (int i = 0; i < 2; ++i) {
        const uint8_t packet = rig.allocate();
        rig.writeTxPacket(packet, frame(60));
        rig.enqueue(packet);
    }
    // Raises every status bit, so that each acknowledgeable one has something to clear.
    rig.controller->registerFile().setStatusBits(0xFF);
    rig.bank(2);
    rig.write8(kINT, 0xFF);
    // 44 is bank 2 times 16 bytes plus offset 12, the stored status byte. 0x29 is 0x20 + 0x08 +
    // 0x01.
    EXPECT_EQ(rig.controller->registerFile().raw(44), 0x29);  // RCV_INT, ALLOC_INT and EPH_INT stay
    // The acknowledge popped one completion.
    EXPECT_NE(rig.read8(kFIFO), 0x80);
    rig.write8(kMMU, kResetTxFifos);
}

TEST(SMSCRegisters, SoftResetOnTheRisingEdgeBeforeTheByteIsStored) {
    Rig rig;
    EXPECT_LT(rig.allocate(), 0x80);
    rig.bank(0);
    EXPECT_EQ(rig.read8(kMIR + 1), 3);
    rig.write16(kRCR, 0x8000);
    EXPECT_EQ(rig.read8(kMIR + 1), 4);
    // The reset clears this register, so the bit can only read back because the byte was stored
    // after the reset had run. Storing first would lose it.
    EXPECT_EQ(rig.read16(kRCR), 0x8000);
    EXPECT_LT(rig.allocate(), 0x80);
    rig.bank(0);
    rig.write16(kRCR, 0x8000);  // still set: no edge
    // The packet allocated since the first reset is still held, which shows that writing the bit
    // again did not reset. It takes a write of 0 to arm the next edge.
    EXPECT_EQ(rig.read8(kMIR + 1), 3);
    rig.write16(kRCR, 0);
    rig.write16(kRCR, 0x8000);
    EXPECT_EQ(rig.read8(kMIR + 1), 4);
}

TEST(SMSCRegisters, InterruptLineFollowsStatusAndMask) {
    Rig rig;
    // Forgets the line changes recorded while the Rig was set up, so the list holds only what this
    // test causes.
    rig.intr.states.clear();
    rig.bank(2);
    rig.write8(kMASK, smsc::ALLOC_INT);
    // Unmasking a source that is not pending must not touch the line.
    EXPECT_TRUE(rig.intr.states.empty());
    rig.allocate();
    EXPECT_EQ(rig.intr.states, (std::vector<tq::Signal::State>{tq::Signal::Set}));
    rig.bank(2);
    rig.write8(kMASK, 0);
    // Masking alone lowers the line; ALLOC_INT has not been acknowledged.
    EXPECT_EQ(rig.intr.states.back(), tq::Signal::Clear);
    EXPECT_FALSE(rig.controller->registerFile().interruptAsserted());
}

}  // namespace test_smsc_registers
