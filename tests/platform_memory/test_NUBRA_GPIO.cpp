// The GPIO block on a real bus: its register map, the masked windows, what "GPIO_Out" and
// "GPIO_Intr" are sent, the interrupt modes and the life cycle.
#include <gtest/gtest.h>

#include "models/gpio/NUBRA_GPIO.h"
#include "tests/platform_memory/MemoryBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace gpio {

using State = tq::Signal::State;

struct IntrProbe {
    IntrProbe() { port.setValue.bindMember<&IntrProbe::take>(this); }
    void take(State s) { seen.push_back(s); }
    Signal_EA port;
    std::vector<State> seen;
};
struct ValueProbe {
    ValueProbe() { port.setValue.bindMember<&ValueProbe::take>(this); }
    void take(uint32_t v) { seen.push_back(v); }
    Value_EA port;
    std::vector<uint32_t> seen;
};

struct Rig {
    explicit Rig(bool connectOutputs = true) {
        gpio =
            std::make_unique<Component__NUBRA_GPIO>("top.gpio0", &bus.bench.context, tq::Params());
        bus.attach(*gpio);
        if (connectOutputs) {
            EXPECT_TRUE(gpio->findPort("GPIO_Intr")->connectTo(&intr.port));
            EXPECT_TRUE(gpio->findPort("GPIO_Out")->connectTo(&out.port));
        }
        EXPECT_TRUE(pins.connectTo(gpio->findPort("GPIO_In")));
        gpio->init();
    }
    memory_bench::OnTheBus bus;
    std::unique_ptr<Component__NUBRA_GPIO> gpio;
    IntrProbe intr;
    ValueProbe out;
    Value_EA pins;
};

TEST(NUBRA_GPIO, RegisterMap) {
    Rig rig;
    struct Case {
        uint32_t offset;
        uint32_t value;
    };
    const Case ids[] = {
        {0xFD0, 0x04}, {0xFD4, 0},    {0xFD8, 0},    {0xFDC, 0},    {0xFE0, 0x20}, {0xFE4, 0xB8},
        {0xFE8, 0x1B}, {0xFEC, 0x00}, {0xFF0, 0x0D}, {0xFF4, 0xF0}, {0xFF8, 0x05}, {0xFFC, 0xB1},
        {0x008, 0},    {0x03C, 0},    {0xC00, 0},    {0xFCC, 0},
    };
    for (const Case& c : ids) {
        rig.bus.write32(c.offset, 0xFFFFFFFF);  // ignored
        EXPECT_EQ(rig.bus.read32(c.offset), c.value) << std::hex << c.offset;
    }
    EXPECT_EQ(rig.gpio->dataOut, 0u);
    // Set and clear pairs change their field and read 0.
    struct Pair {
        uint32_t set;
        uint32_t Component__NUBRA_GPIO::*field;
    };
    const Pair pairs[] = {
        {0x10, &Component__NUBRA_GPIO::outputEnable}, {0x18, &Component__NUBRA_GPIO::altFunction},
        {0x20, &Component__NUBRA_GPIO::intEnable},    {0x28, &Component__NUBRA_GPIO::intType},
        {0x30, &Component__NUBRA_GPIO::intPolarity},
    };
    for (const Pair& p : pairs) {
        rig.bus.write32(p.set, 0x00FF);
        rig.bus.write32(p.set, 0x0F00);
        rig.bus.write32(p.set + 4, 0x00F0);
        EXPECT_EQ((*rig.gpio).*p.field, 0x0F0Fu) << std::hex << p.set;
        EXPECT_EQ(rig.bus.read32(p.set), 0u);
        EXPECT_EQ(rig.bus.read32(p.set + 4), 0u);
    }
    rig.bus.write32(0x38, 0xFFFF);
    EXPECT_EQ(rig.bus.read32(0x38), 0u);
}

TEST(NUBRA_GPIO, DataAndDataOut) {
    Rig rig;
    rig.bus.write32(0x000, 0xDEAD1234);
    EXPECT_EQ(rig.bus.read32(0x000), 0xDEAD1234u);
    EXPECT_EQ(rig.bus.read32(0x004), 0xDEAD1234u);
    rig.bus.write32(0x004, 0x5678);
    EXPECT_EQ(rig.bus.read32(0x000), 0xDEAD1234u);  // DATA is not DATAOUT
    EXPECT_EQ(rig.bus.read32(0x004), 0x5678u);
    rig.bus.write32(0x004, 0x5678);  // sent even when unchanged
    EXPECT_EQ(rig.out.seen, (std::vector<uint32_t>{0xDEAD1234, 0x5678, 0x5678}));
}

