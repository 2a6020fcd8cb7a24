/*
 * Orders transactions that enter a cache engine while another one is blocked inside it. An add
 * call joins or allocates a record for the range and queues on its tickets; the matching remove
 * serves the next ticket, returns an idle record to its pool and wakes the queues whose condition
 * may have changed. Incoming write-backs wait only for earlier tickets on their own record, while
 * ordinary requests also wait for the upstream queue and for incoming write-backs to drain.
 * initialise has to run before the first add, because it hands the context and the line mode to
 * the lists.
 */
#include "framework/pv/bus/HazardChecker.h"

#include <algorithm>
#include <ostream>

#include "framework/pv/ace/AcePrinters.h"
#include "framework/pv/bus/StreamFormatGuard.h"
#include "framework/tq/component/ComponentWithSchedulerAccess.h"
#include "framework/tq/component/DeferredActions.h"
#include "framework/tq/scheduler/SchedulerInterface.h"
#include "framework/tq/trace/FunctionTrace.h"
#include "host/EnvironmentVariables.h"

using tq::v1_scheduler::ThreadSignal;

// ---- waiting ----

void simple_hazard_checker::waiter_context_t::waitOn(ThreadSignal* signal) const {
    if (deferred_actions) deferred_actions->run();
    // Returns at once when there is no scheduler, so a caller's loop then ends only if its
    // condition is already clear.
    if (scheduler) scheduler->wait(signal);
}

ThreadSignal* simple_hazard_checker::waiter_context_t::createSignal(const char* name) const {
    return scheduler ? scheduler->createThreadSignal(name) : nullptr;
}

simple_hazard_checker::ThreadSerialisationQueue::~ThreadSerialisationQueue() {
    delete wake_up_thread_signal;
}

void simple_hazard_checker::ThreadSerialisationQueue::setUp(const waiter_context_t& c) {
    context = c;
    if (!wake_up_thread_signal) wake_up_thread_signal = c.createSignal(kQueueSignalName);
}

void simple_hazard_checker::ThreadSerialisationQueue::wake() {
    if (wake_up_thread_signal) wake_up_thread_signal->notify();
}

// Signals are null when createSignal had no scheduler, hence the test.
void simple_hazard_checker::notify(ThreadSignal* signal) const {
    if (signal) signal->notify();
}

// ---- record lists ----

template <class Record>
void simple_hazard_checker::hazard_record_list_t<Record>::addBlock() {
    // Each block is its own array, so record pointers stay valid when the blocks vector grows. The
    // list's context is copied into the records here and must therefore be set before the first
    // allocate.
    std::unique_ptr<Record[]> block(new Record[kBlockSize]);
    for (uint32_t i = 0; i < kBlockSize; ++i) {
        block[i].initialise(context);
        block[i].next = i + 1 < kBlockSize ? &block[i + 1] : nullptr;
    }
    // Overwrites the free list, which is why allocate calls this only once that list is empty.
    free = &block[0];
    blocks.push_back(std::move(block));
}

// With per_cache_line off, active records span kWholeRange, so a lookup hits the newest one
// whatever the line, and requests of that list share one queue.
template <class Record>
Record* simple_hazard_checker::hazard_record_list_t<Record>::find_overlapping(
    const tagged_range& range) const {
    for (Record* r = active; r; r = r->next)
        if (overlaps(r->range, range)) return r;
    return nullptr;
}

template <class Record>
uint32_t simple_hazard_checker::hazard_record_list_t<Record>::freeCount() const {
    uint32_t n = 0;
    for (Record* r = free; r; r = r->next) ++n;
    return n;
}

// ---- set-up and mode ----

simple_hazard_checker::simple_hazard_checker() = default;

simple_hazard_checker::~simple_hazard_checker() {
    delete busy_entries_got_fewer_busy_signal;
    delete outgoing_downstream_hazard_record_removed;
    // The queues delete their own signals, the records' ones with the blocks.
}

