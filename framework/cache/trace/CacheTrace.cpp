/*
 * Describes the cache's trace sources and connects them to the component trace and to the tag RAM.
 * One table of specs, built on first use, gives each source its name, text and field layout; the
 * constructor pairs sources with specs, and the two register functions describe the sources and
 * add them to a trace. Activating one of five access-reporting sources raises the RAM's grant
 * suppression count, which withdraws direct-access grants. Values are fired in the order of the
 * spec's fields, so both sides must change together.
 */
#include "framework/cache/trace/CacheTrace.h"

#include "framework/pv/ace/AceOperation.h"
#include "framework/pv/ace/AcePrinters.h"

namespace cache {

namespace {

// Short names for the field type column of the tables below. The two numbers after the type are
// the fixed size in bytes and the largest size of a variable-length field; in each row one of them
// is 0, so "4, 0" is a 32-bit value and "0, 2048" a byte string of up to 2048 bytes.
constexpr uint32_t U = tq::kFieldUnsigned, B = tq::kFieldBool, E = tq::kFieldEnum;

// The top bit is bit 63 of the 8-byte field. The display text of the mismatch source splits it the
// same way: 0x8000000000001000 shows as ns and address 1000.
const char* const kNsAddrLine =
    "The security world and address of the first byte of the line, the MSB encodes the NS bit.";
const char* const kNsAddrPage =
    "The security world and address of the first byte of the page, the MSB encodes the NS bit.";
// As an example of this layout, 0x1ff reads as inner 15, outer 15, ADOMAIN 1 and APROT 0.
const char* const kMemoryAttributes =
    "The memory attributes used for the allocation.  bits[3:0] are the inner ACACHE, bits[7:4] "
    "are the outer ACACHE, bits[9:8] are ADOMAIN, bits[12:10] are APROT, the rest are "
    "undocumented.";
const char* const kSetWayNonSecure =
    "If the invalidate operation is a non-secure (and so only affects non-secure lines), or "
    "secure (and so affects both).";
const char* const kEntryIndex = "The entry index in the cache.";
const char* const kEntryBegin = "The start address of the entry.";
const char* const kTransBegin = "The start address of the transaction.";
const char* const kLineData = "The data in the cache line.";
const char* const kPortsBitmap = "The bitmap of the first 32 upstream ports that are disabled.";
const char* const kPortsList = "A list of port numbers that were disabled.";

using Names = std::vector<std::pair<int32_t, const char*>>;

// Builds the value-to-name list by walking the operation numbers up to ace_operation_count, so an
// operation added to the enumeration is listed without a change here. MemoryBarrier is the one
// entry whose trace text is fixed here and not taken from aceOperationName. The list keeps bare
// pointers, so the names must live as long as the specs do.
Names ace_operation_names() {
    Names n;
    for (uint32_t op = 0; op < ACE::ace_operation_count; ++op)
        n.emplace_back(int32_t(op),
                       op == ACE::MemoryBarrier ? "Memory_Barrier" : aceOperationName(op));
    return n;
}

// This list and kSecurityNames are vectors filled during this unit's dynamic initialization, and
// the specs copy them. A cache_trace_sources object must therefore not be constructed earlier, for
// example by a global in another translation unit. Two sources share the numbering, so changing a
// number here changes how both are read.
const Names kFarAtomicNames = {
    {0, "add"},        {1, "bit_clear"},       {2, "exclusive_or"}, {3, "bit_set"},
    {4, "signed_max"}, {5, "signed_min"},      {6, "unsigned_max"}, {7, "unsigned_min"},
    {8, "swap"},       {9, "compare_and_swap"}};
const Names kSecurityNames = {{0, "s"}, {1, "ns"}};

// Gives the two hit and the two miss sources one layout, so the same four values can be fired into
// each of them. Only the description of LATENCY differs between hit and miss.
std::vector<trace_field_spec> hit_fields(const char* latency) {
    return {
        {"IS_SHARED", "Is the access shared", U, 1, 0, {{0, "NON_SHARED"}, {1, "SHARED"}}},
        {"IS_PRELOAD", "Is the access a preload", U, 1, 0, {{0, "NOT_PRELOAD"}, {1, "PRELOAD"}}},
        {"MASTER_ID", "The master ID for the associated transaction.", U, 4, 0, {}},
        {"LATENCY", latency, U, 8, 0, {}}};
}

// The caller supplies the names of STATE because the same codes read differently per source: 88 is
// "was clean now invalid" for the invalidate operation and "already clean" for the clean
// operation.
std::vector<trace_field_spec> set_way_fields(Names states) {
    return {{"ENTRY_INDEX", "The entry index the set-way operation has mapped to.", U, 4, 0, {}},
            {"IS_NON_SECURE", kSetWayNonSecure, B, 1, 0, {}},
            {"STATE", "Line transformation incurred", U, 1, 0, std::move(states)}};
}

// Pairs two bitmaps with two lists because a 4-byte bitmap reaches only ports 0 to 31. The lists
// carry one byte per disabled port and have room for all 256, so a change to port 40 shows up only
// there.
std::vector<trace_field_spec> ports_fields(const char* old_text, const char* new_text) {
    return {{"old_bitmap", old_text, U, 4, 0, {}},
            {"new_bitmap", new_text, U, 4, 0, {}},
            {"old_bitmap_list", kPortsList, U, 0, 256, {}},
            {"new_bitmap_list", kPortsList, U, 0, 256, {}}};
}

// Holds the spec of each source as a default member value, so constructing one Specs builds the
// whole table. The order of members here has no effect on registration, but the order of fields
// inside a spec does matter to whoever fires the source. Adding a source takes a member here, a
// line in the constructor below and a place in one of the for_each walks, or it is never
// registered.
struct Specs {
    trace_source_spec inv_set_way{
        "MAINTENANCE_INV_SET_WAY",
        "A cache maintenance by set-way operation occurred, possibly the 'invalidate' part of a "
        "clean-and-invalidate operation.",
        set_way_fields({{73, "invalid already"},
                        {68, "unaffected and dirty"},
                        {67, "unaffected and clean"},
                        {88, "was clean now invalid"},
                        {120, "was dirty now invalid"}})};
    trace_source_spec clean_set_way{
        "MAINTENANCE_CLEAN_SET_WAY",
        "A cache maintenance by set-way operation occurred, possibly the 'clean' part of a "
        "clean-and-invalidate operation.",
        set_way_fields({{73, "invalid"},
                        {68, "unaffected and dirty"},
                        {67, "unaffected and clean"},
                        {88, "already clean"},
                        {120, "was dirty now clean"}})};
    trace_source_spec invalidate_all{"MAINTENANCE_INVALIDATE_ALL",
                                     "A cache maintenance invalidate-all operation occurred.",
                                     {{"IS_NON_SECURE", kSetWayNonSecure, B, 1, 0, {}}}};
    // The security state has a field of its own here, so ADDRESS does not carry it in the top bit
    // the way the NS_ADDR fields do.
    trace_source_spec imprecise_abort{
        "IMPRECISE_ABORT",
        "An operation produced an imprecise abort. Usually this is a WriteBack/WriteClean "
        "operation receiving an error response.",
        {{"ADDRESS", "Address of the transaction that imprecise aborted.", U, 8, 0, {}},
         {"DOWNSTREAM_PORT_INDEX",
          "The downstream port index that received the imprecise abort",
          U,
          4,
          0,
          {}},
         {"NS", "The NS state of the transaction (true is non-secure)", B, 1, 0, {}},
         {"DECERR", "True if this is a DECERR response.", B, 1, 0, {}}}};
    // STATE and NS are 4-byte numbers with named values, where other sources report security as a
    // 1-byte flag; code that fires this source has to supply matching widths.
    trace_source_spec global_monitor{
        "GLOBAL_MONITOR",
        "Global monitor activity",
        {{"MASTER_ID", "Indicates the master associated with this monitor", U, 4, 0, {}},
         {"STATE",
          "State of the monitor (Open/Exclusive)",
          U,
          4,
          0,
          {{0, "Open"}, {1, "Exclusive"}}},
         {"PADDR", "Physical address of the region monitored", U, 8, 0, {}},
         {"NS",
          "Physical address of the region monitored",
          U,
          4,
          0,
          {{0, "Secure"}, {1, "NonSecure"}}},
         {"SIZE", "Exclusive granule size in bytes", U, 4, 0, {}}}};
    // Lines of both security worlds can share an address, so a listener needs NON_SECURE together
    // with ADDRESS to identify the victim.
    trace_source_spec eviction{
        "EVICTION",
        "A line was evicted from the cache",
        {{"ENTRY_INDEX", "The entry index of the victim", U, 4, 0, {}},
         {"NON_SECURE", "If true the victim was NonSecure", B, 1, 0, {}},
         {"ADDRESS", "Base address of the victim cache line", U, 8, 0, {}},
         {"CLEAN",
          "If true the cache retained the cache line after writing the dirty data",
          B,
          1,
          0,
          {}}}};
    trace_source_spec alloc_linefill{
        "ALLOC_LINEFILL",
        "The system allocated a complete line fill into the RAMs. This happens when the cache "
        "has to read the data for a line fill from potentially upstream or downstream.",
        {{"NS_ADDR", kNsAddrLine, U, 8, 0, {}},
         {"ENTRY_INDEX", "The entry index the line has been loaded into.", U, 4, 0, {}},
         {"MEMORY_ATTRIBUTES", kMemoryAttributes, U, 4, 0, {}},
         {"MASTER_ID", "The master ID for the associated transaction.", U, 4, 0, {}}}};
    // Has the first three fields of ALLOC_LINEFILL but no MASTER_ID, so the argument lists of the
    // two are not interchangeable.
    trace_source_spec alloc_write{
        "ALLOC_WRITE",
        "The system allocated a complete line write into the RAMs. This happens when the cache "
        "receives a complete cache line write. It need not read from anywhere.",
        {{"NS_ADDR", kNsAddrLine, U, 8, 0, {}},
         {"ENTRY_INDEX", "The entry index the line has been written into.", U, 4, 0, {}},
         {"MEMORY_ATTRIBUTES", kMemoryAttributes, U, 4, 0, {}}}};
    trace_source_spec entry_becomes_invalid{
        "ENTRY_BECOMES_INVALID",
        "An entry is now invalid. The cause could be any reason.",
        {{"ENTRY_INDEX", "The entry index that has become invalid.", U, 4, 0, {}}}};
    trace_source_spec entry_set_dirty{
        "ENTRY_SET_DIRTY",
        "Entry change, clean/dirty.",
        {{"ENTRY_INDEX", "The entry index that has become clean or dirty.", U, 4, 0, {}},
         {"STATUS", "True if the line was made dirty", U, 1, 0, {}}}};
    trace_source_spec mixed_line{
        "ERROR_MIXED_ATTRIBUTES_LINE",
        "Mismatched line and transaction attributes.",
        {{"ENTRY_INDEX", "The entry index that has collided.", U, 4, 0, {}},
         {"NS_ADDR", kNsAddrLine, U, 8, 0, {}}}};
    // Reports a page and not a line, hence no entry index: several entries may hold lines of the
    // page.
    trace_source_spec mixed_page{
        "ERROR_MIXED_ATTRIBUTES_PAGE",
        "Attributes differ between page and lines in cache from the same page.",
        {{"NS_ADDR", kNsAddrPage, U, 8, 0, {}}}};
    // The part after DISPLAY is a template filled from the fields below, so the names in it must
    // match theirs: NS_ADDR, TXATTR, LINEATTR and LINES. A bracketed bit range picks one
    // alternative by position: LINEATTR[9:8] of 2 prints osh, and bit 15 set adds "-transient".
    // The literals are cut in the middle of words and of field names and are joined by the
    // compiler, so an added space or comma at a line end would break the text.
    trace_source_spec mismatch{
        "ArchMsg.Error.cached_attributes_mismatch",
        "Attributes differ between page and line in cache from same page.\n"
        "DISPLAY Mismatch in attributes for page including address %{NS_ADDR[63]:( s|ns)}-%{N"
        "S_ADDR[62:0]:x}\n"
        "    %{LINES:d} cache lines are allocated with attributes:\n"
        "        inner-%{LINEATTR[3:0]:(device-|device-|noncacheable-non-bufferable|noncachea"
        "ble|wRmb|wRmB|WT-cacheable|WB-cacheable|Rwmb|RwmB|WT-cacheable|WB-cacheable|RWmb|RWm"
        "B|WT-cacheable|WB-cacheable)}%{LINEATTR[3:0.14:13]:(nGnRnE|nGRnE?|GnRnE?|GRnE?|nGnRE"
        "|nGRE|GnRE?|GRE|)}%{LINEATTR[15]:(|-transient)} outer-%{LINEATTR[7:4]:(device-|devic"
        "e-|noncacheable-non-bufferable|noncacheable|wRmb|wRmB|WT-cacheable|WB-cacheable|Rwmb"
        "|RwmB|WT-cacheable|WB-cacheable|RWmb|RWmB|WT-cacheable|WB-cacheable)}%{LINEATTR[7:4."
        "14:13]:(nGnRnE|nGRnE?|GnRnE?|GRnE?|nGnRE|nGRE|GnRE?|GRE|)}%{LINEATTR[16]:(|-transien"
        "t)} shareability: %{LINEATTR[9:8]:(nsh|ish|osh|sys)}%{LINEATTR[21]:(|TranslatedAcces"
        "s)}%{LINEATTR[22]:(|NonAddressBasedRouted)}\n"
        "    but transaction attributes are:\n"
        "        inner-%{TXATTR[3:0]:(device-|device-|noncacheable-non-bufferable|noncacheabl"
        "e|wRmb|wRmB|WT-cacheable|WB-cacheable|Rwmb|RwmB|WT-cacheable|WB-cacheable|RWmb|RWmB|"
        "WT-cacheable|WB-cacheable)}%{TXATTR[3:0.14:13]:(nGnRnE|nGRnE?|GnRnE?|GRnE?|nGnRE|nGR"
        "E|GnRE?|GRE|)}%{TXATTR[15]:(|-transient)} outer-%{TXATTR[7:4]:(device-|device-|nonca"
        "cheable-non-bufferable|noncacheable|wRmb|wRmB|WT-cacheable|WB-cacheable|Rwmb|RwmB|WT"
        "-cacheable|WB-cacheable|RWmb|RWmB|WT-cacheable|WB-cacheable)}%{TXATTR[7:4.14:13]:(nG"
        "nRnE|nGRnE?|GnRnE?|GRnE?|nGnRE|nGRE|GnRE?|GRE|)}%{TXATTR[16]:(|-transient)} shareabi"
        "lity: %{TXATTR[9:8]:(nsh|ish|osh|sys)}%{TXATTR[21]:(|TranslatedAccess)}%{TXATTR[22]:"
        "(|NonAddressBasedRouted)}\n"
        "\n"
        "PRIMARY KEY NS_ADDR",
        {{"NS_ADDR", kNsAddrPage, U, 8, 0, {}},
         {"TXATTR", "Attributes of the transaction", U, 4, 0, {}},
         {"LINEATTR", "Attributes of the cache allocated lines", U, 4, 0, {}},
         {"LINES", "Number of cache lines already allocated", U, 4, 0, {}}}};
    // Prints one cached line in short form from its raw tag word. The template picks tag bits by
    // position, so it has to move with the tag layout. A TAG of 0x8000000000000006 prints
    // "UD-ns-", the address and "-nsh", since bits 1, 2 and 63 are set and bits 59:58 are 0.
    trace_source_spec mismatch_lineinfo{
        "ArchMsg.Error.cached_attributes_mismatch#lineinfo",
        "Information about allocated lines in page.\n"
        "DISPLAY %{TAG[1]:(u|U)}%{TAG[2]:(d|D)}-%{TAG[63]:( s|ns)}-%{PADDR}-"
        "%{TAG[59:58]:(nsh|ish|osh|sys)}%{TAG[56]:(|-iHittable)}%{TAG[57]:(|-oHittable)}",
        {{"PADDR", "address of this cache line", U, 8, 0, {}},
         {"TAG", "tag data of this cache line", U, 8, 0, {}}}};
    trace_source_spec read_miss{"CACHE_READ_MISS", "Read access cache miss and cache miss latency.",
                                hit_fields("Cache miss latency in ticks per access")};
    trace_source_spec write_miss{"CACHE_WRITE_MISS",
                                 "Write access cache miss and cache miss latency.",
                                 hit_fields("Cache miss latency in ticks per access")};
    // Listening to this source or to CACHE_WRITE_HIT also suppresses direct-access grants, see
    // install_grant_suppression; the two miss sources have no such hook there.
    trace_source_spec read_hit{
        "CACHE_READ_HIT",
        "Read access cache hit. Note that this trace source causes a large slowdown in the "
        "simulation.",
        hit_fields("Cache latency in ticks per access")};
    trace_source_spec write_hit{
        "CACHE_WRITE_HIT",
        "Write access cache hit. Note that this trace source causes a large slowdown in the "
        "simulation.",
        hit_fields("Cache latency in ticks per access")};
    // Decodes TAG0 and TAG1 with the same bit positions as the lineinfo source above, so the three
    // templates have to change together. PADDR is printed for both lines because they share the
    // address and differ in the security bit of the tag.
    trace_source_spec ns_s_dirty_hit{
        "ArchMsg.Warning.ns_s_dirty_hit",
        "Cache hit at S and NS versions of the same physical address\n"
        "DISPLAY At PAddr %{PADDR}\n"
        "Line index %{INDEX0} is for %{TAG0[1]:(u|U)}%{TAG0[2]:(d|D)}-%{TAG0[63]:( s|ns)}-"
        "%{PADDR}-%{TAG0[59:58]:(nsh|ish|osh|sys)}%{TAG0[56]:(|-iHittable)}"
        "%{TAG0[57]:(|-oHittable)}\n"
        "Line index %{INDEX1} is for %{TAG1[1]:(u|U)}%{TAG1[2]:(d|D)}-%{TAG1[63]:( s|ns)}-"
        "%{PADDR}-%{TAG1[59:58]:(nsh|ish|osh|sys)}%{TAG1[56]:(|-iHittable)}"
        "%{TAG1[57]:(|-oHittable)}\n"
        "    i.e. same address but different security regimes and one or more are dirty\n"
        "    This is not an error if different memory is backing the lines,\n"
        "    but otherwise can cause unpredictable cache incoherency.\n"
        "\n"
        "PRIMARY KEY PADDR\n",
        {{"PADDR", "The address of the affected cache line", U, 8, 0, {}},
         {"INDEX0", "The cache line index of the affected cache line", U, 4, 0, {}},
         {"TAG0", "The tag data of the affected cache line", U, 8, 0, {}},
         {"INDEX1", "The cache line index of the other regime cache line", U, 4, 0, {}},
         {"TAG1", "The tag data of the other regime cache line", U, 8, 0, {}}}};
    // The data field takes the line bytes as a variable-length value, which limits a reported line
    // to 2048 bytes. The snoop, unique and dirty flags sit between the other fields, so they shift
    // the position of each value after them.
    trace_source_spec after_read{"entry_after_read",
                                 "A cache line has been read.",
                                 {{"entry_index", kEntryIndex, U, 4, 0, {}},
                                  {"entry_begin_address", kEntryBegin, U, 8, 0, {}},
                                  {"ns", "The security state of the line", B, 1, 0, kSecurityNames},
                                  {"snoop", "This transaction is a snoop transaction", B, 1, 0, {}},
                                  {"ace_operation", "The ACE operation that operated on this line.",
                                   E, 4, 0, ace_operation_names()},
                                  {"unique", "Is the line ACE-unique.", B, 1, 0, {}},
                                  {"dirty", "Is the line ACE-dirty.", B, 1, 0, {}},
                                  {"trans_begin_address", kTransBegin, U, 8, 0, {}},
                                  {"data", kLineData, U, 0, 2048, {}}}};
    // Six fields against the nine of entry_after_read: there is no snoop, unique or dirty flag,
    // and the operation follows directly after the security state.
    trace_source_spec after_write{
        "entry_after_write",
        "A cache line has been written.",
        {{"entry_index", kEntryIndex, U, 4, 0, {}},
         {"entry_begin_address", kEntryBegin, U, 8, 0, {}},
         {"ns", "The security state of the line", B, 1, 0, kSecurityNames},
         {"ace_operation", "The ACE operation that operated on this line.", E, 4, 0,
          ace_operation_names()},
         {"trans_begin_address", kTransBegin, U, 8, 0, {}},
         {"data", kLineData, U, 0, 2048, {}}}};
    // The limits follow from the operand size: a compare-and-swap on 16 bytes brings a 16-byte
    // compare value and a 16-byte replacement, 32 in all, while the prior data is one 16-byte
    // value.
    trace_source_spec after_far_atomic{
        "entry_after_far_atomic",
        "A cache line has had a far atomic applied to it.",
        {{"master_id", "The master ID for the associated transaction", U, 4, 0, {}},
         {"entry_index", kEntryIndex, U, 4, 0, {}},
         {"entry_begin_address", kEntryBegin, U, 8, 0, {}},
         {"ns", "The security state of the line", B, 1, 0, kSecurityNames},
         {"trans_begin_address", kTransBegin, U, 8, 0, {}},
         {"atomic_operation", "The operation that operated on this line.", E, 4, 0,
          kFarAtomicNames},
         {"be", "The far atomic's big-endian flag.", B, 1, 0, {}},
         {"incoming_data",
          "The incoming data from the far atomic.  For CAS operations then this\n"
          "is compare-value and then the replacement-value",
          U,
          0,
          32,
          {}},
         {"prior_data",
          "The data that will be returned as the 'prior' data of the far atomic.",
          U,
          0,
          16,
          {}},
         {"data", kLineData, U, 0, 2048, {}}}};
    // Splits what entry_after_far_atomic packs into one field: operand and compare value are
    // separate here, each with up to 16 bytes. The operation numbers are the same in both sources.
    trace_source_spec atomic_slave_access{
        "ATOMIC_SLAVE_ACCESS",
        "Information on the atomic operation at slave side.",
        {{"MASTER", "ID of master which initiated the transaction", U, 4, 0, {}},
         {"PADDR", "Physical address", U, 8, 0, {}},
         {"NS", "Transaction is Non-Secure", B, 1, 0, {}},
         {"OPERATION", "Type of atomic operation", E, 4, 0, kFarAtomicNames},
         {"ACCESS_RESULT",
          "Result of atomic access",
          U,
          4,
          0,
          {{0, "SUCCESS"}, {1, "READ_FAIL"}, {2, "WRITE_FAIL"}}},
         {"OPERAND_VALUE", "Incoming operand value provided by core", U, 0, 16, {}},
         {"COMPARE_VALUE", "Value to be compared with memory by CAS", U, 0, 16, {}},
         {"LOAD_VALUE",
          "Value to be loaded from memory as a result of atomic operation",
          U,
          0,
          16,
          {}},
         {"STORE_VALUE",
          "Value to be stored to memory as a result of atomic operation",
          U,
          0,
          16,
          {}}}};
    trace_source_spec upstream_ports{
        "change_upstream_disabled_ports",
        "This reports a bitmap of which upstream ports of the cache are _disabled_ and so we "
        "won't sends snoop requests to them.",
        ports_fields(kPortsBitmap, kPortsBitmap)};
    // Shares its layout with the upstream port source, so trace_disabled_ports_change passes
    // arguments that fit either; only the bitmap descriptions differ.
    trace_source_spec dvm_ports{
        "change_dvm_disabled_ports",
        "This reports a bitmap of which ports are disabled to receive DVM messages.",
        ports_fields("The old bitmap of disabled ports", "The new bitmap of disabled ports")};
};

// A function-local static: the table is built by the first caller, once even when several threads
// arrive together, and then shared by each cache_trace_sources object in the process.
const Specs& specs() {
    static const Specs s;
    return s;
}

}  // namespace

// Sources and specs are paired by hand, with differing names in places, such as
// error_mixed_attributes_line and mixed_line. A wrong pairing of two sources would publish one
// under the other's name and field list, so check both sides when adding a line.
cache_trace_sources::cache_trace_sources()
    : maintenance_inv_set_way(specs().inv_set_way),
      maintenance_clean_set_way(specs().clean_set_way),
      maintenance_invalidate_all(specs().invalidate_all),
      imprecise_abort(specs().imprecise_abort),
      global_monitor(specs().global_monitor),
      eviction(specs().eviction),
      alloc_linefill(specs().alloc_linefill),
      alloc_write(specs().alloc_write),
      entry_becomes_invalid(specs().entry_becomes_invalid),
      entry_set_dirty(specs().entry_set_dirty),
      error_mixed_attributes_line(specs().mixed_line),
      error_mixed_attributes_page(specs().mixed_page),
      cached_attributes_mismatch(specs().mismatch),
      cached_attributes_mismatch_lineinfo(specs().mismatch_lineinfo),
      cache_read_miss(specs().read_miss),
      cache_write_miss(specs().write_miss),
      cache_read_hit(specs().read_hit),
      cache_write_hit(specs().write_hit),
      ns_s_dirty_hit(specs().ns_s_dirty_hit),
      entry_after_read(specs().after_read),
      entry_after_write(specs().after_write),
      entry_after_far_atomic(specs().after_far_atomic),
      atomic_slave_access(specs().atomic_slave_access),
      change_upstream_disabled_ports(specs().upstream_ports),
      change_dvm_disabled_ports(specs().dvm_ports) {}

namespace {
// Returns a generic lambda because the sources have different field types. It holds the trace by
// reference and is passed straight to a walk, so it must not be kept longer than the trace.
auto add_to(tq::ComponentTrace& trace) {
    return [&trace](auto& source) {
        // Runs before the source is added, so the trace is handed one whose description is in
        // place. The trace gets the source's address, which means this object has to stay where it
        // is for as long as the trace may use it.
        source.ensureDescribed();
        trace.addTraceSource(&source);
    };
}
}  // namespace

void cache_trace_sources::register_engine_sources(tq::ComponentTrace& trace,
                                                  bool with_global_monitor) {
    for_each_engine_source(with_global_monitor, add_to(trace));
}

// Ties five sources to one counter in the RAM. Starting to trace hits takes it from 0 to 1 and
// withdraws the grants that are out; activating entry_after_read as well makes it 2 with no
// further sweep, and grants are possible again when both have been deactivated. Call it before
// listeners attach, since an activation that happens earlier is not counted, and keep the RAM
// alive as long as the sources can be switched.
void cache_trace_sources::install_grant_suppression(TagAndDataRam& ram) {
    // Captures nothing; the RAM arrives through the context pointer. The cast must name the exact
    // type whose address was stored, because TagAndDataRam has two base classes and a void pointer
    // made from one of them could hold a different address.
    const auto adjust = [](void* context, bool untraced) {
        static_cast<TagAndDataRam*>(context)->adjust_grant_suppression(untraced);
    };
    // The braced list works only for pointers of one type, which the two hit sources share. The
    // entry_after sources have differing field lists and are set by chained assignment below.
    for (auto* s : {&cache_read_hit, &cache_write_hit}) {
        s->activation_context = &ram;
        s->activation_callback = adjust;
    }
    entry_after_read.activation_context = entry_after_write.activation_context =
        entry_after_far_atomic.activation_context = &ram;
    entry_after_read.activation_callback = entry_after_write.activation_callback =
        entry_after_far_atomic.activation_callback = adjust;
}

// Reports the disabled ports before and after a change. It does not compare the two sets, so a
// call with equal sets still fires. With ports 3 and 40 disabled, the bitmap is 0x8 and the list
// holds 3 and 40 with a count of 2.
void cache_trace_sources::trace_disabled_ports_change(ports_t& source,
                                                      const std::bitset<256>& before,
                                                      const std::bitset<256>& after) {
    // Leaves before the two 256-step scans when nobody listens.
    if (!source.isActive()) return;
    // Writes the port numbers in ascending order and returns how many there are. Port numbers end
    // at 255 and fit a byte, but the count can be 256, so it is returned as a wider integer.
    const auto list = [](const std::bitset<256>& bits, uint8_t(&out)[256]) {
        int32_t n = 0;
        for (uint32_t port = 0; port < 256; ++port)
            if (bits.test(port)) out[n++] = uint8_t(port);
        return n;
    };
    // The mask must come before to_ulong, which throws std::overflow_error when a set bit does not
    // fit an unsigned long; a disabled port 200 would trigger that on its own.
    const auto low32 = [](const std::bitset<256>& bits) {
        return uint32_t((bits & std::bitset<256>(0xffffffffu)).to_ulong());
    };
    // Left uninitialized on purpose of the counts: only the first old_count and new_count bytes
    // are written and passed on. An empty set gives count 0.
    uint8_t old_list[256], new_list[256];
    const int32_t old_count = list(before, old_list);
    const int32_t new_count = list(after, new_list);
    // The argument order is that of ports_fields: old bitmap, new bitmap, old list, new list. The
    // lists point into this function's stack, so a listener that needs them after the call has to
    // copy the bytes.
    source.fire(low32(before), low32(after), bytes256{old_count, old_list},
                bytes256{new_count, new_list});
}

// Kept apart from register_engine_sources so that the shell sources can be added to a trace of
// their own; both go through add_to, so each source is described before it is added.
void cache_trace_sources::register_shell_sources(tq::ComponentTrace& trace) {
    for_each_shell_source(add_to(trace));
}

}  // namespace cache