TEST(NUBRA_GPIO, MaskedWindows) {
    Rig rig;
    rig.bus.write32(0x004, 0x1234);
    rig.bus.write32(0x7FC, 0xFF);
    EXPECT_EQ(rig.gpio->dataOut, 0x12FFu);
    rig.bus.write32(0xBFC, 0);
    EXPECT_EQ(rig.gpio->dataOut, 0x00FFu);
    rig.bus.write32(0x400, 0xFFFF);  // an empty mask: data out unchanged, still sent
    EXPECT_EQ(rig.gpio->dataOut, 0x00FFu);
    rig.bus.write32(0x400 + (0x0F << 2), 0x00);  // mask 0x0F
    EXPECT_EQ(rig.gpio->dataOut, 0x00F0u);
    rig.bus.write32(0x800 + (0x80 << 2), 0xFFFF);  // mask 0x8000
    EXPECT_EQ(rig.gpio->dataOut, 0x80F0u);
    EXPECT_EQ(rig.out.seen,
              (std::vector<uint32_t>{0x1234, 0x12FF, 0x00FF, 0x00FF, 0x00F0, 0x80F0}));

    // Reads: the pin view under the mask.
    rig.bus.write32(0x010, 0x00F0);  // output enable
    rig.bus.write32(0x000, 0x00A5);
    rig.pins.setValue(0x000F);
    EXPECT_EQ(rig.bus.read32(0x7FC), 0xAFu);
    EXPECT_EQ(rig.bus.read32(0x400 + (0x30 << 2)), 0x20u);
    rig.pins.setValue(0xF30F);
    EXPECT_EQ(rig.bus.read32(0xBFC), 0xF300u);
    EXPECT_EQ(rig.bus.read32(0x800 + (0x10 << 2)), 0x1000u);
    uint64_t value = 0xFF;
    ASSERT_TRUE(rig.bus.read(0x401, 0, value));  // the word at 0x400 has an empty mask
    EXPECT_EQ(value, 0u);
    // The debug registers act as the all-ones words of the windows.
    ASSERT_TRUE(rig.bus.read(0x7FC, 2, value, true));
    EXPECT_EQ(value, 0xAFu);
}

TEST(NUBRA_GPIO, LevelInterrupts) {
    Rig rig;
    rig.bus.write32(0x020, 0x8);  // pin 3 enabled, level type, polarity 0: active high
    rig.pins.setValue(0x0008);
    rig.pins.setValue(0x0008);  // driven again, unchanged
    rig.pins.setValue(0x0000);
    rig.bus.write32(0x030, 0x8);  // polarity 1: active low, from the next update on
    EXPECT_EQ(rig.intr.seen.size(), 3u);
    rig.pins.setValue(0x0000);
    rig.pins.setValue(0x0008);
    EXPECT_EQ(rig.intr.seen,
              (std::vector<State>{State::Set, State::Set, State::Clear, State::Set, State::Clear}));
    // Disabled or other pins do not interrupt.
    rig.bus.write32(0x024, 0x8);
    rig.pins.setValue(0x0000);
    EXPECT_EQ(rig.intr.seen.back(), State::Clear);
    EXPECT_EQ(rig.gpio->intStatus, 0u);
}

TEST(NUBRA_GPIO, EdgeInterrupts) {
    Rig rig;
    rig.bus.write32(0x020, 0x1);  // pin 0
    rig.bus.write32(0x028, 0x1);  // edge
    rig.bus.write32(0x030, 0x1);  // rising
    rig.pins.setValue(0x0000);
    rig.pins.setValue(0x0001);
    rig.pins.setValue(0x0001);    // the edge lasts one update
    rig.bus.write32(0x034, 0x1);  // falling
    rig.pins.setValue(0x0000);
    rig.pins.setValue(0x0001);
    EXPECT_EQ(rig.intr.seen, (std::vector<State>{State::Clear, State::Set, State::Clear, State::Set,
                                                 State::Clear}));
    // Inputs keep 16 bits.
    rig.pins.setValue(0xFFFF0001);
    EXPECT_EQ(rig.gpio->input, 0x0001u);
}

