// Register tables of the debug base: defaults, groups, compound registers, and reads and
// writes through 128-bit chunk records of value and string registers.
#include <gtest/gtest.h>

#include "SKIVTestBench.h"

using namespace skivtest;

namespace {

// The entry has neither storage nor access functions. Each test adds what it needs, since that
// choice decides how the register is read and written.
SKIVBase::RegisterEntry entry(const char* name, const char* groups, uint32_t id, uint32_t bits) {
    SKIVBase::RegisterEntry e;
    e.name = name;
    e.groups = groups;
    e.registerId = id;
    e.bitsWide = bits;
    e.description = name;
    return e;
}

// A record carries 128 bits. The chunk number selects which ones: chunk 1 stands for bits 128 to
// 255 of the register.
SKIVReg_t registerRecord(uint32_t number, uint16_t chunk = 0) {
    SKIVReg_t r;
    r.regNumber = number;
    r.offset128 = chunk;
    return r;
}

uint64_t low64(const SKIVReg_t& r) {
    uint64_t v = 0;
    std::memcpy(&v, r.bytes, 8);
    return v;
}
uint64_t high64(const SKIVReg_t& r) {
    uint64_t v = 0;
    std::memcpy(&v, r.bytes + 8, 8);
    return v;
}

// Plain functions of one register: the value it delivers and what it was given.
struct PlainRegister {
    // read() copies 16 of these bytes whatever the register's width, so the caller's buffer must
    // hold at least 16.
    uint8_t deliver[24] = {};
    std::vector<std::vector<uint8_t>> written;
    static AccessFuncResult read(void* o, void*, uint8_t* bytes, bool) {
        std::memcpy(bytes, static_cast<PlainRegister*>(o)->deliver, 16);
        return 0;
    }
    static AccessFuncResult write(void* o, void*, uint8_t* bytes, bool) {
        // Keeps all 16 bytes of each call, not just the register's width, so tests can also check
        // what follows the value.
        static_cast<PlainRegister*>(o)->written.emplace_back(bytes, bytes + 16);
        return 0;
    }
};

// Generic functions: a value of any width as words.
struct WideRegister {
    std::vector<uint64_t> words;
    static AccessFuncResult read(void* o, uint32_t, uint64_t* w, bool) {
        const auto& self = *static_cast<WideRegister*>(o);
        // Copies the whole register, not one chunk, so the caller must provide room for all words.
        std::copy(self.words.begin(), self.words.end(), w);
        return 0;
    }
    static AccessFuncResult write(void* o, uint32_t, uint64_t* w, bool) {
        auto& self = *static_cast<WideRegister*>(o);
        std::copy(w, w + self.words.size(), self.words.begin());
        return 0;
    }
};

TEST(SKIVRegisters, TypedDefaultsAndTheirMessages) {
    SKIVBase base("t", nullptr);
    uint64_t wide = 0x1122334455667788ull;
    uint64_t shifted = 0;
    uint16_t odd = 0xABC;
    SKIVBase::RegisterEntry a = entry("A", "G", 1, 64), b = entry("B", "G", 2, 64),
                            c = entry("C", "G", 3, 12);
    // Full width at offset 0 gets default access functions. The two others get none, one for its
    // offset of 8 and one for its 12 bits, yet adding them still succeeds. The messages give the
    // table position, 1 and 2, not the registerId, which is 2 and 3.
    a.storage = &wide;
    b.storage = &shifted;
    b.lsbOffset = 8;
    c.storage = &odd;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(base.AddRegister(a));
    ASSERT_TRUE(base.AddRegister(b));
    ASSERT_TRUE(base.AddRegister(c));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SKIVBase::AddRegister: Cannot assign default register access read function for "
              "register table entry 1, LSB offset 8\n"
              "SKIVBase::AddRegister: Cannot assign default register access write function for "
              "register table entry 1, LSB offset 8\n"
              "SKIVBase::AddRegister: Cannot assign default register access read function for "
              "register table entry 2, bitwidth 12\n"
              "SKIVBase::AddRegister: Cannot assign default register access write function for "
              "register table entry 2, bitwidth 12\n");

