// The re-entrancy hazard checker of a cache engine. A handler can block in the middle of a
// transaction (on a downstream access or an upstream snoop); meanwhile another master's thread
// may enter the same engine. The checker records every transaction in flight as a hazard record
// over a line range, per direction, and lets later overlapping transactions wait in arrival
// order; it keeps two busy bits per cache entry; and it lets a handler wait until conflicting
// outgoing write-backs are done.
//
// Threads: all callers are scheduler threads of the simulation, which run one at a time and
// switch only where one blocks, so nothing here locks. Every wait first runs the engine's
// pending deferred actions and re-tests its condition after each wake-up, so a signal that
// wakes too many threads is harmless.
//
// Memory: records are pooled in blocks of 16 and each queue creates its thread signal once,
// with its block; steady-state traffic allocates nothing.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "framework/pv/ace/AceOperation.h"
#include "framework/pv/bus/TaggedRange.h"
#include "framework/tq/component/TQControlProtocol.h"

namespace tq {
class ComponentWithSchedulerAccess;
namespace v1_scheduler {
class SchedulerInterfaceForComponents;
class ThreadSignal;
}  // namespace v1_scheduler
}  // namespace tq

namespace tq_deferred_actions {
class deferred_actions_t;
}

class simple_hazard_checker {
  public:
    static constexpr uint32_t kNoEntry = 0xFFFFFFFFu;
    static constexpr uint32_t kBlockSize = 16;
    static constexpr const char* kQueueSignalName =
        "simple_hazard_checker/ThreadSerialisationQueue::wake_up_thread_signal";
    static constexpr const char* kFewerBusySignalName =
        "simple_hazard_checker::busy_entries_got_fewer_busy_signal";
    static constexpr const char* kOutRemovedSignalName =
        "simple_hazard_checker::outgoing_downstream_hazard_record_removed";
    static constexpr const char* kEnvironmentVariable = "QN_REENTRANCY_SUPPORT";
    static constexpr const char* kModeHelp =
        ". Possible values:\n"
        "    'on': hazard checking per cache line (normal mode)\n"
        "    'off': no hazard checking (use only for single master systems)\n"
        "    'cacheglobal': hazard checking globally for cache (not per cache line, testing "
        "feature, provokes more hazards than necessary)\n"
        "    default when env var is not set or empty is 'on'\n";
    // How a cache component describes its "reentrancy_support" parameter.
    static constexpr const char* kParameterDescription =
        "Must be one of: on/off/cacheglobal/env: 'on': hazard checking per cache line (normal "
        "mode), 'off': no hazard checking (use only for single master systems), 'cacheglobal': "
        "hazard checking globally for cache (not per cache line, testing feature, provokes more "
        "hazards than necessary), 'env' (or empty string): take value from "
        "QN_REENTRANCY_SUPPORT env var, if this is not set use 'on', default is 'env'";

    static constexpr tagged_range kWholeRange{0, 0x80FFFFFFFFFFFFFFull};

    // Both ranges non-empty and each one's first not above the other's last.
    static bool overlaps(const tagged_range& a, const tagged_range& b) {
        return a.first <= a.last && b.first <= b.last && a.first <= b.last && b.first <= a.last;
    }
    static bool isDebug(uint32_t op) { return op == ACE::DebugRead || op == ACE::DebugWrite; }
    static bool isWriteBackClass(uint32_t op) { return op >= ACE::WriteBack && op <= ACE::Evict; }
    static bool isWriteClass(uint32_t op) { return op >= ACE::PseudoWriteOnce && op <= ACE::Evict; }
    static bool usesIgwBit(uint32_t op) { return op == ACE::WriteBack || op == ACE::WriteClean; }

    struct waiter_context_t {
        tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
        tq_deferred_actions::deferred_actions_t* deferred_actions = nullptr;
        // Runs the pending deferred actions, then blocks the current scheduler thread.
        void waitOn(tq::v1_scheduler::ThreadSignal* signal) const;
        tq::v1_scheduler::ThreadSignal* createSignal(const char* name) const;
    };

