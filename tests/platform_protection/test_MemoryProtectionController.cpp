// The memory protection controller on the shared bus bench: its register window, the block
// table and the decisions it feeds, the violation record and interrupt, the register access
// rules, and the routes it drops when its configuration changes.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <systemc>
#include <vector>

#include "framework/pv/mapper/IDAU.h"
#include "models/protection/LabellerIdauSecurity.h"
#include "models/protection/QUBIS_MemoryProtectionController.h"
#include "models/scheduling/SchedulerThread.h"
#include "tests/platform_protection/ProtectionBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace mpc_test {

using protection_bench::Access;
using protection_bench::kNonSecure;
using protection_bench::kSecure;
using protection_bench::ProtectionBus;
using MPC = Component__QUBIS_MemoryProtectionController;

constexpr uint32_t CTRL = 0x000, BLK_MAX = 0x010, BLK_CFG = 0x014, BLK_IDX = 0x018, BLK_LUT = 0x01C,
                   INT_STAT = 0x020, INT_CLEAR = 0x024, INT_EN = 0x028, INT_INFO1 = 0x02C,
                   INT_INFO2 = 0x030, INT_SET = 0x034;
constexpr uint64_t kMemory = 0x10000;
// The numbers StateLineProbe stores for the line's two states, so irq.seen can be compared as a
// plain list.
constexpr uint32_t kAsserted = 0, kClear = 1;

// BLK_CFG 3 gives 256-byte blocks with one table bit each, so a word covers 32 x 256 = 0x2000
// bytes. BLK_MAX 3 is the last index, so four words guard 0x8000 bytes, half of the data window.
tq::Params smallTable() {
    tq::Params p;
    p["BLK_CFG"] = int64_t(3);
    p["BLK_MAX"] = int64_t(3);
    return p;
}

// The controller between two bus windows, one for its data path and one for its registers.
// Construction connects the ports, then runs init and, unless told otherwise, reset; the map
// changes those steps caused are thrown away, so a test sees just its own.
struct Rig {
    explicit Rig(const tq::Params& params = smallTable(), bool resetFirst = true)
        : mpc("top.mpc", protection_bench::sharedSimulation(), params) {
        // The order of the two attach calls fixes the window numbers: reached() reads memory(0),
        // and takeMapChanges reports the data path as 0.
        data = bus.attach(mpc.findPort("pvbus_s"), kMemory, mpc.findPort("pvbus_m"));
        config = bus.attach(mpc.findPort("config_pvbus_s"), 0x1000);
        EXPECT_TRUE(mpc.findPort("mpc_irq")->connectTo(&irq.port));
        mpc.init();
        if (resetFirst) mpc.reset(0);
        bus.takeMapChanges();
    }
    uint32_t reg(uint32_t offset) { return bus.peek32(config + offset); }
    void setReg(uint32_t offset, uint32_t value) {
        EXPECT_TRUE(bus.write32(config + offset, value)) << std::hex << offset;
    }
    // With auto-increment on, as after a reset, the second write also steps BLK_IDX to index + 1,
    // unless index is the last word. A test that reads the word back must select it again first.
    void setWord(uint32_t index, uint32_t value) {
        setReg(BLK_IDX, index);
        setReg(BLK_LUT, value);
    }
    // A data read: false on a bus error; *value gets what came back.
    bool read(uint32_t offset, const Access& a, uint32_t* value) {
        *value = 0xDEADBEEF;
        // The marker set beforehand tells a refused read that returns zero from one that delivers
        // nothing.
        return bus.read32(data + offset, value, a);
    }
    size_t reached() { return bus.memory(0).seen.size(); }
    // The address INT_INFO1 records for a data offset (the window passes addresses unchanged).
    uint32_t info(uint32_t offset) const { return static_cast<uint32_t>(data + offset); }

    // Declared ahead of mpc, so the bus and the interrupt probe outlive the controller connected
    // to them.
    ProtectionBus bus;
    protection_bench::StateLineProbe irq;
    MPC mpc;
    uint64_t data = 0, config = 0;
};

TEST(MemoryProtectionController, RecordAndIdentificationWindow) {
    EXPECT_STREQ(MPC::description.text, "Qubis Subsystem Memory Protection Controller");
    EXPECT_STREQ(MPC::description.componentType, "Peripheral");
    Rig rig;
    struct Case {
        uint32_t offset, value;
    };
    // CTRL is the one writable register in this list: all ones leave 0x1D0, the writable bits
    // 0x150 plus bit 7. That write also sets the lock, and the register window still answers
    // afterwards.
    for (const Case c :
         {Case{0xFF0, 0x0D}, Case{0xFF4, 0xF0}, Case{0xFF8, 0x05}, Case{0xFFC, 0xB1},
          Case{0xFD4, 0}, Case{0xFD8, 0}, Case{0xFDC, 0}, Case{CTRL, 0x100}, Case{BLK_MAX, 3},
          Case{BLK_CFG, 3}, Case{0x004, 0}, Case{0x038, 0}, Case{0xFEC, 0}, Case{0xFCC, 0}}) {
        rig.setReg(c.offset, 0xFFFFFFFF);  // read-only and unmapped offsets ignore writes
        EXPECT_EQ(rig.reg(c.offset), c.offset == CTRL ? 0x1D0u : c.value) << std::hex << c.offset;
    }
}