void simple_hazard_checker::initialise(tq::ComponentWithSchedulerAccess* o,
                                       const std::string& mode) {
    owner = o;
    if (owner)
        if (tq::Port* p = owner->findPort("$control")) control.connectTo(p);
    // Settles pcl before the lists below copy it; the owner is already set so that a rejected mode
    // can be reported with its name.
    parseReentrancySupport(mode, false);
    context = {owner ? owner->getScheduler() : nullptr, deferred_actions};
    in_digw.context = context;
    in_digw.per_cache_line = pcl;
    in_dnon.context = context;
    in_dnon.per_cache_line = pcl;
    // in_u is a single member outside the pools, so no block sets up its queue.
    in_u.queue.setUp(context);
    out_d.context = context;
    out_d.per_cache_line = pcl;
    out_u.context = context;
    out_u.per_cache_line = pcl;
    if (!busy_entries_got_fewer_busy_signal)
        busy_entries_got_fewer_busy_signal = context.createSignal(kFewerBusySignalName);
    if (!outgoing_downstream_hazard_record_removed)
        outgoing_downstream_hazard_record_removed = context.createSignal(kOutRemovedSignalName);
}

void simple_hazard_checker::parseReentrancySupport(const std::string& text, bool fromEnvironment) {
    if (text == "on") {
        en = true, pcl = true;
    } else if (text == "off") {
        en = false, pcl = false;
    } else if (text == "cacheglobal") {
        // Checking stays on, but records are widened to the whole range.
        en = true, pcl = false;
    } else if (!fromEnvironment && (text == "env" || text.empty())) {
        // The recursive call passes true, so a variable that itself says "env" is rejected instead
        // of being looked up again. With the parameter "env" and the variable unset or empty, the
        // mode becomes "on".
        std::string value;
        if (QNEnvironmentVariables::try_get_env(kEnvironmentVariable, value) && !value.empty())
            parseReentrancySupport(value, true);
        else
            parseReentrancySupport("on", true);
    } else {
        // Only stored here, for reportPendingError to send; en and pcl keep their earlier values.
        pending_error =
            (owner ? owner->getHierarchicalName() : std::string()) + ": unknown value '" + text +
            "' for " +
            (fromEnvironment ? "QN_REENTRANCY_SUPPORT env var" : "reentrancy_support parameter") +
            kModeHelp;
    }
}

void simple_hazard_checker::reportPendingError() {
    if (pending_error.empty()) return;
    const std::string text = std::move(pending_error);
    // A moved-from string has unspecified content; clearing it ensures the error is reported once.
    pending_error.clear();
    // Without a binding the owner's own message path still reports it as fatal.
    if (!control.message.isUnbound())
        control.message(text, -2);
    else if (owner)
        owner->message(text, -2);
}

// ---- incoming downstream ----

simple_hazard_checker::hazard_record_t* simple_hazard_checker::addIncomingDownstream(
    const tagged_range& range, uint32_t op) {
    // The null result may be passed to the matching remove call, which ignores it.
    if (!en || isDebug(op)) return nullptr;
    settle();
    if (isWriteBackClass(op)) {
        hazard_record_t* r = in_digw.find_overlapping(range);
        if (!r) r = in_digw.allocate(range);
        // No extra condition: a write-back passes waiting ordinary requests and upstream ones.
        r->queue.enter([] { return false; });
        return r;
    }
    hazard_record_t* r = in_dnon.find_overlapping(range);
    if (!r) r = in_dnon.allocate(range);
    // The condition looks at all incoming write-backs, not just those that overlap this range.
    r->queue.enter([this] { return !in_u.queue.idle() || !in_digw.empty(); });
    return r;
}

void simple_hazard_checker::releaseIncomingWriteBack(hazard_record_t* r) {
    in_digw.release(r);
    // Ordinary requests need the list completely empty, so waking them any earlier would be
    // useless.
    if (in_digw.empty()) in_dnon.forEachActive([](hazard_record_t* d) { d->queue.wake(); });
    notify(busy_entries_got_fewer_busy_signal);
}

// ---- incoming upstream ----

bool simple_hazard_checker::incomingUpstreamConflict(const tagged_range& range) {
    for (outgoing_downstream_hazard_record_t* d = out_d.active; d; d = d->next)
        if (isWriteBackClass(d->op) && overlaps(d->range, range)) {
            // Tells the removal that a thread waits on this record. Without the mark, in_u would
            // not be woken and the upstream request could sleep on.
            d->contended = true;
            return true;
        }
    if (hazard_record_t* u = out_u.find_overlapping(range)) {
        u->contended = true;
        return true;
    }
    return false;
}

simple_hazard_checker::hazard_record_t* simple_hazard_checker::addIncomingUpstream(
    const tagged_range& range, uint32_t op) {
    if (!en || isDebug(op)) return nullptr;
    settle();
    // All upstream requests share this queue, so one runs at a time even when their lines differ.
    in_u.queue.enter([this, &range] { return incomingUpstreamConflict(range); });
    // Set only after the wait, so the range describes the request that is running.
    in_u.range = range;
    return &in_u;
}

