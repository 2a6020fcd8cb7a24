// A described component's registers, reached over a real bus (bench master, mapper, decoder,
// the component's bus slave child and its "device" port) and through its debug interface.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/slave/BusSlave.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/generated_desc/TestPeripheral.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace described_registers {

using namespace test_peripheral;
using ksnapi::SKIV_STATUS_OK;

// The bus address of the peripheral's offset 0. The helpers below add it, so the tests deal in
// register offsets.
constexpr uint64_t kBase = 0x20000000;

// The peripheral mapped at kBase on the shared bench.
class OnTheBus {
  public:
    // Picks the description variant, and with it the access rules under test. The component's
    // parameters stay at their defaults.
    explicit OnTheBus(
        const ComponentDescription& variant = Component__TestPeripheral::description) {
        device = std::make_unique<Component__TestPeripheral>("top.per", &bench.context,
                                                             tq::Params(), variant);
        // Maps the 4 KiB window onto addresses 0 to 0xFFF, so the device sees plain offsets: an
        // access to 0x20000008 reaches it as 0x8.
        tq::Port* window = bench.decoder->mapRange(kBase, kBase + 0xFFF, 0, 0xFFF);
        const auto& children = device->getChildren();
        // The fatal ASSERT macros return from the function and cannot be used in a constructor.
        // Construction therefore goes on after a failure, and the next lines have to cope with a
        // missing child.
        EXPECT_EQ(children.size(), 1u);
        tq::Port* slavePort = children.empty() ? nullptr : children[0]->findPort("pvbus_s");
        // The && chain stops at a null port before connectTo is called, so a missing piece shows
        // up as a failed expectation and not as a crash.
        EXPECT_TRUE(window && slavePort && window->connectTo(slavePort));
    }
    // The bytes a read delivers (0 to 8 of them), or false on a bus error.
    bool read(uint64_t offset, int32_t log2Width, uint64_t& value, bool debug = false) {
        // The 0xEE filling makes bytes that the access did not deliver visible in the assembled
        // value, rather than letting them pass for zeros.
        uint8_t bytes[16];
        std::memset(bytes, 0xEE, sizeof bytes);
        // On a bus error value keeps what the caller put there.
        if (!bench.generator->read(kBase + offset, log2Width, bytes, debug, nullptr)) return false;
        value = 0;
        // A negative width stands for no data and gives 0 bytes; otherwise the count is a power of
        // two, so log2Width 2 gives 4 bytes.
        const int n = log2Width < 0 ? 0 : 1 << log2Width;
        // Assembles the bytes in little-endian order, starting from the highest: 11 22 33 44
        // becomes 0x44332211. The result does not depend on the host's byte order.
        for (int i = n - 1; i >= 0; --i) value = (value << 8) | bytes[i];
        return true;
    }
    bool write(uint64_t offset, int32_t log2Width, uint64_t value, bool debug = false) {
        uint8_t bytes[16];
        // Bytes beyond the access carry garbage: only the written ones may count.
        std::memset(bytes, 0xEE, sizeof bytes);
        // Copies the value in the host's byte order. The expected results assume a little-endian
        // host, where 0x12345678 starts with the byte 0x78.
        std::memcpy(bytes, &value, sizeof value);
        return bench.generator->write(kBase + offset, log2Width, bytes, debug, nullptr);
    }

    // Declared before the device so that it outlives it: the device holds on to the bench through
    // its context and its connected port.
    busbench::BusBench bench;
    std::unique_ptr<Component__TestPeripheral> device;
};

// One read and its outcome. value counts only when ok is true.
struct ReadCase {
    const char* what;
    int32_t log2Width;
    uint64_t offset;
    bool ok;
    uint64_t value;
};