    // A ticket queue of threads.
    class ThreadSerialisationQueue {
      public:
        ThreadSerialisationQueue() = default;
        ~ThreadSerialisationQueue();
        ThreadSerialisationQueue(const ThreadSerialisationQueue&) = delete;
        ThreadSerialisationQueue& operator=(const ThreadSerialisationQueue&) = delete;

        void setUp(const waiter_context_t& c);
        // Takes a ticket and waits until it is served and `conflict` reports none.
        template <class Conflict>
        void enter(Conflict&& conflict) {
            const uint32_t mine = tickets_issued++;
            while (mine != now_serving || conflict()) context.waitOn(wake_up_thread_signal);
            head_is_running = true;
        }
        void exit() {
            ++now_serving;
            head_is_running = false;
            if (now_serving != tickets_issued) wake();
        }
        void wake();
        bool idle() const { return tickets_issued == now_serving; }
        uint32_t length() const { return tickets_issued - now_serving; }

        waiter_context_t context;
        tq::v1_scheduler::ThreadSignal* wake_up_thread_signal = nullptr;
        uint32_t tickets_issued = 0;
        uint32_t now_serving = 0;
        bool head_is_running = false;
    };

    struct hazard_record_t {
        tagged_range range;
        bool contended = false;
        hazard_record_t* prev = nullptr;
        hazard_record_t* next = nullptr;
        ThreadSerialisationQueue queue;

        void initialise(const waiter_context_t& c) { queue.setUp(c); }
    };

    struct outgoing_downstream_hazard_record_t {
        tagged_range range;
        uint32_t op = ACE::NoOperation;
        bool contended = false;
        outgoing_downstream_hazard_record_t* prev = nullptr;
        outgoing_downstream_hazard_record_t* next = nullptr;

        void initialise(const waiter_context_t&) { op = ACE::NoOperation; }
    };

    template <class Record>
    class hazard_record_list_t {
      public:
        hazard_record_list_t() = default;
        hazard_record_list_t(const hazard_record_list_t&) = delete;
        hazard_record_list_t& operator=(const hazard_record_list_t&) = delete;

        Record* allocate(const tagged_range& range) {
            if (!free) addBlock();
            Record* r = free;
            free = r->next;
            r->range = per_cache_line ? range : kWholeRange;
            r->contended = false;
            r->prev = nullptr;
            r->next = active;
            if (active) active->prev = r;
            active = r;
            return r;
        }
        void release(Record* r) {
            if (r->prev)
                r->prev->next = r->next;
            else
                active = r->next;
            if (r->next) r->next->prev = r->prev;
            r->prev = nullptr;
            r->next = free;
            free = r;
        }
        void addBlock();
        // Newest first.
        Record* find_overlapping(const tagged_range& range) const;
        bool empty() const { return active == nullptr; }
        uint32_t freeCount() const;

        template <class F>
        void forEachActive(F&& f) const {
            for (Record* r = active; r; r = r->next) f(r);
        }

        Record* active = nullptr;
        Record* free = nullptr;
        std::vector<std::unique_ptr<Record[]>> blocks;
        waiter_context_t context;
        bool per_cache_line = true;
    };

    simple_hazard_checker();
    ~simple_hazard_checker();
    simple_hazard_checker(const simple_hazard_checker&) = delete;
    simple_hazard_checker& operator=(const simple_hazard_checker&) = delete;

    // Binds the owner's "$control" port, settles the mode and creates the signals.
    void initialise(tq::ComponentWithSchedulerAccess* owner, const std::string& mode);
    void parseReentrancySupport(const std::string& text, bool fromEnvironment);
    // A rejected mode, as a fatal message through the control port.
    void reportPendingError();

