// The audio placeholder on a real bus: every access inside its window answers OK, reads give 0
// whatever was written, and the window stays 4096 bytes whatever its bus slave is told.
#include <gtest/gtest.h>

#include "framework/pv/slave/BusSlave.h"
#include "models/audio/TQB2_Audio.h"
#include "tests/platform_display/DisplayBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace audio {

constexpr uint64_t kBase = 0x40020000;

// The window is attached before init(). The audio component is built on the bench's context, so
// bus is declared first and destroyed last.
struct Rig {
    explicit Rig(const tq::Params& params = {}) {
        audio =
            std::make_unique<Component__TQB2_Audio>("top.tqb2_audio", &bus.bench.context, params);
        bus.attach(*audio, "pvbus", kBase, Component__TQB2_Audio::kWindowSize);
        audio->init();
    }
    display_bench::OnTheBus bus;
    std::unique_ptr<Component__TQB2_Audio> audio;
};

TEST(TQB2_Audio, ReadsZeroAndDropsWritesAtEveryWidth) {
    Rig rig;
    struct Case {
        uint64_t offset;
        int32_t log2Width;
    };
    // Offsets 0xFFC at width 2 and 0xFF8 at width 3 both end on 0xFFF, the last byte of the
    // window; the others cover narrow accesses inside a word and wider ones near the start.
    const Case cases[] = {{0x0, 2},   {0x10, 2},  {0xFFC, 2}, {0x3, 0},
                          {0x802, 1}, {0xFF8, 3}, {0x7, 0},   {0x40, 3}};
    for (const Case& c : cases) {
        for (bool debug : {false, true}) {
            SCOPED_TRACE(testing::Message() << "offset 0x" << std::hex << c.offset << " width "
                                            << c.log2Width << (debug ? " debug" : ""));
            // No byte of this pattern is 0, so any byte the device kept would show in the read
            // that follows.
            EXPECT_TRUE(rig.bus.write(kBase + c.offset, c.log2Width, 0x8877665544332211, debug));
            // Preset to non-zero so that the 0 has to come from the read itself.
            uint64_t value = 0xFFFF;
            ASSERT_TRUE(rig.bus.read(kBase + c.offset, c.log2Width, value, debug));
            EXPECT_EQ(value, 0u);
        }
    }
    // None of these accesses may leave a message behind.
    EXPECT_TRUE(rig.audio->queuedMessages().empty());
}

TEST(TQB2_Audio, WindowIsForcedTo4096Bytes) {
    // Not given, a smaller window, and 0 (the whole space).
    for (int64_t given : {-1, 0x100, 0}) {
        SCOPED_TRACE(given);
        tq::Params params;
        // -1 leaves the key out altogether, while 0 is passed on as a real value. The prefix names
        // the child the parameter is meant for.
        if (given >= 0) params["busslave.size"] = given;
        Rig rig(params);
        ASSERT_EQ(rig.audio->getChildren().size(), 1u);
        auto* slave = dynamic_cast<pv::BusSlave*>(rig.audio->getChildren()[0]);
        ASSERT_NE(slave, nullptr);
        EXPECT_EQ(slave->size(), 4096u);
        uint64_t value = 1;
        // The last word of the window lies beyond the 0x100 bytes asked for in the second pass, so
        // it answers there only because the size was forced.
        EXPECT_TRUE(rig.bus.read(kBase + 0xFFC, 2, value));
        EXPECT_EQ(value, 0u);
    }
}

TEST(TQB2_Audio, DescriptionAndFilter) {
    const ComponentDescription* d = findDescribedComponent("TQB2_Audio");
    ASSERT_EQ(d, &Component__TQB2_Audio::description);
    EXPECT_EQ(findGeneratedSKIVClass("TQB2_Audio"), nullptr);
    EXPECT_STREQ(d->text, "TQB2 Audio.");
    EXPECT_STREQ(d->componentType, "Peripheral");
    EXPECT_EQ(describedRecords(*d).definitions.size(), 1u);  // the closing definition only

    Rig rig;
    // Index 0 is the component's only child, the bus slave.
    const GeneratedParameterFilter* filter = rig.audio->childFilter(0);
    ASSERT_NE(filter, nullptr);
    const ksnapi::SKIVParameterInfo_t* size = filter->findEntry("size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->id, 0x90000073u);
    EXPECT_STREQ(size->name, "size");
    EXPECT_EQ(size->dataType, ksnapi::SKIV_PARAM_INT);
    EXPECT_STREQ(size->description, "Addressable range of device (0 means 2^64)");
    // The published limits are those of int64_t, so they do not hint at the fixed window.
    EXPECT_EQ(size->minValue, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(size->maxValue, std::numeric_limits<int64_t>::max());
    // The published default stays 0, although the test above shows the slave ending up with 4096
    // when no size is given.
    EXPECT_EQ(size->defaultValue, 0);
    EXPECT_STREQ(size->defaultString, "0");
}

}  // namespace audio
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
