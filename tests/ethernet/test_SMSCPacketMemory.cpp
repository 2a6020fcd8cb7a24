// The packet memory behind the register file, driven as a driver drives it: allocation and
// memory information, transmit packets written through DATA and sent over the link, received
// frames laid out in packet memory, the FIFO ports and their acknowledge, the data pointer, and
// the PHY's management frames.
#include <gtest/gtest.h>

#include <string>

#include "tests/ethernet/EthernetBench.h"

namespace test_smsc_packet_memory {

using namespace ethbench;

uint8_t freeUnits(Rig& rig) {
    rig.bank(0);
    return rig.read8(kMIR + 1);
}

uint8_t status(Rig& rig) {
    rig.bank(2);
    return rig.read8(kINT);
}

TEST(SMSCPacketMemory, AllocationAndMemoryInformation) {
    Rig rig;
    rig.bank(0);
    EXPECT_EQ(rig.read8(kMIR), 4);
    EXPECT_EQ(freeUnits(rig), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const uint8_t packet = rig.allocate();
        EXPECT_LT(packet, 0x80);
        EXPECT_EQ(freeUnits(rig), 3 - i);
        EXPECT_TRUE(status(rig) & smsc::ALLOC_INT);
    }
    EXPECT_EQ(rig.allocate(), 0x80);
    EXPECT_TRUE(status(rig) & smsc::ALLOC_INT);
    EXPECT_TRUE(rig.controller->registerFile().packetMemory().selfCheck());
}

TEST(SMSCPacketMemory, ReleasingTwiceChangesNothingTheSecondTime) {
    Rig rig;
    const uint8_t a = rig.allocate();
    const uint8_t b = rig.allocate();
    for (int round = 0; round < 2; ++round) {
        rig.bank(2);
        rig.write8(kPNR, a);
        rig.write8(kMMU, kReleasePacket);
        EXPECT_EQ(freeUnits(rig), 3);
    }
    EXPECT_TRUE(rig.controller->registerFile().packetMemory().selfCheck());
    // Both numbers come back once each.
    const uint8_t c = rig.allocate();
    const uint8_t d = rig.allocate();
    const uint8_t e = rig.allocate();
    EXPECT_EQ(c, a);
    EXPECT_NE(d, a);
    EXPECT_NE(d, b);
    EXPECT_NE(e, d);
    EXPECT_EQ(rig.allocate(), 0x80);
}

TEST(SMSCPacketMemory, ReceivedFrameLayout) {
    struct Case {
        uint32_t length;
        uint16_t count;
        uint16_t status;
        Bytes trailer;  // from packet offset length + 4
    };
    const Case cases[] = {
        {61, 66, 0x1000, {0x60}},     {60, 66, 0x0000, {0x00, 0x40}},     {1, 6, 0x1000, {0x60}},
        {0, 6, 0x0000, {0x00, 0x40}}, {2042, 2048, 0x0000, {0x00, 0x40}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.length);
        Rig rig;
        const Bytes f = frame(k.length, 3);
        rig.link.deliver(f);
        rig.bank(2);
        ASSERT_NE(rig.read8(kFIFO + 1), 0x80);
        EXPECT_TRUE(status(rig) & smsc::RCV_INT);
        EXPECT_EQ(rig.rxStatus(), k.status);
        EXPECT_EQ(rig.rxCount(), k.count);
        EXPECT_EQ(rig.readRxBytes(static_cast<uint16_t>(k.length + 4),
                                  static_cast<uint32_t>(k.trailer.size())),
                  k.trailer);
        EXPECT_EQ(rig.readRxBytes(4, k.length), f);
        EXPECT_EQ(rig.rxFrame(), f);
        // Removing and releasing empties the FIFO and frees the pages.
        rig.command(kReleaseRx);
        EXPECT_EQ(rig.read8(kFIFO + 1), 0x80);
        EXPECT_FALSE(status(rig) & smsc::RCV_INT);
        EXPECT_EQ(freeUnits(rig), 4);
    }
}

TEST(SMSCPacketMemory, ReceiveKeepsEightPagesForTransmit) {
    Rig rig;
    rig.allocate();
    rig.allocate();  // 16 pages left
    auto received = [&] {
        rig.bank(2);
        uint32_t n = 0;
        // Count by walking the FIFO with "remove" (the packets stay allocated).
        while (rig.read8(kFIFO + 1) != 0x80) {
            rig.write8(kMMU, kRemoveRx);
            ++n;
        }
        return n;
    };
    Rig accept;
    accept.allocate();
    accept.allocate();
    accept.link.deliver(frame(1514));
    accept.bank(2);
    EXPECT_NE(accept.read8(kFIFO + 1), 0x80);

    for (int i = 0; i < 3; ++i) rig.link.deliver(frame(60));  // one page each: 13 left
    rig.link.deliver(frame(1514));
    EXPECT_EQ(received(), 3u);
    EXPECT_EQ(rig.controller->registerFile().packetMemory().freePageCount(), 13u);
}

TEST(SMSCPacketMemory, TransmitLengthFromCountAndControlByte) {
    struct Case {
        uint32_t length;
    };
    for (uint32_t length : {61u, 60u, 14u, 1514u, 1u}) {
        SCOPED_TRACE(length);
        Rig rig;
        rig.bank(0);
        rig.write16(kTCR, 0x0001);
        const uint8_t packet = rig.allocate();
        const Bytes f = frame(length, 9);
        rig.writeTxPacket(packet, f);
        rig.enqueue(packet);
        ASSERT_EQ(rig.link.sent.size(), 1u);
        EXPECT_EQ(rig.link.sent[0], f);
        rig.bank(2);
        EXPECT_EQ(rig.read8(kFIFO), packet);
        EXPECT_TRUE(status(rig) & smsc::TX_INT);
        EXPECT_FALSE(status(rig) & smsc::TX_EMPTY_INT);
    }
}

TEST(SMSCPacketMemory, InvalidTransmitsCompleteWithoutSending) {
    Rig rig;
    rig.bank(0);
    rig.write16(kTCR, 0x0001);
    // A free packet number, then byte counts of 0 and 3 (a negative frame length).
    rig.enqueue(5);
    const uint8_t packet = rig.allocate();
    for (uint16_t count : {0, 3}) {
        rig.bank(2);
        rig.write8(kPNR, packet);
        rig.setPointer(0x4002);
        rig.write16(kDATA, count);
        rig.enqueue(packet);
    }
    EXPECT_TRUE(rig.link.sent.empty());
    rig.bank(2);
    EXPECT_EQ(rig.read8(kFIFO), 5);
    EXPECT_TRUE(status(rig) & smsc::TX_INT);
}

TEST(SMSCPacketMemory, AutoReleaseFreesAtOnce) {
    Rig rig;
    rig.bank(1);
    rig.write8(kCONTROL + 1, 0x1A);
    rig.bank(0);
    rig.write16(kTCR, 0x0001);
    const uint8_t packet = rig.allocate();
    rig.writeTxPacket(packet, frame(100));
    rig.enqueue(packet);
    ASSERT_EQ(rig.link.sent.size(), 1u);
    EXPECT_EQ(freeUnits(rig), 4);
    rig.bank(2);
    EXPECT_EQ(rig.read8(kFIFO), 0x80);
    EXPECT_FALSE(status(rig) & smsc::TX_INT);
}

TEST(SMSCPacketMemory, QueuedTransmitsLeaveInOrderOnTheTxenaEdgeAndAcknowledgePopsOne) {
    Rig rig;
    const uint8_t a = rig.allocate();
    const uint8_t b = rig.allocate();
    const Bytes fa = frame(60, 1), fb = frame(61, 2);
    rig.writeTxPacket(a, fa);
    rig.writeTxPacket(b, fb);
    rig.enqueue(a);
    rig.enqueue(b);
    EXPECT_TRUE(rig.link.sent.empty());
    rig.bank(0);
    rig.write8(kTCR, 0x01);
    ASSERT_EQ(rig.link.sent.size(), 2u);
    EXPECT_EQ(rig.link.sent[0], fa);
    EXPECT_EQ(rig.link.sent[1], fb);
    rig.write8(kTCR, 0x01);
    EXPECT_EQ(rig.link.sent.size(), 2u);

    rig.bank(2);
    EXPECT_EQ(rig.read8(kFIFO), a);
    rig.write8(kINT, smsc::TX_INT);
    EXPECT_EQ(rig.read8(kFIFO), b);
    uint8_t s = status(rig);
    EXPECT_FALSE(s & smsc::TX_INT);
    EXPECT_FALSE(s & smsc::TX_EMPTY_INT);
    // TX_INT is clear: a further acknowledge pops nothing.
    rig.write8(kINT, smsc::TX_INT);
    EXPECT_EQ(rig.read8(kFIFO), b);
    // Reset of the transmit FIFOs empties the port.
    rig.write8(kMMU, kResetTxFifos);
    EXPECT_EQ(rig.read8(kFIFO), 0x80);
    s = status(rig);
    EXPECT_TRUE(s & smsc::TX_EMPTY_INT);
}

TEST(SMSCPacketMemory, DataRegisterAndPointer) {
    Rig rig;
    const uint8_t packet = rig.allocate();
    rig.bank(2);
    rig.write8(kPNR, packet);
    rig.setPointer(0x4000);
    rig.write16(kDATA, 0x2211);
    rig.write16(kDATA, 0x4433);
    EXPECT_EQ(rig.read16(kPOINTER), 0x4004);

    rig.setPointer(0x6000);
    EXPECT_EQ(rig.read16(kDATA), 0x2211);
    EXPECT_EQ(rig.read16(kPOINTER), 0x6002);
    // A debugger's read shows the last byte read, twice, and moves nothing.
    uint32_t v = 0;
    EXPECT_TRUE(rig.read(kDATA, 1, v, true));
    EXPECT_EQ(v, 0x2222u);
    EXPECT_EQ(rig.read16(kPOINTER), 0x6002);
    EXPECT_EQ(rig.read16(kDATA), 0x4433);

    // A 32-bit access moves four bytes.
    rig.setPointer(0x6000);
    EXPECT_TRUE(rig.read(kDATA, 2, v));
    EXPECT_EQ(v, 0x44332211u);
    EXPECT_EQ(rig.read16(kPOINTER), 0x6004);

    // The offset wraps at 0x7FF, keeping the pointer's upper bits.
    rig.setPointer(0x47FF);
    rig.write8(kDATA, 0x5A);
    EXPECT_EQ(rig.read16(kPOINTER), 0x4000);
    rig.setPointer(0x67FF);
    EXPECT_EQ(rig.read8(kDATA), 0x5A);
    EXPECT_EQ(rig.read16(kPOINTER), 0x6000);

    // Without auto-increment the pointer stays; on a free packet nothing moves and reads give 0.
    rig.setPointer(0x2000);
    EXPECT_EQ(rig.read8(kDATA), 0x11);
    EXPECT_EQ(rig.read16(kPOINTER), 0x2000);
    rig.write8(kPNR, 40);
    rig.setPointer(0x4000);
    rig.write8(kDATA, 0x77);
    EXPECT_EQ(rig.read16(kPOINTER), 0x4000);
    EXPECT_EQ(rig.read8(kDATA), 0);
    EXPECT_EQ(rig.read16(kPOINTER), 0x4000);
    // Receive side with an empty FIFO answers 0.
    rig.setPointer(0xE000);
    EXPECT_EQ(rig.read8(kDATA), 0);
}

TEST(SMSCPhy, ManagementFrames) {
    Rig rig;
    struct Case {
        uint32_t reg;
        uint16_t value;
    };
    const Case resets[] = {
        {0, 0x3000},  {1, 0x782D},  {2, 0x0016},  {3, 0xF840},  {4, 0x01E1},  {5, 0x0000},
        {16, 0x0022}, {17, 0xFF00}, {18, 0x0080}, {19, 0xFFC0}, {20, 0x00A0},
    };
    for (const Case& k : resets) {
        SCOPED_TRACE(k.reg);
        EXPECT_EQ(rig.phyRead(0, k.reg), k.value);
    }
    // Only address 0 answers: a read elsewhere shows nothing, a write changes nothing.
    EXPECT_EQ(rig.phyRead(1, 2), 0x0000);
    rig.phyWrite(1, 4, 0x1234);
    EXPECT_EQ(rig.phyRead(0, 4), 0x01E1);
    rig.phyWrite(0, 4, 0x1234);
    EXPECT_EQ(rig.phyRead(0, 4), 0x1234);
    // The reset bit reads back 0 and resets nothing.
    rig.phyWrite(0, 0, 0x8000);
    EXPECT_EQ(rig.phyRead(0, 0), 0x0000);
    rig.phyWrite(0, 0, 0x4000);
    EXPECT_EQ(rig.phyRead(0, 0), 0x4000);
    EXPECT_TRUE(rig.controller->hsif().loopbackOn());
    rig.phyWrite(0, 0, 0x0000);
    EXPECT_FALSE(rig.controller->hsif().loopbackOn());
    // A soft reset puts the PHY back, and its loopback ends with it.
    rig.phyWrite(0, 0, 0x4000);
    rig.bank(0);
    rig.write16(kRCR, 0x8000);
    EXPECT_FALSE(rig.controller->hsif().loopbackOn());
    EXPECT_EQ(rig.phyRead(0, 0), 0x3000);
    EXPECT_EQ(rig.phyRead(0, 4), 0x01E1);
}

}  // namespace test_smsc_packet_memory