// The detector over several pins at once: each case sets the enables, types and polarities,
// drives `previous` and then `value`, and reads the status the last update left.
TEST(NUBRA_GPIO, InterruptEvaluationTable) {
    struct Case {
        const char* what;
        uint32_t enable, type, polarity, previous, value;
        uint32_t status;
    };
    const Case cases[] = {
        {"level, polarity 1, input 0: pending", 1, 0, 1, 0, 0, 1},
        {"level, polarity 1, input 1: not", 1, 0, 1, 0, 1, 0},
        {"level, polarity 0, input 1: pending", 1, 0, 0, 0, 1, 1},
        {"level not enabled", 0, 0, 0, 0, 1, 0},
        {"rising edge, polarity 1", 2, 2, 2, 0, 2, 2},
        {"falling edge, polarity 1: not", 2, 2, 2, 2, 0, 0},
        {"falling edge, polarity 0", 2, 2, 0, 2, 0, 2},
        {"no edge", 2, 2, 2, 2, 2, 0},
        {"only the low 16 bits", 0xFFFF, 0, 0, 0, 0x12345, 0x2345},
        {"mixed lines", 0x000F, 0x0003, 0x0005, 0x0002, 0x0009, 0x000F},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.bus.write32(0x028, c.type);      // INTTYPESET
        rig.bus.write32(0x030, c.polarity);  // INTPOLSET
        rig.pins.setValue(c.previous);
        rig.bus.write32(0x020, c.enable);  // INTENSET
        rig.pins.setValue(c.value);
        EXPECT_EQ(rig.gpio->intStatus, c.status) << c.what;
        EXPECT_EQ(rig.gpio->input, c.value & 0xFFFFu) << c.what;
        ASSERT_FALSE(rig.intr.seen.empty()) << c.what;
        EXPECT_EQ(rig.intr.seen.back(), c.status ? State::Set : State::Clear) << c.what;
    }
}

TEST(NUBRA_GPIO, AccessChecks) {
    Rig rig;
    uint64_t value = 0;
    rig.bus.write32(0x000, 0x11223344);
    EXPECT_FALSE(rig.bus.write(0x002, 1, 0x55));
    EXPECT_FALSE(rig.bus.write(0x001, 0, 0x55));
    EXPECT_FALSE(rig.bus.read(0x003, 1, value));
    EXPECT_FALSE(rig.bus.read(0x000, 3, value));
    EXPECT_EQ(rig.bus.read32(0x000), 0x11223344u);
    ASSERT_TRUE(rig.bus.read(0x002, 1, value));
    EXPECT_EQ(value, 0x1122u);
    ASSERT_TRUE(rig.bus.write(0x000, 0, 0x77));
    EXPECT_EQ(rig.bus.read32(0x000), 0x77u);
    EXPECT_EQ(rig.bus.read32(0x004), 0x77u);
}

TEST(NUBRA_GPIO, InitAndReset) {
    Rig rig;
    rig.bus.write32(0x000, 0x1234);
    rig.bus.write32(0x010, 0x3);
    rig.bus.write32(0x018, 0x4);
    rig.bus.write32(0x020, 0x1);
    rig.bus.write32(0x028, 0x1);
    rig.bus.write32(0x030, 0x1);
    rig.pins.setValue(0x0001);  // a rising edge: asserted
    const size_t outs = rig.out.seen.size(), intrs = rig.intr.seen.size();
    rig.gpio->reset(0);
    EXPECT_EQ(rig.bus.read32(0x000), 0u);
    EXPECT_EQ(rig.bus.read32(0x004), 0u);
    EXPECT_EQ(rig.gpio->previousInput, 0u);
    EXPECT_EQ(rig.gpio->outputEnable, 0x3u);
    EXPECT_EQ(rig.gpio->altFunction, 0x4u);
    EXPECT_EQ(rig.gpio->intEnable, 0x1u);
    EXPECT_EQ(rig.gpio->intType, 0x1u);
    EXPECT_EQ(rig.gpio->intPolarity, 0x1u);
    EXPECT_EQ(rig.gpio->input, 0x1u);
    EXPECT_EQ(rig.out.seen.size(), outs);  // reset drives nothing
    EXPECT_EQ(rig.intr.seen.size(), intrs);
    // The previous input is gone: the same input is a rising edge again.
    rig.pins.setValue(0x0001);
    EXPECT_EQ(rig.intr.seen.back(), State::Set);

    // Init clears the interrupt logic's view of the pins, not the register view.
    rig.gpio->init();
    EXPECT_EQ(rig.gpio->input, 0x1u);
    EXPECT_EQ(rig.gpio->previousInput, 0u);
    EXPECT_EQ(rig.gpio->inputIrq, 0u);
}

TEST(NUBRA_GPIO, UnconnectedOutputs) {
    Rig rig(false);
    rig.bus.write32(0x020, 0x1);
    rig.bus.write32(0x000, 0x1);
    rig.pins.setValue(0x1);
    EXPECT_EQ(rig.bus.read32(0x004), 0x1u);
    EXPECT_EQ(rig.gpio->intStatus, 0x1u);
}

TEST(NUBRA_GPIO, Described) {
    const ComponentDescription* d = findDescribedComponent("NUBRA_GPIO");
    ASSERT_EQ(d, &Component__NUBRA_GPIO::description);
    EXPECT_EQ(findGeneratedSKIVClass("NUBRA_GPIO"), nullptr);
    ASSERT_EQ(d->registerTable.size(), 15u);
    EXPECT_STREQ(d->registerTable.items[13].name, "MASKLOWBYTE");
    EXPECT_EQ(d->registerTable.items[14].offset, 0xBFCu);
}

}  // namespace gpio
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