    SKIVReg_t r[3] = {registerRecord(0), registerRecord(1), registerRecord(2)};
    uint32_t n = 0;
    ASSERT_EQ(base.SKIVRegRead(3, r, &n, false), SKIV_STATUS_OK);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(low64(r[0]), 0x1122334455667788ull);
    EXPECT_EQ(low64(r[2]), 0u);  // no function: reads as zero

    SKIVReg_t w = registerRecord(0);
    const uint64_t v = 0xCAFE;
    std::memcpy(w.bytes, &v, 8);
    ASSERT_EQ(base.SKIVRegWrite(1, &w, &n, false), SKIV_STATUS_OK);
    EXPECT_EQ(wide, 0xCAFEu);
    w.regNumber = 2;
    // The write reports success although there is no function to carry it out, so the storage
    // keeps its old value.
    ASSERT_EQ(base.SKIVRegWrite(1, &w, &n, false), SKIV_STATUS_OK);  // dropped
    EXPECT_EQ(odd, 0xABC);
}

TEST(SKIVRegisters, ValueChunksAtBitOffsets) {
    SKIVBase base("t", nullptr);
    PlainRegister plain;
    const uint32_t raw = 0x12345678;
    std::memcpy(plain.deliver, &raw, 4);
    SKIVBase::RegisterEntry at4 = entry("AT4", "G", 1, 32);
    // The function delivers the bytes around the register as well. The value is cut out by
    // shifting: 0x12345678 moved right by 4 bits is 0x01234567.
    at4.lsbOffset = 4;
    at4.readFunc = {&plain, &PlainRegister::read};
    at4.writeFunc = {&plain, &PlainRegister::write};
    WideRegister w128{{0x0123456789ABCDEFull, 0xFEDCBA9876543210ull}};
    // Four words hold 256 bits, more than the 200 of the register. The top word is all ones so
    // that bits beyond the width would show if they were not masked off.
    WideRegister w200{{1, 2, 3, 0xFFFFFFFFFFFFFFFFull}};
    SKIVBase::RegisterEntry e128 = entry("W128", "G", 2, 128), e200 = entry("W200", "G", 3, 200);
    e128.readRegisterFunc = {&w128, &WideRegister::read};
    e128.writeRegisterFunc = {&w128, &WideRegister::write};
    e200.readRegisterFunc = {&w200, &WideRegister::read};
    ASSERT_TRUE(base.AddRegister(at4));
    ASSERT_TRUE(base.AddRegister(e128));
    ASSERT_TRUE(base.AddRegister(e200));

    // Chunk 1 of the last register is requested before chunk 0, so each read record is handled on
    // its own and needs no order.
    SKIVReg_t r[4] = {registerRecord(0), registerRecord(1), registerRecord(2, 1),
                      registerRecord(2, 0)};
    uint32_t n = 0;
    ASSERT_EQ(base.SKIVRegRead(4, r, &n, false), SKIV_STATUS_OK);
    EXPECT_EQ(low64(r[0]), 0x01234567u);
    EXPECT_EQ(low64(r[1]), 0x0123456789ABCDEFull);
    EXPECT_EQ(high64(r[1]), 0xFEDCBA9876543210ull);
    // Chunk 1 begins with word 2. Of word 3 only bits 192 to 199 belong to the register, which
    // leaves 0xFF.
    EXPECT_EQ(low64(r[2]), 3u);
    EXPECT_EQ(high64(r[2]), 0xFFu);  // only 72 bits of the register lie in chunk 1
    EXPECT_EQ(low64(r[3]), 1u);

    // Chunks beyond a register are refused, after the records before them.
    SKIVReg_t beyond[2] = {registerRecord(0), registerRecord(1, 1)};
    EXPECT_EQ(base.SKIVRegRead(2, beyond, &n, false), SKIV_STATUS_ArgNotSupported);
    // The first record was served before the refusal, and the count says so. A 128-bit register
    // has chunk 0 only.
    EXPECT_EQ(n, 1u);
    // A 200-bit register ends in chunk 1, and chunk 2 would start at bit 256.
    SKIVReg_t beyond200 = registerRecord(2, 2);
    EXPECT_EQ(base.SKIVRegRead(1, &beyond200, &n, false), SKIV_STATUS_ArgNotSupported);
    EXPECT_EQ(base.SKIVRegWrite(1, &beyond200, &n, false), SKIV_STATUS_ArgNotSupported);

    // A write at bit 4 keeps the bits around the register: 5 bytes, new value in bits 4-35.
    SKIVReg_t wr = registerRecord(0);
    const uint32_t value = 0xABCDEF01;
    std::memcpy(wr.bytes, &value, 4);
    plain.deliver[4] = 0xF0;  // bits above the register
    // The write first reads the surrounding bytes. The new value shifted by 4 is 0xABCDEF010, the
    // old low four bits add 8, and the F above bit 35 stays, giving 0xFABCDEF018. Offset 4 plus 32
    // bits makes 36 bits, hence 5 bytes.
    ASSERT_EQ(base.SKIVRegWrite(1, &wr, &n, false), SKIV_STATUS_OK);
    ASSERT_EQ(plain.written.size(), 1u);
    uint64_t out = 0;
    std::memcpy(&out, plain.written[0].data(), 8);
    EXPECT_EQ(out, 0xFABCDEF018ull);
    EXPECT_EQ(plain.written[0][5], 0);  // nothing past the 5 bytes

    SKIVReg_t hi = registerRecord(1);
    // A full chunk covers both words of the register, so nothing of the old value remains.
    std::memset(hi.bytes, 0xEE, 16);
    ASSERT_EQ(base.SKIVRegWrite(1, &hi, &n, false), SKIV_STATUS_OK);
    EXPECT_EQ(w128.words, (std::vector<uint64_t>{0xEEEEEEEEEEEEEEEEull, 0xEEEEEEEEEEEEEEEEull}));
}