TEST(MemoryProtectionController, CtrlKeepsItsWritableBitsAndAcknowledgesTheLock) {
    Rig rig;
    struct Case {
        uint32_t written, read;
    };
    // Bit 6 requests the lock and bit 7 reports it: 0x40 reads back as 0xC0, while 0x80 written
    // alone has no effect and reads as 0.
    for (const Case c : {Case{0xFFFFFFFF, 0x1D0}, Case{0x40, 0xC0}, Case{0x80, 0x0},
                         Case{0x110, 0x110}, Case{0x0, 0x0}}) {
        rig.setReg(CTRL, c.written);
        EXPECT_EQ(rig.reg(CTRL), c.read) << std::hex << c.written;
    }
    // A byte write changes only its byte: bit 8 (auto-increment) survives a write of byte 0.
    rig.setReg(CTRL, 0x100);
    const uint8_t byte = 0x10;
    EXPECT_TRUE(rig.bus.write(rig.config + CTRL, 0, 1, &byte, kSecure));
    EXPECT_EQ(rig.reg(CTRL), 0x110u);
    // A zero halfword at offset 2 covers bits 16 to 31, so the 0x110 in the low half must stay.
    const uint16_t half = 0x0000;
    EXPECT_TRUE(rig.bus.write(rig.config + CTRL + 2, 1, 1, &half, kSecure));
    EXPECT_EQ(rig.reg(CTRL), 0x110u);
}

TEST(MemoryProtectionController, TableWordsThroughIndexAndAutoIncrement) {
    Rig rig;
    rig.setReg(BLK_IDX, 0);
    // Each write steps the index until it reaches BLK_MAX, where it stays: 0x11 to 0x33 fill words
    // 0 to 2, then 0x44, 0x55 and 0x66 land one over the other in word 3.
    for (uint32_t v : {0x11u, 0x22u, 0x33u, 0x44u, 0x55u, 0x66u}) rig.setReg(BLK_LUT, v);
    EXPECT_EQ(rig.reg(BLK_IDX), 3u);
    rig.setReg(BLK_IDX, 4);  // above BLK_MAX: ignored
    EXPECT_EQ(rig.reg(BLK_IDX), 3u);
    rig.setReg(BLK_IDX, 0);
    std::vector<uint32_t> words;
    // Reads step the index too and stop at the same place, so the fourth and fifth both return
    // word 3.
    for (int i = 0; i < 5; ++i) words.push_back(rig.reg(BLK_LUT));
    EXPECT_EQ(words, (std::vector<uint32_t>{0x11, 0x22, 0x33, 0x66, 0x66}));
    rig.setReg(CTRL, 0);  // no auto-increment
    rig.setReg(BLK_IDX, 1);
    rig.setReg(BLK_LUT, 0x77);
    EXPECT_EQ(rig.reg(BLK_LUT), 0x77u);
    EXPECT_EQ(rig.reg(BLK_IDX), 1u);
    // The table survives a reset; the registers do not.
    rig.mpc.reset(0);
    // 0x100 is auto-increment alone: the reset switches back on what was switched off above.
    EXPECT_EQ(rig.reg(CTRL), 0x100u);
    EXPECT_EQ(rig.reg(BLK_IDX), 0u);
    rig.setReg(BLK_IDX, 1);
    EXPECT_EQ(rig.reg(BLK_LUT), 0x77u);
}

// Software (or a debugger) may fill the table between init and the first reset: the words
// are kept, and the reset that follows leaves them in force.
TEST(MemoryProtectionController, WordsWrittenBeforeTheFirstResetAreKept) {
    // The false leaves out the constructor's reset, so the words below meet a controller that has
    // been through init alone.
    Rig rig(smallTable(), false);
    rig.setWord(2, 0xFFFFFFFF);
    rig.setReg(BLK_IDX, 2);
    EXPECT_EQ(rig.reg(BLK_LUT), 0xFFFFFFFFu);
    rig.mpc.reset(0);
    uint32_t v = 0;
    // Offset 0x4000 / 0x2000 = word 2, now all ones: the non-secure read gets the memory's fill
    // pattern, while the secure read is refused and returns zero.
    EXPECT_TRUE(rig.read(0x4000, kNonSecure, &v));
    EXPECT_EQ(v, 0x5A5A5A5Au);
    EXPECT_TRUE(rig.read(0x4000, kSecure, &v));
    EXPECT_EQ(v, 0u);
}

