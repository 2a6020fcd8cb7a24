// Every debug-interface record through the wire encoding atWireRecords each protocol version: the
// reader takes exactly what the writer of the same version produced, every cut of it fails without
// a read past the payload, and the layouts that change with the version byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <new>
#include <string>
#include <vector>

#include "remote/skiv/SKIVWireMarshaller.h"

using namespace ksnapi;

namespace {

using Bytes = std::vector<uint8_t>;
using M = SKIVWireMarshaller;

// Picks the versions around which layouts change: address width between 0x20000 and 0x20001, the
// filler and the cache flag around 3.0, most of the newer records at 6.0, and the string limit at
// 7.0. A layout change at another version needs an entry here to be covered by the table tests.
const uint32_t kVersions[] = {0x20000, 0x20001, 0x30000, 0x40000, 0x60000, 0x70000, 0x70001};

// Pairs the version with the limit the marshaller derives from it, so writer and reader in these
// tests agree on how long a bounded text may be.
SKIVWireLayout atWireRecords(uint32_t version) { return {version, M::stringLimitFor(version)}; }

template <class F>
Bytes encodeWireRecords(uint32_t version, F write) {
    // First pass: a null buffer only counts. The second pass writes into exactly that many bytes,
    // so a mismatch between counting and storing shows as an overflow or a different size. A
    // record that its version does not carry gives an empty vector.
    SKIVWireWriter counter(nullptr, 0, atWireRecords(version));
    write(counter);
    Bytes out(counter.size());
    SKIVWireWriter w(out.data(), out.size(), atWireRecords(version));
    write(w);
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(w.size(), out.size());
    return out;
}

// --- Samples: every member set, no two alike ---

SKIVLocation_t location() { return {7, 0x1122334455667788ull}; }
SKIVFullAddress_t fullAddress() { return {3, location()}; }

// The 64-bit value differs in its two halves, so swapped or lost halves change the encoded bytes.
SKIVBptCondition_t condition() { return {5, 0x8877665544332211ull, 4, 9, 16}; }

// Members whose default could hide a lost field get a value of their own here. The breakpoint
// layout tests below start from this record and replace only its condition text.
SKIVBptRequest_t bptRequest() {
    SKIVBptRequest_t v;
    v.address = fullAddress();
    v.sizeOfAddressRange = 0x1000;
    v.enabled = 1;
    copySKIVText(v.conditions, "r0 == 5");
    v.useFormalCondition = true;
    v.formalCondition = condition();
    v.type = SKIV_BPT_MEMORY;
    v.regNumber = 12;
    v.temporary = 1;
    v.triggerType = SKIV_BPT_TRIGGER_ON_WRITE;
    v.continueExecution = true;
    return v;
}

SKIVBptDescription_t bptDescription() { return {42, bptRequest()}; }

// The old and new feature layouts are both fed from this one sample; the two canonical texts and
// the last flag matter only from 7.0 on.
SKIVTargetFeatures_t features() {
    return SKIVTargetFeatures_t("QXEv8M", "2.1", 8, true, true, 2, 3, 4, 5, 6, 7, 15, 0x3F, 2, 99,
                                "canonical registers", "canonical memory", true);
}

SKIVExecModeEntry_t execMode() {
    SKIVExecModeEntry_t v;
    v.number = 1;
    copySKIVText(v.name, "Running");
    return v;
}

SKIVException_t exception() {
    SKIVException_t v;
    v.number = 11;
    copySKIVText(v.name, "SVCall");
    v.vector.location = location();
    return v;
}

SKIVPipeStage_t pipeStage() {
    SKIVPipeStage_t v;
    v.id = 2;
    copySKIVText(v.name, "Execute");
    v.reserved = 0xABCD;
    v.contentInfoRegisterId = 77;
    return v;
}

SKIVPipeStageField_t pipeStageField() { return {2, 78}; }

// The highest address needs 36 bits, so the eight-byte address form is really exercised. At
// 0x20000 only its lower 32 bits travel.
SKIVMemSpaceInfo_t memSpace() {
    SKIVMemSpaceInfo_t v("Secure", "Secure memory", 1, 8, 0xFFFFFFFFFull, 3, 1, 0x100, 1, 1, 2, 1,
                         33);
    v.canonicalMemoryNumber = 0x1000;
    return v;
}

SKIVMemBlockInfo_t memBlock() {
    SKIVMemBlockInfo_t v;
    copySKIVText(v.name, "SRAM");
    copySKIVText(v.description, "on-chip SRAM");
    v.id = 4;
    v.parentID = 1;
    v.startAddr = 0x20000000;
    // Needs more than 32 bits, unlike the start address, so the two ends of the block cannot be
    // confused or narrowed unnoticed.
    v.endAddr = 0x2FFFFFFFFull;
    v.cyclesToAccess = 2;
    v.readWrite = SKIV_MEM_ReadOnly;
    // The 32 entries become 1, 4, 7 and so on up to 94, so a shifted or repeated entry changes the
    // bytes.
    for (uint32_t i = 0; i < 32; ++i) v.supportedMultiplesOfMAU[i] = i * 3 + 1;
    v.endianness = 1;
    v.invariance = 2;
    return v;
}

SKIVRegGroup_t regGroup() { return SKIVRegGroup_t(5, "Core registers", 17, "Core", true); }

// The empty text in the middle checks that an empty symbol is kept as an entry and does not end
// the list. The array has static lifetime because the register samples store only a pointer to it.
const char* const kSymbols[] = {"IDLE", "", "BUSY"};

// The display and the details type are parameters because the table runs the same register through
// four combinations of them.
SKIVRegInfo_t regInfo(uint32_t display, uint32_t detailsType) {
    SKIVRegInfo_t v;
    copySKIVText(v.name, "R0");
    copySKIVText(v.description, "general register 0");
    v.regNumber = 0x10;
    v.bitsWide = 32;
    v.hasSideEffects = true;
    v.details = {detailsType, 4};
    v.display = display;
    // The cast only drops the array's outer const to suit the member's type; the tests do not
    // write through it. The symbols are set for every display, also for those that are not
    // symbolic.
    v.symbols = {3, const_cast<const char**>(kSymbols)};
    copySKIVText(v.fpFormat, "%.3f");
    v.lsbOffset = 3;
    v.dwarfIndex = 9;
    v.isProfiled = true;
    v.isPipeStageField = true;
    v.threadID = 6;
    v.attribute = SKIV_REG_READ_ONLY;
    v.canonicalRegisterNumber = 0x2000;
    return v;
}

SKIVRegValue_t regValue() {
    SKIVRegValue_t v;
    v.regNumber = 15;
    // Fills the value with 0xA0 up to 0xAF, so the order of the sixteen bytes is checked as well
    // as their number.
    for (uint8_t i = 0; i < 16; ++i) v.bytes[i] = static_cast<uint8_t>(0xA0 + i);
    v.offset128 = 2;
    v.isUndefined = true;
    v.attribute = SKIV_REG_WRITE_ONLY;
    return v;
}

SKIVCacheGeometry_t cacheGeometry() { return {32, 20, 4, true}; }

// Holds a negative number and one too wide for 32 bits, so a field narrowed to 32 bits or read
// without its sign does not survive the round trip.
SKIVParameterInfo_t parameterInfo() {
    return SKIVParameterInfo_t(3, "clock_hz", SKIV_PARAM_INT, "clock rate", 1, -5, 0x7FFFFFFFFFFFll,
                               100, "100");
}

SKIVParameterValue_t parameterValue() {
    return SKIVParameterValue_t(3, SKIV_PARAM_STRING, -2, "fast");
}

SKIVFactoryErrorMessage_t factoryError() {
    return SKIVFactoryErrorMessage_t(2, 5, "value out of range", SKIVFACT_SEVERITY_ERROR);
}

SKIVTargetInfo_t targetInfo() {
    return SKIVTargetInfo_t(4, "QXEv8M", "board.cpu0", "1.0", "a processor", "Core", 12, true, 1,
                            "board", 9, "the board", true);
}

// A fresh record of type T. The simulation record's constructor lives with the engine, which
// these tests do not link: it is made from zero bytes (a trivially copyable record).
template <class T>
T fresh() {
    return T{};
}
template <>
SKIVSimulationInfo_t fresh<SKIVSimulationInfo_t>() {
    alignas(
        SKIVSimulationInfo_t) static const unsigned char zeros[sizeof(SKIVSimulationInfo_t)] = {};
    // Returns a copy, so the static zeros stay unchanged while the reader or simulationInfo()
    // fills in its own record.
    return *std::launder(reinterpret_cast<const SKIVSimulationInfo_t*>(zeros));
}

SKIVSimulationInfo_t simulationInfo() {
    SKIVSimulationInfo_t v = fresh<SKIVSimulationInfo_t>();
    v.id = 1;
    copySKIVText(v.name, "sim");
    copySKIVText(v.description, "the simulation");
    return v;
}

SKIVProfileSetupEntry_t profileSetup() { return {1, 2, 3, 0x4000, 0x5000}; }
// The count is exactly 2 to the power 32. Cut to 32 bits it would become 0.
SKIVRegAccessCount_t regAccessCount() { return {14, 0x100000000ull, 6}; }
SKIVMemAccessCount_t memAccessCount() { return {0x123456789ull, 7, 0x200000000ull}; }
// The kind is a parameter so that the table can run the same entry as kinds 0, 1 and 2.
SKIVTraceEntry_t traceEntry(uint32_t kind) { return {kind, 21, 0x300000001ull}; }

SKIVInstructionResult_t instructionResult() {
    SKIVInstructionResult_t v;
    v.instructionId = 8;
    copySKIVText(v.name, "ADD");
    copySKIVText(v.description, "add registers");
    v.executionCount = 0x500000000ull;
    return v;
}

// --- The table ---

struct RecordCase {
    const char* name;
    uint32_t firstVersion;  // below it the record takes no bytes
    // Holds its own copy of the sample, so a row can be run many times, and after the function
    // that built it has returned.
    std::function<void(SKIVWireWriter&)> writeSample;
    // Reads one record into a fresh one and writes that again.
    std::function<void(SKIVWireReader&, SKIVWireWriter*)> readAndWrite;
};

template <class T>
RecordCase record(const char* name, uint32_t firstVersion, T sample,
                  void (*write)(SKIVWireWriter&, const T&), void (*read)(SKIVWireReader&, T&)) {
    // The closures capture the sample and the two function pointers by value. T must come out the
    // same from the sample, the writer and the reader, so a row that mixes two record types does
    // not compile.
    return {name, firstVersion, [=](SKIVWireWriter& w) { write(w, sample); },
            [=](SKIVWireReader& r, SKIVWireWriter* w) {
                // A new record for each read, so a member the reader skips keeps its default
                // instead of a value from an earlier read.
                T v = fresh<T>();
                read(r, v);
                // The cut tests pass no writer, since a record that was read only in part has
                // nothing useful to write.
                if (w) write(*w, v);
            }};
}

// Registers need a row builder of their own because readRegInfo takes a third argument, the store
// for the symbols, which does not fit the reader signature used by record().
RecordCase regInfoCase(const char* name, SKIVRegInfo_t sample) {
    return {name, 0, [=](SKIVWireWriter& w) { M::writeRegInfo(w, sample); },
            [](SKIVWireReader& r, SKIVWireWriter* w) {
                SKIVRegInfo_t fresh;
                // The store shares the scope of the record, so both are still alive when the
                // record is written again.
                SKIVWireSymbols store;
                M::readRegInfo(r, fresh, store);
                if (w) M::writeRegInfo(*w, fresh);
            }};
}

// A record added here is covered by the round trip, the cuts and the short buffer without further
// code. A first version of 0 means the record is carried at all tested versions. ResetLevel reuses
// the execMode() sample because both use the same record type.
std::vector<RecordCase> allRecords() {
    return {
        record("Location", 0, location(), &M::writeLocation, &M::readLocation),
        record("FullAddress", 0, fullAddress(), &M::writeFullAddress, &M::readFullAddress),
        record("BptCondition", 0x60000, condition(), &M::writeBptCondition, &M::readBptCondition),
        record("BptRequest", 0, bptRequest(), &M::writeBptRequest, &M::readBptRequest),
        record("BptDescription", 0, bptDescription(), &M::writeBptDescription,
               &M::readBptDescription),
        record("TargetFeatures", 0, features(), &M::writeTargetFeatures, &M::readTargetFeatures),
        record("ExecMode", 0, execMode(), &M::writeExecMode, &M::readExecMode),
        record("ResetLevel", 0, execMode(), &M::writeResetLevel, &M::readResetLevel),
        record("Exception", 0, exception(), &M::writeException, &M::readException),
        record("PipeStage", 0, pipeStage(), &M::writePipeStage, &M::readPipeStage),
        record("PipeStageField", 0x60000, pipeStageField(), &M::writePipeStageField,
               &M::readPipeStageField),
        record("MemSpace", 0, memSpace(), &M::writeMemSpace, &M::readMemSpace),
        record("MemBlock", 0, memBlock(), &M::writeMemBlock, &M::readMemBlock),
        record("RegGroup", 0, regGroup(), &M::writeRegGroup, &M::readRegGroup),
        regInfoCase("RegInfo hex simple", regInfo(SKIV_REGTYPE_HEX, SKIV_REGTYPE_Simple)),
        regInfoCase("RegInfo compound", regInfo(SKIV_REGTYPE_UINT, SKIV_REGTYPE_Compound)),
        regInfoCase("RegInfo symbols", regInfo(SKIV_REGTYPE_SYMBOL, SKIV_REGTYPE_Simple)),
        regInfoCase("RegInfo float", regInfo(SKIV_REGTYPE_FLOAT, SKIV_REGTYPE_Simple)),
        record("RegValue", 0, regValue(), &M::writeRegValue, &M::readRegValue),
        record("CacheGeometry", 0x20001, cacheGeometry(), &M::writeCacheGeometry,
               &M::readCacheGeometry),
        record("ParameterInfo", 0x60000, parameterInfo(), &M::writeParameterInfo,
               &M::readParameterInfo),
        record("ParameterValue", 0x60000, parameterValue(), &M::writeParameterValue,
               &M::readParameterValue),
        record("FactoryError", 0x60000, factoryError(), &M::writeFactoryError,
               &M::readFactoryError),
        record("TargetInfo", 0, targetInfo(), &M::writeTargetInfo, &M::readTargetInfo),
        record("SimulationInfo", 0x70000, simulationInfo(), &M::writeSimulationInfo,
               &M::readSimulationInfo),
        record("ProfileSetup", 0, profileSetup(), &M::writeProfileSetup, &M::readProfileSetup),
        record("RegAccessCount", 0x60000, regAccessCount(), &M::writeRegAccessCount,
               &M::readRegAccessCount),
        record("MemAccessCount", 0x60000, memAccessCount(), &M::writeMemAccessCount,
               &M::readMemAccessCount),
        record("TraceEntry kind 0", 0, traceEntry(0), &M::writeTraceEntry, &M::readTraceEntry),
        record("TraceEntry kind 1", 0, traceEntry(1), &M::writeTraceEntry, &M::readTraceEntry),
        record("TraceEntry kind 2", 0, traceEntry(2), &M::writeTraceEntry, &M::readTraceEntry),
        record("InstructionResult", 0x60000, instructionResult(), &M::writeInstructionResult,
               &M::readInstructionResult),
    };
}

// Compares bytes, not records, because older layouts drop members and narrow addresses on purpose.
// What such a version does carry must still come back unchanged.
TEST(WireRecords, RoundTripAtEveryVersion) {
    for (const RecordCase& c : allRecords()) {
        for (uint32_t version : kVersions) {
            // The trace prints the version in decimal: 131072 is 0x20000 and 458753 is 0x70001.
            SCOPED_TRACE(std::string(c.name) + " atWireRecords " + std::to_string(version));
            const Bytes wire = encodeWireRecords(version, c.writeSample);
            // A record newer than the version must vanish completely. A stray byte here would
            // shift all fields behind it in a packet.
            if (version < c.firstVersion) {
                EXPECT_TRUE(wire.empty());
                continue;
            }
            ASSERT_FALSE(wire.empty());
            SKIVWireReader r(wire.data(), wire.size(), atWireRecords(version));
            // Sized to the first encoding, so a second encoding that came out longer would
            // overflow and fail the ok() check.
            Bytes again(wire.size());
            SKIVWireWriter w(again.data(), again.size(), atWireRecords(version));
            c.readAndWrite(r, &w);
            EXPECT_TRUE(r.ok());
            // The reader must stop exactly at the end; bytes left over would be taken for the
            // start of the next field.
            EXPECT_EQ(r.position(), wire.size());
            EXPECT_TRUE(w.ok());
            // What the reader stored re-encodes to the same bytes: no member lost or moved.
            EXPECT_EQ(again, wire);
        }
    }
}

TEST(WireRecords, EveryCutPayloadFailsInsideItsBytes) {
    for (const RecordCase& c : allRecords()) {
        for (uint32_t version : kVersions) {
            const Bytes wire = encodeWireRecords(version, c.writeSample);
            // Tries all proper prefixes, starting with the empty one. A location at 2.0 is a
            // 4-byte space and a 4-byte address, so its cuts run from 0 to 7. A record absent at
            // this version has size 0 and the loop does not run, so no check of firstVersion is
            // needed.
            for (size_t cut = 0; cut < wire.size(); ++cut) {
                SCOPED_TRACE(std::string(c.name) + " atWireRecords " + std::to_string(version) +
                             " cut " + std::to_string(cut));
                // An exact-size heap copy: reading past it is an address-sanitizer finding.
                Bytes part(wire.begin(), wire.begin() + static_cast<long>(cut));
                SKIVWireReader r(part.data(), part.size(), atWireRecords(version));
                c.readAndWrite(r, nullptr);
                // Holds for the last cut too, so no record may treat its final field as optional:
                // losing a single byte is already a failure.
                EXPECT_TRUE(r.failed());
                EXPECT_LE(r.position(), cut);
            }
        }
    }
}

TEST(WireRecords, WritersIntoAShortBufferOverflowWithoutWritingPastIt) {
    for (const RecordCase& c : allRecords()) {
        const Bytes wire = encodeWireRecords(0x70001, c.writeSample);
        // An empty encoding has no byte to take away, and size() - 1 would wrap around to a huge
        // value.
        if (wire.empty()) continue;
        SCOPED_TRACE(c.name);
        // One byte short, so everything but the final field may still fit and the overflow has to
        // be noticed at the very end.
        Bytes shortBuffer(wire.size() - 1);
        SKIVWireWriter w(shortBuffer.data(), shortBuffer.size(), atWireRecords(0x70001));
        c.writeSample(w);
        EXPECT_TRUE(w.overflowed());
        EXPECT_LE(w.size(), shortBuffer.size());
    }
}

// --- Layouts byte for byte ---

size_t sizeAt(uint32_t version, const std::function<void(SKIVWireWriter&)>& write) {
    return encodeWireRecords(version, write).size();
}

TEST(WireLayouts, OldTargetFeaturesCarryTheFillerAtExactly2And3) {
    SKIVTargetFeatures_t f = features();
    // One-letter texts take two bytes each with their terminators. This puts the filler at offset
    // 2 + 2 + 4 + 1 + 1 = 10.
    copySKIVText(f.targetName, "T");
    copySKIVText(f.targetVersion, "V");
    // "T\0" "V\0" u32 byte byte [32 x 0xFF] 7 x u32
    const size_t plain = 2 + 2 + 4 + 1 + 1 + 7 * 4;
    // 0x20001 and 0x30001 sit directly behind the two versions with filler, so a test for a range
    // instead of equality would fail on them.
    for (uint32_t version : {0x20000u, 0x20001u, 0x30000u, 0x30001u, 0x40000u, 0x50000u}) {
        SCOPED_TRACE(version);
        const Bytes wire =
            encodeWireRecords(version, [&](SKIVWireWriter& w) { M::writeTargetFeatures(w, f); });
        const bool filler = version == 0x20000 || version == 0x30000;
        // 38 bytes without the filler, 70 with it.
        ASSERT_EQ(wire.size(), plain + (filler ? 32 : 0));
        if (filler) {
            for (size_t i = 10; i < 42; ++i) EXPECT_EQ(wire[i], 0xFF) << i;
        }
        // nrResetLevels follows the filler.
        EXPECT_EQ(wire[filler ? 42 : 10], 2);
    }
    // New form: bounded names, breakpoint kinds and threads; the 7.0 members on top.
    const size_t newForm = 2 + 2 + 4 + 1 + 1 + 7 * 4 + 2 + 4;
    // sizeof on a literal includes the terminator, so the two texts count 20 and 17 bytes. That
    // makes 44 + 1 + 4 + 20 + 17 + 1 = 87.
    const size_t with7 =
        newForm + 1 + 4 + sizeof("canonical registers") + sizeof("canonical memory") + 1;
    EXPECT_EQ(sizeAt(0x60000, [&](SKIVWireWriter& w) { M::writeTargetFeatures(w, f); }), newForm);
    EXPECT_EQ(sizeAt(0x70000, [&](SKIVWireWriter& w) { M::writeTargetFeatures(w, f); }), with7);
}

TEST(WireLayouts, MemorySpaceGrowsWithTheVersion) {
    SKIVMemSpaceInfo_t s = memSpace();
    copySKIVText(s.memSpaceName, "M");
    copySKIVText(s.description, "D");
    // Both texts are one letter long, so they take 4 bytes together and the differences between
    // versions come from the other fields alone.
    auto size = [&](uint32_t version) {
        return sizeAt(version, [&](SKIVWireWriter& w) { M::writeMemSpace(w, s); });
    };
    // names, id, bits, maxAddress (A), blocks, program
    EXPECT_EQ(size(0x20000), 4u + 4 + 4 + 4 + 4 + 4);
    // + minAddress (A), virtual, isCache as a byte
    EXPECT_EQ(size(0x20001), 4u + 4 + 4 + 8 + 4 + 4 + 8 + 4 + 1);
    // 3.0 itself still has the 41-byte form with the one-byte flag; the wider flag starts just
    // above it.
    EXPECT_EQ(size(0x30000), size(0x20001));
    // isCache as a u32 above 3.0
    EXPECT_EQ(size(0x30001), size(0x20001) + 3);
    EXPECT_EQ(size(0x40000), size(0x20001) + 3);
    EXPECT_EQ(size(0x60000), size(0x40000) + 2);
    // The totals so far are 24, 41, 44 and 46 bytes, and 7.0 ends at 54.
    EXPECT_EQ(size(0x70000), size(0x60000) + 8);
    const Bytes at3 =
        encodeWireRecords(0x30000, [&](SKIVWireWriter& w) { M::writeMemSpace(w, s); });
    EXPECT_EQ(at3.back(), 1);  // isCache
    const Bytes at4 =
        encodeWireRecords(0x40000, [&](SKIVWireWriter& w) { M::writeMemSpace(w, s); });
    // The sample's flag is 1, so as a little-endian u32 it is the byte 1 followed by three zeros,
    // still at the end of the record.
    EXPECT_EQ(Bytes(at4.end() - 4, at4.end()), (Bytes{1, 0, 0, 0}));
}

TEST(WireLayouts, RegisterGroupNameOfExactlyTheLimitHasNoTerminator) {
    struct Case {
        uint32_t version;
        size_t nameLength;
        size_t nameBytes;  // on the wire
    };
    // Below 7.0 a name of 64 or more characters fills the field and has no terminator, while 63
    // characters leave room for one, which also makes 64 bytes. At 7.0 the limit is 1024, so 100
    // characters travel with their terminator as 101 bytes.
    for (const Case& c : {Case{0x20001, 64, 64}, Case{0x60000, 64, 64}, Case{0x60000, 63, 64},
                          Case{0x60000, 100, 64}, Case{0x70000, 100, 101}}) {
        SCOPED_TRACE(std::to_string(c.version) + " " + std::to_string(c.nameLength));
        SKIVRegGroup_t g = regGroup();
        copySKIVText(g.description, "d");
        copySKIVText(g.name, std::string(c.nameLength, 'g').c_str());
        const Bytes wire =
            encodeWireRecords(c.version, [&](SKIVWireWriter& w) { M::writeRegGroup(w, g); });
        // Register group number, the description "d" with its terminator, and the register count.
        // The name starts right behind them.
        const size_t head = 4 + 2 + 4;
        ASSERT_EQ(wire.size(), head + c.nameBytes + 1);
        EXPECT_EQ(wire.back(), 1);  // isPseudo right after the name
        if (c.nameLength >= 64 && c.version < 0x70000) {
            // The last byte of the full field is still a letter, not a terminator that replaced
            // the 64th character.
            EXPECT_EQ(wire[head + 63], 'g');
        }
        SKIVRegGroup_t back;
        SKIVWireReader r(wire.data(), wire.size(), atWireRecords(c.version));
        M::readRegGroup(r, back);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(r.position(), wire.size());
        // The smaller of the two sizes: 63 characters of 64 bytes give 63, 100 cut to 64 bytes
        // give 64, and 100 in 101 bytes give 100.
        const size_t kept = c.nameLength < c.nameBytes ? c.nameLength : c.nameBytes;
        EXPECT_EQ(std::string(back.name), std::string(kept, 'g'));
        EXPECT_TRUE(back.isPseudo);
    }
    // 2.0 carries neither name nor flag.
    SKIVRegGroup_t g = regGroup();
    copySKIVText(g.description, "d");
    EXPECT_EQ(sizeAt(0x20000, [&](SKIVWireWriter& w) { M::writeRegGroup(w, g); }), 10u);
}

TEST(WireLayouts, RegisterDescriptionSymbolsAndFormats) {
    SKIVRegInfo_t none = regInfo(SKIV_REGTYPE_SYMBOL, SKIV_REGTYPE_Simple);
    copySKIVText(none.name, "R");
    copySKIVText(none.description, "D");
    // With a count of 0 the pointer is null, so the writer must send only the count and not touch
    // the array.
    none.symbols = {0, nullptr};
    // name, description, number, bits, side effects, type, display, count 0
    const Bytes wire =
        encodeWireRecords(0x20001, [&](SKIVWireWriter& w) { M::writeRegInfo(w, none); });
    EXPECT_EQ(wire.size(), 2u + 2 + 4 + 4 + 4 + 4 + 4 + 4);
    // The display, 5, followed by the symbol count, 0. The check on an oversized count below
    // relies on the count being the last four bytes.
    EXPECT_EQ(Bytes(wire.end() - 8, wire.end()), (Bytes{5, 0, 0, 0, 0, 0, 0, 0}));

    // The symbols come back as texts of their own.
    SKIVRegInfo_t symbols = regInfo(SKIV_REGTYPE_SYMBOL, SKIV_REGTYPE_Simple);
    const Bytes withSymbols =
        encodeWireRecords(0x60000, [&](SKIVWireWriter& w) { M::writeRegInfo(w, symbols); });
    SKIVRegInfo_t back;
    SKIVWireSymbols store;
    SKIVWireReader r(withSymbols.data(), withSymbols.size(), atWireRecords(0x60000));
    M::readRegInfo(r, back, store);
    ASSERT_TRUE(r.ok());
    // Stops the test before the array is indexed if the count came back wrong.
    ASSERT_EQ(back.symbols.numSymbols, 3u);
    EXPECT_STREQ(back.symbols.symbols[0], "IDLE");
    EXPECT_STREQ(back.symbols.symbols[1], "");
    EXPECT_STREQ(back.symbols.symbols[2], "BUSY");

    // A symbol count that cannot fit what is left fails before anything is allocated.
    Bytes huge(wire.begin(), wire.end() - 4);
    // Puts the count 0xFFFFFFFF in place of the 0. Even an empty symbol needs its terminator, so
    // that many cannot fit in the single byte added next.
    for (uint8_t b : {0xFF, 0xFF, 0xFF, 0xFF}) huge.push_back(b);
    huge.push_back(0);
    SKIVWireReader hr(huge.data(), huge.size(), atWireRecords(0x20001));
    // Reuses the record and the store of the earlier successful read, so both already hold three
    // symbols when this read fails.
    M::readRegInfo(hr, back, store);
    EXPECT_TRUE(hr.failed());

    // Below 2.1 neither display nor symbols are carried.
    EXPECT_EQ(sizeAt(0x20000, [&](SKIVWireWriter& w) { M::writeRegInfo(w, none); }),
              2u + 2 + 4 + 4 + 4 + 4);
}

TEST(WireLayouts, OldBreakpointRequestsCarryTheFirst256ConditionBytes) {
    SKIVBptRequest_t b = bptRequest();
    // 300 characters are more than the 256 that old versions carry, so the field on the wire is
    // cut and contains no terminator.
    std::memset(b.conditions, 'c', 300);
    b.conditions[300] = 0;
    const size_t address20 = 4 + 4 + 4;  // overlay, space, 4-byte address
    // 12 + 4 + 256 = 272 bytes.
    EXPECT_EQ(sizeAt(0x20000, [&](SKIVWireWriter& w) { M::writeBptRequest(w, b); }),
              address20 + 4 + 256);
    // The second 4 is the wider address, and the 12 bytes behind the conditions are new in this
    // version, giving 288.
    EXPECT_EQ(sizeAt(0x20001, [&](SKIVWireWriter& w) { M::writeBptRequest(w, b); }),
              address20 + 4 + 4 + 256 + 12);
    const Bytes wire =
        encodeWireRecords(0x50000, [&](SKIVWireWriter& w) { M::writeBptRequest(w, b); });
    SKIVBptRequest_t back;
    back.sizeOfAddressRange = 0x77;  // not carried: stays
    SKIVWireReader r(wire.data(), wire.size(), atWireRecords(0x50000));
    M::readBptRequest(r, back);
    ASSERT_TRUE(r.ok());
    // The reader has to terminate the text itself, because the 256 bytes on the wire are all
    // letters.
    EXPECT_EQ(strlen(back.conditions), 256u);
    EXPECT_EQ(back.sizeOfAddressRange, 0x77u);
    EXPECT_EQ(back.type, SKIV_BPT_MEMORY);
    // From 6.0 the whole member travels, and what arrives is terminated.
    EXPECT_EQ(sizeAt(0x60000, [&](SKIVWireWriter& w) { M::writeBptRequest(w, b); }),
              4u + 4 + 8 + 8 + 4 + 1024 + 1 + (4 + 8 + 4 + 4) + 12 + 1 + 4);
    Bytes full = encodeWireRecords(0x60000, [&](SKIVWireWriter& w) { M::writeBptRequest(w, b); });
    // The conditions start at 4 + 4 + 8 + 8 + 4 = 28: overlay, space, address, range and enabled.
    // Filling all 1024 bytes removes the terminator the writer had sent.
    std::memset(full.data() + 28, 'z', 1024);
    SKIVWireReader fr(full.data(), full.size(), atWireRecords(0x60000));
    M::readBptRequest(fr, back);
    ASSERT_TRUE(fr.ok());
    // strnlen stays inside the member even if the terminator is missing. 1023 means the last 'z'
    // gave way to it.
    EXPECT_EQ(strnlen(back.conditions, sizeof back.conditions), 1023u);
}

TEST(WireLayouts, RecordsBelowTheirVersionTakeNoBytes) {
    const SKIVParameterInfo_t info = parameterInfo();
    const SKIVParameterValue_t value = parameterValue();
    const SKIVFactoryErrorMessage_t error = factoryError();
    // 0x5FFFF is the last value below 6.0, so the bound is tested right at its edge.
    for (uint32_t version : {0x20000u, 0x50000u, 0x5FFFFu}) {
        SCOPED_TRACE(version);
        const Bytes wire = encodeWireRecords(version, [&](SKIVWireWriter& w) {
            M::writeParameterInfo(w, info);
            M::writeParameterValue(w, value);
            M::writeFactoryError(w, error);
        });
        EXPECT_TRUE(wire.empty());
        SKIVParameterValue_t untouched(9, 9, 9, "keep");
        // An empty payload is correct for a record this version does not carry. The reader must
        // succeed without touching the null pointer or the record, which is why the ID stays 9.
        SKIVWireReader r(nullptr, 0, atWireRecords(version));
        M::readParameterValue(r, untouched);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(untouched.parameterID, 9u);
    }
    // The factory error's message may use its whole 16384-byte member.
    SKIVFactoryErrorMessage_t big;
    // Fills 16383 characters and leaves the last byte as the constructor set it.
    std::memset(big.message, 'm', sizeof big.message - 1);
    const Bytes wire =
        encodeWireRecords(0x60000, [&](SKIVWireWriter& w) { M::writeFactoryError(w, big); });
    // The message travels whole, without the 64-character limit that applies to names at 6.0:
    // 16384 bytes with its terminator, plus three 4-byte fields.
    EXPECT_EQ(wire.size(), 4u + 4 + 16384 + 4);
}

TEST(WireLayouts, TargetInfoNamesFollowTheStringLimit) {
    SKIVTargetInfo_t t = targetInfo();
    copySKIVText(t.targetName, std::string(100, 't').c_str());
    for (uint32_t version : {0x6FFFFu, 0x70000u}) {
        SCOPED_TRACE(version);
        const Bytes wire =
            encodeWireRecords(version, [&](SKIVWireWriter& w) { M::writeTargetInfo(w, t); });
        const size_t sent = version < 0x70000 ? 63 : 100;
        // The name follows a 4-byte field, so its terminator is at 4 + 63 = 67 below 7.0 and at 4
        // + 100 = 104 from 7.0 on.
        EXPECT_EQ(wire[4 + sent], 0);
        EXPECT_EQ(wire[4 + sent - 1], 't');
        SKIVTargetInfo_t back;
        SKIVWireReader r(wire.data(), wire.size(), atWireRecords(version));
        M::readTargetInfo(r, back);
        ASSERT_TRUE(r.ok());
        EXPECT_EQ(strlen(back.targetName), sent);
        // The sample sets this flag, but only 7.0 carries it. At 0x6FFFF the fresh record keeps
        // its own false.
        EXPECT_EQ(back.canRunInBackground, version >= 0x70000);
    }
}

TEST(WireLayouts, ReaderRefusesTextsLongerThanTheLimitOfItsVersion) {
    // A peer that sends a 100-character name atWireRecords 6.0 breaks the Z(64) bound.
    SKIVTargetInfo_t t = targetInfo();
    copySKIVText(t.targetName, std::string(100, 't').c_str());
    const Bytes wire =
        encodeWireRecords(0x70000, [&](SKIVWireWriter& w) { M::writeTargetInfo(w, t); });
    SKIVTargetInfo_t back;
    // Reads bytes of 7.0 with the layout of 6.0. The name has no terminator within its first 64
    // bytes, so the bound is broken before any later field is reached.
    SKIVWireReader r(wire.data(), wire.size(), atWireRecords(0x60000));
    M::readTargetInfo(r, back);
    EXPECT_TRUE(r.failed());
    // Only the leading 4-byte field was taken. The name is refused as a whole, not cut to 63
    // characters, which would leave the reader in the middle of the text.
    EXPECT_EQ(r.position(), 4u);
}

}  // namespace