// Runs all cases on one device, each as a normal and then as a debug read, with equal results
// expected. The cases must therefore not change state: a successful read of DATA would count
// itself and alter the next value.
void runReads(const ComponentDescription& variant, const std::vector<ReadCase>& cases) {
    OnTheBus bus(variant);
    // Set directly in the member, because a bus write would go through the CTRL handler, which
    // keeps only the low byte.
    bus.device->ctrl = 0x0A0B0C0D;
    for (const ReadCase& c : cases) {
        for (bool debug : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (debug ? " (debug)" : ""));
            uint64_t value = 0;
            EXPECT_EQ(bus.read(c.offset, c.log2Width, value, debug), c.ok);
            if (c.ok) {
                EXPECT_EQ(value, c.value) << std::hex << value;
            }
        }
    }
}

// The low two bits of the offset choose the lane within the register. Offset 0xF is ID at 0xC,
// lane 3, giving 0x44; the halfword at 0xE is 0x44332211 shifted right by 16, giving 0x4433. The
// doubleword sits at 0x8, a multiple of 8, so it is refused for its size and not for its
// alignment.
TEST(DescribedRegisters, AlignedReadsAndTheirLanes) {
    // ID holds B0..B3 = 11 22 33 44.
    const std::vector<ReadCase> cases = {
        {"byte at 0", 0, 0xC, true, 0x11},
        {"byte at 1", 0, 0xD, true, 0x22},
        {"byte at 3: bits 31:24", 0, 0xF, true, 0x44},
        {"halfword at 0", 1, 0xC, true, 0x2211},
        {"halfword at 2: bits 31:16", 1, 0xE, true, 0x4433},
        {"halfword at an odd offset", 1, 0xD, false, 0},
        {"word", 2, 0xC, true, kIdValue},
        {"word of a storage register", 2, 0x0, true, 0x0A0B0C0D},
        {"doubleword", 3, 0x8, false, 0},
    };
    runReads(Component__TestPeripheral::description, cases);
}

// This variant serves 4-byte reads only. Even the byte and the halfword at the register's own
// offset, which the aligned variant accepts, end in a bus error.
TEST(DescribedRegisters, WordReads) {
    const std::vector<ReadCase> cases = {
        {"word", 2, 0xC, true, kIdValue},
        {"byte", 0, 0xC, false, 0},
        {"halfword", 1, 0xC, false, 0},
        {"doubleword", 3, 0x8, false, 0},
    };
    runReads(Component__TestPeripheral::wordAccessDescription, cases);
}

// Here nothing is refused. The register is shifted down to the byte addressed and zeros follow: at
// 0xD, 0x44332211 becomes 0x443322, whose low halfword is 0x3322. At 0xF only 0x44 is left,
// followed by a zero byte.
TEST(DescribedRegisters, OpenReads) {
    const std::vector<ReadCase> cases = {
        {"byte at 1", 0, 0xD, true, 0x22},
        {"halfword at 1: B1 B2", 1, 0xD, true, 0x3322},
        {"halfword at 3: B3 and a zero byte", 1, 0xF, true, 0x0044},
        {"doubleword: the register, then zeros", 3, 0x0, true, 0x0A0B0C0D},
        {"word", 2, 0xC, true, kIdValue},
    };
    runReads(Component__TestPeripheral::openAccessDescription, cases);
}

