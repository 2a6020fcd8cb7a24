// The remote wire encoding's primitives and text forms byte for byte, the bounds of readers and
// writers, version texts and limits, and the call and callback names.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "remote/skiv/SKIVWireMarshaller.h"

namespace {

using Bytes = std::vector<uint8_t>;
using M = SKIVWireMarshaller;

// Takes the limit from the marshaller's own rule, so a test cannot pair a version with another
// version's limit: at(0x60000) carries 64, at(0x70000) carries 1024.
SKIVWireLayout at(uint32_t version) { return {version, M::stringLimitFor(version)}; }

// Runs `write` into an exactly sized buffer (measured first) and answers the bytes.
template <class F>
Bytes encode(uint32_t version, F write) {
    // A null buffer of capacity 0 makes the writer count: size() grows, nothing is stored, and it
    // must not report an overflow. Since `write` runs twice, it has to produce the same bytes both
    // times and keep no state between runs.
    SKIVWireWriter counter(nullptr, 0, at(version));
    write(counter);
    EXPECT_TRUE(counter.ok());
    Bytes out(counter.size());
    // This buffer has exactly the measured size, so a form that stores more than it counted
    // overflows here, and one that stores less fails the size comparison below.
    SKIVWireWriter w(out.data(), out.size(), at(version));
    write(w);
    EXPECT_TRUE(w.ok());
    EXPECT_EQ(w.size(), out.size());
    return out;
}

// Copies by iterator, so zero bytes inside the text survive. The expected texts below pass
// explicit lengths for the same reason: a plain literal would end at its first zero.
Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

TEST(WirePrimitives, LittleEndianIntegersAndAddressWidth) {
    struct Case {
        uint32_t version;
        Bytes expected;
    };
    // Needs 33 bits, so the two address widths give different results: four bytes keep only
    // 0x23456780, eight bytes keep the leading 1 as the fifth byte.
    const uint64_t address = 0x123456780ull;
    // Only 0x20000 itself uses the short address. The very next version, 0x20001, already writes
    // eight bytes.
    for (const Case& c : {Case{0x20000, {0x80, 0x67, 0x45, 0x23}},
                          Case{0x20001, {0x80, 0x67, 0x45, 0x23, 0x01, 0, 0, 0}},
                          Case{0x70001, {0x80, 0x67, 0x45, 0x23, 0x01, 0, 0, 0}}}) {
        SCOPED_TRACE(c.version);
        const Bytes out = encode(c.version, [&](SKIVWireWriter& w) { M::writeAddr(w, address); });
        EXPECT_EQ(out, c.expected);
        // Starts with all bits set, so a four-byte read that left the upper half alone would show.
        // At 0x20000 the upper half must come back as zero.
        uint64_t back = 0xFFFFFFFFFFFFFFFFull;
        SKIVWireReader r(out.data(), out.size(), at(c.version));
        M::readAddr(r, back);
        EXPECT_TRUE(r.ok());
        EXPECT_EQ(back, c.version == 0x20000 ? 0x23456780ull : address);
    }
    // No two bytes of the three integers are alike, so a swapped or misplaced byte shows. The
    // total is 2 + 4 + 8 + 1 = 15 bytes; the conditional 0xDEAD adds none at this version.
    const Bytes ints = encode(0x20000, [](SKIVWireWriter& w) {
        M::writeU16(w, 0x0102);
        M::writeU32(w, 0x03040506);
        M::writeU64(w, 0x0708090A0B0C0D0Eull);
        M::writeBool(w, true);
        M::writeU32From(w, 0x60000, 0xDEAD);  // absent at 2.0
    });
    EXPECT_EQ(ints, (Bytes{2, 1, 6, 5, 4, 3, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 9, 8, 7, 1}));
    // The version bound is inclusive: the value absent at 0x20000 above is written at 0x60000
    // itself.
    EXPECT_EQ(encode(0x60000, [](SKIVWireWriter& w) { M::writeU32From(w, 0x60000, 7); }),
              (Bytes{7, 0, 0, 0}));
    // Any non-zero byte is true.
    const uint8_t two = 2;
    bool flag = false;
    SKIVWireReader r(&two, 1, at(0x20000));
    // The wire byte is 2, so a reader that compared with 1 would leave the flag false.
    M::readBool(r, flag);
    EXPECT_TRUE(flag);
}

TEST(WirePrimitives, TextFormsCutAndTerminateAsTheirRulesSay) {
    struct Case {
        const char* what;
        std::function<void(SKIVWireWriter&)> write;
        // A std::string rather than a char pointer, because expected bytes may hold zeros or be
        // empty.
        std::string expected;
    };
    const std::string four = "abcd";
    // Z(n) counts its terminator within n, so Z(4) of "abcd" sends three characters and a zero,
    // yet Z(0) still sends the zero. F(n) adds a zero only when the text is shorter than n. P's
    // count includes the terminator: "ab" is sent with 3, an empty text with 1.
    const std::vector<Case> cases = {
        {"Z whole", [&](SKIVWireWriter& w) { M::writeTextZ(w, four.c_str()); },
         std::string("abcd\0", 5)},
        {"Z bounded by member", [&](SKIVWireWriter& w) { M::writeTextZ(w, "abcdef", 3); },
         std::string("abc\0", 4)},
        {"Z(5) fits", [&](SKIVWireWriter& w) { M::writeTextZ(w, 5, four.c_str()); },
         std::string("abcd\0", 5)},
        {"Z(4) cuts to 3", [&](SKIVWireWriter& w) { M::writeTextZ(w, 4, four.c_str()); },
         std::string("abc\0", 4)},
        {"Z(0) only the terminator", [&](SKIVWireWriter& w) { M::writeTextZ(w, 0, "abc"); },
         std::string("\0", 1)},
        {"F(5) below N terminates", [&](SKIVWireWriter& w) { M::writeTextF(w, 5, "abcd"); },
         std::string("abcd\0", 5)},
        {"F(4) exactly N no terminator", [&](SKIVWireWriter& w) { M::writeTextF(w, 4, "abcd"); },
         "abcd"},
        {"F(3) longer is cut, no terminator",
         [&](SKIVWireWriter& w) { M::writeTextF(w, 3, "abcd"); }, "abc"},
        {"P", [&](SKIVWireWriter& w) { M::writeTextP(w, "ab"); }, std::string("\3\0\0\0ab\0", 7)},
        {"P empty", [&](SKIVWireWriter& w) { M::writeTextP(w, ""); }, std::string("\1\0\0\0\0", 5)},
        {"P null is empty", [&](SKIVWireWriter& w) { M::writeTextP(w, nullptr); },
         std::string("\1\0\0\0\0", 5)},
        {"Z(L) from 6 absent below", [&](SKIVWireWriter& w) { M::writeTextLFrom6(w, "x"); }, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last case depends on this version being below 0x60000: there its form writes
        // nothing, not even a terminator.
        EXPECT_EQ(encode(0x50000, c.write), bytesOf(c.expected));
    }
}

TEST(WirePrimitives, TextReadersStopInsideTheirFieldsAndThePayload) {
    struct Case {
        const char* what;
        std::string wire;
        std::function<void(SKIVWireReader&, std::string&)> read;
        // When this is false, the text is not compared and `consumed` becomes an upper limit
        // instead of an exact position.
        bool ok;
        std::string text;
        size_t consumed;
    };
    // Returns a closure that copies n and size, since it runs long after this call has ended. The
    // member starts full of 'Q', so bytes the reader fails to clear behind the text are visible.
    auto z = [](size_t n, size_t size) {
        return [=](SKIVWireReader& r, std::string& out) {
            std::vector<char> member(size, 'Q');
            M::readTextZ(r, n, member.data(), member.size());
            if (r.ok()) {
                // The rest of the member is zero-filled.
                for (size_t i = strlen(member.data()); i < size; ++i) EXPECT_EQ(member[i], 0);
                out = member.data();
            }
        };
    };
    auto f = [](size_t n, size_t size) {
        return [=](SKIVWireReader& r, std::string& out) {
            std::vector<char> member(size, 'Q');
            // The wire may hold no terminator at all, so the reader must add one in the member.
            // That is why four characters fit a member of 1024 but not a member of 4.
            M::readTextF(r, n, member.data(), member.size());
            if (r.ok()) out = member.data();
        };
    };
    auto p = [](SKIVWireReader& r, std::string& out) { M::readTextP(r, out); };
    auto b = [](size_t n) {
        return [=](SKIVWireReader& r, std::string& out) { M::readTextB(r, n, out); };
    };
    // With its terminator this is 1101 bytes, more than the 1024-byte member. The read must fail
    // rather than cut the text.
    const std::string longText(1100, 'x');
    // Z, F and B stop right after a terminator, so F(4) on "ab\0d" consumes 3 bytes, not 4. P
    // always steps over its whole count: "a\0bc" with count 4 yields "a" but consumes 4 + 4 = 8,
    // which keeps the next field aligned.
    const std::vector<Case> cases = {
        {"Z(64) takes through the terminator", std::string("ab\0cd", 5), z(64, 1024), true, "ab",
         3},
        {"Z(3) terminator beyond N fails", std::string("abc\0", 4), z(3, 1024), false, "", 0},
        {"Z into a member too small fails", std::string("abcdef\0", 7), z(1024, 4), false, "", 0},
        {"Z payload ends before terminator", "abc", z(64, 1024), false, "", 0},
        {"Z unbounded longer than the member", longText + std::string(1, '\0'), z(1024, 1024),
         false, "", 0},
        {"F(4) exactly N without terminator", "abcdNEXT", f(4, 1024), true, "abcd", 4},
        {"F(4) short with terminator", std::string("ab\0dNEXT", 8), f(4, 1024), true, "ab", 3},
        {"F(4) payload ends inside", "abc", f(4, 1024), false, "", 0},
        {"F(4) into a member of 4 cannot end there", "abcd", f(4, 4), false, "", 0},
        {"P n = 1 is empty", std::string("\1\0\0\0\0", 5), p, true, "", 5},
        {"P n = 0 is empty", std::string("\0\0\0\0", 4), p, true, "", 4},
        {"P up to the first zero", std::string("\4\0\0\0a\0bc", 8), p, true, "a", 8},
        {"P without zero is all n bytes", std::string("\2\0\0\0ab", 6), p, true, "ab", 6},
        {"P count beyond payload fails", std::string("\xF0\xFF\xFF\xFF", 4) + "ab", p, false, "",
         4},
        {"B(5) stops after terminator", std::string("ab\0cd", 5), b(5), true, "ab", 3},
        {"B(2) n bytes are the text", "abcd", b(2), true, "ab", 2},
        {"B(0) is empty", "abcd", b(0), true, "", 0},
        {"B(9) payload ends first", "abcd", b(9), false, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An exact-size heap copy: a read past it is an address-sanitizer finding.
        std::vector<uint8_t> wire(c.wire.begin(), c.wire.end());
        SKIVWireReader r(wire.data(), wire.size(), at(0x60000));
        std::string out;
        c.read(r, out);
        EXPECT_EQ(r.ok(), c.ok);
        if (c.ok) {
            EXPECT_EQ(out, c.text);
            EXPECT_EQ(r.position(), c.consumed);
        } else {
            // Where the case says 0, a failed text must consume nothing. The oversized P count
            // allows 4, because its count word may be taken before the failure is known.
            EXPECT_LE(r.position(), c.consumed);
        }
    }
}

TEST(WirePrimitives, AFailedReadConsumesNothingMoreAndLeavesDestinationsAlone) {
    // One whole integer and half of another, so the second read fails with bytes still left over.
    const Bytes wire = {1, 0, 0, 0, 2, 0};
    SKIVWireReader r(wire.data(), wire.size(), at(0x60000));
    // The non-zero start values reveal a failed read that stores a zero or part of a value.
    uint32_t a = 0, b = 77, c = 88;
    M::readU32(r, a);
    M::readU32(r, b);  // only two bytes left
    EXPECT_TRUE(r.failed());
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 77u);
    // The two leftover bytes are not consumed: an integer is taken whole or not at all.
    EXPECT_EQ(r.position(), 4u);
    uint8_t byte = 9;
    M::readByte(r, byte);  // would fit, but the read has failed
    M::readU32(r, c);
    char member[8] = "keep";
    // A failed reader must also skip the zero-fill of the member, otherwise "keep" would be wiped.
    M::readTextZ(r, member);
    EXPECT_EQ(byte, 9);
    EXPECT_EQ(c, 88u);
    EXPECT_STREQ(member, "keep");
    EXPECT_EQ(r.position(), 4u);
}

TEST(WirePrimitives, WritersStayInsideTheCallersBuffer) {
    uint8_t buffer[8];
    std::memset(buffer, 0xEE, sizeof buffer);
    // The capacity given is 6 although the array has 8 bytes, so a store past the limit stays
    // within the array.
    SKIVWireWriter w(buffer, 6, at(0x60000));
    M::writeU32(w, 0x11111111);
    M::writeU32(w, 0x22222222);  // two bytes short
    EXPECT_TRUE(w.overflowed());
    // The second integer needs four bytes and finds two. It is refused whole, so size() stays at
    // the end of the first.
    EXPECT_EQ(w.size(), 4u);
    // One byte would still fit in the two that are free. Refusing it keeps a short field from
    // landing where a longer one was dropped.
    M::writeByte(w, 0x33);  // nothing after an overflow
    EXPECT_EQ(w.size(), 4u);
    // Bytes 4 and 5 lie inside the capacity, so the untouched 0xEE shows that the refused integer
    // left no partial bytes.
    EXPECT_EQ(buffer[4], 0xEE);
    EXPECT_EQ(buffer[5], 0xEE);
}

TEST(WireVersion, TextsLimitsAndTheAtomicLayout) {
    struct Case {
        const char* text;
        uint32_t version;
    };
    // The major part goes into the upper 16 bits and the minor part into the lower 16: "3.65535"
    // gives 0x3FFFF. Leading space and trailing letters are ignored, a missing minor part is 0,
    // and text without a number gives 0.
    for (const Case& c :
         {Case{"7.1", 0x70001}, Case{"7", 0x70000}, Case{"2.0", 0x20000}, Case{"none", 0},
          Case{"", 0}, Case{" 6.2x", 0x60002}, Case{"3.65535", 0x3FFFF}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(M::versionFromText(c.text), c.version);
    }
    // Only the first 1023 characters count: a minor part beyond them is not seen.
    std::string longText = "1." + std::string(1021, '0') + "5";
    // "1." and 1021 zeros fill the 1023 characters that count, so the 5 is the first one ignored.
    // Counting it would give 0x10005.
    EXPECT_EQ(M::versionFromText(longText.c_str()), 0x10000u);

    SKIVWireMarshaller m;
    EXPECT_EQ(m.version(), 0x20000u);
    EXPECT_EQ(m.stringLimit(), 64u);
    // setVersion answers the limit that belongs to the new version. 0x6FFFF is the last value
    // before the limit rises.
    EXPECT_EQ(m.setVersion(0x6FFFF), 64u);
    EXPECT_EQ(m.setVersion(0x70000), 1024u);
    EXPECT_EQ(m.layout().version, 0x70000u);
    EXPECT_EQ(m.layout().stringLimit, 1024u);
    // The limit also has to come back down when a later peer is older, not only rise.
    EXPECT_EQ(m.setVersion(0x20000), 64u);

    // A cursor keeps the layout it was made with.
    m.setVersion(0x70000);
    uint8_t buffer[16];
    SKIVWireWriter w = m.writer(buffer, sizeof buffer);
    m.setVersion(0x20000);
    M::writeAddr(w, 1);
    // Eight bytes show the layout of 7.0. Had the writer followed the marshaller to 2.0, the
    // address would take four.
    EXPECT_EQ(w.size(), 8u);
}

TEST(WireVersion, LimitFollowsTheVersionAtEachBoundary) {
    char name[1024];
    std::memset(name, 'n', 100);
    name[100] = 0;
    struct Case {
        uint32_t version;
        size_t sent;  // characters of the 100 that go out
    };
    // The limit of 64 includes the terminator, so 63 characters remain at 0x6FFFF. At 0x70000 the
    // limit of 1024 lets all 100 through.
    for (const Case& c : {Case{0x6FFFF, 63}, Case{0x70000, 100}}) {
        SCOPED_TRACE(c.version);
        SKIVWireMarshaller m;
        m.setVersion(c.version);
        Bytes out(2000);
        SKIVWireWriter w = m.writer(out.data(), out.size());
        M::writeTextZ(w, w.layout().stringLimit, name, sizeof name);
        EXPECT_EQ(w.size(), c.sent + 1);
        EXPECT_EQ(out[c.sent], 0);
        EXPECT_EQ(out[c.sent - 1], 'n');
    }
}

TEST(WireNames, CallAndCallbackTables) {
    // The first and last code of every range, and the edges of the gaps.
    struct Case {
        uint32_t kind, code;
        const char* name;
    };
    // Kind 0 selects the call table, kinds 1 and 2 the callbacks, and other kinds are refused
    // whatever the code. The gaps in the calls are 38 to 97, 101, 130 to 137, and everything from
    // 172 up.
    const Case cases[] = {
        {0, 0, "LORV_XFACE_ADDREF"},
        {0, 6, "LORV_XFACE_BYPASS"},
        {0, 7, "LORV_BPT_GETLIST"},
        {0, 11, "LORV_EXEC_GETMODES"},
        {0, 21, "LORV_EXEC_GETPIPESTAGES"},
        {0, 22, "LORV_MEM_GETSPACES"},
        {0, 25, "LORV_MEM_READ"},
        {0, 27, "LORV_REG_GETGROUPS"},
        {0, 32, "LORV_PROFILE_SETUP"},
        {0, 37, "LORV_PROFILE_GETTRACE"},
        {0, 38, "Unknown Call"},
        {0, 97, "Unknown Call"},
        {0, 98, "LORV_CACHE_GETINFO"},
        {0, 100, "LORV_CACHE_WRITE"},
        {0, 101, "Unknown Call"},
        {0, 102, "LORV_GET_PARAMETERS"},
        {0, 108, "LORV_EXEC_TO"},
        {0, 118, "LORV_PHYSICAL_TO_VIRTUAL"},
        {0, 119, "LORV_PROFILE_GET_REG_ACCESSES"},
        {0, 129, "LORV_GET_DISASSEMBLER"},
        {0, 130, "Unknown Call"},
        {0, 137, "Unknown Call"},
        {0, 138, "SKIV_BPT_READ"},
        {0, 142, "SKIV_GET_COMMITED_PCS"},
        {0, 145, "SKIV_GET_TARGET_INFO"},
        {0, 146, "SKIV_SKIVRegisterProfileResourceAccess"},
        {0, 151, "SKIVPROFILINGCBS_profileRegisterHazard"},
        {0, 152, "SKIVDISASM_GetType"},
        {0, 159, "SKIVDISASM_GetInstructionType"},
        {0, 160, "SKV_XFACE_CONNECT"},
        {0, 165, "SKIVSimulation_Release"},
        {0, 166, "SKIVErrorCallback_Error"},
        {0, 171, "SKIVSimulationFactory_Instantiate"},
        {0, 172, "Unknown Call"},
        {0, 0xFFFFFFFF, "Unknown Call"},
        {1, 0, "SKIV_CB_AppliOpen"},
        {1, 8, "SKIV_CB_KillInterface"},
        {2, 13, "SKIV_CB_Refresh"},
        {2, 15, "SKIV_CB_ProfileRegisterHazard"},
        {1, 16, "Unknown Call"},
        {3, 0, "Unknown Call Type"},
        {0xFFFFFFFF, 25, "Unknown Call Type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(M::callName(c.kind, c.code), c.name);
    }
    std::set<std::string> calls, callbacks;
    // Runs well past 171, the highest call code listed above, so a stray entry behind the table
    // would change the counts below.
    for (uint32_t code = 0; code < 512; ++code) {
        const std::string call = M::callName(0, code);
        if (call != "Unknown Call") {
            // insert() answers false in `second` for a name already present, so two codes sharing
            // one name fail here.
            EXPECT_TRUE(calls.insert(call).second) << call;
        }
        const std::string callback = M::callName(1, code);
        if (callback != "Unknown Call") {
            EXPECT_TRUE(callbacks.insert(callback).second) << callback;
            EXPECT_EQ(callback, M::callName(2, code));
            // rfind with position 0 can match only at the start, which makes this a prefix test.
            EXPECT_EQ(callback.rfind("SKIV_CB_", 0), 0u);
        }
    }
    EXPECT_EQ(calls.size(), M::kCallNameCount);
    // The ranges above add up to this: 38 codes from 0, 3 from 98, 28 from 102 and 34 from 138. A
    // new call has to change this number as well as the table.
    EXPECT_EQ(calls.size(), 103u);
    EXPECT_EQ(callbacks.size(), 16u);
}

TEST(WireNames, PacketNamesWithAndWithoutTheSequencePair) {
    // A first word of 3 marks a leading pair that is skipped, so the kind and code are the third
    // and fourth words. Otherwise they are the first two, and the trailing 3 and 9 of `plain` are
    // ignored.
    const uint32_t sequenced[4] = {3, 9, 0, 25};
    const uint32_t plain[4] = {0, 25, 3, 9};
    const uint32_t callback[4] = {1, 5, 0, 0};
    EXPECT_STREQ(M::packetName(sequenced), "LORV_MEM_READ");
    EXPECT_STREQ(M::packetName(plain), "LORV_MEM_READ");
    EXPECT_STREQ(M::packetName(callback), "SKIV_CB_ModeChange");
    // The byte form reads little-endian words: 3, 9, then kind 2 and code 13.
    const Bytes wire = {3, 0, 0, 0, 9, 0, 0, 0, 2, 0, 0, 0, 13, 0, 0, 0};
    EXPECT_STREQ(M::packetName(wire.data(), wire.size()), "SKIV_CB_Refresh");
    // A short packet: the missing words count as 0.
    EXPECT_STREQ(M::packetName(wire.data(), 4), "LORV_XFACE_ADDREF");  // (0, 0) behind the pair
    // With no bytes all four words count as 0, which is kind 0 and code 0, and the null pointer
    // must not be read.
    EXPECT_STREQ(M::packetName(nullptr, 0), "LORV_XFACE_ADDREF");
}

}  // namespace