// The debugger sees the window's registers under their debug names and reaches them through
// the same routines as the bus: a debugger read of BLK_LUT advances BLK_IDX too.
TEST(MemoryProtectionController, DebugRegistersAreTheWindowRegisters) {
    Rig rig;
    tq::SKIVBase* skiv = rig.mpc.createDebugInterface(nullptr);
    ASSERT_NE(skiv, nullptr);
    const char* names[] = {"CTRL",
                           "BLK_MAX",
                           "BLK_CFG",
                           "BLK_IDX",
                           "BLK_LUT",
                           "INT_STAT",
                           "INT_CLEAR",
                           "INT_EN",
                           "INT_INFO1_virtual",
                           "INT_INFO2_virtual",
                           "INT_SET",
                           "PIDR4",
                           "PIDR5",
                           "PIDR6",
                           "PIDR7",
                           "PIDR0",
                           "PIDR1",
                           "PIDR2",
                           "CIDR0",
                           "CIDR1",
                           "CIDR2",
                           "CIDR3",
                           "ETFR"};
    // The register numbers used below are positions in this table, so the order of the names
    // counts: BLK_LUT is number 4, while its registerId is the byte offset 0x01C.
    const auto& table = skiv->registerTable();
    ASSERT_EQ(table.size(), std::size(names));
    for (size_t i = 0; i < table.size(); ++i) EXPECT_STREQ(table[i].name, names[i]);
    EXPECT_EQ(table[4].registerId, BLK_LUT);

    rig.setWord(0, 0xA5);
    // setWord has already moved the index on to 1, so word 0 must be selected again before it is
    // read.
    rig.setReg(BLK_IDX, 0);
    ksnapi::SKIVReg_t reg;
    reg.regNumber = 4;  // BLK_LUT
    uint32_t n = 0;
    // The last argument asks for the read's side effects, which is what moves BLK_IDX from 0 to 1
    // here.
    EXPECT_EQ(skiv->SKIVRegRead(1, &reg, &n, true), ksnapi::SKIV_STATUS_OK);
    uint32_t value = 0;
    std::memcpy(&value, reg.bytes, 4);
    EXPECT_EQ(value, 0xA5u);
    EXPECT_EQ(rig.reg(BLK_IDX), 1u);
}

// A debugger's write of BLK_LUT takes the word BLK_IDX selects, as the bus's does, and steps
// the index once; a debugger's read without side effects leaves the index where it is.
TEST(MemoryProtectionController, TheDebuggersTableWriteTakesTheSelectedWord) {
    Rig rig;
    tq::SKIVBase* skiv = rig.mpc.createDebugInterface(nullptr);
    ASSERT_NE(skiv, nullptr);
    // The value travels in the first four bytes of reg.bytes, and n comes back as the number of
    // registers written.
    const auto debugWrite = [&](uint32_t number, uint32_t value) {
        ksnapi::SKIVReg_t reg;
        reg.regNumber = number;
        std::memcpy(reg.bytes, &value, 4);
        uint32_t n = 0;
        EXPECT_EQ(skiv->SKIVRegWrite(1, &reg, &n, true), ksnapi::SKIV_STATUS_OK);
        EXPECT_EQ(n, 1u);
    };
    const auto debugRead = [&](uint32_t number) {
        ksnapi::SKIVReg_t reg;
        reg.regNumber = number;
        uint32_t n = 0, value = 0;
        EXPECT_EQ(skiv->SKIVRegRead(1, &reg, &n, false), ksnapi::SKIV_STATUS_OK);
        std::memcpy(&value, reg.bytes, 4);
        return value;
    };
    constexpr uint32_t kIdx = 3, kLut = 4;  // register numbers
    debugWrite(kIdx, 1);
    debugWrite(kLut, 0xFFFFFFFF);
    // The write landed in word 1 and stepped the index, so the debugger's next read shows word 2,
    // still 0.
    EXPECT_EQ(rig.reg(BLK_IDX), 2u);
    EXPECT_EQ(debugRead(kLut), 0u);  // word 2
    EXPECT_EQ(rig.reg(BLK_IDX), 2u);
    debugWrite(kIdx, 1);
    EXPECT_EQ(debugRead(kLut), 0xFFFFFFFFu);
    EXPECT_EQ(debugRead(kLut), 0xFFFFFFFFu);
    // Over the bus the reads do step: the first returns word 0 and leaves the index at 1, the
    // second returns the word the debugger wrote.
    rig.setReg(BLK_IDX, 0);
    EXPECT_EQ(rig.reg(BLK_LUT), 0u);
    EXPECT_EQ(rig.reg(BLK_LUT), 0xFFFFFFFFu);
    // Word 1's blocks (offsets 0x2000-0x3FFF) take non-secure accesses.
    uint32_t v = 0;
    EXPECT_TRUE(rig.read(0x2000, kNonSecure, &v));
    // Register accesses go through the other window, so this one read is all the data memory has
    // seen.
    EXPECT_EQ(rig.reached(), 1u);
}