    hazard_record_t* addIncomingDownstream(const tagged_range& range, uint32_t op);
    // Both records of one transaction of an ordinary operation (neither debug nor of the
    // write-back class) that enters while nothing is in flight (every list empty, the upstream
    // queue idle), as addIncomingDownstream and addOutgoingDownstream make them then: nothing
    // to overlap or to conflict with, no ticket ahead. Null when checking is off. Given back
    // by removeOutgoingDownstream and removeIncomingDownstream as usual.
    hazard_record_t* addIncomingWhileIdle(const tagged_range& range) {
        if (!en) return nullptr;
        settle();
        hazard_record_t* r = in_dnon.allocate(range);
        ++r->queue.tickets_issued;
        r->queue.head_is_running = true;
        return r;
    }
    outgoing_downstream_hazard_record_t* addOutgoingWhileIdle(const tagged_range& range,
                                                              uint32_t op) {
        if (!en) return nullptr;
        settle();
        outgoing_downstream_hazard_record_t* r = out_d.allocate(range);
        r->op = op;
        return r;
    }
    // The records of one transaction of an ordinary operation that enters while nothing is in
    // flight (as for addIncomingWhileIdle) and leaves before anything else enters unless it
    // gives up the thread or calls out: its busy mark on `entry` (none for kNoEntry), its
    // incoming and its outgoing record over `range`, held as a note until anything else looks
    // at or changes the checker, which first makes them as addIncomingWhileIdle,
    // addOutgoingWhileIdle and mark_entry_busy would have. releaseLone gives them back as
    // removeOutgoingDownstream, clear_entry_busy and removeIncomingDownstream would, in that
    // order (only the note when they were never made). Checking on.
    void holdLone(const tagged_range& range, uint32_t entry, uint32_t op) {
        lone.range = range;
        lone.entry = entry;
        lone.op = op;
        lone.state = lone_records::kNoted;
    }
    void releaseLone() {
        const uint8_t state = lone.state;
        lone.state = lone_records::kNone;
        if (state == lone_records::kMade) releaseMadeLone();
    }
    void removeIncomingDownstream(hazard_record_t* record, uint32_t op) {
        if (!record) return;
        settle();
        record->queue.exit();
        if (!record->queue.idle()) return;
        if (!isWriteBackClass(op)) {
            in_dnon.release(record);
            return;
        }
        releaseIncomingWriteBack(record);
    }
    hazard_record_t* addIncomingUpstream(const tagged_range& range, uint32_t op);
    void removeIncomingUpstream(hazard_record_t* record);
    // Inline, as every linefill and write-back holds one.
    outgoing_downstream_hazard_record_t* addOutgoingDownstream(const tagged_range& range,
                                                               uint32_t op) {
        if (!en || isDebug(op)) return nullptr;
        settle();
        outgoing_downstream_hazard_record_t* r = out_d.allocate(range);
        r->op = op;
        return r;
    }
    // Wakes whoever the removal concerns (the record was contended; it was a write while
    // write-backs from upstream are registered or threads can wait), then gives it back.
    void removeOutgoingDownstream(outgoing_downstream_hazard_record_t* record) {
        if (!record) return;
        settle();
        if (record->contended ||
            (isWriteClass(record->op) && (!in_digw.empty() || busy_entries_got_fewer_busy_signal)))
            wakeForOutgoing(record);
        out_d.release(record);
    }
    hazard_record_t* addOutgoingUpstream(const tagged_range& range, uint32_t op);
    void removeOutgoingUpstream(hazard_record_t* record);

    bool is_entry_busy(uint32_t e, uint32_t op) const {
        settle();
        const size_t i = 2 * size_t(e);
        if (i + 1 >= busy_entries.size()) return false;
        if (usesIgwBit(op)) return busy_entries[i + 1] != 0;
        return (busy_entries[i] | busy_entries[i + 1]) != 0;
    }
    void mark_entry_busy(uint32_t e, uint32_t op) {
        if (!en || e == kNoEntry) return;
        settle();
        const size_t i = 2 * size_t(e);
        if (i >= busy_entries.size()) growBusyBits(i);
        busy_entries[usesIgwBit(op) ? i + 1 : i] = 1;
    }
    void clear_entry_busy(uint32_t e, uint32_t op) {
        if (!en || e == kNoEntry) return;
        settle();
        const size_t i = 2 * size_t(e);
        if (i + 1 >= busy_entries.size()) return;
        busy_entries[usesIgwBit(op) ? i + 1 : i] = 0;
        if (busy_entries_got_fewer_busy_signal) notify(busy_entries_got_fewer_busy_signal);
    }
    void waitForNoHazard(uint32_t entry, uint32_t op);
    void waitWhileHazard(uint32_t entry, uint32_t op);
    void waitForFewerBusyEntries();
    bool wait_for_overlapping_writebacks(const tagged_range& range);
    bool overlaps_busy_upstream(const tagged_range& range) const;

