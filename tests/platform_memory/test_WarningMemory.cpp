// The warning memory on a real bus: what each access answers, what it reports, and that debug
// accesses report nothing.
#include <gtest/gtest.h>

#include "models/memory/WarningMemory.h"
#include "tests/platform_memory/MemoryBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace warning_memory {

using memory_bench::queuedTexts;

// Puts one device on the bench's bus at offset 0 of the tests' addresses. Unlike the RAM rig it
// calls no init(), so these tests use the device as its constructor left it.
struct Rig {
    explicit Rig(const tq::Params& params = {}) {
        memory = std::make_unique<Component__WarningMemory>("top.hole", &bus.bench.context, params);
        bus.attach(*memory);
    }
    // Declared before memory so that it is destroyed after it: the device was given a pointer to
    // this bench's context.
    memory_bench::OnTheBus bus;
    std::unique_ptr<Component__WarningMemory> memory;
};

TEST(WarningMemory, DefaultsReadZeroAndWarn) {
    Rig rig;
    // Starts non-zero so that the 0 expected below must have come from the read.
    uint64_t value = 0xFFFF;
    ASSERT_TRUE(rig.bus.read(0x1000, 2, value));
    EXPECT_EQ(value, 0u);
    // The second argument is the log2 of the width: 0 writes one byte, and the 2 above read four.
    // The message gives the width in bytes.
    ASSERT_TRUE(rig.bus.write(0x21, 0, 0x5A));
    EXPECT_EQ(
        queuedTexts(*rig.memory),
        (std::vector<std::string>{"Invalid access: Read 4 bytes from 0x1000.\n",
                                  "Invalid access: Write 1 bytes 0x5a to 0x21. Ignoring.\n"}));
    for (const auto& m : rig.memory->queuedMessages()) EXPECT_EQ(m.level, 0);
}

// An abort makes the bus access fail and changes the message ending from "Ignoring." to
// "Aborting.". The "warning" text replaces only the prefix before the colon.
TEST(WarningMemory, AbortsWhenAsked) {
    tq::Params params;
    params["abort_on_writes"] = true;
    params["warning"] = std::string("Hole");
    Rig rig(params);
    EXPECT_FALSE(rig.bus.write(0x20, 1, 0x1234));
    uint64_t value = 0;
    EXPECT_TRUE(rig.bus.read(0x20, 1, value));  // reads are not affected
    EXPECT_EQ(queuedTexts(*rig.memory),
              (std::vector<std::string>{"Hole: Write 2 bytes 0x1234 to 0x20. Aborting.\n",
                                        "Hole: Read 2 bytes from 0x20.\n"}));
}

// Warning and aborting are independent switches: the first rig fails the read without a message,
// the second fails it and reports it.
TEST(WarningMemory, SilentAbortingReads) {
    tq::Params params;
    params["warn_on_reads"] = false;
    params["abort_on_reads"] = true;
    Rig rig(params);
    uint64_t value = 0;
    EXPECT_FALSE(rig.bus.read(0x8, 3, value));
    EXPECT_TRUE(queuedTexts(*rig.memory).empty());

    params["warn_on_reads"] = true;
    Rig loud(params);
    EXPECT_FALSE(loud.bus.read(0x8, 0, value));
    EXPECT_EQ(queuedTexts(*loud.memory),
              std::vector<std::string>{"Invalid access: Read 1 bytes from 0x8. Aborting.\n"});
}