TEST(MemoryProtectionController, AfterResetEveryBlockIsSecure) {
    Rig rig;
    uint32_t v = 0;
    EXPECT_TRUE(rig.read(0x100, kSecure, &v));
    EXPECT_EQ(v, 0x5A5A5A5Au);
    const size_t reached = rig.reached();
    // With CTRL bit 4 clear a refusal is no bus error: this read succeeds with zero, and the write
    // below reports success but is dropped.
    EXPECT_TRUE(rig.read(0x100, kNonSecure, &v));
    EXPECT_EQ(v, 0u);
    EXPECT_TRUE(rig.bus.write32(rig.data + 0x100, 0x12345678, kNonSecure));
    // 0x110 keeps auto-increment and adds bit 4, which turns refusals into bus errors.
    rig.setReg(CTRL, 0x110);
    EXPECT_FALSE(rig.read(0x100, kNonSecure, &v));
    EXPECT_EQ(rig.reached(), reached);
    EXPECT_EQ(rig.bus.memory(0).bytes[0x100], 0x5A);
}

TEST(MemoryProtectionController, AWordOfOnesMakesItsBlocksNonSecure) {
    Rig rig;
    EXPECT_EQ(rig.mpc.protectedSpan, 0x8000u);
    EXPECT_EQ(rig.mpc.gating.lut.size(), 4u);
    rig.setWord(2, 0xFFFFFFFF);
    struct Case {
        uint32_t offset;
        bool nonSecureBlock;
    };
    // Word 2 starts at 2 x 0x2000 = 0x4000 and ends at 0x5FFF, so the cases sit on both sides of
    // each edge. 0xC000 modulo the span 0x8000 is 0x4000 again.
    for (const Case c : {Case{0x3FFC, false}, Case{0x4000, true}, Case{0x5FFC, true},
                         Case{0x6000, false}, Case{0xC000, true}}) {  // 0xC000: span wraps
        uint32_t v = 0;
        EXPECT_TRUE(rig.read(c.offset, kSecure, &v));
        // Being secure is no general pass: the access must match its block, so what one side may
        // read the other sees as zero.
        EXPECT_EQ(v, c.nonSecureBlock ? 0u : 0x5A5A5A5Au) << std::hex << c.offset;
        EXPECT_TRUE(rig.read(c.offset, kNonSecure, &v));
        EXPECT_EQ(v, c.nonSecureBlock ? 0x5A5A5A5Au : 0u) << std::hex << c.offset;
    }
}

// The gate tells no direction apart: a route it passes holds for reads and writes alike, and
// a grant made over it may serve both.
TEST(MemoryProtectionController, APassedRouteHoldsForBothDirections) {
    Rig rig;
    rig.setWord(2, 0xFFFFFFFF);
    struct Case {
        uint32_t offset;
        bool nonSecure, isRead;
    };
    for (const Case c : {Case{0x100, false, true}, Case{0x100, false, false},
                         Case{0x4000, true, true}, Case{0x4000, true, false}}) {
        pv::TransactionAttributes a;
        a.flags = pv::TransactionAttributes::PRIVILEGED |
                  (c.nonSecure ? uint32_t(pv::TransactionAttributes::NON_SECURE) : 0u);
        // The request is handed straight to remap, with no bus between. The window base 0x20000000
        // is a multiple of the span 0x8000, so the gate reduces the address to the offset given in
        // the case.
        busbench::BareRemapRequest request(rig.data + c.offset, c.isRead, a);
        EXPECT_EQ(rig.mpc.remap(request), MemGating::kRoute);
        EXPECT_EQ(request.bothDirections, 1) << std::hex << c.offset << " read " << c.isRead;
    }
}

