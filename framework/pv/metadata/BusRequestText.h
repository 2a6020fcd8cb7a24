// The diagnostic text forms of bus requests, attribute words and 256-bit port sets.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "framework/pv/bus/Channel.h"
#include "framework/pv/bus/TransactionAttributes.h"
#include "framework/pv/bus/TransactionRecord.h"
#include "framework/pv/bus/Transactions.h"

namespace pv {

// "id:3-s-0000000000008000-8Bx4-iSP-ic1111-oc1111": master id, security and address, beat size
// and count, instruction/security/privilege letters, "-lock", "-excl", the inner and outer memory
// types, and "-u" with the master's own flags when they are not zero.
std::ostream& printRequest(std::ostream& os, uint64_t address, const TransactionRecord& request,
                           const TransactionAttributes& attributes);
// Both directions give the same form.
std::ostream& printReadRequest(std::ostream& os, const ReadTransaction& request);
std::ostream& printWriteRequest(std::ostream& os, const WriteTransaction& request);
std::ostream& printReadRequest(std::ostream& os, const DownstreamRequest<AccessRead>& request);
std::ostream& printWriteRequest(std::ostream& os, const DownstreamRequest<AccessWrite>& request);

namespace MetaData {
// The attributes' standard form followed by "-ex", "-DEBUG" and "-CMO" for the exclusive, debug
// and cache-maintenance flags.
std::ostream& printRequestAttributes(std::ostream& os, const TransactionAttributes& attributes);
// The same on standard error.
void printRequestAttributes(const TransactionAttributes& attributes);
}  // namespace MetaData

}  // namespace pv

// A set of 256 bits, such as a bitmap of ports: bit n in word n / 64.
struct BitSet256 {
    uint64_t words[4] = {0, 0, 0, 0};

    bool test(unsigned n) const { return n < 256 && ((words[n / 64] >> (n % 64)) & 1u) != 0; }
    void set(unsigned n) {
        if (n < 256) words[n / 64] |= uint64_t(1) << (n % 64);
    }
    void reset(unsigned n) {
        if (n < 256) words[n / 64] &= ~(uint64_t(1) << (n % 64));
    }
    bool none() const { return (words[0] | words[1] | words[2] | words[3]) == 0; }
};

// With nothing above bit 31: "0b" and 32 digits in groups of eight; otherwise the runs of set
// bits, "0-3,64,200-255".
std::ostream& printBitSet256(std::ostream& os, const BitSet256& set);
