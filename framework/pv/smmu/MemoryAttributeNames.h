// The small value types of the memory-attribute model and their text forms: memory type codes,
// shareability domains, the two descriptor encodings with names of their own, bit strings and
// the layouts of the translation-unit event records. Every printer writes to the stream and
// returns it; none allocates, throws or keeps state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>

namespace SMMU {

// The memory type of one cache level: one byte held in a 32-bit integer.
//   device (bits 7 and 4 clear): bit 0 early write ack, 1 re-ordering, 2 gathering
//   normal non-cacheable (bit 4): bit 0 bufferable
//   normal cacheable (bits 7 and 4): bit 0 write-back, 3 transient, 5 read-, 6 write-allocate
// 0xFE (unpredictable) and 0xFF (fault) stand outside the scheme.
using MemType = uint32_t;

namespace memtype {
constexpr MemType so = 0x00, dv = 0x01, nGRE = 0x03, GRE = 0x07;
constexpr MemType nc_nb = 0x10, nc = 0x11;
constexpr MemType naWT = 0x90, raWT = 0xB0, waWT = 0xD0, rawaWT = 0xF0;
constexpr MemType raWTtr = 0xB8, waWTtr = 0xD8, rawaWTtr = 0xF8;
constexpr MemType naWB = 0x91, raWB = 0xB1, waWB = 0xD1, rawaWB = 0xF1;
constexpr MemType raWBtr = 0xB9, waWBtr = 0xD9, rawaWBtr = 0xF9;
constexpr MemType UNPRED = 0xFE, FAULT = 0xFF;
}  // namespace memtype

struct MemTypeEntry {
    MemType code;
    const char* name;
};
// Every named code, in the order of the names' table (the list a parser offers).
extern const MemTypeEntry memTypeEntries[];
extern const size_t memTypeEntryCount;

// The predicates, always in this form: 0xFE and 0xFF have bits 7 and 4 set.
constexpr bool memTypeIsDevice(MemType t) { return (t & 0x90u) == 0; }
constexpr bool memTypeIsNonCacheable(MemType t) { return (t & 0x96u) == 0x10u; }
constexpr bool memTypeIsCacheable(MemType t) { return (t & 0x96u) == 0x90u; }
constexpr bool memTypeHasNormalBits(MemType t) { return (t & 0x90u) != 0; }
constexpr bool memTypeIsDeviceOrSpecial(MemType t) { return !((t & 0x90u) != 0 && t < 0xFEu); }

// Shareability domains; where two meet, the larger number wins.
enum Shareability : uint32_t { nsh = 0, ish = 1, osh = 2, sys = 3 };

// The SH[1:0] field of a translation descriptor: 2 is outer and 3 inner, the reverse of
// Shareability.
enum Sh10Encoding : uint32_t { sh10_nsh = 0, sh10_unpred = 1, sh10_osh = 2, sh10_ish = 3 };

// The stage-2 MemAttr[3:0] field.
enum S2MemAttr : uint32_t {
    memattr_so = 0,
    memattr_dv = 1,
    memattr_v8_nGRE = 2,
    memattr_v8_GRE = 3,
    memattr_reserved_4 = 4,
    memattr_oNC_iNC = 5,
    memattr_oNC_iWT = 6,
    memattr_oNC_iWB = 7,
    memattr_reserved_8 = 8,
    memattr_oWT_iNC = 9,
    memattr_oWT_iWT = 10,
    memattr_oWT_iWB = 11,
    memattr_reserved_12 = 12,
    memattr_oWB_iNC = 13,
    memattr_oWB_iWT = 14,
    memattr_oWB_iWB = 15,
};

// A value shown as a string of its low `width` bits (0 to 32; more shows 32).
struct BitsValue {
    uint32_t value = 0;
    uint32_t width = 0;
};

const char* memTypeName(MemType code);  // "<unknown>" outside the table
const char* sh10EncodingName(Sh10Encoding e);
const char* s2MemAttrName(S2MemAttr a);

std::ostream& printShareability(std::ostream& os, Shareability s);  // "<ERROR>" above 3
std::ostream& printSh10Encoding(std::ostream& os, Sh10Encoding e);
std::ostream& printS2MemAttr(std::ostream& os, S2MemAttr a);
std::ostream& printMemTypeName(std::ostream& os, MemType code);
// "0b" and the bit string, most significant first, "_" before each group of eight counted from
// the least significant end: width 12 of 0xABC is "0b1010_10111100".
std::ostream& printBinary(std::ostream& os, BitsValue v);
std::ostream& printBinaryDigits(std::ostream& os, BitsValue v);  // the bit string alone
// "0x" and eight digits, whatever the stream's width; upper case only when the stream says so.
std::ostream& printHex32(std::ostream& os, BitsValue v);

// Event records: each type has a name and a layout of named fields.
enum EventType : uint32_t {
    F_UUT,
    C_BAD_STREAMID,
    F_STE_FETCH,
    C_BAD_STE,
    F_BAD_ATS_TREQ,
    F_STREAM_DISABLED,
    F_TRANSL_FORBIDDEN,
    C_BAD_SUBSTREAMID,
    F_CD_FETCH,
    C_BAD_CD,
    F_WALK_EABT,
    F_TRANSLATION,
    F_ADDR_SIZE,
    F_ACCESS,
    F_PERMISSION,
    F_TLB_CONFLICT,
    F_CFG_CONFLICT,
    E_PAGE_REQUEST,
    F_VMS_FETCH,
    F_RPF,
};
constexpr uint32_t eventTypeCount = 20;

const char* eventName(EventType e);  // "<unknown>" outside the list
// The field names of the type, null-terminated; null outside the list.
const char* const* eventFields(EventType e);
// "F_STREAM_DISABLED[ StreamID ]"
std::ostream& printEventFormat(std::ostream& os, EventType e);
// Every format in canonical order, one a line.
std::ostream& printAllEventFormats(std::ostream& os);

}  // namespace SMMU