TEST(MemoryProtectionController, OnlyTheFirstViolationIsRecordedWhileAsserted) {
    Rig rig;
    uint32_t v = 0;
    // Disabled: refused, neither recorded nor signalled; INT_SET is ignored.
    EXPECT_TRUE(rig.read(0x200, kNonSecure, &v));
    rig.setReg(INT_SET, 1);
    EXPECT_EQ(rig.reg(INT_STAT), 0u);
    EXPECT_TRUE(rig.irq.seen.empty());

    rig.setReg(INT_EN, 0xFFFFFFFF);
    EXPECT_EQ(rig.reg(INT_EN), 1u);
    Access ns = kNonSecure;
    ns.masterId = 0x45;
    // The read at 0x204 sets INT_STAT; until that is cleared, the one at 0x308 is refused without
    // touching the record or the line.
    EXPECT_TRUE(rig.read(0x204, ns, &v));
    EXPECT_TRUE(rig.read(0x308, ns, &v));
    EXPECT_EQ(rig.reg(INT_STAT), 1u);
    EXPECT_EQ(rig.reg(INT_INFO1), rig.info(0x204));
    // Bit 16 marks a non-secure access and the low 16 bits hold the master: 0x10000 + 0x45.
    EXPECT_EQ(rig.reg(INT_INFO2), 0x10045u);
    EXPECT_EQ(rig.irq.seen, (std::vector<uint32_t>{kAsserted}));
    rig.setReg(INT_CLEAR, 1);
    EXPECT_EQ(rig.reg(INT_STAT), 0u);
    EXPECT_EQ(rig.reg(INT_INFO1), rig.info(0x204));  // kept until the next record
    EXPECT_EQ(rig.irq.seen, (std::vector<uint32_t>{kAsserted, kClear}));

    // With blocks 0 to 31 non-secure, a secure read becomes the violation, marked by bit 17:
    // 0x20000 plus 0x12345 cut to 0x2345 gives 0x22345.
    rig.setWord(0, 0xFFFFFFFF);
    Access secure = kSecure;
    secure.masterId = 0x12345;  // only the low 16 bits are kept
    EXPECT_TRUE(rig.read(0x10, secure, &v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(rig.reg(INT_INFO2), 0x22345u);
    rig.setReg(INT_CLEAR, 1);
    // With INT_EN at 1, INT_SET raises the interrupt without any access; the same write was
    // ignored earlier while INT_EN was 0.
    rig.setReg(INT_SET, 1);
    EXPECT_EQ(rig.reg(INT_STAT), 1u);
    EXPECT_EQ(rig.irq.seen,
              (std::vector<uint32_t>{kAsserted, kClear, kAsserted, kClear, kAsserted}));
    // Reset clears the record but leaves the interrupt as it was.
    rig.mpc.reset(0);
    EXPECT_EQ(rig.reg(INT_INFO1), 0u);
    EXPECT_EQ(rig.reg(INT_STAT), 1u);
}

// The blocks of one 4 KiB page disagree here, so no single answer fits the whole page and the
// accesses routed through it must be checked one by one.
TEST(MemoryProtectionController, AMixedPageIsDecidedAccessByAccess) {
    Rig rig;
    rig.setReg(INT_EN, 1);
    rig.setWord(0, 1u << 3);  // block 3 (0x300..0x3FF) non-secure, the rest of page 0 secure
    uint32_t v = 0;
    // This passing read comes first so that a route for the page exists when the refused access
    // follows.
    EXPECT_TRUE(rig.read(0x000, kSecure, &v));
    EXPECT_EQ(v, 0x5A5A5A5Au);
    const size_t reached = rig.reached();
    // The same page, the same route: the remapper refuses and records from the access itself.
    EXPECT_TRUE(rig.read(0x304, kSecure, &v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(rig.reached(), reached);
    EXPECT_EQ(rig.reg(INT_STAT), 1u);
    EXPECT_EQ(rig.reg(INT_INFO1), rig.info(0x304));
    EXPECT_EQ(rig.reg(INT_INFO2), 0x20000u);

    // Every beat and byte of a refused burst reads as zero; a refused write changes nothing.
    uint8_t burst[32];
    std::memset(burst, 0xAA, sizeof burst);
    // Four beats of 8 bytes, 0x300 to 0x31F, stay inside block 3. The 0xAA fill shows that the
    // zeros were really written into the buffer.
    EXPECT_TRUE(rig.bus.read(rig.data + 0x300, 3, 4, burst, kSecure));
    for (uint8_t b : burst) EXPECT_EQ(b, 0);
    EXPECT_TRUE(rig.bus.write32(rig.data + 0x310, 0x01020304, kSecure));
    EXPECT_EQ(rig.bus.memory(0).bytes[0x310], 0x5A);
    EXPECT_TRUE(rig.read(0x100, kSecure, &v));
    EXPECT_EQ(v, 0x5A5A5A5Au);
    // With error responses the remapper answers ABORT.
    rig.setReg(CTRL, 0x110);
    // Block 1 is secure and still passes with bit 4 set; block 3 refuses the secure read and
    // serves the non-secure one.
    EXPECT_TRUE(rig.read(0x100, kSecure, &v));
    EXPECT_FALSE(rig.read(0x300, kSecure, &v));
    EXPECT_TRUE(rig.read(0x300, kNonSecure, &v));
    EXPECT_EQ(v, 0x5A5A5A5Au);
}

TEST(MemoryProtectionController, RoutesAreNeverSharedAcrossAttributes) {
    Rig rig;
    uint32_t v = 0;
    const Access debugNs{true, true, 0, 0, true};
    const Access sequence[] = {kSecure, kNonSecure, kSecure, debugNs, kNonSecure};
    // The address stays the same and its block is secure, so the attributes alone decide. The
    // debug access passes although it is non-secure, and the plain non-secure one after it must
    // not reuse that route.
    const bool passes[] = {true, false, true, true, false};
    for (size_t i = 0; i < 5; ++i) {
        const size_t before = rig.reached();
        EXPECT_TRUE(rig.read(0x40, sequence[i], &v));
        EXPECT_EQ(rig.reached() - before, passes[i] ? 1u : 0u) << i;
        EXPECT_EQ(v, passes[i] ? 0x5A5A5A5Au : 0u) << i;
    }
}

TEST(MemoryProtectionController, IdauLabelRefusesWithoutRecord) {
    Rig rig;
    rig.setReg(INT_EN, 1);
    // With its block non-secure the table would admit this access, so the refusal comes from the
    // label alone, and INT_STAT stays 0 although INT_EN is on.
    rig.setWord(0, 0xFFFFFFFF);
    Access labelled = kNonSecure;
    labelled.userFlags = protection_bench::kIdauLabel;
    uint32_t v = 0;
    EXPECT_TRUE(rig.read(0x80, labelled, &v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(rig.reg(INT_STAT), 0u);
    // The refusal of a labelled access follows CTRL bit 4 too, here with a bus error; the same
    // read without the label still passes.
    rig.setReg(CTRL, 0x110);
    EXPECT_FALSE(rig.read(0x80, labelled, &v));
    EXPECT_TRUE(rig.read(0x80, kNonSecure, &v));
    EXPECT_EQ(v, 0x5A5A5A5Au);
}

TEST(MemoryProtectionController, RegisterAccessRules) {
    Rig rig;
    uint64_t wide = 0;
    // Width 3 means 2^3 = 8 bytes, more than one 32-bit register holds, and is refused for reads
    // and writes alike.
    EXPECT_FALSE(rig.bus.read(rig.config + CTRL, 3, 1, &wide, kSecure));
    Access unprivileged = kSecure;
    unprivileged.privileged = false;
    uint32_t v = 0;
    EXPECT_FALSE(rig.bus.read32(rig.config + CTRL, &v, unprivileged));
    EXPECT_FALSE(rig.bus.write32(rig.config + CTRL, 0x10, unprivileged));
    // Non-secure access is refused for writes but served for reads; CTRL still at 0x100 shows that
    // none of the refused writes got through.
    EXPECT_FALSE(rig.bus.write32(rig.config + CTRL, 0x10, kNonSecure));
    EXPECT_FALSE(rig.bus.write(rig.config + CTRL, 3, 1, &wide, kSecure));
    EXPECT_TRUE(rig.bus.read32(rig.config + CTRL, &v, kNonSecure));
    EXPECT_EQ(v, 0x100u);
    // A byte read takes its lane.
    uint8_t byte = 0;
    // Register 0xFF4 holds 0xF0, so its byte 1, at 0xFF5, is 0 and its byte 0 is 0xF0.
    EXPECT_TRUE(rig.bus.read(rig.config + 0xFF5, 0, 1, &byte, kSecure));
    EXPECT_EQ(byte, 0);
    EXPECT_TRUE(rig.bus.read(rig.config + 0xFF4, 0, 1, &byte, kSecure));
    EXPECT_EQ(byte, 0xF0);
}

TEST(MemoryProtectionController, DisabledGatingPassesEverything) {
    tq::Params p = smallTable();
    p["DISABLE_GATING"] = true;
    Rig rig(p);
    rig.setReg(INT_EN, 1);
    // 0x150 is auto-increment, the lock and error responses together. Block 5 is secure, so with
    // gating on the non-secure read below would be a violation and, with INT_EN set, recorded.
    rig.setReg(CTRL, 0x150);  // even the lock
    uint32_t v = 0;
    for (const Access& a : {kSecure, kNonSecure}) {
        EXPECT_TRUE(rig.read(0x500, a, &v));
        EXPECT_EQ(v, 0x5A5A5A5Au);
    }
    EXPECT_EQ(rig.reg(INT_STAT), 0u);
}

TEST(MemoryProtectionController, ParameterWritesAndInvalidationDropRoutes) {
    Rig rig;
    uint32_t v = 0;
    // A read comes first so that there is a route to drop; the changes noted so far are then
    // cleared from the count.
    EXPECT_TRUE(rig.read(0x7000, kSecure, &v));
    rig.bus.takeMapChanges();
    // A larger table through the debugger: span and table follow at once.
    int64_t blkMax = 7;
    // BLK_MAX 7 means eight words of 0x2000 bytes: the span doubles from 0x8000 to 0x10000 without
    // a reset.
    EXPECT_EQ(rig.mpc.parameter_write_func(0x1000006D, &blkMax), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(rig.mpc.protectedSpan, 0x10000u);
    EXPECT_EQ(rig.mpc.gating.lut.size(), 8u);
    EXPECT_FALSE(rig.bus.takeMapChanges().empty());
    rig.setReg(BLK_IDX, 7);
    EXPECT_EQ(rig.reg(BLK_IDX), 7u);
    // Word 7 guards 0xE000 to 0xFFFF. Under the old span 0xF000 would wrap to 0x7000 in word 3,
    // which is secure, so the zero from the secure read proves that the new size is in use.
    rig.setReg(BLK_LUT, 0xFFFFFFFF);
    EXPECT_TRUE(rig.read(0xF000, kSecure, &v));
    EXPECT_EQ(v, 0u);

    // Smaller again: BLK_IDX is pulled back into the table.
    blkMax = 1;
    EXPECT_EQ(rig.mpc.parameter_write_func(0x1000006D, &blkMax), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(rig.mpc.gating.lut.size(), 2u);
    EXPECT_LE(rig.reg(BLK_IDX), 1u);

    int64_t disable = 1;
    // Offset 0x100 is still in a secure block, so the non-secure read below passes because gating
    // is now off.
    EXPECT_EQ(rig.mpc.parameter_write_func(0x10000006, &disable), ksnapi::SKIV_STATUS_OK);
    EXPECT_FALSE(rig.bus.takeMapChanges().empty());
    EXPECT_TRUE(rig.read(0x100, kNonSecure, &v));
    EXPECT_EQ(v, 0x5A5A5A5Au);

    tq::Port* idau = rig.mpc.findPort("idau_invalidate_region");
    Value_64_EA driver;
    ASSERT_TRUE(driver.connectTo(idau));
    // Lays a route again, and the next line clears the count, so the change seen after setValue
    // comes from the invalidation port and names window 0, the data path.
    EXPECT_TRUE(rig.read(0x100, kSecure, &v));
    rig.bus.takeMapChanges();
    driver.setValue(0);
    EXPECT_EQ(rig.bus.takeMapChanges(), (std::vector<size_t>{0}));
}

TEST(MemoryProtectionController, TheSpanNeverWrapsToZero) {
    tq::Params p;
    // Blocks are 32 << 15 = 1 MiB and a word covers 32 MiB, so 0x8000000 words would span 2^52
    // bytes, which cut to 32 bits is 0. Addresses are reduced modulo the span, so it must not
    // become zero.
    p["BLK_CFG"] = int64_t(15);
    p["BLK_MAX"] = int64_t(0x7FFFFFF);
    Rig rig(p);
    EXPECT_NE(rig.mpc.protectedSpan, 0u);
    // The table ends exactly where the span does, so a reduced offset cannot fall past its last
    // word.
    EXPECT_EQ(uint64_t(rig.mpc.gating.lut.size()) * rig.mpc.gating.lutWordSpan,
              rig.mpc.protectedSpan);
    rig.setReg(BLK_IDX, 0x7FFFFFF);
    EXPECT_LT(rig.reg(BLK_IDX), rig.mpc.gating.lut.size());
    uint32_t v = 0;
    EXPECT_TRUE(rig.read(0x100, kSecure, &v));
    EXPECT_EQ(v, 0x5A5A5A5Au);
    EXPECT_TRUE(rig.read(0x100, kNonSecure, &v));
    EXPECT_EQ(v, 0u);
}

// The labeller in front of the controller, with the real IDAU behind it: the first 16 KiB of
// the window are non-secure, the next 16 KiB secure. Every table bit is 1 (all blocks
// non-secure), so only the label can refuse a non-secure access.
TEST(MemoryProtectionController, BehindTheLabellerAnIdauSecureAddressIsRefusedUnrecorded) {
    ProtectionBus bus;
    MPC mpc("top.mpc", protection_bench::sharedSimulation(), smallTable());
    Component__LabellerIdauSecurity labeller("top.labeller", protection_bench::sharedSimulation(),
                                             {});
    const uint64_t data =
        bus.attach(labeller.findPort("pvbus_s"), kMemory, mpc.findPort("pvbus_m"));
    const uint64_t config = bus.attach(mpc.findPort("config_pvbus_s"), 0x1000);
    ASSERT_TRUE(labeller.findPort("pvbus_m")->connectTo(mpc.findPort("pvbus_s")));
    tq::Params regions;
    regions["NUM_IDAU_REGION"] = "2";
    // In hex, 0x20000000 to 0x20003FFF, enabled, and 0x20004000 to 0x20007FFF, not enabled. The
    // enabled region is the non-secure one.
    const char* fields[2][3] = {{"1", "536870912", "536887295"}, {"0", "536887296", "536903679"}};
    using Unit = pv::IDAU<256>;
    for (uint32_t i = 0; i < 2; ++i) {
        regions[Unit::regionParameterName(i, ".ENABLE")] = fields[i][0];
        regions[Unit::regionParameterName(i, ".NSC")] = "0";
        regions[Unit::regionParameterName(i, ".EXEMPT")] = "0";
        regions[Unit::regionParameterName(i, ".BADDR")] = fields[i][1];
        regions[Unit::regionParameterName(i, ".LADDR")] = fields[i][2];
    }
    ASSERT_EQ(data, 0x20000000u);  // the regions above are written for this window
    pv::IDAUFactory<256>* factory = pv::IDAU_GetFactory();
    std::unique_ptr<Unit> idau(static_cast<Unit*>(
        factory->instantiate("top.idau", protection_bench::sharedSimulation(), regions)));
    factory->release();
    // The first link lets the labeller reach the IDAU; the second carries the IDAU's region
    // changes back to the labeller.
    ASSERT_TRUE(labeller.findPort("idau")->connectTo(&idau->pvbus_s()));
    ASSERT_TRUE(idau->invalidate_region().connectTo(labeller.findPort("idau_invalidate_region")));
    labeller.init();
    mpc.init();
    labeller.reset(0);
    mpc.reset(0);

    EXPECT_TRUE(bus.write32(config + INT_EN, 1));
    // BLK_IDX is written in each round, so the loop does not depend on auto-increment.
    for (uint32_t word = 0; word < 4; ++word) {
        EXPECT_TRUE(bus.write32(config + BLK_IDX, word));
        EXPECT_TRUE(bus.write32(config + BLK_LUT, 0xFFFFFFFF));
    }
    uint32_t v = 0;
    EXPECT_TRUE(bus.read32(data + 0x1000, &v, kNonSecure));
    EXPECT_EQ(v, 0x5A5A5A5Au);
    const size_t reached = bus.memory(0).seen.size();
    // 0x5000 lies in the second region. The table alone would let it through, as it does at
    // 0x1000, so an unchanged memory count and an empty INT_STAT point to the label.
    EXPECT_TRUE(bus.read32(data + 0x5000, &v, kNonSecure));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(bus.memory(0).seen.size(), reached);
    EXPECT_EQ(bus.peek32(config + INT_STAT), 0u);
    // A secure access to a non-secure block is the controller's own violation.
    EXPECT_TRUE(bus.read32(data + 0x5000, &v, kSecure));
    EXPECT_EQ(bus.peek32(config + INT_STAT), 1u);
    // The labeller is terminated while the IDAU still exists; idau is declared later and so is
    // destroyed first.
    labeller.terminate();
}

// A scheduler thread whose procedure makes one data access through the controller.
struct LockedMaster {
    LockedMaster(platform_basic::ClockBench& clock, Rig& rig)
        : thread("top.thread", &clock.sim, {}), rig_(rig) {
        EXPECT_TRUE(thread.clk_in.connectTo(clock.clockOut()));
        EXPECT_TRUE(control.connectTo(&thread.control));
        // The binding holds this object's address, so a LockedMaster must stay where it was built.
        control.threadProc.bindMember<&LockedMaster::threadProc>(this);
    }
    void threadProc(uint32_t, void*) {
        // Should the procedure be called again, the guard keeps the result and time of the first
        // finished access.
        if (done) return;
        // While the lock holds, the thread waits inside this call, so done stays false until the
        // access has been answered.
        ok = rig_.read(0x100, kSecure, &value);
        completedAt = clocktest::nowTicks();
        done = true;
    }
    Component__SchedulerThread thread;
    SchedulerThreadControl_EA control;
    bool done = false, ok = false;
    uint32_t value = 0;
    uint64_t completedAt = 0;

  private:
    Rig& rig_;
};

// Simulated times here are in picoseconds; one period of the shared 1 MHz clock is one
// microsecond.
constexpr uint64_t kPsPerUs = 1000000;

TEST(MemoryProtectionControllerLock, ADataAccessWaitsUntilAnotherMasterClearsTheLock) {
    platform_basic::ClockBench& clock = protection_bench::sharedClock();
    Rig rig;
    rig.setReg(CTRL, 0x140);
    EXPECT_EQ(rig.reg(CTRL), 0x1C0u);
    // Debug accesses pass the lock.
    uint32_t v = 0;
    EXPECT_TRUE(rig.read(0x100, Access{false, true, 0, 0, true}, &v));
    EXPECT_EQ(v, 0x5A5A5A5Au);

    LockedMaster master(clock, rig);
    // A second generator on the same master makes these writes, as the first one is busy with the
    // waiting read. It must be secure and privileged, since the registers refuse other writes.
    pv::TransactionGenerator* other = rig.bus.bench.master->createTransactionGenerator();
    other->setPrivileged(true);
    other->setNonSecure(false);
    const uint64_t start = clocktest::nowTicks();
    // The write at 3 us changes CTRL but keeps bit 6, so it must not release the waiting access;
    // the one at 5 us clears the lock.
    clocktest::at(3 * kPsPerUs, [&] { EXPECT_TRUE(other->write32(rig.config + CTRL, 0x150)); });
    clocktest::at(5 * kPsPerUs, [&] { EXPECT_TRUE(other->write32(rig.config + CTRL, 0x100)); });
    master.thread.init();
    // Four periods take the run past the first write but not to the second, so the access must
    // still be waiting.
    clock.runTicks(4);
    EXPECT_FALSE(master.done) << "still locked";
    clock.runTicks(6);
    ASSERT_TRUE(master.done);
    EXPECT_TRUE(master.ok);
    EXPECT_EQ(master.value, 0x5A5A5A5Au);
    // The access completes at the very time of the unlocking write, with no polling delay added.
    EXPECT_EQ(master.completedAt - start, 5 * kPsPerUs);
    master.thread.terminate();
}

TEST(MemoryProtectionControllerLock, WithGateResponseOneALockedAccessFailsAtOnce) {
    tq::Params p = smallTable();
    p["GATE_RESP"] = int64_t(1);
    Rig rig(p);
    // Bit 4 is clear, so the bus error below comes from GATE_RESP and not from the error response
    // setting.
    rig.setReg(CTRL, 0x40);
    uint32_t v = 0;
    EXPECT_FALSE(rig.read(0x100, kSecure, &v));
    EXPECT_TRUE(rig.read(0x100, Access{false, true, 0, 0, true}, &v));
    rig.setReg(CTRL, 0);
    EXPECT_TRUE(rig.read(0x100, kSecure, &v));
    // Without GATE_RESP an access from outside any thread cannot wait: it fails instead of
    // spinning.
    Rig plain;
    plain.setReg(CTRL, 0x40);
    EXPECT_FALSE(plain.read(0x100, kSecure, &v));
}

}  // namespace mpc_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
