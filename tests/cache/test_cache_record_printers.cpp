// The texts of the engine's records in flight: transfers, linefills, snoops sent upstream,
// exclusive-monitor slots and write-back buffers.
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

#include "framework/cache/print/CachePrinters.h"
#include "framework/cache/trace/CacheRecordPrinters.h"
#include "framework/pv/ace/AcePrinters.h"
#include "framework/pv/metadata/BusRequestText.h"

namespace {

using namespace cache::cache_line_tag;
using TA = pv::TransactionAttributes;

// Taking the callable as a template parameter lets the rows pass capturing lambdas directly; the
// result is what they wrote to a fresh stream.
template <class F>
std::string text(F&& print) {
    std::ostringstream os;
    print(os);
    return os.str();
}

// Bundles a transfer context with the record it points to, since the context holds a pointer and
// not a copy. Both must live equally long, which keeping them in one object ensures.
struct Transfer {
    pv::TransactionRecord record;
    cache::transaction_context c;
    Transfer(int32_t log2, uint32_t beats, uint32_t flags) {
        record.log2Width = log2;
        record.beats = beats;
        // The pointer refers to this object's own member. A copied Transfer would still point into
        // the one it was copied from, so the tests build it in place and pass it by reference.
        c.record = &record;
        // The range covers 32 bytes, 0x1040 to 0x105F, which matches four beats of eight bytes.
        // The range text is the same for all rows because it does not depend on the beats.
        c.byte_range = {NON_SECURE | 0x1040, NON_SECURE | 0x105F};
        c.entry = 9;
        c.attributes.flags = flags;
        c.upstream_port = 3;
        c.operation = ACE::ReadShared;
        c.tag = NON_SECURE | VALID | INNER_HITTABLE | (1ull << SHAREABILITY_SHIFT) | 0x1040;
    }
};

// The beat width is stored as a base-two logarithm: 3 prints as 8B and 2 as 4B, while -1 stands
// for no width and prints as 0B. The marks for exclusive, debug and maintenance come after the
// attributes in that order and leave nothing behind when absent.
TEST(CacheRecordPrinters, TransfersAndLinefills) {
    const struct {
        const char* what;
        int32_t log2;
        uint32_t beats;
        uint32_t flags;
        const char* marks;
        const char* width;
    } cases[] = {
        {"four beats of eight bytes", 3, 4, 0xFF, "", " access_width:8Bx4"},
        {"no beat width", -1, 0, 0xFF, "", " access_width:0Bx0"},
        {"every mark", 2, 1, 0xFF | TA::EXCLUSIVE | TA::DEBUG | TA::CACHE_MAINTENANCE,
         "-ex-DEBUG-CMO", " access_width:4Bx1"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        Transfer t(k.log2, k.beats, k.flags);
        // The attribute text is taken from its own printer, so the expected string pins the layout
        // around it and not the wording inside.
        const std::string attributes = text([&](std::ostream& os) { os << t.c.attributes; });
        const std::string transfer =
            "ace_transfer: [ns-0000000000001040, ns-000000000000105f] entry9 " + attributes +
            k.marks + " port3" + k.width;
        EXPECT_EQ(text([&](std::ostream& os) { cache::printAceTransfer(os, t.c); }), transfer);

        cache::peer_snoop_request snoop;
        snoop.requesting_port = 3;
        snoop.targets.set(1);
        // A target above 63 makes sure the set is handled beyond one 64-bit word.
        snoop.targets.set(200);
        snoop.setResponse(0, ACE::CRRESP_DATA_TRANSFER);
        // A second set with the same two bits supplies the expected text, so the linefill printer
        // is checked for passing on the snoop's targets.
        BitSet256 targets;
        targets.set(1);
        targets.set(200);
        const std::string outcome =
            text([&](std::ostream& os) { printBitSet256(os, targets); }) + " crresp:" +
            text([&](std::ostream& os) { printSnoopResponse(os, snoop.responseWord()); });
        // The linefill text ends with the complete transfer text. The tag in between has no "ud"
        // mark although VALID is set, and a space follows its last hint before the bracket.
        EXPECT_EQ(text([&](std::ostream& os) { cache::printLinefill(os, t.c, snoop); }),
                  "linefill: from port3 upstream_ace_operation : ReadShared to " + outcome +
                      " tag_of_transaction(ns-0000000000001040-ish-iHittable ), " + transfer);
    }
}

TEST(CacheRecordPrinters, SnoopsMonitorsAndBuffers) {
    cache::peer_snoop_request snoop;
    snoop.range = {0x2000, 0x203F};
    snoop.operation = ACE::CleanInvalid;
    snoop.requesting_port = 12;
    snoop.targets.set(0);
    EXPECT_EQ(
        text([&](std::ostream& os) { cache::printSnoopRecord(os, snoop); }),
        "[ s-0000000000002000,  s-000000000000203f] : upstream CleanInvalid from port12 to: " +
            text([&](std::ostream& os) {
                BitSet256 b;
                b.set(0);
                printBitSet256(os, b);
            }) +
            " crresp:PassClean-Unique");

    // A fresh slot watches nothing and prints a fixed text instead of a range.
    cache::engine_exclusive_monitor::slot_t slot;
    EXPECT_EQ(text([&](std::ostream& os) { cache::printMonitorEntry(os, slot); }),
              "<not-monitoring>");
    slot.entry = 4;
    // The master id prints in decimal, so 0x21 appears as 33.
    slot.master_id = 0x21;
    slot.range = {NON_SECURE | 0x80, NON_SECURE | 0x83};
    EXPECT_EQ(text([&](std::ostream& os) { cache::printMonitorEntry(os, slot); }),
              "entry4-master_id:33-[ns-0000000000000080, ns-0000000000000083]");

    cache::dirty_or_clean_transaction_buffer_t buffer{{0x40, 0x7F}, 1};
    // The situation is written as a raw character, not as a number, so the value 1 appears as the
    // byte \x01. The escape ends at the bracket because ')' is not a hexadecimal digit.
    const std::string expected =
        "dirty_or_clean_transaction_buffer_t(ns_addr_range=[ s-0000000000000040,  "
        "s-000000000000007f], situation=\x01)";
    EXPECT_EQ(text([&](std::ostream& os) { cache::printDirtyOrCleanBuffer(os, buffer); }),
              expected);
    // The stream operator must give the same text as the named function.
    EXPECT_EQ(text([&](std::ostream& os) { os << buffer; }), expected);
    buffer.range = tagged_range{};
    buffer.situation = 'D';
    EXPECT_EQ(text([&](std::ostream& os) { os << buffer; }),
              "dirty_or_clean_transaction_buffer_t(ns_addr_range=[empty], situation=D)");
}

TEST(CacheRecordPrinters, StreamStateSurvives) {
    Transfer t(3, 2, 0xFF);
    cache::peer_snoop_request snoop;
    cache::engine_exclusive_monitor::slot_t slot;
    // A slot with an entry takes the printer down its longer path, where numbers are formatted;
    // the fixed text for an idle slot would exercise no number formatting.
    slot.entry = 1;
    std::ostringstream os;
    os << std::oct << std::uppercase << std::setfill('*');
    cache::printAceTransfer(os, t.c);
    cache::printLinefill(os, t.c, snoop);
    cache::printSnoopRecord(os, snoop);
    cache::printMonitorEntry(os, slot);
    // All five printers write to one stream before the checks, so a setting that any of them left
    // changed would still show at the end unless a later one put it back.
    os << cache::dirty_or_clean_transaction_buffer_t{};
    EXPECT_TRUE(os.flags() & std::ios::oct);
    EXPECT_TRUE(os.flags() & std::ios::uppercase);
    EXPECT_EQ(os.fill(), '*');
    // The entry and the port numbers were decimal all the same.
    EXPECT_NE(os.str().find(" entry9 "), std::string::npos) << os.str();
}

}  // namespace
