/*
 * Builds one-line texts for cache records by chaining stream printers, with the transfer text
 * reused as the tail of the linefill text. Each exported printer holds a StreamFormatGuard or
 * hands over to one that does; snoop_outcome sets none and relies on its caller's. std::dec is set
 * again ahead of entry numbers and the snoop's port, so they come out decimal whatever base was in
 * force before.
 */
#include "framework/cache/trace/CacheRecordPrinters.h"

#include <ostream>

#include "framework/cache/print/CachePrinters.h"
#include "framework/pv/ace/AcePrinters.h"
#include "framework/pv/bus/StreamFormatGuard.h"
#include "framework/pv/metadata/BusRequestText.h"

namespace cache {

namespace {

using TA = pv::TransactionAttributes;

// Copies bit by bit, because printBitSet256 is given a BitSet256 while the snoop targets are a
// std::bitset.
BitSet256 bits_of(const std::bitset<256>& set) {
    BitSet256 out;
    for (unsigned n = 0; n < 256; ++n)
        if (set.test(n)) out.set(n);
    return out;
}

std::ostream& snoop_outcome(std::ostream& os, const peer_snoop_request& snoop) {
    printBitSet256(os, bits_of(snoop.targets)) << " crresp:";
    return printSnoopResponse(os, snoop.responseWord());
}

}  // namespace

std::ostream& printAceTransfer(std::ostream& os, const transaction_context& c) {
    pv::StreamFormatGuard guard(os);
    os << "ace_transfer: ";
    printTaggedRange(os, c.byte_range) << " entry" << std::dec << c.entry << ' ' << c.attributes;
    const uint32_t f = c.attributes.flags;
    if (f & TA::EXCLUSIVE) os << "-ex";
    if (f & TA::DEBUG) os << "-DEBUG";
    if (f & TA::CACHE_MAINTENANCE) os << "-CMO";
    // -1 marks a missing record and gives width 0. A log2Width of 3 with 4 beats prints 8Bx4;
    // without a record the text ends in 0Bx0.
    const int32_t log2 = c.record ? c.record->log2Width : -1;
    const uint64_t width = log2 < 0 ? 0 : uint64_t(1) << log2;
    return os << " port" << c.upstream_port << " access_width:" << width << "Bx"
              << (c.record ? c.record->beats : 0u);
}

std::ostream& printLinefill(std::ostream& os, const transaction_context& c,
                            const peer_snoop_request& snoop) {
    pv::StreamFormatGuard guard(os);
    os << "linefill: from port" << std::dec << snoop.requesting_port
       << " upstream_ace_operation : ";
    printAceOperation(os, c.operation) << " to ";
    snoop_outcome(os, snoop) << " tag_of_transaction(";
    printTagAddress(os, c.tag) << " ), ";
    return printAceTransfer(os, c);
}

std::ostream& printSnoopRecord(std::ostream& os, const peer_snoop_request& snoop) {
    pv::StreamFormatGuard guard(os);
    printTaggedRange(os, snoop.range) << " : upstream ";
    printAceOperation(os, snoop.operation)
        << " from port" << std::dec << snoop.requesting_port << " to: ";
    return snoop_outcome(os, snoop);
}

std::ostream& printMonitorEntry(std::ostream& os, const engine_exclusive_monitor::slot_t& slot) {
    pv::StreamFormatGuard guard(os);
    // Tested first, so the master and range left in a free slot are not printed.
    if (slot.entry == kNoEntry) return os << "<not-monitoring>";
    os << "entry" << std::dec << slot.entry << "-master_id:" << slot.master_id << '-';
    return printTaggedRange(os, slot.range);
}

std::ostream& printDirtyOrCleanBuffer(std::ostream& os,
                                      const dirty_or_clean_transaction_buffer_t& buffer) {
    pv::StreamFormatGuard guard(os);
    os << "dirty_or_clean_transaction_buffer_t(ns_addr_range=";
    printTaggedRange(os, buffer.range) << ", situation=";
    // Written as a raw character: 68 shows as D, and the default 0 puts a NUL byte into the text.
    return os << static_cast<char>(buffer.situation) << ')';
}

std::ostream& operator<<(std::ostream& os, const dirty_or_clean_transaction_buffer_t& buffer) {
    return printDirtyOrCleanBuffer(os, buffer);
}

}  // namespace cache