void simple_hazard_checker::removeIncomingUpstream(hazard_record_t* r) {
    if (!r) return;
    settle();
    in_u.range = tagged_range{};
    in_u.queue.exit();
    // With more upstream tickets outstanding, ordinary requests still could not proceed.
    if (!in_u.queue.idle()) return;
    in_digw.forEachActive([](hazard_record_t* d) { d->queue.wake(); });
    in_dnon.forEachActive([](hazard_record_t* d) { d->queue.wake(); });
    notify(busy_entries_got_fewer_busy_signal);
}

// ---- outgoing ----

void simple_hazard_checker::wakeForOutgoing(outgoing_downstream_hazard_record_t* r) {
    // The record is still in out_d here. Woken threads re-test after the caller has released it,
    // since threads switch only where one blocks.
    if (r->contended) {
        in_u.queue.wake();
        notify(outgoing_downstream_hazard_record_removed);
    }
    if (isWriteClass(r->op)) {
        in_digw.forEachActive([](hazard_record_t* d) { d->queue.wake(); });
        notify(busy_entries_got_fewer_busy_signal);
    }
}

simple_hazard_checker::hazard_record_t* simple_hazard_checker::addOutgoingUpstream(
    const tagged_range& range, uint32_t op) {
    if (!en || isDebug(op)) return nullptr;
    settle();
    hazard_record_t* r = out_u.find_overlapping(range);
    if (!r) r = out_u.allocate(range);
    r->queue.enter([] { return false; });
    return r;
}

void simple_hazard_checker::removeOutgoingUpstream(hazard_record_t* r) {
    if (!r) return;
    settle();
    r->queue.exit();
    // The mark stays set until the record is allocated again, so each exit wakes in_u; the
    // upstream request can pass this record only after the last exit has released it.
    if (r->contended) in_u.queue.wake();
    if (!r->queue.idle()) return;
    out_u.release(r);
}

// ---- a lone transaction's records ----

void simple_hazard_checker::makeLone() {
    // Must come first: the three calls below run settle, which would call makeLone again without
    // end while the state is kNoted.
    lone.state = lone_records::kMade;
    mark_entry_busy(lone.entry, lone.op);
    lone.in = addIncomingWhileIdle(lone.range);
    lone.out = addOutgoingWhileIdle(lone.range, lone.op);
}

void simple_hazard_checker::releaseMadeLone() {
    // releaseLone has already reset the state, so settle does nothing inside these calls.
    removeOutgoingDownstream(lone.out);
    clear_entry_busy(lone.entry, lone.op);
    removeIncomingDownstream(lone.in, lone.op);
}

// ---- busy bits ----

void simple_hazard_checker::growBusyBits(size_t i) {
    // The index is even, so i + 2 covers both bytes of the entry. For entry 5, i is 10: an empty
    // vector grows to 12 bytes, one of 8 bytes to 16. Existing marks are kept.
    busy_entries.resize(std::max(2 * busy_entries.size(), i + 2), 0);
}

void simple_hazard_checker::waitForNoHazard(uint32_t e, uint32_t op) {
    settle();
    for (;;) {
        // WriteBack and WriteClean look only at the entry's second byte. If an ordinary operation
        // marked entry 3, byte 6 is set: a WriteBack tests byte 7 and goes ahead, while another
        // ordinary operation waits.
        if (!is_entry_busy(e, op) &&
            (isWriteBackClass(op) || (in_u.queue.idle() && in_digw.empty())))
            return;
        wait(busy_entries_got_fewer_busy_signal);
    }
}

// Unlike waitForNoHazard, this ignores the upstream queue and incoming write-backs.
void simple_hazard_checker::waitWhileHazard(uint32_t e, uint32_t op) {
    settle();
    while (is_entry_busy(e, op)) wait(busy_entries_got_fewer_busy_signal);
}

void simple_hazard_checker::waitForFewerBusyEntries() {
    settle();
    // Waits for one wake-up, which may concern another entry, so the caller has to re-test. With
    // checking off no busy mark is ever cleared, and nothing would signal that.
    if (en) wait(busy_entries_got_fewer_busy_signal);
}

