// The display's serial interface, driven at its inputs as the serial port and the FPGA system
// controller drive them: the byte decoder, the window registers and the pixel-write values.
#include <gtest/gtest.h>

#include "models/display/TQB2_LCD.h"
#include "tests/platform_display/DisplayBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace lcd {

using State = tq::Signal::State;

// x * 2^32 + y * 2^16 + colour.
constexpr uint64_t pixel(uint64_t x, uint64_t y, uint64_t colour) {
    return (x << 32) + (y << 16) + colour;
}

struct Rig {
    Rig() {
        lcd = std::make_unique<Component__TQB2_LCD>("top.tqb2_lcd", &context, tq::Params());
        EXPECT_TRUE(lcd->findPort("LCD")->connectTo(&sink.port));
        EXPECT_TRUE(lcd->findPort("txData")->connectTo(&tx.port));
        EXPECT_TRUE(rx.connectTo(lcd->findPort("rxData")));
        EXPECT_TRUE(cs.connectTo(lcd->findPort("LCD_CS")));
        EXPECT_TRUE(resetLine.connectTo(lcd->findPort("LCD_RESET")));
        EXPECT_TRUE(dma.connectTo(lcd->findPort("lcd_dma")));
        lcd->init();
        cs.setValue(State::Set);
    }
    void send(std::initializer_list<uint32_t> bytes) {
        for (uint32_t b : bytes) rx.setValue(b);
    }
    // Chip select released and taken again: the end of one transfer.
    void release() {
        cs.setValue(State::Clear);
        cs.setValue(State::Set);
    }
    void index(uint32_t reg) {
        send({0x70, 0x00, reg});
        release();
    }
    void writeRegister(uint32_t reg, uint32_t value) {
        index(reg);
        send({0x72, value});
        release();
    }
    // `count` pixels in one memory-write burst: pixel i > 0 of colour(i); pixel 0 takes the high
    // byte of colour(0) and, as its low byte, whatever was held before.
    static constexpr uint32_t colour(uint32_t i) { return (0x1234 + i) & 0xFFFF; }
    void burst(uint32_t count) {
        index(0x22);
        send({0x72, colour(0) >> 8});
        for (uint32_t i = 1; i < count; ++i) send({colour(i) & 0xFF, colour(i) >> 8});
    }

    busbench::NullContext context;
    display_bench::PixelSink sink;
    display_bench::ValueRecorder tx;
    Value_EA rx;
    Signal_EA cs, resetLine;
    SQ558_DMAC_DmaPortProtocol_EA dma;
    std::unique_ptr<Component__TQB2_LCD> lcd;
};

TEST(TQB2_LCD, IndexThenDataTransfer) {
    Rig rig;
    rig.send({0x70, 0x00, 0x22});
    rig.release();
    rig.send({0x72, 0x1F});
    // The first pixel's low half is what was held before (nothing yet: 0).
    EXPECT_EQ(rig.sink.pixels, std::vector<uint64_t>{pixel(0, 0, 0x1F00)});
    rig.send({0xF8, 0x00});
    EXPECT_EQ(rig.sink.pixels, (std::vector<uint64_t>{pixel(0, 0, 0x1F00), pixel(1, 0, 0x00F8)}));
    rig.send({0x1F});  // held
    EXPECT_EQ(rig.sink.pixels.size(), 2u);
    EXPECT_EQ(rig.lcd->heldPixelWord, 0x1F);
    EXPECT_TRUE(rig.tx.seen.empty());  // nothing is ever sent back
}

TEST(TQB2_LCD, StartBytes) {
    // Bytes with bits 4 to 6 clear are ignored while idle; bit 0 (read) opens a transfer all the
    // same; bit 1 selects data.
    Rig rig;
    rig.send({0x00, 0x0F, 0x80, 0x8F, 0x03});
    rig.send({0x71, 0x00, 0x22});  // read flag: an index transfer
    rig.release();
    rig.send({0x0F, 0x73, 0x34, 0x12});  // 0x0F ignored; 0x73: a data transfer
    EXPECT_EQ(rig.sink.pixels, std::vector<uint64_t>{pixel(0, 0, 0x3400)});
    EXPECT_EQ(rig.lcd->indexRegister, 0x22u);

    // Every byte of an index transfer replaces the index; the last one counts.
    rig.release();
    rig.send({0x70, 0x00, 0x05, 0x07, 0x03});
    rig.release();
    rig.send({0x72, 0x40});
    EXPECT_EQ(rig.lcd->columnStart, 0x40u);
    EXPECT_EQ(rig.lcd->columnEnd, 319u);
}