// The same lanes on the device port itself, including a read without data, which the bus does
// not issue.
TEST(DescribedRegisters, LanesOnTheDevicePort) {
    // The port is called directly below, so no bench and no bus connection are needed.
    busbench::NullContext context;
    Component__TestPeripheral open("top.per", &context, {},
                                   Component__TestPeripheral::openAccessDescription);
    Component__TestPeripheral aligned("top.per2", &context, {});
    struct Case {
        Component__TestPeripheral* device;
        int32_t log2Width;
        uint64_t address;
        pv::Tx_Result result;
        // An expected 0xEE after the access's own bytes shows that the device wrote no further
        // than the access size.
        std::vector<uint8_t> bytes;  // the first bytes of the buffer afterwards
    };
    // An access wider than the register does not go on into the next offset: 8 bytes from 0xC end
    // in zeros, while a read of 0x10 by itself would give 0xDEAD0010. With width -1 the open
    // variant answers OK and the aligned one ABORT, and in both cases the buffer stays untouched.
    const Case cases[] = {
        {&open, 1, 0xF, pv::Tx_Result::OK, {0x44, 0x00, 0xEE}},
        {&open, 3, 0xC, pv::Tx_Result::OK, {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0xEE}},
        {&open,
         4,
         0xC,
         pv::Tx_Result::OK,
         {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {&open, -1, 0xC, pv::Tx_Result::OK, {0xEE}},
        {&aligned, -1, 0xC, pv::Tx_Result::ABORT, {0xEE}},
        {&aligned, 0, 0xE, pv::Tx_Result::OK, {0x33, 0xEE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        // Larger than the widest access in the table, 16 bytes.
        uint8_t buffer[20];
        std::memset(buffer, 0xEE, sizeof buffer);
        pv::TransactionRecord record;
        record.log2Width = c.log2Width;
        record.data = buffer;
        pv::TransactionAttributes attributes;
        const pv::Tx_Result r =
            c.device->registerDevice()->read(pv::ReadTransaction(c.address, &record, &attributes));
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + c.bytes.size()), c.bytes);
    }
}

// A write without data (the bus never issues one) stores 0 and reads no buffer.
TEST(DescribedRegisters, AWriteWithoutDataReadsNothing) {
    busbench::NullContext context;
    // Both variants accept such a write, although the aligned one aborts a read of the same width.
    for (const ComponentDescription* variant :
         {&Component__TestPeripheral::description,
          &Component__TestPeripheral::openAccessDescription}) {
        Component__TestPeripheral d("top.per", &context, {}, *variant);
        // Not zero, so that the 0 stored by the write can be seen.
        d.data = 0x55;
        pv::TransactionRecord record;
        record.log2Width = -1;
        // A null pointer: a handler that fetched even one byte would crash here.
        record.data = nullptr;
        pv::TransactionAttributes attributes;
        EXPECT_EQ(d.registerDevice()->write(pv::WriteTransaction(0x8, &record, &attributes)),
                  pv::Tx_Result::OK);
        EXPECT_EQ(d.data, 0u);
    }
}

TEST(DescribedRegisters, WritesByVariant) {
    struct Case {
        const char* what;
        const ComponentDescription* variant;
        int32_t log2Width;
        uint64_t offset;
        uint64_t value;
        bool ok;
        uint32_t data;  // DATA afterwards (starts at 0x55555555)
    };
    // The aligned variant replaces the whole register and merges nothing: writing the halfword
    // 0xBEEF over 0x55555555 leaves 0x0000BEEF. The open variant stores just the first byte, 0x78
    // of 0x12345678. It also looks up the offset as it stands, so 0x9 finds no register; the bus
    // still reports success and DATA keeps its value.
    const Case cases[] = {
        {"aligned word", &Component__TestPeripheral::description, 2, 0x8, 0x12345678, true,
         0x12345678},
        {"aligned halfword: the bytes written, zero-extended",
         &Component__TestPeripheral::description, 1, 0x8, 0xBEEF, true, 0xBEEF},
        {"aligned byte", &Component__TestPeripheral::description, 0, 0x8, 0xAB, true, 0xAB},
        {"aligned byte at offset 1", &Component__TestPeripheral::description, 0, 0x9, 0xAB, false,
         0x55555555},
        {"aligned doubleword", &Component__TestPeripheral::description, 3, 0x8, 1, false,
         0x55555555},
        {"word", &Component__TestPeripheral::wordAccessDescription, 2, 0x8, 0x12345678, true,
         0x12345678},
        {"word: halfword refused", &Component__TestPeripheral::wordAccessDescription, 1, 0x8,
         0xBEEF, false, 0x55555555},
        {"open word: the first byte", &Component__TestPeripheral::openAccessDescription, 2, 0x8,
         0x12345678, true, 0x78},
        {"open byte at offset 1: the full offset",
         &Component__TestPeripheral::openAccessDescription, 0, 0x9, 0xAB, true, 0x55555555},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh device for each case, so the count of unmapped writes starts from zero.
        OnTheBus bus(*c.variant);
        bus.device->data = 0x55555555;
        EXPECT_EQ(bus.write(c.offset, c.log2Width, c.value), c.ok);
        EXPECT_EQ(bus.device->data, c.data) << std::hex << bus.device->data;
        // Only an open write at an offset without a register reaches the unmapped handler.
        EXPECT_EQ(bus.device->unmappedWrites, c.offset == 0x9 && c.ok ? 1u : 0u);
        if (bus.device->unmappedWrites) {
            // The handler gets the offset unrounded, 0x9 and not 0x8.
            EXPECT_EQ(bus.device->lastUnmappedOffset, 0x9u);
        }
    }
}

TEST(DescribedRegisters, HandlersReadOnlyUnmappedAndReset) {
    OnTheBus bus;
    Component__TestPeripheral& d = *bus.device;
    // Write handler: CTRL keeps its low byte and drives STATUS.
    EXPECT_TRUE(bus.write(0x0, 2, 0x1234));
    // 0x1234 masked to its low byte.
    EXPECT_EQ(d.ctrl, 0x34u);
    uint64_t v = 0;
    EXPECT_TRUE(bus.read(0x4, 2, v));
    // Nothing has been written at 0x4 so far: this 1 comes from the CTRL write alone.
    EXPECT_EQ(v, 1u);
    // Read-only: the write is accepted and ignored.
    EXPECT_TRUE(bus.write(0x4, 2, 0xFFFF));
    // The bus reports success for a write to a read-only register, so only the unchanged member
    // shows that it was dropped.
    EXPECT_EQ(d.status, 1u);
    EXPECT_TRUE(bus.write(0xC, 2, 0));
    EXPECT_EQ(d.id, kIdValue);
    // Read handler with a side effect, also for debug reads.
    d.data = 0x100;
    EXPECT_TRUE(bus.read(0x8, 2, v));
    // The handler counts before it returns, so the first read after storing 0x100 already gives
    // 0x101.
    EXPECT_EQ(v, 0x101u);
    EXPECT_TRUE(bus.read(0x8, 2, v, true));
    // A debug read has the same side effect here as a normal one, so looking at DATA changes it.
    EXPECT_EQ(v, 0x102u);
    EXPECT_EQ(d.dataReads, 2u);
    // No register at 0x10.
    EXPECT_TRUE(bus.read(0x10, 2, v));
    // The unmapped handler answers with 0xDEAD0000 combined with the offset, here 0x10.
    EXPECT_EQ(v, 0xDEAD0010u);
    EXPECT_EQ(d.unmappedReads, 1u);
    EXPECT_TRUE(bus.write(0x7F0, 2, 1));
    // Still 1: the ignored writes to STATUS and ID did not reach the unmapped handler.
    EXPECT_EQ(d.unmappedWrites, 1u);
    EXPECT_EQ(d.lastUnmappedOffset, 0x7F0u);

    // Generated reset: every declared register with storage to its reset value.
    d.id = 0;
    d.data = 7;
    d.resetRegisters();
    EXPECT_EQ(d.ctrl, 0u);
    EXPECT_EQ(d.status, 0u);
    EXPECT_EQ(d.data, 0u);
    // The reset goes to the member itself, so it also restores a register that bus writes cannot
    // change.
    EXPECT_EQ(d.id, kIdValue);
}

// ---- Debug interface ----

std::vector<ksnapi::SKIVRegGroup_t> groupsOf(tq::SKIVBase& skiv) {
    // Room for eight groups. The call reports in n how many it filled, and the resize drops the
    // rest.
    std::vector<ksnapi::SKIVRegGroup_t> groups(8);
    uint32_t n = 0;
    EXPECT_EQ(skiv.SKIVRegGetGroups(0, 8, &n, groups.data()), SKIV_STATUS_OK);
    groups.resize(n);
    return groups;
}

// The counterpart of groupsOf for the registers of one group, with the same room for eight. The
// group is given by its id, not by its position.
std::vector<ksnapi::SKIVRegInfo_t> registersOf(tq::SKIVBase& skiv, uint32_t group) {
    std::vector<ksnapi::SKIVRegInfo_t> regs(8);
    uint32_t n = 0;
    EXPECT_EQ(skiv.SKIVRegGetMap(group, 0, 8, &n, regs.data()), SKIV_STATUS_OK);
    regs.resize(n);
    return regs;
}

TEST(DescribedDebugInterface, RegisterTableThenETFR) {
    OnTheBus bus;
    Component__TestPeripheral& d = *bus.device;
    tq::SKIVBase* skiv = d.createDebugInterface(nullptr);
    ASSERT_NE(skiv, nullptr);
    // A second call hands back the existing interface and does not make another.
    EXPECT_EQ(d.createDebugInterface(nullptr), skiv);

    ksnapi::SKIVTargetFeatures_t f;
    ASSERT_EQ(skiv->SKIVXfaceGetFeatures(&f), SKIV_STATUS_OK);
    EXPECT_STREQ(f.targetName, "TestPeripheral");
    EXPECT_STREQ(f.targetVersion, "1.0");
    EXPECT_EQ(f.nExtendedTargetFeaturesRegNum, 4u);  // its position, after the four registers

    const auto groups = groupsOf(*skiv);
    // The indexing below needs both groups, hence the fatal check.
    ASSERT_EQ(groups.size(), 2u);
    EXPECT_STREQ(groups[0].name, "Default");
    EXPECT_EQ(groups[0].numRegsInGroup, 4u);
    EXPECT_STREQ(groups[1].name, "ExtendedTargetFeatureRegisterGroup");
    EXPECT_STREQ(groups[1].description, "ExtendedTargetFeatureRegisterGroup");
    EXPECT_TRUE(groups[1].isPseudo);
    EXPECT_EQ(groups[1].numRegsInGroup, 1u);

    // Takes the id from the group's record, so the test does not assume that ids equal positions.
    const auto regs = registersOf(*skiv, groups[0].groupID);
    ASSERT_EQ(regs.size(), 4u);
    const char* names[] = {"CTRL", "STATUS", "DATA", "ID"};
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_STREQ(regs[i].name, names[i]);
        // regNumber is the position in the table and differs from the register's id: DATA has
        // number 2 and id 0x8.
        EXPECT_EQ(regs[i].regNumber, i);
        EXPECT_EQ(regs[i].bitsWide, 32u);
        EXPECT_EQ(regs[i].display, ksnapi::SKIV_REGTYPE_HEX);
    }
    EXPECT_EQ(regs[1].attribute, ksnapi::SKIV_REG_READ_ONLY);
    EXPECT_STREQ(regs[2].description, "Data, counts its reads");
    const auto etfr = registersOf(*skiv, groups[1].groupID);
    ASSERT_EQ(etfr.size(), 1u);
    EXPECT_STREQ(etfr[0].name, "ETFR");
    EXPECT_STREQ(etfr[0].description, "Extended Target Features");
    EXPECT_EQ(etfr[0].display, ksnapi::SKIV_REGTYPE_STRING);
    // Numbering runs on across the groups, so ETFR follows the last register, ID, which has number
    // 3.
    EXPECT_EQ(etfr[0].regNumber, 4u);
    // Ids: the offsets, then the smallest free one for ETFR.
    const auto& table = skiv->registerTable();
    ASSERT_EQ(table.size(), 5u);
    EXPECT_EQ(table[2].registerId, 0x8u);
    // CTRL at offset 0x0 already holds id 0, which makes 1 the smallest free id.
    EXPECT_EQ(table[4].registerId, 1u);
}

TEST(DescribedDebugInterface, RegisterAccessesRunTheBusHandlers) {
    OnTheBus bus;
    Component__TestPeripheral& d = *bus.device;
    tq::SKIVBase* skiv = d.createDebugInterface(nullptr);
    d.data = 0x40;
    ksnapi::SKIVReg_t reg;
    reg.regNumber = 2;  // DATA
    uint32_t n = 0;
    ASSERT_EQ(skiv->SKIVRegRead(1, &reg, &n, true), SKIV_STATUS_OK);
    EXPECT_EQ(n, 1u);
    uint32_t value = 0;
    std::memcpy(&value, reg.bytes, 4);
    // 0x40 plus one: the read through the debug interface ran the same counting handler as a bus
    // read.
    EXPECT_EQ(value, 0x41u);
    EXPECT_EQ(d.dataReads, 1u);

    ksnapi::SKIVReg_t ctrl;
    ctrl.regNumber = 0;
    const uint32_t written = 0x1234;
    std::memcpy(ctrl.bytes, &written, 4);
    ASSERT_EQ(skiv->SKIVRegWrite(1, &ctrl, &n, true), SKIV_STATUS_OK);
    // The same effect as the bus write of 0x1234: CTRL keeps 0x34 and STATUS follows.
    EXPECT_EQ(d.ctrl, 0x34u);
    EXPECT_EQ(d.status, 1u);

    ksnapi::SKIVReg_t status;
    status.regNumber = 1;
    // The debug interface reports the refusal, whereas a bus write to STATUS succeeds and is
    // ignored.
    EXPECT_EQ(skiv->SKIVRegWrite(1, &status, &n, true), ksnapi::SKIV_STATUS_PermissionDenied);
}

TEST(DescribedDebugInterface, ETFRReadsEmptyAndRefusesWritesAndBreakpoints) {
    busbench::NullContext context;
    Component__TestPeripheral peripheral("top.per", &context, {});
    Component__TestBare bare("top.bare", &context, {});
    struct Case {
        GeneratedComponent* component;
        uint32_t etfrNumber, etfrId;
    };
    // ETFR's number and id both depend on the registers before it. After the peripheral's four
    // registers it gets number 4 and id 1; in the bare component nothing precedes it and both are
    // 0.
    for (const Case& c : {Case{&peripheral, 4, 1}, Case{&bare, 0, 0}}) {
        SCOPED_TRACE(c.component->className());
        tq::SKIVBase* skiv = c.component->createDebugInterface(nullptr);
        EXPECT_EQ(skiv->registerTable().at(c.etfrNumber).registerId, c.etfrId);
        ksnapi::SKIVTargetFeatures_t f;
        ASSERT_EQ(skiv->SKIVXfaceGetFeatures(&f), SKIV_STATUS_OK);
        EXPECT_EQ(f.nExtendedTargetFeaturesRegNum, c.etfrNumber);

        ksnapi::SKIVReg_t reg;
        reg.regNumber = c.etfrNumber;
        // Filled with non-zero bytes, so the 0 expected in the first byte can only come from the
        // read, which stores an empty text.
        std::memset(reg.bytes, 'x', sizeof reg.bytes);
        uint32_t n = 0;
        ASSERT_EQ(skiv->SKIVRegRead(1, &reg, &n, false), SKIV_STATUS_OK);
        EXPECT_EQ(reg.bytes[0], 0);
        EXPECT_EQ(skiv->SKIVRegWrite(1, &reg, &n, true), ksnapi::SKIV_STATUS_PermissionDenied);
        // Pins the numeric value of the status as well as its name.
        EXPECT_EQ(ksnapi::SKIV_STATUS_PermissionDenied, 11);

        for (uint32_t trigger :
             {ksnapi::SKIV_BPT_TRIGGER_ON_READ, ksnapi::SKIV_BPT_TRIGGER_ON_WRITE}) {
            ksnapi::SKIVBptRequest_t request;
            request.type = ksnapi::SKIV_BPT_REGISTER;
            request.regNumber = c.etfrNumber;
            request.triggerType = trigger;
            request.enabled = 1;
            uint32_t id = 0;
            // Read and write triggers are both refused, for a component with registers and for one
            // without.
            EXPECT_EQ(skiv->SKIVBptSet(&request, &id), ksnapi::SKIV_STATUS_ArgNotSupported);
        }
    }
    // The bare component: one group, one register.
    const auto groups = groupsOf(*bare.debugInterface());
    // No group is made for registers that do not exist, so ETFR's group is the only one.
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_STREQ(groups[0].name, "ExtendedTargetFeatureRegisterGroup");
    EXPECT_EQ(groups[0].numRegsInGroup, 1u);
    // No parameters: none to list.
    uint32_t count = 0;
    ksnapi::SKIVParameterInfo_t info;
    EXPECT_EQ(bare.debugInterface()->SKIVGetParameters(0, 1, &count, &info),
              ksnapi::SKIV_STATUS_CmdNotSupported);
}

TEST(DescribedDebugInterface, ParametersThroughTheHooks) {
    busbench::NullContext context;
    Component__TestPeripheral d("top.per", &context, {});
    tq::SKIVBase* skiv = d.createDebugInterface(nullptr);

    std::vector<ksnapi::SKIVParameterInfo_t> infos(8);
    uint32_t n = 0;
    ASSERT_EQ(skiv->SKIVGetParameters(0, 8, &n, infos.data()), SKIV_STATUS_OK);
    // The closing definition is left out, so five of the six definitions are listed.
    ASSERT_EQ(n, 5u);
    EXPECT_STREQ(infos[0].name, "enable");
    EXPECT_STREQ(infos[4].name, "label");

    // This path applies the declared range: 0x1000 ends up as the divider's maximum 0x100.
    // parameter_write_func by itself stores a value without that check.
    ksnapi::SKIVParameterValue_t values[] = {
        {kDividerId, ksnapi::SKIV_PARAM_INT, 0x1000},  // above the range: clamped
        {kOffsetId, ksnapi::SKIV_PARAM_INT, -3},
        {kEnableId, ksnapi::SKIV_PARAM_BOOL, 0},
        {kLabelId, ksnapi::SKIV_PARAM_STRING, 0, "from the debugger"},
    };
    ksnapi::SKIVFactoryErrorMessage_t error;
    ASSERT_EQ(skiv->SKIVSetParameters(4, values, &error), SKIV_STATUS_OK);
    EXPECT_EQ(d.divider, 0x100u);
    EXPECT_EQ(d.offset, -3);
    EXPECT_FALSE(d.enable);
    EXPECT_EQ(d.label, "from the debugger");

    // Only the id and the type are filled in; the call supplies the values.
    ksnapi::SKIVParameterValue_t read[] = {{kOffsetId, ksnapi::SKIV_PARAM_INT},
                                           {kLabelId, ksnapi::SKIV_PARAM_STRING}};
    uint32_t got = 0;
    ASSERT_EQ(skiv->SKIVGetParameterValues(2, &got, read), SKIV_STATUS_OK);
    EXPECT_EQ(got, 2u);
    EXPECT_EQ(read[0].intValue, -3);
    EXPECT_STREQ(read[1].stringValue, "from the debugger");

    // Another component's id.
    ksnapi::SKIVParameterValue_t foreign[] = {{0x10000074, ksnapi::SKIV_PARAM_INT, 1}};
    // Accepts any failure status, since only the refusal matters here.
    EXPECT_NE(skiv->SKIVSetParameters(1, foreign, &error), SKIV_STATUS_OK);

    // After this call skiv must no longer be used.
    d.releaseDebugInterface();
    EXPECT_EQ(d.debugInterface(), nullptr);
}

}  // namespace described_registers
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