// True means the thread blocked at least once, so engine state read before the call may have
// changed.
bool simple_hazard_checker::wait_for_overlapping_writebacks(const tagged_range& range) {
    settle();
    bool waited = false;
    for (;;) {
        // The scan restarts from the head after each wait, because the record found may have been
        // released and reused meanwhile.
        outgoing_downstream_hazard_record_t* found = nullptr;
        for (outgoing_downstream_hazard_record_t* d = out_d.active; d && !found; d = d->next)
            if (isWriteBackClass(d->op) && overlaps(d->range, range)) found = d;
        if (!found) return waited;
        // The removal signal is sent only for contended records, so the mark has to precede the
        // wait.
        found->contended = true;
        wait(outgoing_downstream_hazard_record_removed);
        waited = true;
    }
}

bool simple_hazard_checker::overlaps_busy_upstream(const tagged_range& range) const {
    settle();
    // A request that is still queued does not count; only a running head makes the range busy.
    if (overlaps(range, in_u.range) && in_u.queue.head_is_running) return true;
    const hazard_record_t* r = in_dnon.find_overlapping(range);
    return r && r->queue.head_is_running;
}

// ---- dump ----

namespace {

void printRange(std::ostream& os, const tagged_range& r) {
    if (r.last < r.first) {
        os << "[empty]";
        return;
    }
    pv::StreamFormatGuard guard(os);
    constexpr uint64_t kAddress = 0x00FFFFFFFFFFFFFFull;
    // Bit 63 of the first address selects the letter and the low 56 bits are printed. A range from
    // 0x8000000000001000 to 0x800000000000103F appears as [n1000-103f].
    os << "[" << ((r.first >> 63) ? "n" : "s") << std::hex << std::nouppercase
       << (r.first & kAddress) << "-" << (r.last & kAddress) << "]";
}

void printRecord(std::ostream& os, const simple_hazard_checker::hazard_record_t& r) {
    os << "POS";
    printRange(os, r.range);
    if (r.contended) os << "C";
    {
        pv::StreamFormatGuard guard(os);
        // The length includes the running head: one running and two waiting give 3.
        os << ":queue:length:" << std::dec << r.queue.length();
    }
    if (r.queue.head_is_running) os << "-head-is-running";
}

void printRecord(std::ostream& os,
                 const simple_hazard_checker::outgoing_downstream_hazard_record_t& r) {
    ::printAceOperation(os, r.op);
    printRange(os, r.range);
    if (r.contended) os << "C";
    os << "R";
}

template <class List>
void printList(std::ostream& os, const List& list) {
    uint32_t used = 0;
    list.forEachActive([&](const auto* r) {
        // Records with an empty range are neither printed nor counted as used.
        if (r->range.empty()) return;
        os << " ";
        printRecord(os, *r);
        ++used;
    });
    pv::StreamFormatGuard guard(os);
    os << std::dec << " (used=" << used << ",free=" << list.freeCount() << ")";
}

}  // namespace

std::ostream& simple_hazard_checker::dump(std::ostream& os, const char* text) const {
    // Turns a noted lone transaction into real records, so it shows up in the lists below.
    settle();
    const std::string indent = functiontrace::indentationText(0, 0);
    const std::string line = "\nH:" + indent;
    os << "H:" << indent << (owner ? owner->getHierarchicalName() : std::string())
       << ": simple_hazard_checker: (en=" << (en ? 1 : 0) << ", pcl=" << (pcl ? 1 : 0) << ")";
    if (text) os << " " << text;
    os << line << "in_digw:";
    printList(os, in_digw);
    os << line << "in_dnon:";
    printList(os, in_dnon);
    os << line << "in_u   :";
    printRecord(os, in_u);
    os << line << "out_d  :";
    printList(os, out_d);
    os << line << "out_u  :";
    printList(os, out_u);
    os << line << "busy entries:";
    {
        pv::StreamFormatGuard guard(os);
        os << std::dec;
        // Bytes 2e and 2e + 1 belong to entry e; an entry with both set is listed twice, as in " 3
        // 3-because-igw".
        for (size_t e = 0; 2 * e < busy_entries.size(); ++e) {
            if (busy_entries[2 * e]) os << " " << e;
            if (2 * e + 1 < busy_entries.size() && busy_entries[2 * e + 1])
                os << " " << e << "-because-igw";
        }
    }
    os << std::endl;
    return os;
}

// The header's inline allocate calls addBlock, whose body is only here; without these
// instantiations other users of the header would not link.
template class simple_hazard_checker::hazard_record_list_t<simple_hazard_checker::hazard_record_t>;
template class simple_hazard_checker::hazard_record_list_t<
    simple_hazard_checker::outgoing_downstream_hazard_record_t>;