TEST(TQB2_LCD, WindowRegisters) {
    Rig rig;
    rig.writeRegister(0x02, 0x01);
    rig.writeRegister(0x03, 0x40);
    EXPECT_EQ(rig.lcd->columnStart, 320u);
    struct Case {
        uint32_t reg, value;
        uint32_t Component__TQB2_LCD::*field;
        uint32_t expected;
    };
    const Case cases[] = {
        {0x04, 0x01, &Component__TQB2_LCD::columnEnd, 0x13F},  // 0x0100 + 0x3F kept
        {0x05, 0xDF, &Component__TQB2_LCD::columnEnd, 0x1DF},
        {0x06, 0x00, &Component__TQB2_LCD::rowStart, 0x00},
        {0x07, 0xEF, &Component__TQB2_LCD::rowStart, 0xEF},
        {0x06, 0x1FF, &Component__TQB2_LCD::rowStart, 0x1FFEF},  // not masked to 8 bits
        {0x07, 0x01, &Component__TQB2_LCD::rowStart, 0xFF01},    // keeps bits 15:8 only
        {0x02, 0x00, &Component__TQB2_LCD::columnStart, 0x40},
        {0x03, 0x10, &Component__TQB2_LCD::columnStart, 0x10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "register 0x" << std::hex << c.reg);
        rig.writeRegister(c.reg, c.value);
        EXPECT_EQ((*rig.lcd).*c.field, c.expected);
    }
    // Registers not modelled change nothing.
    for (uint32_t reg : {0x00u, 0x01u, 0x08u, 0x09u, 0x0Au, 0x21u, 0x23u, 0xFFu})
        rig.writeRegister(reg, 0x55);
    EXPECT_EQ(rig.lcd->columnStart, 0x10u);
    EXPECT_EQ(rig.lcd->columnEnd, 0x1DFu);
    EXPECT_EQ(rig.lcd->rowStart, 0xFF01u);
    EXPECT_TRUE(rig.sink.pixels.empty());
}

// (x, y) of each pixel-write value.
std::vector<std::pair<uint32_t, uint32_t>> positions(const std::vector<uint64_t>& pixels) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint64_t v : pixels) out.push_back({uint32_t(v >> 32), uint32_t(v >> 16) & 0xFFFF});
    return out;
}

TEST(TQB2_LCD, PixelsFillTheWindowRowByRow) {
    Rig rig;
    rig.burst(321);  // the default window: columns 0 to 319 from row 0
    ASSERT_EQ(rig.sink.pixels.size(), 321u);
    EXPECT_EQ(rig.sink.pixels[0], pixel(0, 0, 0x1200));
    EXPECT_EQ(rig.sink.pixels[1], pixel(1, 0, Rig::colour(1)));
    EXPECT_EQ(rig.sink.pixels[319], pixel(319, 0, Rig::colour(319)));
    EXPECT_EQ(rig.sink.pixels[320], pixel(0, 1, Rig::colour(320)));

    // A small window at (10, 5): three columns; the row end does not bound it.
    rig.release();
    rig.writeRegister(0x03, 10);
    rig.writeRegister(0x04, 0);
    rig.writeRegister(0x05, 12);
    rig.writeRegister(0x07, 5);
    rig.sink.pixels.clear();
    rig.burst(7);
    using P = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(positions(rig.sink.pixels),
              (std::vector<P>{{10, 5}, {11, 5}, {12, 5}, {10, 6}, {11, 6}, {12, 6}, {10, 7}}));
    EXPECT_EQ(rig.sink.pixels[6] & 0xFFFF, Rig::colour(6));
}

TEST(TQB2_LCD, WrappedWindowWidths) {
    // Column end below column start: the width wraps and the pixels run along the first row. A
    // width of exactly 0 (end = start - 1) is taken the same way.
    for (uint32_t end : {4u, 2u, 0u}) {
        SCOPED_TRACE(end);
        Rig rig;
        rig.writeRegister(0x03, 5);
        rig.writeRegister(0x04, 0);
        rig.writeRegister(0x05, end);
        rig.writeRegister(0x07, 9);
        rig.burst(3);
        EXPECT_EQ(rig.sink.pixels,
                  (std::vector<uint64_t>{pixel(5, 9, 0x1200), pixel(6, 9, Rig::colour(1)),
                                         pixel(7, 9, Rig::colour(2))}));
    }
}

