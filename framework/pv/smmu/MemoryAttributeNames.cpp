#include "framework/pv/smmu/MemoryAttributeNames.h"

#include <ios>
#include <ostream>

#include "framework/pv/bus/StreamFormatGuard.h"

namespace SMMU {

const MemTypeEntry memTypeEntries[] = {
    {memtype::so, "so"},
    {memtype::dv, "dv"},
    {memtype::nGRE, "nGRE"},
    {memtype::GRE, "GRE"},
    {memtype::nc_nb, "nc_nb"},
    {memtype::nc, "nc"},
    {memtype::naWT, "naWT"},
    {memtype::raWT, "raWT"},
    {memtype::waWT, "waWT"},
    {memtype::rawaWT, "rawaWT"},
    {memtype::raWTtr, "raWTtr"},
    {memtype::waWTtr, "waWTtr"},
    {memtype::rawaWTtr, "rawaWTtr"},
    {memtype::naWB, "naWB"},
    {memtype::raWB, "raWB"},
    {memtype::waWB, "waWB"},
    {memtype::rawaWB, "rawaWB"},
    {memtype::raWBtr, "raWBtr"},
    {memtype::waWBtr, "waWBtr"},
    {memtype::rawaWBtr, "rawaWBtr"},
    {memtype::UNPRED, "UNPRED"},
    {memtype::FAULT, "FAULT"},
};
const size_t memTypeEntryCount = sizeof(memTypeEntries) / sizeof(memTypeEntries[0]);

namespace {

const char* const unknown = "<unknown>";

void writeBits(std::ostream& os, BitsValue v) {
    const uint32_t n = v.width > 32 ? 32 : v.width;
    char text[32 + 3 + 1];
    size_t k = 0;
    for (uint32_t remaining = n; remaining > 0; --remaining) {
        text[k++] = (v.value >> (remaining - 1)) & 1u ? '1' : '0';
        if (remaining > 1 && (remaining - 1) % 8 == 0) text[k++] = '_';
    }
    os.write(text, static_cast<std::streamsize>(k));
}

struct EventFormat {
    const char* name;
    const char* fields[14];
};

#define QN_COMMON_FIELDS "SubstreamID", "StreamID", "RnW", "InD", "PnU", "InputAddr"
const EventFormat eventFormats[eventTypeCount] = {
    {"F_UUT", {QN_COMMON_FIELDS, nullptr}},
    {"C_BAD_STREAMID", {"SubstreamID", "StreamID", nullptr}},
    {"F_STE_FETCH", {"SubstreamID", "StreamID", "FetchAddr", nullptr}},
    {"C_BAD_STE", {"SubstreamID", "StreamID", nullptr}},
    {"F_BAD_ATS_TREQ",
     {"SubstreamID", "StreamID", "InputAddr", "P", "X", "W", "R", "Span", nullptr}},
    {"F_STREAM_DISABLED", {"StreamID", nullptr}},
    {"F_TRANSL_FORBIDDEN", {"StreamID", "RnW", "InputAddr", nullptr}},
    {"C_BAD_SUBSTREAMID", {"SubstreamID", "StreamID", nullptr}},
    {"F_CD_FETCH", {"SubstreamID", "StreamID", "FetchAddr", nullptr}},
    {"C_BAD_CD", {"SubstreamID", "StreamID", nullptr}},
    {"F_WALK_EABT", {QN_COMMON_FIELDS, "FetchAddr", "S2", "CLASS", nullptr}},
    {"F_TRANSLATION", {QN_COMMON_FIELDS, "S2", "CLASS", "STAG", "Stall", "IPA", nullptr}},
    {"F_ADDR_SIZE", {QN_COMMON_FIELDS, "S2", "CLASS", "STAG", "Stall", "IPA", nullptr}},
    {"F_ACCESS", {QN_COMMON_FIELDS, "S2", "CLASS", "STAG", "Stall", "IPA", nullptr}},
    {"F_PERMISSION", {QN_COMMON_FIELDS, "S2", "CLASS", "STAG", "Stall", "IPA", "TTRnW", nullptr}},
    {"F_TLB_CONFLICT", {QN_COMMON_FIELDS, "S2", "IPA", nullptr}},
    {"F_CFG_CONFLICT", {"SubstreamID", "StreamID", nullptr}},
    {"E_PAGE_REQUEST",
     {"SubstreamID", "StreamID", "uX", "uW", "uR", "pX", "pW", "pR", "Span", "InputAddr_63_12",
      nullptr}},
    {"F_VMS_FETCH", {"SubstreamID", "StreamID", "FetchAddr", nullptr}},
    {"F_RPF", {QN_COMMON_FIELDS, nullptr}},
};
#undef QN_COMMON_FIELDS

}  // namespace

const char* memTypeName(MemType code) {
    for (size_t i = 0; i < memTypeEntryCount; ++i)
        if (memTypeEntries[i].code == code) return memTypeEntries[i].name;
    return unknown;
}

const char* sh10EncodingName(Sh10Encoding e) {
    switch (e) {
        case sh10_nsh:
            return "sh10_nsh";
        case sh10_unpred:
            return "sh10_unpred";
        case sh10_osh:
            return "sh10_osh";
        case sh10_ish:
            return "sh10_ish";
    }
    return unknown;
}

const char* s2MemAttrName(S2MemAttr a) {
    static const char* const names[16] = {
        "memattr_so",          "memattr_dv",      "memattr_v8_nGRE", "memattr_v8_GRE",
        "memattr_reserved_4",  "memattr_oNC_iNC", "memattr_oNC_iWT", "memattr_oNC_iWB",
        "memattr_reserved_8",  "memattr_oWT_iNC", "memattr_oWT_iWT", "memattr_oWT_iWB",
        "memattr_reserved_12", "memattr_oWB_iNC", "memattr_oWB_iWT", "memattr_oWB_iWB",
    };
    return static_cast<uint32_t>(a) < 16 ? names[a] : unknown;
}

std::ostream& printShareability(std::ostream& os, Shareability s) {
    static const char* const names[4] = {"nsh", "ish", "osh", "sys"};
    return os << (static_cast<uint32_t>(s) < 4 ? names[s] : "<ERROR>");
}

std::ostream& printSh10Encoding(std::ostream& os, Sh10Encoding e) {
    return os << sh10EncodingName(e);
}

std::ostream& printS2MemAttr(std::ostream& os, S2MemAttr a) { return os << s2MemAttrName(a); }

std::ostream& printMemTypeName(std::ostream& os, MemType code) { return os << memTypeName(code); }

std::ostream& printBinary(std::ostream& os, BitsValue v) {
    pv::StreamFormatGuard guard(os);
    os.width(0);
    os.write("0b", 2);
    writeBits(os, v);
    return os;
}

std::ostream& printBinaryDigits(std::ostream& os, BitsValue v) {
    pv::StreamFormatGuard guard(os);
    os.width(0);
    writeBits(os, v);
    return os;
}

std::ostream& printHex32(std::ostream& os, BitsValue v) {
    pv::StreamFormatGuard guard(os);
    os.write("0x", 2);
    os.unsetf(std::ios_base::showbase);
    os.setf(std::ios_base::hex, std::ios_base::basefield);
    os.setf(std::ios_base::right, std::ios_base::adjustfield);
    os.fill('0');
    os.width(8);
    os << v.value;
    return os;
}

const char* eventName(EventType e) {
    return static_cast<uint32_t>(e) < eventTypeCount ? eventFormats[e].name : unknown;
}

const char* const* eventFields(EventType e) {
    return static_cast<uint32_t>(e) < eventTypeCount ? eventFormats[e].fields : nullptr;
}

std::ostream& printEventFormat(std::ostream& os, EventType e) {
    os << eventName(e) << "[";
    if (const char* const* f = eventFields(e))
        for (; *f; ++f) os << " " << *f;
    return os << " ]";
}

std::ostream& printAllEventFormats(std::ostream& os) {
    for (uint32_t e = 0; e < eventTypeCount; ++e)
        printEventFormat(os, static_cast<EventType>(e)) << "\n";
    return os;
}

}  // namespace SMMU
