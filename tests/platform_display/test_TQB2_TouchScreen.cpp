// The touch-screen controller on a real bus, driven as software drives it: SCL and SDA by hand
// through its two registers, a register protocol to device 0x41, and the touch values read from
// the panel's ports.
#include <gtest/gtest.h>

#include <cstring>

#include "models/display/TQB2_TouchScreen.h"
#include "tests/platform_display/DisplayBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace touch_screen {

constexpr uint64_t kBase = 0x40029000;
using Bytes = std::vector<uint8_t>;

struct Rig {
    Rig() : i2c(bus, kBase) {
        touch = std::make_unique<Component__TQB2_TouchScreen>("top.tqb2_touchscreen",
                                                              &bus.bench.context, tq::Params());
        bus.attach(*touch, "pvbus", kBase, 0x1000);
        EXPECT_TRUE(touch->findPort("TouchX")->connectTo(&panel.touchX));
        EXPECT_TRUE(touch->findPort("TouchY")->connectTo(&panel.touchY));
        EXPECT_TRUE(touch->findPort("TouchPenDown")->connectTo(&panel.touchPenDown));
        touch->init();
    }
    Bytes readRegister(uint8_t reg, size_t count = 1) { return i2c.readRegister(reg, count); }
    void penAt(uint32_t x, uint32_t y) {
        panel.x = x;
        panel.y = y;
        panel.penDown = 1;
    }

    display_bench::OnTheBus bus;
    display_bench::TouchPanel panel;
    display_bench::I2CBitBang i2c;
    std::unique_ptr<Component__TQB2_TouchScreen> touch;
};

TEST(TQB2_TouchScreen, IdentificationRegister) {
    Rig rig;
    EXPECT_EQ(rig.readRegister(0x00, 2), (Bytes{0x08, 0x11}));
    // A stop and a start in place of the repeated start work the same.
    EXPECT_EQ(rig.i2c.readRegister(0x00, 2, true), (Bytes{0x08, 0x11}));
    // The address does not advance: past the value's end the last byte repeats.
    EXPECT_EQ(rig.readRegister(0x00, 4), (Bytes{0x08, 0x11, 0x11, 0x11}));
}

TEST(TQB2_TouchScreen, RegisterMap) {
    Rig rig;
    rig.penAt(0x123, 0x456);
    struct Case {
        uint8_t reg;
        Bytes value;
    };
    const Case cases[] = {
        {0x02, {3}},          {0x09, {0}},   {0x0A, {0}},          {0x41, {0}},
        {0x42, {1}},          {0x44, {1}},   {0x46, {1}},          {0x48, {1}},
        {0x4A, {1}},          {0x4B, {1}},   {0x4C, {0x01, 0x23}}, {0x4D, {0x01, 0x23}},
        {0x4F, {0x04, 0x56}}, {0x51, {100}}, {0x01, {0}},          {0x03, {0}},
        {0x4E, {0}},          {0xFF, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "register 0x" << std::hex << int(c.reg));
        EXPECT_EQ(rig.readRegister(c.reg, c.value.size()), c.value);
    }
    rig.panel.penDown = 0;
    EXPECT_EQ(rig.readRegister(0x51), Bytes{0});
    // The panel is asked at every read.
    rig.panel.x = 0x7FF;
    EXPECT_EQ(rig.readRegister(0x4C, 2), (Bytes{0x07, 0xFF}));

    // Writable registers keep what is written; the others ignore writes.
    const uint8_t writable[] = {0x09, 0x0A, 0x41};
    for (uint8_t reg : writable) {
        rig.i2c.writeRegister(reg, 0xA5);
        EXPECT_EQ(rig.readRegister(reg), Bytes{0xA5}) << std::hex << int(reg);
    }
    for (uint8_t reg : {0x00, 0x02, 0x42, 0x4C}) rig.i2c.writeRegister(reg, 0x77);
    EXPECT_EQ(rig.readRegister(0x00, 2), (Bytes{0x08, 0x11}));
    EXPECT_EQ(rig.readRegister(0x02), Bytes{3});
    EXPECT_EQ(rig.readRegister(0x42), Bytes{1});
}

TEST(TQB2_TouchScreen, TouchControlShowsThePen) {
    Rig rig;
    EXPECT_EQ(rig.readRegister(0x40), Bytes{0x90});
    rig.penAt(10, 20);
    EXPECT_EQ(rig.readRegister(0x40), Bytes{0x90});
    rig.i2c.writeRegister(0x40, 0x03);
    EXPECT_EQ(rig.readRegister(0x40), Bytes{0x83});
    rig.panel.penDown = 0;
    EXPECT_EQ(rig.readRegister(0x40), Bytes{0x03});  // the pen bit is never stored
}

TEST(TQB2_TouchScreen, InterruptStatus) {
    Rig rig;
    EXPECT_EQ(rig.readRegister(0x0B), Bytes{0x10});
    rig.penAt(1, 2);
    EXPECT_EQ(rig.readRegister(0x0B), Bytes{0x03});
    rig.panel.penDown = 0;
    rig.i2c.writeRegister(0x0B, 0x03);  // write one to clear
    EXPECT_EQ(rig.readRegister(0x0B), Bytes{0x00});
    rig.penAt(1, 2);
    EXPECT_EQ(rig.readRegister(0x0B), Bytes{0x03});
}