TEST(SKIVRegisters, StringRegistersInChunks) {
    SKIVBase base("t", nullptr);
    // A plain read function that always writes the same 15 characters and a zero.
    struct Fixed15 {
        static AccessFuncResult read(void*, void*, uint8_t* bytes, bool) {
            // The literal has 15 characters, so 16 bytes include the closing zero.
            std::memcpy(bytes, "ABCDEFGHIJKLMNO", 16);
            return 0;
        }
    };
    PlainRegister pieces;
    std::string stored = "0123456789abcdefXYZ!";
    SKIVBase::RegisterEntry fixed = entry("F", "S", 1, 0), piecewise = entry("P", "S", 2, 0),
                            text = entry("T", "S", 3, 0);
    // The string type makes these text registers, which is why their width can be 0.
    fixed.display = piecewise.display = text.display = SKIV_REGTYPE_STRING;
    fixed.readFunc = {nullptr, &Fixed15::read};
    piecewise.readFunc = {nullptr, &Fixed15::read};
    piecewise.writeFunc = {&pieces, &PlainRegister::write};
    // For a text register the storage is a std::string object, not a plain byte array.
    text.storage = &stored;
    ASSERT_TRUE(base.AddRegister(fixed));
    ASSERT_TRUE(base.AddRegister(piecewise));
    ASSERT_TRUE(base.AddRegister(text));

    uint32_t n = 0;
    SKIVReg_t r[2] = {registerRecord(0, 0), registerRecord(0, 1)};
    ASSERT_EQ(base.SKIVRegRead(2, r, &n, false), SKIV_STATUS_OK);
    EXPECT_STREQ(reinterpret_cast<char*>(r[0].bytes), "ABCDEFGHIJKLMNO");
    // Reading past the end of a text gives an empty chunk with an OK status, unlike a value
    // register, where a chunk beyond the end is refused.
    EXPECT_EQ(r[1].bytes[0], 0);  // the text holds the 15 characters once

    SKIVReg_t s[3] = {registerRecord(2, 0), registerRecord(2, 1), registerRecord(2, 2)};
    ASSERT_EQ(base.SKIVRegRead(3, s, &n, false), SKIV_STATUS_OK);
    // All 16 bytes of the first chunk are text and no zero follows them, so the length is given
    // explicitly. The remaining four characters end with a zero in chunk 1.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(s[0].bytes), 16), "0123456789abcdef");
    EXPECT_STREQ(reinterpret_cast<char*>(s[1].bytes), "XYZ!");
    EXPECT_EQ(s[2].bytes[0], 0);

    // 40 characters: records of 16, 16 and 8; the plain function gets 14, 14 and 12.
    const std::string forty = "abcdefghijklmnopqrstuvwxyz0123456789ABCD";
    SKIVReg_t w[3] = {registerRecord(1, 0), registerRecord(1, 1), registerRecord(1, 2)};
    for (int i = 0; i < 3; ++i) std::memcpy(w[i].bytes, forty.data() + 16 * i, i < 2 ? 16 : 8);
    ASSERT_EQ(base.SKIVRegWrite(3, w, &n, false), SKIV_STATUS_OK);
    ASSERT_EQ(pieces.written.size(), 3u);
    // Each 16-byte piece is 14 characters, a zero and the piece's index. Pieces do not line up
    // with records: piece 1 holds characters 14 to 27, taken from records 0 and 1, so the text has
    // to be joined before it is split again.
    for (size_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t>& p = pieces.written[i];
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.data())), forty.substr(14 * i, 14));
        EXPECT_EQ(p[14], 0);
        EXPECT_EQ(p[15], i);
    }
    // A short text goes in one call; the storage takes the whole text.
    SKIVReg_t shortText = registerRecord(1);
    // Three bytes, so that the closing zero ends the text inside the first chunk.
    std::memcpy(shortText.bytes, "hi", 3);
    ASSERT_EQ(base.SKIVRegWrite(1, &shortText, &n, false), SKIV_STATUS_OK);
    EXPECT_STREQ(reinterpret_cast<const char*>(pieces.written.back().data()), "hi");
    SKIVReg_t store[2] = {registerRecord(2, 0), registerRecord(2, 1)};
    // Sixteen characters fill the chunk without a closing zero, so the text goes on in the next
    // record, whose zero ends it.
    std::memcpy(store[0].bytes, "ABCDEFGHIJKLMNOP", 16);
    std::memcpy(store[1].bytes, "Q", 2);
    ASSERT_EQ(base.SKIVRegWrite(2, store, &n, false), SKIV_STATUS_OK);
    // The 17 new characters replace the old 20 entirely; no tail of the longer text is left.
    EXPECT_EQ(stored, "ABCDEFGHIJKLMNOPQ");
    // A chunk that does not continue the text is refused.
    SKIVReg_t stray = registerRecord(2, 3);
    EXPECT_EQ(base.SKIVRegWrite(1, &stray, &n, false), SKIV_STATUS_ArgNotSupported);
    EXPECT_EQ(stored, "ABCDEFGHIJKLMNOPQ");
}

