// The engine's hazard records as scoped holds: the entry function's incoming registration, the
// outgoing record of a transaction the engine sends downstream, and the note of a lone
// transaction's records. Used on the simulation
// thread of the access; nothing is locked.
#pragma once

#include "framework/cache/records/CacheData.h"
#include "framework/cache/records/TransactionContext.h"
#include "framework/pv/bus/HazardChecker.h"

namespace cache {

// The records of a lone transaction (nothing else in flight) of operation `op` while it is
// below: the busy mark of `busy_entry` and its incoming and outgoing records over `lines`, as
// the checker's note of them (made as records the moment anything else looks at the checker),
// given back in the general path's order on every way out.
class lone_hold {
  public:
    lone_hold(simple_hazard_checker& h, const tagged_range& lines, uint32_t busy_entry, uint32_t op)
        : checker(h) {
        if (h.enabled()) h.holdLone(lines, busy_entry, op);
    }
    ~lone_hold() { checker.releaseLone(); }
    lone_hold(const lone_hold&) = delete;
    lone_hold& operator=(const lone_hold&) = delete;

  private:
    simple_hazard_checker& checker;
};

inline tagged_range widen_to_lines(const tagged_range& r, uint32_t line_offset_mask) {
    if (r.empty()) return r;
    return {r.first & ~uint64_t(line_offset_mask), r.last | line_offset_mask};
}

// Holds an outgoing-downstream hazard record over whole lines for the duration of a send.
class outgoing_hazard {
  public:
    outgoing_hazard(simple_hazard_checker& h, const tagged_range& lines, uint32_t op)
        : checker(h), record(h.enabled() ? h.addOutgoingDownstream(lines, op) : nullptr) {}
    ~outgoing_hazard() { checker.removeOutgoingDownstream(record); }
    outgoing_hazard(const outgoing_hazard&) = delete;
    outgoing_hazard& operator=(const outgoing_hazard&) = delete;

  private:
    simple_hazard_checker& checker;
    simple_hazard_checker::outgoing_downstream_hazard_record_t* record;
};

// The entry function's incoming registration; released (busy bit first) on every way out.
// While no other transaction is in flight in the cache the registration waits until the
// access is about to leave the cache: nothing else can run before then, so registering then
// is the same as registering at entry, and an access served without leaving (a hit) costs no
// record at all.
class hazard_guard {
  public:
    hazard_guard(simple_hazard_checker& h, transaction_context& c, const tagged_range& lines)
        : checker(h), context(c), op(c.operation), range(lines) {
        if (!h.enabled()) return;
        if (idle(h))
            deferred = true;
        else
            record = h.addIncomingDownstream(range, op);
    }
    ~hazard_guard() {
        if (context.busy_entry != kNoEntry) checker.clear_entry_busy(context.busy_entry, op);
        if (record) checker.removeIncomingDownstream(record, op);
    }
    hazard_guard(const hazard_guard&) = delete;
    hazard_guard& operator=(const hazard_guard&) = delete;

    // Nothing else is in flight in the cache (and so no line is busy but this access's own).
    bool alone() const { return deferred; }
    // Before the access can give up the thread.
    void before_leaving() {
        if (!deferred) return;
        deferred = false;
        record = checker.addIncomingDownstream(range, op);
    }

    // Nothing is in flight in the cache: a guard made now would defer its registration.
    static bool idle(const simple_hazard_checker& h) { return h.nothingInFlight(); }

  private:
    simple_hazard_checker& checker;
    transaction_context& context;
    uint32_t op;
    tagged_range range;
    bool deferred = false;
    simple_hazard_checker::hazard_record_t* record = nullptr;
};

}  // namespace cache
