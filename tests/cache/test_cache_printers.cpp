// The printers cache reports are made of, as tables of values and texts.
#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <sstream>
#include <string>

#include "framework/cache/print/CachePrinters.h"
#include "framework/cache/records/CacheData.h"
#include "framework/cache/records/PreloadRequest.h"

namespace {

using namespace cache::cache_line_tag;
using Printer = std::function<void(std::ostream&)>;

// Each text is made on a fresh stream with default formatting, so no row depends on what an
// earlier printer left behind.
std::string text(const Printer& p) {
    std::ostringstream os;
    p(os);
    return os.str();
}

// The expected texts are exact, spaces and line breaks included. The secure mark is written " s"
// to be as wide as "ns", which is why a secure range shows two spaces after its comma. An invalid
// tag prints as <invalid> even when all its other bits are set, so VALID is looked at before
// anything else.
TEST(CachePrinters, Texts) {
    const uint64_t ns = NON_SECURE;
    const struct {
        const char* what;
        Printer print;
        const char* text;
    } cases[] = {
        {"operation 18", [](std::ostream& os) { printAceOperation(os, 18); }, "Default"},
        {"operation 23", [](std::ostream& os) { printAceOperation(os, 23); }, "DebugWrite"},
        {"operation 24", [](std::ostream& os) { printAceOperation(os, 24); }, "<Error>"},
        {"operation -1", [](std::ostream& os) { printAceOperation(os, 0xFFFFFFFF); }, "<Error>"},
        {"secure address", [](std::ostream& os) { cache::printTaggedAddress(os, 0x1000); },
         " s-0000000000001000"},
        {"non-secure address, owner bits dropped",
         [=](std::ostream& os) { cache::printTaggedAddress(os, ns | (0x7Full << 56) | 0xABC); },
         "ns-0000000000000abc"},
        {"secure range",
         [](std::ostream& os) {
             cache::printTaggedRange(os, {0x1000, 0x103F});
         },
         "[ s-0000000000001000,  s-000000000000103f]"},
        {"canonical empty range",
         [](std::ostream& os) { cache::printTaggedRange(os, tagged_range{}); }, "[empty]"},
        {"inverted range",
         [](std::ostream& os) {
             // Emptiness is judged by first being above last, not by equality with the default
             // range: 0x40 > 0x3F is enough.
             cache::printTaggedRange(os, {0x40, 0x3F});
         },
         "[empty]"},
        {"non-secure first, secure last is empty",
         [=](std::ostream& os) {
             // The security bit lies above the address bits, so in an unsigned comparison a
             // non-secure 0x10 is greater than a secure 0x20 and the range is inverted.
             cache::printTaggedRange(os, {ns | 0x10, 0x20});
         },
         "[empty]"},
        {"secure first, non-secure last runs through the top",
         [=](std::ostream& os) {
             // The opposite order is an ordinary range under the same comparison, so both ends are
             // printed, each with its own security mark.
             cache::printTaggedRange(os, {0x20, ns | 0x10});
         },
         "[ s-0000000000000020, ns-0000000000000010]"},
        {"invalid tag", [=](std::ostream& os) { cache::printEntryTag(os, ~VALID); }, "<invalid>"},
        {"clean shared tag",
         [=](std::ostream& os) { cache::printEntryTag(os, VALID | ns | 0x1C0); },
         "ud-ns-00000000000001c0-nsh"},
        {"every mark",
         [=](std::ostream& os) {
             // Upper case U and D stand for set bits and lower case for clear ones, as the row
             // before shows with "ud". Shareability 2 prints as "osh", and the optional marks
             // follow in a fixed order that does not depend on how the bits are combined here.
             cache::printEntryTag(os, VALID | UNIQUE | DIRTY | INNER_HITTABLE | OUTER_HITTABLE |
                                          (2ull << SHAREABILITY_SHIFT) | READ_MONITORED |
                                          WRITE_MONITORED | PREFETCHED | 0x40);
         },
         "UD- s-0000000000000040-osh-iHittable-oHittable-rmon-wmon-prefetched"},
        {"tag address",
         [=](std::ostream& os) {
             // DIRTY and READ_MONITORED are set on purpose and must not appear: this form shows
             // the address, the shareability and the hit hints, and leaves the line's state out.
             cache::printTagAddress(os, VALID | DIRTY | READ_MONITORED |
                                            (3ull << SHAREABILITY_SHIFT) | INNER_HITTABLE | 0x80);
         },
         " s-0000000000000080-sys-iHittable"},
        {"index pair", [](std::ostream& os) { cache::printIndexPair(os, 3, 17); }, "3[17] "},
        {"secure preload, marks dropped, nothing answered",
         [](std::ostream& os) {
             pv::TransactionAttributes a;
             // The three marks are put into the request so that their absence from the text proves
             // they were dropped. The low byte 0xFF still shows, as the two "rawaC" groups. A
             // response left at zero reads as PassClean-Unique.
             a.flags = 0xFF | pv::TransactionAttributes::EXCLUSIVE |
                       pv::TransactionAttributes::DEBUG |
                       pv::TransactionAttributes::CACHE_MAINTENANCE;
             cache::printPreloadRequest(os, cache::make_preload_request(a, 0x1040, 0));
         },
         "preload:[ s-0000000000001040, pSD-u0x0-m0xffffffff-rawaC-rawaC -> PassClean-Unique]"},
        {"non-secure preload above 56 bits, answered shared and dirty",
         [](std::ostream& os) {
             pv::TransactionAttributes a;
             a.flags = 0x22 | pv::TransactionAttributes::NON_SECURE;
             // The top byte 0xFF is cut from the address and the "ns" mark comes from the flags,
             // so it does not depend on the bits above the address.
             cache::preload_request r = cache::make_preload_request(a, 0xFF00000000002000, 0);
             // The flags sit in the upper word: 0x1D is binary 11101, with bit 1 left out. The
             // 0xFF in the lower word leaves no trace in the text.
             r.response = uint64_t(0x1D) << 32 | 0xFF;  // every flag but error; the status
             cache::printPreloadRequest(os, r);
         },
         "preload:[ns-0000000000002000, pND-u0x0-m0xffffffff-NC-NB-NC-NB -> PassDirty-Shared]"},
        {"maintenance snoop hit a wider line",
         [=](std::ostream& os) {
             // The line is inner shareable (1) while the request is marked 0, printed "nsh". The
             // true argument selects the milder wording for maintenance requests.
             cache::printCmoShareabilityMismatch(os, VALID | (1ull << SHAREABILITY_SHIFT) | 0x40,
                                                 true, 0);
         },
         "tag is ud- s-0000000000000040-ish and is of shareability ish, however we generated\n"
         "    a snoop request in response to a cache maintenance request that was marked as\n"
         "    nsh.  A cache maintenance can validly work in a larger domain\n"
         "    to the data it might hit, but it is perhaps indicative of an error if the cache\n"
         "    maintenance operation is of a less shareable domain than some data that we hit.\n"},
        {"ordinary snoop hit a wider line, request shareability out of range",
         [=](std::ostream& os) {
             // Request shareability 5 is outside 0 to 3 and must give <ERROR> in place of a name,
             // with the rest of the message intact. The false argument selects the wording about
             // mixed attributes.
             cache::printCmoShareabilityMismatch(
                 os, VALID | UNIQUE | ns | (2ull << SHAREABILITY_SHIFT) | 0x80, false, 5);
         },
         "tag is Ud-ns-0000000000000080-osh and is of shareability osh, however we generated\n"
         "    a snoop request in response to a request that was marked as\n"
         "    <ERROR>.  This implies that we have some mixed attributes\n"
         "    and that the system _may_ exhibit data corruption.\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(text(c.print), c.text) << c.what;
}

// These printers write to streams owned by their callers, so a base or fill left changed would
// alter whatever the caller prints next. The stream gets unusual settings first, then a probe is
// printed after each printer and compared.
TEST(CachePrinters, StreamStateSurvives) {
    const Printer printers[] = {
        [](std::ostream& os) { cache::printHex64(os, 0xAB); },
        [](std::ostream& os) {
            cache::printTaggedRange(os, {0x1000, 0x103F});
        },
        [](std::ostream& os) { cache::printEntryTag(os, VALID | 0x40); },
        [](std::ostream& os) { cache::printIndexPair(os, 10, 11); },
        [](std::ostream& os) { printAceOperation(os, 3); },
        [](std::ostream& os) {
            cache::printPreloadRequest(
                os, cache::make_preload_request(pv::TransactionAttributes{}, 0x40, 0));
        },
    };
    for (const Printer& p : printers) {
        std::ostringstream os;
        os << std::oct << std::uppercase << std::setfill('*') << std::left;
        // A pending width applies to the next formatted output, so the printer under test meets it
        // first.
        os.width(5);
        p(os);
        // The width was used up or kept; base, case, adjustment and fill are as set.
        os.width(0);
        // The probe shows the settings in its text: 8 in octal is "10", and 1 in a field of three,
        // left-adjusted and filled with '*', is "1**". A printer that left decimal behind would
        // give "8", and one that left right adjustment would give "**1".
        os << 8 << '|' << std::setw(3) << 1;
        const std::string out = os.str();
        // Whatever the printer wrote comes before the probe, so the comparison takes the last six
        // characters alone.
        EXPECT_EQ(out.substr(out.size() - 6), "10|1**") << out;
    }
    // A number printed after an index pair keeps the caller's hexadecimal base.
    std::ostringstream os;
    os << std::hex;
    // The pair itself is decimal although the stream is hexadecimal: 10 prints as "10" here and as
    // "a" right after.
    cache::printIndexPair(os, 10, 11);
    os << 10;
    EXPECT_EQ(os.str(), "10[11] a");
}

}  // namespace