TEST(SKIVRegisters, AccessRefusals) {
    SKIVBase base("t", nullptr);
    std::vector<std::string> log;
    // Logs the refresh notices, the only kind of callback enabled here, so the test can tell
    // whether a request informed the debuggers.
    RecordingCallback cb("d", &log);
    base.SKIVXfaceAddCallback(&cb, flags({SKIV_CB_Refresh}).data());
    uint32_t rw = 5, ro = 6, wo = 7;
    SKIVBase::RegisterEntry a = entry("RW", "G", 1, 32), b = entry("RO", "G", 2, 32),
                            c = entry("WO", "G", 3, 32);
    a.storage = &rw;
    b.storage = &ro;
    b.attribute = SKIV_REG_READ_ONLY;
    c.storage = &wo;
    // The restricted variant refuses reads just like a plain write-only register would, as the
    // first case below shows.
    c.attribute = SKIV_REG_WRITE_ONLY_RESTRICTED;
    base.AddRegister(a);
    base.AddRegister(b);
    base.AddRegister(c);

    struct Case {
        const char* what;
        bool write;
        std::vector<uint32_t> numbers;
        SKIVReturn_t status;
        uint32_t count;
    };
    // The count is the number of records done before the first refusal. In the write of 0, 1, 0
    // the last record would be allowed, but processing stops at register 1 and the count is 1.
    const Case cases[] = {
        {"read of a write-only register", false, {0, 2}, SKIV_STATUS_PermissionDenied, 1},
        {"write of a read-only register", true, {0, 1, 0}, SKIV_STATUS_PermissionDenied, 1},
        {"read of an unknown register", false, {0, 3}, SKIV_STATUS_ArgNotSupported, 1},
        {"write of an unknown register", true, {0xFFFFFFFF}, SKIV_STATUS_ArgNotSupported, 0},
        {"reads of the others", false, {0, 1}, SKIV_STATUS_OK, 2},
        {"writes of the others", true, {0, 2}, SKIV_STATUS_OK, 2},
        {"write of nothing", true, {}, SKIV_STATUS_OK, 0},
    };
    for (const Case& k : cases) {
        std::vector<SKIVReg_t> records;
        for (uint32_t number : k.numbers) records.push_back(registerRecord(number));
        // The data() of an empty vector may be null, and a null record pointer can lead to
        // IllegalArgument instead of the result wanted here.
        records.push_back(registerRecord(0));  // room for an empty request
        // Set to a value no case expects, so a call that left the count alone would fail the
        // check.
        uint32_t n = 99;
        log.clear();
        const uint32_t count = static_cast<uint32_t>(k.numbers.size());
        EXPECT_EQ(k.write ? base.SKIVRegWrite(count, records.data(), &n, false)
                          : base.SKIVRegRead(count, records.data(), &n, false),
                  k.status)
            << k.what;
        EXPECT_EQ(n, k.count) << k.what;
        // A write that completes tells the debuggers; a refused one does not.
        const bool refreshed = k.write && k.status == SKIV_STATUS_OK;
        EXPECT_EQ(log,
                  refreshed ? std::vector<std::string>{"d:refresh 2"} : std::vector<std::string>{})
            << k.what;
    }
    // The table decides what may be read, not the record a debugger sends.
    rw = 5;
    SKIVReg_t claimed = registerRecord(0);
    // The record claims the register is write-only while the table has it readable, and the read
    // succeeds.
    claimed.attribute = SKIV_REG_WRITE_ONLY;
    uint32_t n = 0;
    EXPECT_EQ(base.SKIVRegRead(1, &claimed, &n, false), SKIV_STATUS_OK);
    EXPECT_EQ(low64(claimed), 5u);
    // The null checks cover both the records and the place for the count.
    EXPECT_EQ(base.SKIVRegRead(1, nullptr, &n, false), SKIV_STATUS_IllegalArgument);
    EXPECT_EQ(base.SKIVRegWrite(1, &claimed, nullptr, false), SKIV_STATUS_IllegalArgument);
}

