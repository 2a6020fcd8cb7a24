/*
 * Formats cache tags, addresses and requests as text for reports. The small printers are built
 * from one another: security and printHex64 make up an address, address_and_hints adds
 * shareability and hittable marks, and the entry, mismatch and preload texts are composed from
 * those. They all return the stream, so a call can be continued with further output.
 */
#include "framework/cache/print/CachePrinters.h"

#include <iomanip>
#include <ostream>

#include "framework/cache/records/CacheData.h"
#include "framework/cache/records/PreloadRequest.h"
#include "framework/pv/metadata/BusRequestText.h"

namespace cache {

namespace {

// Keeps bits 55:3, dropping the top byte and the low three bits: a tag ending in 0x7f prints an
// address ending in 78.
constexpr uint64_t kLineAddress = 0x00FFFFFFFFFFFFF8ull;
const char* const kShareability[4] = {"nsh", "ish", "osh", "sys"};

// Both prefixes are three characters wide, so secure and non-secure addresses line up in columns.
std::ostream& security(std::ostream& os, uint64_t tagged) {
    return os << ((tagged & cache_line_tag::NON_SECURE) ? "ns-" : " s-");
}

std::ostream& address_and_hints(std::ostream& os, uint64_t tag) {
    security(os, tag);
    printHex64(os, tag & kLineAddress);
    // Masking with 3 keeps the index inside the four-entry table whatever the tag holds.
    os << '-' << kShareability[(tag >> cache_line_tag::SHAREABILITY_SHIFT) & 3];
    if (tag & cache_line_tag::INNER_HITTABLE) os << "-iHittable";
    if (tag & cache_line_tag::OUTER_HITTABLE) os << "-oHittable";
    return os;
}

}  // namespace

std::ostream& printHex64(std::ostream& os, uint64_t value) {
    const std::ios_base::fmtflags flags = os.flags();
    const std::streamsize width = os.width();
    const char fill = os.fill();
    // Replaces the whole flag set instead of adding hex to it, so a caller's showbase or uppercase
    // cannot alter the digits: 0x2a prints as 000000000000002a.
    os.flags(std::ios_base::right | std::ios_base::hex);
    os << std::setw(16) << std::setfill('0') << value;
    os.fill(fill);
    // Inserting the number resets the stream's width to zero, so the saved width has to be put
    // back explicitly.
    os.width(width);
    os.flags(flags);
    return os;
}

std::ostream& printTaggedAddress(std::ostream& os, uint64_t tagged) {
    security(os, tagged);
    // Unlike the tag printers, this keeps the low three address bits.
    return printHex64(os, tagged & cache_line_tag::ADDRESS_56);
}

std::ostream& printTaggedRange(std::ostream& os, const tagged_range& range) {
    if (range.empty()) return os << "[empty]";
    os << '[';
    printTaggedAddress(os, range.first) << ", ";
    return printTaggedAddress(os, range.last) << ']';
}

std::ostream& printEntryTag(std::ostream& os, uint64_t tag) {
    // Without VALID the remaining bits are not looked at. A valid, unique, clean, secure tag with
    // address 0x1000 and shareability 1 prints as "Ud- s-0000000000001000-ish".
    if (!(tag & cache_line_tag::VALID)) return os << "<invalid>";
    os << ((tag & cache_line_tag::UNIQUE) ? 'U' : 'u')
       << ((tag & cache_line_tag::DIRTY) ? 'D' : 'd') << '-';
    address_and_hints(os, tag);
    if (tag & cache_line_tag::READ_MONITORED) os << "-rmon";
    if (tag & cache_line_tag::WRITE_MONITORED) os << "-wmon";
    if (tag & cache_line_tag::PREFETCHED) os << "-prefetched";
    return os;
}

std::ostream& printTagAddress(std::ostream& os, uint64_t tag) { return address_and_hints(os, tag); }

std::ostream& printIndexPair(std::ostream& os, uint32_t first, uint32_t second) {
    const std::ios_base::fmtflags flags = os.flags();
    // With no base flag set, integers print in decimal, even if the caller left the stream in hex:
    // 3 and 1 give "3[1] ".
    os.flags(flags & ~std::ios_base::basefield);
    os << first << '[' << second << "] ";
    os.flags(flags);
    return os;
}

std::ostream& printEntryMismatch(std::ostream& os, uint64_t entry_tag, uint64_t transaction_tag) {
    os << "Mismatch between cache entry ";
    // Both tags go through printTagAddress, which does not test VALID, so a tag without that bit
    // still shows its address here instead of "<invalid>".
    printTagAddress(os, entry_tag) << "\n                 and transaction ";
    return printTagAddress(os, transaction_tag);
}

std::ostream& printCmoShareabilityMismatch(std::ostream& os, uint64_t tag, bool maintenance,
                                           uint32_t request_shareability) {
    os << "tag is ";
    printEntryTag(os, tag) << " and is of shareability "
                           << kShareability[(tag >> cache_line_tag::SHAREABILITY_SHIFT) & 3]
                           << ", however we generated\n";
    // The request's value is a full 32-bit argument, not a masked tag field, so it is
    // range-checked before indexing: 2 gives "osh", 4 gives "<ERROR>".
    const char* const request =
        request_shareability < 4 ? kShareability[request_shareability] : "<ERROR>";
    // Selects the wording only. Whether the two shareabilities really conflict is not tested here;
    // the caller decides that before printing.
    if (maintenance)
        return os << "    a snoop request in response to a cache maintenance request that was "
                     "marked as\n    "
                  << request
                  << ".  A cache maintenance can validly work in a larger domain\n"
                     "    to the data it might hit, but it is perhaps indicative of an error if "
                     "the cache\n"
                     "    maintenance operation is of a less shareable domain than some data that "
                     "we hit.\n";
    return os << "    a snoop request in response to a request that was marked as\n    " << request
              << ".  This implies that we have some mixed attributes\n"
                 "    and that the system _may_ exhibit data corruption.\n";
}

// Lays the request out as "preload:[address, attributes -> response]", with the address in its
// tagged form, security prefix included.
std::ostream& printPreloadRequest(std::ostream& os, const preload_request& request) {
    os << "preload:[";
    printTaggedAddress(os, request.address) << ", ";
    pv::MetaData::printRequestAttributes(os, request.attributes) << " -> ";
    return printSnoopResponseState(os, request.response) << "]";
}

}  // namespace cache