    std::ostream& dump(std::ostream& os, const char* text = nullptr) const;

    bool enabled() const { return en; }
    // Nothing in flight and nobody waiting on the checker: an incoming upstream window opened
    // and closed at once would neither wait nor wake anyone.
    bool quiescent() const { return waiting == 0 && nothingInFlight(); }
    // What quiescent answers, without making a noted lone transaction's records to find out
    // (with one noted or made, something is in flight).
    bool quiescentWithoutLone() const {
        return waiting == 0 && lone.state == lone_records::kNone && in_u.queue.idle() &&
               in_digw.empty() && in_dnon.empty() && out_d.empty() && out_u.empty();
    }
    // No record in any list and the upstream queue idle.
    bool nothingInFlight() const {
        settle();
        return in_u.queue.idle() && in_digw.empty() && in_dnon.empty() && out_d.empty() &&
               out_u.empty();
    }
    bool perCacheLine() const { return pcl; }
    const std::string& pendingError() const { return pending_error; }
    size_t busyBitCount() const {
        settle();
        return busy_entries.size();
    }
    const hazard_record_t& incomingUpstream() const {
        settle();
        return in_u;
    }
    const hazard_record_list_t<hazard_record_t>& incomingWriteBacks() const {
        settle();
        return in_digw;
    }
    const hazard_record_list_t<hazard_record_t>& incomingOrdinary() const {
        settle();
        return in_dnon;
    }
    const hazard_record_list_t<outgoing_downstream_hazard_record_t>& outgoingDownstream() const {
        settle();
        return out_d;
    }
    const hazard_record_list_t<hazard_record_t>& outgoingUpstream() const {
        settle();
        return out_u;
    }

    // Stored by the engine after construction, before initialise.
    tq_deferred_actions::deferred_actions_t* deferred_actions = nullptr;

  private:
    // The lone transaction's records made, before anything reads or changes the checker. The
    // checker is never itself const: a const reader looks at it as it stands, records made.
    void settle() const {
        if (lone.state == lone_records::kNoted)
            const_cast<simple_hazard_checker*>(this)->makeLone();
    }
    void makeLone();
    void releaseMadeLone();
    // The rest of removeIncomingDownstream for a record of the write-back class, and what the
    // end of a contended or write outgoing record wakes.
    void releaseIncomingWriteBack(hazard_record_t* record);
    void wakeForOutgoing(outgoing_downstream_hazard_record_t* record);
    bool incomingUpstreamConflict(const tagged_range& range);
    // Room for the busy bits of the entry at bit index `i`.
    void growBusyBits(size_t i);
    void notify(tq::v1_scheduler::ThreadSignal* signal) const;
    void wait(tq::v1_scheduler::ThreadSignal* signal) const {
        ++waiting;
        context.waitOn(signal);
        --waiting;
    }

    tq::ComponentWithSchedulerAccess* owner = nullptr;
    tq::TQControlProtocol control;
    waiter_context_t context;
    hazard_record_list_t<hazard_record_t> in_digw;
    hazard_record_list_t<hazard_record_t> in_dnon;
    hazard_record_t in_u;
    hazard_record_list_t<outgoing_downstream_hazard_record_t> out_d;
    hazard_record_list_t<hazard_record_t> out_u;
    tq::v1_scheduler::ThreadSignal* busy_entries_got_fewer_busy_signal = nullptr;
    tq::v1_scheduler::ThreadSignal* outgoing_downstream_hazard_record_removed = nullptr;
    // Two bits per entry, a byte each: the ordinary use and the write-back use.
    std::vector<uint8_t> busy_entries;
    mutable uint32_t waiting = 0;  // threads in wait()
    // The records holdLone notes, and the ones made of them.
    struct lone_records {
        tagged_range range;
        uint32_t entry = kNoEntry;
        uint32_t op = 0;
        enum : uint8_t { kNone, kNoted, kMade };
        uint8_t state = kNone;
        hazard_record_t* in = nullptr;
        outgoing_downstream_hazard_record_t* out = nullptr;
    } lone;
    bool en = true;
    bool pcl = true;
    std::string pending_error;
};