TEST(SKIVRegisters, GroupsMapsAndCompounds) {
    SKIVBase base("t", nullptr);
    uint32_t store[4] = {};
    // Names in the list are separated by commas, blanks around them are dropped, and the empty
    // item between two commas makes no group. The result is Core and Debug.
    SKIVBase::RegisterEntry ctrl = entry("CTRL", " Core , ,Debug", 0x10, 32);
    ctrl.storage = &store[0];
    // A group named twice lists the register twice, and both entries count towards the size of the
    // group.
    SKIVBase::RegisterEntry twice = entry("TWICE", "Core,Core", 0x20, 32);
    twice.storage = &store[1];
    // Without a group the register still takes number 2, so the fields added later start at 3, but
    // no group listing shows it.
    SKIVBase::RegisterEntry loose = entry("LOOSE", nullptr, 0x30, 32);
    ASSERT_TRUE(base.AddRegister(ctrl));
    ASSERT_TRUE(base.AddRegister(twice));
    ASSERT_TRUE(base.AddRegister(loose));
    // Two fields of CTRL: numbers 3 and 4, in CTRL's groups.
    ASSERT_TRUE(base.AddRegister("EN", 0x10, 1, SKIV_REGTYPE_BOOL, "enable", 0, false, nullptr, 0,
                                 nullptr));
    ASSERT_TRUE(base.AddRegister("MODE", 0x10, 3, SKIV_REGTYPE_UINT, "mode", 1, false, nullptr, 0,
                                 nullptr));
    testing::internal::CaptureStdout();
    // Fields look up their parent by registerId when they are added, and 0x99 (153) belongs to
    // none. The field is refused and enters no group.
    EXPECT_FALSE(base.AddRegister("ORPHAN", 0x99, 1, 0, "", 0, false, nullptr, 0, nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SKIVBase::construct, component 't':  Component register 'ORPHAN' references no "
              "existing compound register with registerId 153. The register is not added.\n");

    SKIVRegGroup_t groups[4];
    uint32_t n = 0;
    ASSERT_EQ(base.SKIVRegGetGroups(0, 4, &n, groups), SKIV_STATUS_OK);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(groups[0].name, "Core");
    EXPECT_EQ(groups[0].numRegsInGroup, 5u);  // CTRL, TWICE twice, EN, MODE
    EXPECT_STREQ(groups[1].name, "Debug");
    EXPECT_EQ(groups[1].groupID, 1u);
    // A start at or past the end is not an error; it gives an OK status and no entries.
    EXPECT_EQ(base.SKIVRegGetGroups(2, 4, &n, groups), SKIV_STATUS_OK);
    EXPECT_EQ(n, 0u);

    SKIVRegInfo_t map[16];
    ASSERT_EQ(base.SKIVRegGetMap(SKIV_REG_ALLGROUPS, 0, 16, &n, map), SKIV_STATUS_OK);
    std::vector<uint32_t> numbers;
    for (uint32_t i = 0; i < n; ++i) numbers.push_back(map[i].regNumber);
    // All groups are listed one after the other: 0, 1, 1, 3, 4 from Core, then 0, 3, 4 from Debug.
    // A register in two groups therefore appears twice.
    EXPECT_EQ(numbers, (std::vector<uint32_t>{0, 1, 1, 3, 4, 0, 3, 4}));
    // Start and count run across the joined list. Skipping four entries gives 4, the last of Core,
    // then 0 and 3 from Debug.
    ASSERT_EQ(base.SKIVRegGetMap(SKIV_REG_ALLGROUPS, 4, 3, &n, map), SKIV_STATUS_OK);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(map[0].regNumber, 4u);
    EXPECT_EQ(map[1].regNumber, 0u);
    EXPECT_STREQ(map[1].name, "CTRL");
    ASSERT_EQ(base.SKIVRegGetMap(1, 1, 5, &n, map), SKIV_STATUS_OK);
    // Debug holds 0, 3 and 4, so only two remain after the first, fewer than the five requested.
    EXPECT_EQ(n, 2u);
    EXPECT_EQ(base.SKIVRegGetMap(7, 0, 5, &n, map), SKIV_STATUS_OK);
    EXPECT_EQ(n, 0u);

    // CTRL was added as an ordinary register and became a compound one through its two fields.
    EXPECT_EQ(base.registerInfos()[0].details.type, uint32_t(SKIV_REGTYPE_Compound));
    EXPECT_EQ(base.registerInfos()[0].details.count, 2u);
    uint32_t parts[4];
    ASSERT_EQ(base.SKIVRegGetCompound(0, 0, 4, &n, parts), SKIV_STATUS_OK);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(parts[0], 3u);
    EXPECT_EQ(parts[1], 4u);
    // The start index counts components, not register numbers, so starting at 1 leaves only MODE.
    ASSERT_EQ(base.SKIVRegGetCompound(0, 1, 4, &n, parts), SKIV_STATUS_OK);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(parts[0], 4u);
    // A field and a plain register have no components.
    EXPECT_EQ(base.SKIVRegGetCompound(3, 0, 4, &n, parts), SKIV_STATUS_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(base.SKIVRegGetCompound(2, 0, 4, &n, parts), SKIV_STATUS_OK);
    EXPECT_EQ(n, 0u);
}

TEST(SKIVRegisters, DefaultHooksProgramCounterAndResults) {
    SKIVBase base("", nullptr);
    SKIVBase::RegisterEntry hooked = entry("H", "G", 1, 32);
    uint64_t pc = 0x8000;
    SKIVBase::RegisterEntry pcReg = entry("PC", "G", 2, 64);
    pcReg.display = SKIV_REGTYPE_PC;
    pcReg.storage = &pc;
    // With no storage and no functions, access falls through to the default hooks, which print a
    // message and still report success. The empty component name is printed as <Unknown>.
    base.AddRegister(hooked);
    base.AddRegister(pcReg);
    SKIVReg_t r = registerRecord(0);
    uint32_t n = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(base.SKIVRegRead(1, &r, &n, false), SKIV_STATUS_OK);
    // The expected output has a second read message before the write message, because a write
    // reads the register first to keep the bits around it.
    EXPECT_EQ(base.SKIVRegWrite(1, &r, &n, false), SKIV_STATUS_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "SKIVBase::RegisterRead not implemented for component '<Unknown>'\n"
              "SKIVBase::RegisterRead not implemented for component '<Unknown>'\n"
              "SKIVBase::RegisterWrite not implemented for component '<Unknown>'\n");
    EXPECT_EQ(low64(r), 0u);

    EXPECT_EQ(base.SKIVGetPC(), 0u);  // no PC register
    // The program counter is found by register number in the target features, not by searching for
    // the PC display type. Until the number is set, SKIVGetPC() returns 0.
    base.targetFeatures().nPCRegNum = 1;
    bool isVirtual = false;
    EXPECT_EQ(base.SKIVGetPC(&isVirtual), 0x8000u);
    EXPECT_TRUE(isVirtual);

    testing::internal::CaptureStderr();
    // Value 11 is translated without a message. Value 12 is the first unknown one tested; it
    // becomes a general error and is reported on stderr.
    EXPECT_EQ(SKIVBase::AccessFuncResultToSkivStatus(11), SKIV_STATUS_PermissionDenied);
    EXPECT_EQ(SKIVBase::AccessFuncResultToSkivStatus(12), SKIV_STATUS_GeneralError);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SKIVBase::AccessFuncResultToSkivStatus(): unknown AccessFuncResult value '12'\n");
}

TEST(SKIVRegisters, GeneratedTablesAreTakenOnceAndKeepThePcMemorySpaceRegister) {
    SKIVBase base("", nullptr);
    // The second entry is recognised by its name, PC_MEMSPACE, and its position in the table, 1,
    // is what pcMemSpaceRegIndex() returns.
    const SKIVBase::RegisterEntry table[] = {entry("R0", "G", 1, 32),
                                             entry("PC_MEMSPACE", "G", 2, 32)};
    base.setupSKIVTables(table, 2, nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(base.pcMemSpaceRegIndex(), 1u);
    EXPECT_EQ(base.registerTable().size(), 2u);
    // A later call adds nothing and forgets nothing.
    const SKIVBase::RegisterEntry other[] = {entry("R9", "G", 9, 32)};
    base.setupSKIVTables(other, 1, nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(base.pcMemSpaceRegIndex(), 1u);
    // A second table that was taken in would make the size 3, or 1 if it replaced the first.
    EXPECT_EQ(base.registerTable().size(), 2u);
}

}  // namespace

// The map describes each register from what it was added with, fields and later additions
// included: every item of the description, the parent's compound count once its fields are
// there, a field's pipe-stage mark taken from its parent, the format of a float register only,
// and a text longer than the record's field cut at 1023 characters.
TEST(SKIVRegisters, TheMapDescribesEachRegisterAsItWasAdded) {
    SKIVBase base("t", nullptr);
    // Static, so the array outlives the base. The description passes on the same pointer, which
    // the test compares by address.
    static const char* kSymbols[] = {"OFF", "ON"};
    const std::string longName(1500, 'n');
    // Neither register gets storage or functions, because this test reads descriptions only and no
    // values.
    SKIVBase::RegisterEntry wide = entry("WIDE", "G", 0x10, 64);
    wide.description = "a wide one";
    wide.hasSideEffects = true;
    wide.display = SKIV_REGTYPE_FLOAT;
    wide.fpFormat = "%g";
    wide.lsbOffset = 0;
    wide.dwarfIndex = 17;
    wide.attribute = SKIV_REG_READ_ONLY;
    wide.isPipeStageField = true;
    SKIVBase::RegisterEntry named = entry(longName.c_str(), "G", 0x20, 8);
    named.display = SKIV_REGTYPE_SYMBOL;
    named.numSymbols = 2;
    named.symbols = kSymbols;
    named.fpFormat = "%x";  // not a float: no format in the description
    ASSERT_TRUE(base.AddRegister(wide));
    ASSERT_TRUE(base.AddRegister(named));
    // The field gives no group and no pipe-stage mark of its own. Both come from WIDE, which it
    // finds through the id 0x10.
    ASSERT_TRUE(base.AddRegister("LOW", 0x10, 4, SKIV_REGTYPE_UINT, "low bits", 0, false, nullptr,
                                 0, nullptr));

    SKIVRegInfo_t map[8];
    uint32_t n = 0;
    ASSERT_EQ(base.SKIVRegGetMap(0, 0, 8, &n, map), SKIV_STATUS_OK);
    ASSERT_EQ(n, 3u);
    EXPECT_STREQ(map[0].name, "WIDE");
    EXPECT_STREQ(map[0].description, "a wide one");
    EXPECT_EQ(map[0].regNumber, 0u);
    EXPECT_EQ(map[0].bitsWide, 64u);
    EXPECT_TRUE(map[0].hasSideEffects);
    // Gaining a field changes the kind of register to compound, but its display type stays the one
    // it was added with.
    EXPECT_EQ(map[0].details.type, uint32_t(SKIV_REGTYPE_Compound));
    EXPECT_EQ(map[0].details.count, 1u);
    EXPECT_EQ(map[0].display, uint32_t(SKIV_REGTYPE_FLOAT));
    EXPECT_STREQ(map[0].fpFormat, "%g");
    EXPECT_EQ(map[0].dwarfIndex, 17u);
    EXPECT_EQ(map[0].attribute, uint32_t(SKIV_REG_READ_ONLY));
    EXPECT_TRUE(map[0].isPipeStageField);

    // The long name loses its end, but the register is still added and listed like the others.
    EXPECT_EQ(std::string(map[1].name), longName.substr(0, 1023));
    EXPECT_EQ(map[1].regNumber, 1u);
    EXPECT_EQ(map[1].details.type, uint32_t(SKIV_REGTYPE_Simple));
    EXPECT_EQ(map[1].details.count, 0u);
    EXPECT_EQ(map[1].symbols.numSymbols, 2u);
    EXPECT_EQ(map[1].symbols.symbols, kSymbols);
    EXPECT_STREQ(map[1].fpFormat, "");
    EXPECT_FALSE(map[1].hasSideEffects);
    EXPECT_FALSE(map[1].isPipeStageField);

    EXPECT_STREQ(map[2].name, "LOW");
    EXPECT_STREQ(map[2].description, "low bits");
    EXPECT_EQ(map[2].regNumber, 2u);
    EXPECT_EQ(map[2].bitsWide, 4u);
    EXPECT_EQ(map[2].display, uint32_t(SKIV_REGTYPE_UINT));
    EXPECT_EQ(map[2].details.type, uint32_t(SKIV_REGTYPE_Simple));
    EXPECT_TRUE(map[2].isPipeStageField);  // the parent's

    // A second field added after the first listing: the parent now counts two.
    ASSERT_TRUE(base.AddRegister("HIGH", 0x10, 4, SKIV_REGTYPE_UINT, "high bits", 4, false, nullptr,
                                 0, nullptr));
    // Asking for one entry refreshes only map[0]. Its count has to come from the current state,
    // not from what the first listing returned.
    ASSERT_EQ(base.SKIVRegGetMap(0, 0, 1, &n, map), SKIV_STATUS_OK);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(map[0].details.count, 2u);
    ASSERT_EQ(base.registerInfos().size(), 4u);
    // The bit offset of a field is kept with its description, here the 4 that HIGH was added with.
    EXPECT_EQ(base.registerInfos()[3].lsbOffset, 4u);
    EXPECT_STREQ(base.registerInfos()[3].description, "high bits");
}
