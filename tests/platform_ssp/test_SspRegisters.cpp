// The serial port's registers through real bus accesses: the map and its messages, the receive
// FIFO with its overrun, DMA requests and receive interrupt, the interrupt clear, transmission,
// the access variants and what reset keeps.
#include <gtest/gtest.h>

#include "tests/platform_ssp/SspBench.h"

namespace ssp_registers {

using ssp_bench::LineEvent;
using ssp_bench::SspRig;
using ssp_bench::State;
using Ssp = KDR_TQB2_QXEv8M_QKT_NMS::Component__SQ417_SSP_TQB2;

constexpr uint32_t CR0 = 0x00, CR1 = 0x04, DR = 0x08, SR = 0x0C, CPSR = 0x10, IMSC = 0x14,
                   RIS = 0x18, MIS = 0x1C, ICR = 0x20, DMACR = 0x24;

std::string invalid(const char* kind, const char* offset) {
    return std::string("top.ssp: Access(") + kind + ") Error: Invalid address " + offset + "\n";
}

TEST(SspRegisters, ValuesAfterResetAndStorage) {
    SspRig rig;
    struct Case {
        uint32_t offset;
        uint32_t value;
    };
    const Case afterReset[] = {
        {CR0, 0},      {CR1, 0},      {SR, 7},       {CPSR, 0},     {IMSC, 0},     {RIS, 8},
        {MIS, 0},      {ICR, 0},      {DMACR, 0},    {0xFE0, 0x22}, {0xFE4, 0x10}, {0xFE8, 0x04},
        {0xFEC, 0x00}, {0xFF0, 0x0D}, {0xFF4, 0xF0}, {0xFF8, 0x05}, {0xFFC, 0xB1},
    };
    EXPECT_EQ(SspRig::printed([&] {
                  for (const Case& c : afterReset)
                      EXPECT_EQ(rig.read(c.offset), c.value) << std::hex << c.offset;
              }),
              "");

    // Storage registers keep all 32 bits; the prescaler keeps bits 7:1.
    const Case stored[] = {
        {CR0, 0xDEADBEEF}, {CR1, 0x12345678}, {DMACR, 0xFFFFFFFF}, {IMSC, 0x0000000F}};
    for (const Case& c : stored) {
        rig.write(c.offset, c.value);
        EXPECT_EQ(rig.read(c.offset), c.value) << std::hex << c.offset;
    }
    rig.write(CPSR, 0x1FF);
    EXPECT_EQ(rig.read(CPSR), 0xFEu);
    rig.write(CPSR, 0xFFFFFF01);
    EXPECT_EQ(rig.read(CPSR), 0u);

    // Status, raw and masked status ignore writes; all of that without a message.
    EXPECT_EQ(SspRig::printed([&] {
                  rig.write(SR, 0);
                  rig.write(RIS, 0);
                  rig.write(MIS, 0xFF);
              }),
              "");
    EXPECT_EQ(rig.read(SR), 7u);
    EXPECT_EQ(rig.read(RIS), 8u);
    EXPECT_EQ(rig.read(MIS), 8u);  // the transmit bit, unmasked above
    EXPECT_TRUE(rig.lines.empty());
    EXPECT_TRUE(rig.txd.seen.empty());
}

TEST(SspRegisters, InvalidAddressesPrintAndAnswerOk) {
    SspRig rig;
    struct Case {
        bool write;
        uint64_t offset;
        int32_t log2Width;
        const char* message;
    };
    const Case cases[] = {
        {false, 0x028, 2, "0x28"}, {false, 0x800, 2, "0x800"}, {false, 0xFDC, 2, "0xfdc"},
        {false, 0x02A, 1, "0x28"},  // a read reaches the register routine at its word
        {true, 0x028, 2, "0x28"},  {true, 0xFE0, 2, "0xfe0"},  {true, 0xFEC, 2, "0xfec"},
        {true, 0xFF0, 2, "0xff0"}, {true, 0xFFC, 2, "0xffc"},  {true, 0x009, 0, "0x9"},
        {true, 0x002, 1, "0x2"},   {true, 0x0FF, 0, "0xff"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        bool ok = false;
        uint64_t value = 0xFFFF;
        const std::string out = SspRig::printed([&] {
            ok = c.write ? rig.bus.write(c.offset, c.log2Width, 0xFFFFFFFF)
                         : rig.bus.read(c.offset, c.log2Width, value);
        });
        EXPECT_TRUE(ok);
        EXPECT_EQ(out, invalid(c.write ? "write" : "read", c.message));
        if (!c.write) {
            EXPECT_EQ(value, 0u);
        }
    }
    // Nothing changed: the identification bytes still read as before.
    EXPECT_EQ(rig.read(0xFE0), 0x22u);
    EXPECT_EQ(rig.read(0xFF0), 0x0Du);
    EXPECT_EQ(rig.read(CR0), 0u);
}

TEST(SspRegisters, ReceiveFifoKeepsEightFramesInOrder) {
    SspRig rig;
    rig.write(IMSC, Ssp::kOverrun);
    for (uint32_t i = 0; i < 8; ++i) {
        rig.receive(0xABC00000u | (0x100 + i));  // only the low 16 bits are kept
        EXPECT_EQ(rig.read(SR) & Ssp::kRxFull, i == 7 ? Ssp::kRxFull : 0u) << i;
    }
    EXPECT_TRUE(rig.lines.empty());
    EXPECT_EQ(rig.read(RIS), 8u);

    rig.receive(0x999);  // the ninth: lost, reported
    EXPECT_EQ(rig.ssp->rxLevel(), 8u);
    EXPECT_EQ(rig.read(RIS), 8u | Ssp::kOverrun);
    EXPECT_EQ(rig.lines, (std::vector<LineEvent>{{"rorintr", State::Set}, {"intr", State::Set}}));
    // Frames that arrive while full do not ask for DMA.
    EXPECT_EQ(rig.rxDma.requests, (std::vector<uint32_t>{1, 1, 1, 2, 2, 2, 2, 2}));

    // Masked, the overrun still sets the raw bit but drives nothing.
    rig.write(IMSC, 0);
    rig.lines.clear();
    rig.receive(0x998);
    EXPECT_TRUE(rig.lines.empty());

    std::vector<uint32_t> back;
    for (int i = 0; i < 8; ++i) back.push_back(rig.read(DR));
    EXPECT_EQ(back,
              (std::vector<uint32_t>{0x100, 0x101, 0x102, 0x103, 0x104, 0x105, 0x106, 0x107}));
    EXPECT_EQ(rig.read(DR), 0u);  // empty
}

TEST(SspRegisters, ReadsRequestDmaAndRaiseTheReceiveInterrupt) {
    SspRig rig;
    for (uint32_t i = 0; i < 8; ++i) rig.receive(i);
    rig.rxDma.requests.clear();
    rig.write(IMSC, Ssp::kReceive);

    // The first read of a full FIFO: the oldest frame, the full bit gone, seven left.
    EXPECT_EQ(rig.read(DR), 0u);
    EXPECT_EQ(rig.read(SR) & Ssp::kRxFull, 0u);
    EXPECT_EQ(rig.ssp->rxLevel(), 7u);
    EXPECT_EQ(rig.rxDma.requests, (std::vector<uint32_t>{2}));
    EXPECT_EQ(rig.read(DR), 1u);  // leaves 6
    EXPECT_EQ(rig.read(DR), 2u);  // leaves 5
    EXPECT_EQ(rig.read(RIS) & Ssp::kReceive, 0u);
    EXPECT_TRUE(rig.lines.empty());

    EXPECT_EQ(rig.read(DR), 3u);  // leaves 4: at the watermark
    EXPECT_EQ(rig.read(RIS) & Ssp::kReceive, Ssp::kReceive);
    EXPECT_EQ(rig.read(MIS), Ssp::kReceive);
    EXPECT_EQ(rig.rxDma.requests, (std::vector<uint32_t>{2, 2, 2, 1}));
    EXPECT_EQ(rig.lines, (std::vector<LineEvent>{{"rxintr", State::Set}, {"intr", State::Set}}));

    // Every further read asserts again, the empty one too.
    for (uint32_t i = 4; i < 8; ++i) EXPECT_EQ(rig.read(DR), i);
    EXPECT_EQ(rig.read(DR), 0u);
    EXPECT_EQ(rig.lines.size(), 2u * 6);
    EXPECT_EQ(rig.rxDma.requests.size(), 9u);
    EXPECT_EQ(rig.rxDma.requests.back(), 1u);
    EXPECT_EQ(rig.read(SR), 7u);  // bit 2 forced
    EXPECT_TRUE(rig.txDma.requests.empty());
}

TEST(SspRegisters, EmptyReadRequestsAndSetsTheReceiveBit) {
    SspRig rig;
    EXPECT_EQ(rig.read(DR), 0u);
    EXPECT_EQ(rig.rxDma.requests, (std::vector<uint32_t>{1}));
    EXPECT_EQ(rig.read(RIS), 8u | Ssp::kReceive);
    EXPECT_TRUE(rig.lines.empty());  // masked
    rig.write(IMSC, Ssp::kReceive);
    EXPECT_TRUE(rig.lines.empty());  // unmasking drives nothing
    EXPECT_EQ(rig.read(MIS), Ssp::kReceive);
    EXPECT_EQ(rig.read(DR), 0u);
    EXPECT_EQ(rig.lines, (std::vector<LineEvent>{{"rxintr", State::Set}, {"intr", State::Set}}));
}

TEST(SspRegisters, InterruptClearDrivesLinesAndKeepsRawBits) {
    SspRig rig;
    for (int i = 0; i < 9; ++i) rig.receive(i);  // overrun pending
    rig.read(DR);
    rig.write(IMSC, 0xF);
    EXPECT_TRUE(rig.lines.empty());
    const uint32_t raw = rig.read(RIS);
    EXPECT_EQ(raw, 8u | Ssp::kOverrun);

    struct Case {
        uint32_t value;
        std::vector<LineEvent> lines;
    };
    const Case cases[] = {
        {3,
         {{"rtintr", State::Clear},
          {"intr", State::Clear},
          {"rorintr", State::Clear},
          {"intr", State::Clear}}},
        {1, {{"rorintr", State::Clear}, {"intr", State::Clear}}},
        {2, {{"rtintr", State::Clear}, {"intr", State::Clear}}},
        {0xFFFFFFFC, {}},
    };
    for (const Case& c : cases) {
        rig.lines.clear();
        EXPECT_EQ(SspRig::printed([&] { rig.write(ICR, c.value); }), "");
        EXPECT_EQ(rig.lines, c.lines) << c.value;
        EXPECT_EQ(rig.read(RIS), raw);
        EXPECT_EQ(rig.read(MIS), raw);
        EXPECT_EQ(rig.read(ICR), 0u);
    }
}

TEST(SspRegisters, TransmitSendsAllThirtyTwoBits) {
    SspRig rig;
    rig.write(DR, 0xDEADBEEF);
    rig.write(DR, 0);
    ASSERT_TRUE(rig.bus.write(DR, 0, 0x1234AB));  // a byte: only that byte, zero-extended
    ASSERT_TRUE(rig.bus.write(DR, 1, 0x12345678));
    ASSERT_TRUE(rig.bus.write(DR, 3, 0x1122334455667788ull));  // the low word
    EXPECT_EQ(rig.txd.seen, (std::vector<uint32_t>{0xDEADBEEF, 0, 0xAB, 0x5678, 0x55667788}));
    EXPECT_EQ(rig.read(SR), 7u);
    EXPECT_EQ(rig.ssp->rxLevel(), 0u);  // nothing loops back
    EXPECT_TRUE(rig.lines.empty());
    EXPECT_TRUE(rig.txDma.requests.empty());
    EXPECT_TRUE(rig.rxDma.requests.empty());
}

TEST(SspRegisters, ReadVariantsAndNarrowWrites) {
    SspRig rig;
    rig.write(CR0, 0x11223344);
    struct Case {
        uint64_t offset;
        int32_t log2Width;
        bool ok;
        uint64_t value;
    };
    const Case reads[] = {
        {0x000, 0, true, 0x44},   {0x001, 0, true, 0x33},       {0x003, 0, true, 0x11},
        {0x002, 1, true, 0x1122}, {0x000, 2, true, 0x11223344}, {0x001, 1, false, 0},
        {0x002, 2, false, 0},     {0x000, 3, false, 0},         {0xFF0, 2, true, 0x0D},
        {0xFE1, 0, true, 0},      {0xFE0, 0, true, 0x22},       {0xFF6, 1, true, 0},
    };
    for (const Case& c : reads) {
        uint64_t value = 0xFFFF;
        EXPECT_EQ(rig.bus.read(c.offset, c.log2Width, value), c.ok)
            << std::hex << c.offset << " " << c.log2Width;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << std::hex << c.offset << " " << c.log2Width;
        }
    }
    // A write of any width at a register's start stores the bytes written, zero-extended.
    ASSERT_TRUE(rig.bus.write(CR0, 0, 0x77));
    EXPECT_EQ(rig.read(CR0), 0x77u);
    ASSERT_TRUE(rig.bus.write(CR1, 1, 0xFFFFABCD));
    EXPECT_EQ(rig.read(CR1), 0xABCDu);
    ASSERT_TRUE(rig.bus.write(CR1, 3, 0xAAAAAAAA12345678ull));
    EXPECT_EQ(rig.read(CR1), 0x12345678u);

    // A byte read of SSPDR takes a whole frame; a refused read takes none.
    rig.receive(0xBEEF);
    rig.receive(0x1234);
    uint64_t value = 0;
    EXPECT_FALSE(rig.bus.read(DR + 1, 1, value));
    EXPECT_EQ(rig.ssp->rxLevel(), 2u);
    ASSERT_TRUE(rig.bus.read(DR + 1, 0, value));
    EXPECT_EQ(value, 0xBEu);
    EXPECT_EQ(rig.ssp->rxLevel(), 1u);
    ASSERT_TRUE(rig.bus.read(DR, 0, value));
    EXPECT_EQ(value, 0x34u);
    EXPECT_EQ(rig.ssp->rxLevel(), 0u);
}

TEST(SspRegisters, DebugReadsTakeFramesToo) {
    SspRig rig;
    rig.receive(0x11);
    rig.receive(0x22);
    rig.receive(0x33);
    uint64_t value = 0;
    ASSERT_TRUE(rig.bus.read(DR, 2, value, true));  // a debug bus access
    EXPECT_EQ(value, 0x11u);

    rig.ssp->configure(tq::Params());
    tq::SKIVBase* skiv = rig.ssp->debugInterface();
    ASSERT_NE(skiv, nullptr);
    ksnapi::SKIVReg_t reg;
    reg.regNumber = 2;  // SSPDR
    uint32_t n = 0;
    ASSERT_EQ(skiv->SKIVRegRead(1, &reg, &n, true), ksnapi::SKIV_STATUS_OK);
    uint32_t frame = 0;
    std::memcpy(&frame, reg.bytes, 4);
    EXPECT_EQ(frame, 0x22u);
    EXPECT_EQ(rig.ssp->rxLevel(), 1u);
    EXPECT_EQ(rig.read(DR), 0x33u);

    // Debug writes run the register writes: SSPDR transmits, SSPSR reads with bit 2 forced.
    const uint32_t sent = 0xCAFEF00D;
    std::memcpy(reg.bytes, &sent, 4);
    ASSERT_EQ(skiv->SKIVRegWrite(1, &reg, &n, true), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(rig.txd.seen, (std::vector<uint32_t>{sent}));
    reg.regNumber = 3;
    ASSERT_EQ(skiv->SKIVRegRead(1, &reg, &n, true), ksnapi::SKIV_STATUS_OK);
    std::memcpy(&frame, reg.bytes, 4);
    EXPECT_EQ(frame, 7u);
    rig.ssp->terminate();
}

TEST(SspRegisters, ResetKeepsTheFifo) {
    SspRig rig;
    for (uint32_t i = 0; i < 8; ++i) rig.receive(0x50 + i);
    rig.write(CR0, 1);
    rig.write(CR1, 2);
    rig.write(CPSR, 4);
    rig.write(IMSC, 0xF);
    rig.write(DMACR, 3);
    rig.receive(0);  // overrun
    const size_t lines = rig.lines.size(), requests = rig.rxDma.requests.size();
    ASSERT_EQ(rig.read(SR), 0xFu);

    rig.ssp->reset(0);
    EXPECT_EQ(rig.lines.size(), lines);  // reset drives nothing
    EXPECT_EQ(rig.rxDma.requests.size(), requests);
    for (uint32_t offset : {CR0, CR1, CPSR, IMSC, MIS, DMACR}) EXPECT_EQ(rig.read(offset), 0u);
    EXPECT_EQ(rig.read(RIS), 8u);
    EXPECT_EQ(rig.read(SR), 7u);  // the full bit is gone until the next receive or read
    EXPECT_EQ(rig.ssp->rxLevel(), 8u);
    EXPECT_EQ(rig.read(0xFE0), 0x22u);  // identification kept
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(rig.read(DR), 0x50 + i);
}

// Nothing is sent anywhere and nothing is reported.
TEST(SspRegisters, UnconnectedPeers) {
    SspRig rig(false);
    rig.write(IMSC, 0xF);
    testing::internal::CaptureStderr();
    const std::string out = SspRig::printed([&] {
        for (uint32_t i = 1; i <= 9; ++i) rig.receive(i);
        rig.write(DR, 5);
        EXPECT_EQ(rig.read(DR), 1u);
        rig.write(ICR, 3);
    });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(out, "");
    EXPECT_EQ(rig.read(RIS), 8u | Ssp::kOverrun);
    EXPECT_EQ(rig.ssp->rxLevel(), 7u);
    EXPECT_TRUE(rig.lines.empty());
}

TEST(SspRegisters, BeforeInitAndReset) {
    tq::SimulationContext& context = ssp_bench::simulation();
    Ssp ssp("top.ssp", &context, tq::Params());
    EXPECT_EQ(ssp.status, 0u);
    EXPECT_EQ(ssp.ris, 0u);
    EXPECT_EQ(ssp.registerRead(SR), 4u);
    EXPECT_EQ(ssp.registerRead(0xFE0), 0u);  // identification comes with init
    ssp.init();
    EXPECT_EQ(ssp.registerRead(0xFE0), 0x22u);
    EXPECT_EQ(ssp.registerRead(RIS), 0u);  // init leaves the registers
    ssp.reset(0);
    EXPECT_EQ(ssp.registerRead(RIS), 8u);
}

}  // namespace ssp_registers
