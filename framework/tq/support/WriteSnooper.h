// The write snooper: tells a holder of a pointer into host memory, without any call on the
// write path, whether the 4 KiB host page behind it was written since it last looked.
//
// A watched page is made read-only; the first write to it faults, and the SIGSEGV handler
// moves the page's slot on (every query on the page now reports a change), makes the page
// writable again and lets the write run. Later writes cost nothing until the page is watched
// again. Off unless TARVEX_WRITE_SNOOPER holds 1 to 3; once on, it stays on for the process.
//
// Threads: the operations run on the simulation thread; the fault handler runs on whichever
// thread writes a watched page. Slots change only by 16-byte compare-and-swap; the busy mark
// in a slot's sequence word is a per-slot lock held only while page protections change.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace tq {
namespace WriteSnooper_MT_AS {

// A sequence number no slot reaches: the mark of queries tied to no slot.
constexpr uint64_t BIG = 0x7FFFFFFFFFFFFFFFULL;
constexpr uint64_t kBusyMark = 1ULL << 63;
constexpr uint64_t kHostPageSize = 4096;
constexpr uint64_t kPageAddressMask = ~uint64_t(0xFFF);
constexpr uint64_t kReferenceCountMask = 0xFFF;
constexpr uint64_t kMaxReferences = 4095;
constexpr unsigned kRetryRecordCount = 20;
constexpr uint64_t kMaxWriteRetries = 25;
constexpr uint64_t kInitialGeneratorState = 0x1CAF6809FD6CD5C2ULL;
constexpr uint64_t kDefaultSlotMask = 0xFFFFF;

// One watched page. Read and written only as one 16-byte unit.
//   seq_id: bits 62..0 the sequence number; bit 63 the busy mark.
//   page:   not busy: bits 63..12 the watched page (0: none), bits 11..0 its reference count;
//           busy: the address of the lock holder's copy of the previous value.
struct alignas(16) PageSlot {
    uint64_t seq_id;
    uint64_t page;
};
static_assert(sizeof(PageSlot) == 16, "slot layout");

// The cells that stand in for slots: the empty cell never shows a change, the untracked cell
// always does. Never written.
inline constexpr PageSlot kEmptyCell{BIG, 0};
inline constexpr PageSlot kUntrackedCell{0, 0};

// What a holder keeps about one page: the slot's sequence number when the page was taken.
// A default query is the empty one (never changes).
struct WriteQuery {
    uint64_t seq_id = BIG;
    uint64_t page = 0;  // 4 KiB aligned host address; 0: none
    const PageSlot* slot = &kEmptyCell;

    // True once the slot no longer shows this query's sequence number (a busy slot counts as
    // changed). The sequence word alone decides, so one atomic load of it is the whole check.
    bool hasChanged() const { return __atomic_load_n(&slot->seq_id, __ATOMIC_ACQUIRE) != seq_id; }

    static WriteQuery makeEmpty(uint64_t page) { return WriteQuery{BIG, page, &kEmptyCell}; }
    static WriteQuery makeUntracked(uint64_t page) {
        return WriteQuery{BIG, page, &kUntrackedCell};
    }
};
static_assert(sizeof(WriteQuery) == 24, "query layout");

// The process's one state object, held in the process singleton registry (the start-up
// objects register it before sc_main; whichever module comes first creates it). Every module
// that links the snooper sees the same table and the same handler through it.
struct WriteSnooperSingleton {
    WriteSnooperSingleton();

    std::atomic<bool> warningsEnabled;
    std::atomic<bool> enabled;
    std::atomic<bool> configured;
    std::atomic<bool> handlerInstalled;
    std::atomic<uint32_t> mode;
    volatile uint64_t generatorState;  // xorshift64*, advanced by compare-and-swap
    std::atomic<PageSlot*> slotTable;  // null until enabled
    std::atomic<uint64_t> slotMask;    // slots - 1
    std::atomic<void*> handlerHandle;  // the installed handler's record (retry records inside)
};
static_assert(sizeof(WriteSnooperSingleton) == 40, "state layout");

class WriteSnooper {
  public:
    static bool isEnabled();
    // The accepted value of TARVEX_WRITE_SNOOPER (0 when unset or refused).
    static uint32_t mode();

    // A query on the page of `address`: enabled, the page is watched and the query holds one
    // reference; disabled, an untracked query (always changed).
    static WriteQuery beginQuery(uint64_t address);
    static WriteQuery beginQuery(const void* address) {
        return beginQuery(reinterpret_cast<uint64_t>(address));
    }
    // Points `query` at the page of `address` (0: at nothing), giving up what it held.
    static void renewQuery(WriteQuery& query, uint64_t address);
    static void renewQuery(WriteQuery& query, const void* address) {
        renewQuery(query, reinterpret_cast<uint64_t>(address));
    }
    // Gives back one reference of `page`; only for a tracked query that has not changed (a
    // changed query holds nothing any more).
    static void releasePage(uint64_t page);

    // Removes the handler, unwatches every page and gives the table's memory back. Queries
    // made before stay safe to check: they report a change.
    static void shutdown();

    // Whole, 4096-aligned host pages owned by the caller until freePages; null when the host
    // cannot supply them. The second form rounds a byte count up to whole pages.
    static void* allocatePages(uint64_t count);
    static void* allocatePageBytes(uint64_t bytes);
    static void freePages(void* block);

    // Internal operations, open for diagnostics and tests.
    static void configureFromEnvironment();
    static bool enable(uint32_t mode);
    static void installHandler();
    static void removeHandler();
    // The slot index of the page of `address` in the table of the current size.
    static uint64_t slotFor(uint64_t address);
    static uint64_t slotCount();
    // The current value of slot `index` (enabled only).
    static PageSlot slotValue(uint64_t index);
};

// Diagnostic text forms; every number is "0x" and 16 lowercase hexadecimal digits.
std::string toString(const PageSlot& slot);
std::string toString(const WriteQuery& query);
std::string seqIdText(uint64_t seq_id);
std::string pageText(uint64_t page);
std::string retryRecordText(uint64_t record);

}  // namespace WriteSnooper_MT_AS
}  // namespace tq