TEST(TQB2_LCD, RowsBeyond16BitsCarryIntoTheColumn) {
    Rig rig;
    rig.writeRegister(0x06, 0x100);  // row start 0x10000
    rig.writeRegister(0x03, 7);
    rig.burst(1);
    EXPECT_EQ(rig.sink.pixels, std::vector<uint64_t>{(uint64_t(8) << 32) + 0x1200});
}

TEST(TQB2_LCD, PixelNumberWrapsAfter524288Pixels) {
    Rig rig;
    rig.writeRegister(0x04, 0);
    rig.writeRegister(0x05, 0xFF);  // 256 columns, 2048 rows per wrap
    rig.burst(524289);
    ASSERT_EQ(rig.sink.pixels.size(), 524289u);
    EXPECT_EQ(rig.sink.pixels[524287], pixel(255, 2047, Rig::colour(524287)));
    EXPECT_EQ(rig.sink.pixels[524288], pixel(0, 0, Rig::colour(524288)));
}

TEST(TQB2_LCD, EndOfTransferRestartsAtTheWindowOrigin) {
    struct Case {
        const char* what;
        void (*end)(Rig&);
    };
    const Case cases[] = {
        {"chip select released", [](Rig& r) { r.release(); }},
        {"protocol reset", [](Rig& r) { r.resetLine.setValue(State::Set); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.burst(3);
        rig.rx.setValue(0x99);  // an odd byte held mid-pixel
        c.end(rig);
        rig.resetLine.setValue(State::Clear);  // nothing
        // The index survives: a data transfer without a new index still writes pixels.
        rig.send({0x72, 0x00, 0x56, 0x34});
        ASSERT_EQ(rig.sink.pixels.size(), 5u);
        EXPECT_EQ(rig.sink.pixels[3], pixel(0, 0, 0x0099));
        EXPECT_EQ(rig.sink.pixels[4], pixel(1, 0, 0x3456));
    }
    // Released chip select or a protocol reset while idle, and clear on the reset line, change
    // nothing the decoder reads.
    Rig rig;
    rig.resetLine.setValue(State::Clear);
    rig.send({0x72});
    rig.resetLine.setValue(State::Clear);
    rig.cs.setValue(State::Set);
    rig.send({0x22});  // register 0x22 through a data transfer to index 0: ignored
    EXPECT_TRUE(rig.sink.pixels.empty());
}

TEST(TQB2_LCD, SimulationResetKeepsTheStateAndInitRestoresIt) {
    Rig rig;
    rig.writeRegister(0x03, 20);
    rig.writeRegister(0x04, 0);
    rig.writeRegister(0x05, 40);
    rig.writeRegister(0x07, 60);
    rig.index(0x22);
    rig.lcd->reset(0);
    EXPECT_EQ(rig.lcd->columnStart, 20u);
    EXPECT_EQ(rig.lcd->columnEnd, 40u);
    EXPECT_EQ(rig.lcd->rowStart, 60u);
    rig.send({0x72, 0x00, 0x01});  // a pixel, then a held byte
    EXPECT_EQ(rig.sink.pixels, std::vector<uint64_t>{pixel(20, 60, 0x0000)});
    rig.lcd->init();
    EXPECT_EQ(rig.lcd->columnStart, 0u);
    EXPECT_EQ(rig.lcd->columnEnd, 319u);
    EXPECT_EQ(rig.lcd->rowStart, 0u);
    EXPECT_EQ(rig.lcd->indexRegister, 0u);
    EXPECT_EQ(rig.lcd->protocolState, Component__TQB2_LCD::Idle);
    EXPECT_EQ(rig.lcd->heldPixelWord, 0x01);  // init leaves the held half
}

TEST(TQB2_LCD, DmaRequestsAreIgnored) {
    Rig rig;
    rig.dma.request(1);
    rig.dma.request(0);
    rig.burst(1);
    EXPECT_EQ(rig.sink.pixels.size(), 1u);
    EXPECT_TRUE(rig.tx.seen.empty());
}

TEST(TQB2_LCD, Description) {
    const ComponentDescription* d = findDescribedComponent("TQB2_LCD");
    ASSERT_EQ(d, &Component__TQB2_LCD::description);
    EXPECT_EQ(findGeneratedSKIVClass("TQB2_LCD"), nullptr);
    EXPECT_STREQ(d->text, "TQB2 LCD I2C interface.");
    EXPECT_STREQ(d->componentType, "Peripheral");
    EXPECT_EQ(describedRecords(*d).definitions.size(), 1u);
    EXPECT_EQ(d->childTable.size(), 0u);
    EXPECT_EQ(d->registerTable.size(), 0u);
}

}  // namespace lcd
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