TEST(TQB2_TouchScreen, DataRegistersByAcquisitionMode) {
    Rig rig;
    rig.penAt(1000, 2000);
    struct Case {
        uint8_t control;  // mode in bits 3:1
        Bytes value;
    };
    const Case cases[] = {
        {0x00, {0x3E, 0x87, 0xD0, 0x64}},  // X, Y and Z
        {0x01, {0x3E, 0x87, 0xD0, 0x64}},  // bit 0 is not part of the mode
        {0x02, {0x3E, 0x87, 0xD0, 0x00}},  // X and Y
        {0x04, {0x03, 0xE8}},              // X
        {0x06, {0x07, 0xD0}},              // Y
        {0x08, {0x64}},                    // Z
        {0x0A, {0x00}},
        {0x0E, {0x00}},
    };
    for (const Case& c : cases) {
        rig.i2c.writeRegister(0x40, c.control);
        for (uint8_t reg : {0xD7, 0x52, 0x57}) {
            SCOPED_TRACE(testing::Message() << "control 0x" << std::hex << int(c.control)
                                            << " register 0x" << int(reg));
            EXPECT_EQ(rig.readRegister(reg, c.value.size()), c.value);
        }
    }
}

TEST(TQB2_TouchScreen, AcknowledgeClockAnswersHighOnce) {
    Rig rig;
    rig.i2c.start();
    EXPECT_TRUE(rig.i2c.writeByte(0x82));  // the ninth clock with SDA high
    EXPECT_FALSE(rig.i2c.sampleSda());     // only the next read: the transmit byte is 0
    // The flag takes no transmit bit: the value's first bit is still the first one read.
    rig.i2c.writeByte(0x00);
    rig.i2c.start();
    rig.i2c.writeByte(0x83);
    EXPECT_EQ(rig.i2c.readByte(true), 0x08);

    // A master acknowledge (SDA low at the ninth clock) sets nothing.
    EXPECT_FALSE(rig.i2c.sampleSda());  // bit 7 of 0x11
    EXPECT_FALSE(rig.i2c.sampleSda());
    EXPECT_FALSE(rig.i2c.sampleSda());
    EXPECT_TRUE(rig.i2c.sampleSda());  // bit 4
}

TEST(TQB2_TouchScreen, StopClearsAPartlyReceivedByte) {
    Rig rig;
    rig.i2c.start();
    for (int bit = 0; bit < 5; ++bit) {  // five bits of something
        rig.i2c.sdaHigh();
        rig.i2c.sclHigh();
        rig.i2c.sclLow();
    }
    rig.i2c.stop();
    EXPECT_EQ(rig.readRegister(0x00, 2), (Bytes{0x08, 0x11}));
}

// A repeated start begins a new byte: the clock edge that raises SCL for it must not count as a
// data bit.
TEST(TQB2_TouchScreen, RepeatedStartBeginsANewByte) {
    Rig rig;
    rig.i2c.start();
    rig.i2c.writeByte(0x82);
    rig.i2c.writeByte(0x40);
    rig.i2c.start();  // SCL low here: SDA high, SCL rises, SDA falls
    EXPECT_TRUE(rig.i2c.writeByte(0x83));
    EXPECT_EQ(rig.i2c.readByte(false), 0x90);
    rig.i2c.stop();
}

TEST(TQB2_TouchScreen, LineRegisters) {
    Rig rig;
    // CTRL_CLEAR reads back; other offsets read 0 and drive nothing.
    rig.bus.write32(kBase + 0x4, 0x5A5A5A00);
    EXPECT_EQ(rig.bus.read32(kBase + 0x4), 0x5A5A5A00u);
    rig.bus.write32(kBase + 0x8, 0x3);
    EXPECT_EQ(rig.bus.read32(kBase + 0x8), 0u);
    // A narrow write passes only its bytes.
    ASSERT_TRUE(rig.bus.write(kBase + 0x4, 0, 0x00));
    EXPECT_EQ(rig.bus.read32(kBase + 0x4), 0u);
    EXPECT_EQ(rig.touch->lastClear, 0u);
    ASSERT_TRUE(rig.bus.write(kBase + 0x0, 1, 0x0003));
    EXPECT_EQ(rig.touch->lastSet, 3u);
    // Offsets are exact: a byte at 0x1 or 0x5 is neither register, and a read there takes no
    // transmit bit.
    ASSERT_TRUE(rig.bus.write(kBase + 0x5, 0, 0x3));
    EXPECT_EQ(rig.bus.read32(kBase + 0x4), 0u);
    rig.i2c.start();
    rig.i2c.writeByte(0x82);
    rig.i2c.writeByte(0x00);
    rig.i2c.start();
    rig.i2c.writeByte(0x83);
    uint64_t value = 0xFF;
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(rig.bus.read(kBase + 0x1, 0, value));
        EXPECT_EQ(value, 0u);
    }
    EXPECT_EQ(rig.i2c.readByte(true), 0x08);
    EXPECT_EQ(rig.i2c.readByte(false), 0x11);
    rig.i2c.stop();
    // Debug bus accesses have the same effects.
    ASSERT_TRUE(rig.bus.write(kBase + 0x4, 2, 0x77, true));
    ASSERT_TRUE(rig.bus.read(kBase + 0x4, 2, value, true));
    EXPECT_EQ(value, 0x77u);
}