// read_data acts as eight little-endian bytes repeated through the address space, so the byte at
// an offset is byte (offset mod 8) of the value. For 0x1122334455667788, offset 3 gives 0x55,
// offset 0xF gives byte 7, 0x11, and two bytes at offset 2 are 0x66 and 0x55, read as 0x5566.
TEST(WarningMemory, ReadDataLanes) {
    tq::Params params;
    params["read_data"] = static_cast<int64_t>(0x1122334455667788);
    params["warn_on_reads"] = false;
    Rig rig(params);
    struct Case {
        uint64_t offset;
        int32_t log2Width;
        uint64_t value;
    };
    const Case cases[] = {
        {3, 0, 0x55},
        {8, 0, 0x88},
        {0xF, 0, 0x11},
        {2, 1, 0x5566},
        {4, 2, 0x11223344},
        {0, 3, 0x1122334455667788},
        {0x18, 3, 0x1122334455667788},
    };
    for (const Case& c : cases) {
        // Debug reads have to return the same lanes as normal ones; only the reporting may differ.
        for (bool debug : {false, true}) {
            SCOPED_TRACE(testing::Message() << "offset " << c.offset << " width " << c.log2Width
                                            << (debug ? " debug" : ""));
            uint64_t value = 0;
            ASSERT_TRUE(rig.bus.read(c.offset, c.log2Width, value, debug));
            EXPECT_EQ(value, c.value) << std::hex << value;
        }
    }
}

// The reported value is cut to the access width: four bytes of 0x8899aabbccddeeff leave
// 0xccddeeff, while eight bytes keep it whole.
TEST(WarningMemory, WrittenValueAtTheAccessWidth) {
    Rig rig;
    ASSERT_TRUE(rig.bus.write(0x40, 2, 0x8899AABBCCDDEEFF));
    ASSERT_TRUE(rig.bus.write(0x48, 3, 0x8899AABBCCDDEEFF));
    EXPECT_EQ(queuedTexts(*rig.memory),
              (std::vector<std::string>{
                  "Invalid access: Write 4 bytes 0xccddeeff to 0x40. Ignoring.\n",
                  "Invalid access: Write 8 bytes 0x8899aabbccddeeff to 0x48. Ignoring.\n"}));
}

// A debug access still fails or succeeds as the abort parameters say, even though both rigs have
// their warnings left on and queue nothing.
TEST(WarningMemory, DebugAccessesAreSilentButFollowThePolicy) {
    tq::Params params;
    params["abort_on_reads"] = true;
    params["abort_on_writes"] = true;
    Rig aborting(params);
    Rig plain;
    uint64_t value = 0;
    EXPECT_FALSE(aborting.bus.read(0x10, 2, value, true));
    EXPECT_FALSE(aborting.bus.write(0x10, 2, 1, true));
    EXPECT_TRUE(plain.bus.read(0x10, 2, value, true));
    EXPECT_TRUE(plain.bus.write(0x10, 2, 1, true));
    EXPECT_TRUE(queuedTexts(*aborting.memory).empty());
    EXPECT_TRUE(queuedTexts(*plain.memory).empty());
}

// A write without data reports the value 0 and reads no byte of the (absent) buffer.
TEST(WarningMemory, WriteWithoutDataOnTheDevicePort) {
    // Calls the device's port directly with a hand-made record, since the bench's bus helpers take
    // a width and a value. The log2 width of -1 stands for no bytes, so both messages say 0 bytes,
    // and the null data pointer must not be followed.
    busbench::NullContext context;
    Component__WarningMemory memory("top.hole", &context, {});
    pv::TransactionRecord record{};
    record.log2Width = -1;
    record.data = nullptr;
    pv::TransactionAttributes attributes{};
    EXPECT_EQ(memory.write(pv::WriteTransaction(0x30, &record, &attributes)), pv::Tx_Result::OK);
    EXPECT_EQ(memory.read(pv::ReadTransaction(0x34, &record, &attributes)), pv::Tx_Result::OK);
    EXPECT_EQ(queuedTexts(memory),
              (std::vector<std::string>{"Invalid access: Write 0 bytes 0x0 to 0x30. Ignoring.\n",
                                        "Invalid access: Read 0 bytes from 0x34.\n"}));
}

TEST(WarningMemory, DescribedAndListedOnce) {
    const ComponentDescription* d = findDescribedComponent("WarningMemory");
    ASSERT_EQ(d, &Component__WarningMemory::description);
    EXPECT_EQ(findGeneratedSKIVClass("WarningMemory"), nullptr);
    EXPECT_STREQ(d->debugTargetVersionText(), "1.0");
}

}  // namespace warning_memory
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
