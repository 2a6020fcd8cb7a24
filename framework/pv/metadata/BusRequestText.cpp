/*
 * Writes the diagnostic text of bus requests and 256-bit sets straight onto a caller's stream. The
 * read and write printers, for plain and downstream transactions alike, unpack their request and
 * hand it to one shared routine, which is what keeps the layouts equal. That routine and the
 * bit-set printer take a format guard before they change the stream's flags and width. The
 * attribute printers only append text suffixes and take no guard.
 */
#include "framework/pv/metadata/BusRequestText.h"

#include <iostream>

#include "framework/pv/bus/StreamFormatGuard.h"
#include "framework/pv/smmu/MemoryAttributeNames.h"

namespace pv {

std::ostream& printRequest(std::ostream& os, uint64_t address, const TransactionRecord& request,
                           const TransactionAttributes& attributes) {
    pv::StreamFormatGuard guard(os);
    // A width outside 2^0..2^63 has no byte count.
    const uint64_t beatBytes =
        request.log2Width >= 0 && request.log2Width < 64 ? uint64_t(1) << request.log2Width : 0;
    // Assigning the whole flag word also drops a showbase, showpos or uppercase set by the caller,
    // which would alter the numbers below.
    os.flags(std::ios_base::dec | std::ios_base::right);
    // A width left pending by the caller would otherwise pad the "id:" text.
    os.width(0);
    os << "id:" << attributes.masterId << "-" << (attributes.isNonSecure() ? "ns-" : "s-");
    os << std::hex;
    os.fill('0');
    // Width lasts for one insertion, so it is set right before the address: 0x8000 becomes
    // 0000000000008000.
    os.width(16);
    os << address << std::dec << "-" << beatBytes << "Bx" << request.beats << "-";
    os << (attributes.isInstruction() ? 'I' : 'i') << (attributes.isNonSecure() ? 'N' : 'S')
       << (attributes.isPrivileged() ? 'P' : 'p');
    if (attributes.isLocked()) os << "-lock";
    if (attributes.isExclusive()) os << "-excl";
    os << "-ic";
    SMMU::printBinaryDigits(os, SMMU::BitsValue{attributes.innerMemoryType(), 4});
    os << "-oc";
    SMMU::printBinaryDigits(os, SMMU::BitsValue{attributes.outerMemoryType(), 4});
    // The cast makes the field print as a number of at most 32 bits.
    const uint32_t own = static_cast<uint32_t>(attributes.userFlags);
    if (own != 0) os << "-u" << std::hex << own;
    return os;
}

std::ostream& printReadRequest(std::ostream& os, const ReadTransaction& request) {
    return printRequest(os, request.address, *request.transaction, *request.attributes);
}
std::ostream& printWriteRequest(std::ostream& os, const WriteTransaction& request) {
    return printRequest(os, request.address, *request.transaction, *request.attributes);
}
// Here the attributes come from the request's channel, not from the request itself.
std::ostream& printReadRequest(std::ostream& os, const DownstreamRequest<AccessRead>& request) {
    return printRequest(os, request.address, *request.transaction, request.channel->attributes);
}
std::ostream& printWriteRequest(std::ostream& os, const DownstreamRequest<AccessWrite>& request) {
    return printRequest(os, request.address, *request.transaction, request.channel->attributes);
}

namespace MetaData {

std::ostream& printRequestAttributes(std::ostream& os, const TransactionAttributes& attributes) {
    attributes.printTransactionAttributes(os);
    if (attributes.isExclusive()) os << "-ex";
    if (attributes.isDebug()) os << "-DEBUG";
    if (attributes.isCacheMaintenance()) os << "-CMO";
    return os;
}

void printRequestAttributes(const TransactionAttributes& attributes) {
    printRequestAttributes(std::cerr, attributes);
}

}  // namespace MetaData

}  // namespace pv

std::ostream& printBitSet256(std::ostream& os, const BitSet256& set) {
    pv::StreamFormatGuard guard(os);
    os.flags(std::ios_base::dec);
    os.width(0);
    // The empty set takes the binary form too; a single bit above 31 switches the whole set to
    // runs.
    if ((set.words[0] >> 32) == 0 && set.words[1] == 0 && set.words[2] == 0 && set.words[3] == 0)
        return SMMU::printBinary(os, SMMU::BitsValue{static_cast<uint32_t>(set.words[0]), 32});
    bool first = true;
    // Each turn skips one clear bit or consumes a whole run. Testing by bit number lets a run
    // cross words: bits 62 to 65 print as "62-65".
    for (unsigned n = 0; n < 256;) {
        if (!set.test(n)) {
            ++n;
            continue;
        }
        unsigned last = n;
        while (last + 1 < 256 && set.test(last + 1)) ++last;
        os << (first ? "" : ",") << n;
        if (last != n) os << "-" << last;
        first = false;
        n = last + 1;
    }
    return os;
}