TEST(TQB2_TouchScreen, DebugRegistersRunTheLineHandlers) {
    Rig rig;
    tq::SKIVBase* skiv = rig.touch->createDebugInterface(nullptr);
    ASSERT_NE(skiv, nullptr);
    const auto& table = skiv->registerTable();
    ASSERT_EQ(table.size(), 3u);
    ksnapi::SKIVTargetFeatures_t f;
    ASSERT_EQ(skiv->SKIVXfaceGetFeatures(&f), ksnapi::SKIV_STATUS_OK);
    EXPECT_STREQ(f.targetName, "TQB2_TouchScreen");
    EXPECT_STREQ(f.targetVersion, "1.0");
    EXPECT_EQ(f.nExtendedTargetFeaturesRegNum, 2u);  // its position, after the two registers

    auto regRead = [&](uint32_t number) {
        ksnapi::SKIVReg_t reg;
        reg.regNumber = number;
        uint32_t n = 0;
        EXPECT_EQ(skiv->SKIVRegRead(1, &reg, &n, true), ksnapi::SKIV_STATUS_OK);
        uint32_t value = 0;
        std::memcpy(&value, reg.bytes, 4);
        return value;
    };
    auto regWrite = [&](uint32_t number, uint32_t value) {
        ksnapi::SKIVReg_t reg;
        reg.regNumber = number;
        std::memcpy(reg.bytes, &value, 4);
        uint32_t n = 0;
        EXPECT_EQ(skiv->SKIVRegWrite(1, &reg, &n, true), ksnapi::SKIV_STATUS_OK);
    };
    // CTRL_CLEAR through the debugger drives the lines like the bus.
    regWrite(1, 0x2);  // SDA low with SCL high: a start
    regWrite(1, 0x1);  // SCL low
    EXPECT_EQ(regRead(1), 0x1u);
    for (uint8_t bit = 0; bit < 8; ++bit) {  // 0x82
        regWrite(((0x82 >> (7 - bit)) & 1) ? 0 : 1, 0x2);
        regWrite(0, 0x1);
        regWrite(1, 0x1);
    }
    regWrite(0, 0x2);
    regWrite(0, 0x1);
    EXPECT_EQ(regRead(0), 0x2u);  // the acknowledge flag
    regWrite(1, 0x1);
    rig.i2c.writeByte(0x00);
    rig.i2c.start();
    rig.i2c.writeByte(0x83);
    // A debugger read of CTRL_STATUS takes a transmit bit like a bus read: 0x08 is 0000 1000.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(regRead(0), 0u) << i;
    EXPECT_EQ(regRead(0), 0x2u);
}

TEST(TQB2_TouchScreen, ResetClearsOnlyTheRememberedValues) {
    Rig rig;
    rig.i2c.writeRegister(0x40, 0x04);
    rig.bus.write32(kBase + 0x4, 0x0);  // remembered, drives nothing
    rig.bus.write32(kBase + 0x0, 0x3);
    rig.touch->reset(0);
    EXPECT_EQ(rig.touch->lastSet, 0u);
    EXPECT_EQ(rig.bus.read32(kBase + 0x4), 0u);
    rig.penAt(0xABC, 0);
    EXPECT_EQ(rig.readRegister(0xD7, 2), (Bytes{0x0A, 0xBC}));  // mode 2 kept
    rig.touch->init();
    EXPECT_EQ(rig.readRegister(0x40), Bytes{0x90});
}

TEST(TQB2_TouchScreen, Description) {
    const ComponentDescription* d = findDescribedComponent("TQB2_TouchScreen");
    ASSERT_EQ(d, &Component__TQB2_TouchScreen::description);
    EXPECT_EQ(findGeneratedSKIVClass("TQB2_TouchScreen"), nullptr);
    EXPECT_STREQ(d->text, "TQB2 Touch Screen");
    EXPECT_STREQ(d->componentType, "Peripheral");
    EXPECT_STREQ(d->version, "11.8.59");
    EXPECT_EQ(describedRecords(*d).definitions.size(), 1u);
    ASSERT_EQ(d->registerTable.size(), 2u);
    EXPECT_STREQ(d->registerTable.items[0].name, "CTRL_STATUS");
    EXPECT_STREQ(d->registerTable.items[0].description, "Control status");
    EXPECT_STREQ(d->registerTable.items[1].name, "CTRL_CLEAR");
    EXPECT_STREQ(d->registerTable.items[1].description, "Control clear");
}

}  // namespace touch_screen
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
