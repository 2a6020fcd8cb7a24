/*
 * Carries out the maintenance calls of a cache: bind() ties the port to the members here, which
 * turn an address, a set and way or the whole cache into work on single engine entries. Each port
 * call except cache_size_override opens a deferred_scope, so queued engine actions run on return
 * even when the call was refused in reset. Cleaning ends in clean_one, while invalidation by
 * address or by set and way clears the dirty bit of a line it drops. Where the hazard checker and
 * a scheduler are there, the code waits for busy entries and reads the tag only afterwards,
 * because the line may have changed meanwhile.
 */
#include "framework/cache/component/CacheMaintenance.h"

#include <cstdio>
#include <ostream>
#include <vector>

#include "framework/cache/component/CacheBase.h"
#include "framework/cache/print/CachePrinters.h"
#include "framework/cache/print/CacheVerbosity.h"
#include "framework/cache/settings/CacheParameters.h"
#include "framework/pv/ace/AceOperation.h"
#include "framework/pv/dvm/DVMMessages.h"

namespace cache {

using namespace cache_line_tag;

namespace {

// Runs the engine's queued actions on the way out, also on an exception; imprecise errors the
// behaviour raised are signalled then.
class deferred_scope {
  public:
    explicit deferred_scope(pv::cache_component& cache) : cache(cache) {}
    // The queue runs before the errors are signalled, so an error raised by a queued action goes
    // out with the same call. A destructor is noexcept by default, so no exception may leave the
    // queued actions.
    ~deferred_scope() {
        gcache_core& engine = cache.core();
        if (!engine.deferred_actions.empty()) engine.deferred_actions.run();
        cache.signal_imprecise_errors();
    }
    // A copy would run the queue and signal the errors a second time.
    deferred_scope(const deferred_scope&) = delete;
    deferred_scope& operator=(const deferred_scope&) = delete;

  private:
    pv::cache_component& cache;
};

bool reports() { return pv_cache_verbosity() >= kReportLevel; }

}  // namespace

// The engine reference is taken once and kept, so cache.core() must go on naming the same object;
// cache_size_override therefore reconfigures that engine in place.
maintenance_server::maintenance_server(pv::cache_component& cache)
    : cache(cache), engine(cache.core()) {}

// Each handler is bound to this object, so the server must stay at its address for as long as the
// port can be called.
void maintenance_server::bind(pv::PVCacheMaintenance& port) {
    port.clean_all.bindMember<&maintenance_server::clean_all>(this);
    port.clean_by_addr.bindMember<&maintenance_server::clean_by_addr>(this);
    port.clean_by_set_way.bindMember<&maintenance_server::clean_by_set_way>(this);
    port.clean_and_invalidate_all.bindMember<&maintenance_server::clean_and_invalidate_all>(this);
    port.clean_and_invalidate_by_addr.bindMember<&maintenance_server::clean_and_invalidate_by_addr>(
        this);
    port.clean_and_invalidate_by_set_way
        .bindMember<&maintenance_server::clean_and_invalidate_by_set_way>(this);
    port.enableUpstreamAcceptsSnoopRequests
        .bindMember<&maintenance_server::enable_upstream_accepts_snoop_requests>(this);
    port.invalidate_all.bindMember<&maintenance_server::invalidate_all>(this);
    port.find_in_cache.bindMember<&maintenance_server::find_in_cache>(this);
    port.setIsInner.bindMember<&maintenance_server::set_is_inner>(this);
    port.invalidate_by_addr.bindMember<&maintenance_server::invalidate_by_addr>(this);
    port.invalidate_by_addr_if_clean.bindMember<&maintenance_server::invalidate_by_addr_if_clean>(
        this);
    port.invalidate_by_set_way.bindMember<&maintenance_server::invalidate_by_set_way>(this);
    port.getEnabled.bindMember<&maintenance_server::get_enabled>(this);
    port.setEnabled.bindMember<&maintenance_server::set_enabled>(this);
    port.setCacheStateModelled.bindMember<&maintenance_server::set_cache_state_modelled>(this);
    port.getCacheStateModelled.bindMember<&maintenance_server::get_cache_state_modelled>(this);
    port.enableUpstreamAcceptsDVM.bindMember<&maintenance_server::enable_upstream_accepts_dvm>(
        this);
    port.cacheSizeOverride.bindMember<&maintenance_server::cache_size_override>(this);
}

std::string maintenance_server::in_reset_text(const std::string& name, const std::string& what) {
    return "\n\n*** ERROR: Cache " + name + " received " + what + " whilst it was in reset!\n";
}

// Address 0x80001040 gives "ns-0000000080001040" or " s-0000000080001040"; the blank keeps both
// worlds equally wide. The buffer holds 16 digits and the terminator, and the mask to 56 bits
// makes the first two digits 00.
std::string maintenance_server::address_text(uint64_t address, bool non_secure) {
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx",
                  static_cast<unsigned long long>(address & ADDRESS_56));
    return std::string(non_secure ? "ns-" : " s-") + digits;
}

std::string maintenance_server::set_way_text(uint32_t set, uint32_t way) {
    return "set = " + std::to_string(set) + ", way = " + std::to_string(way);
}

bool maintenance_server::refused_in_reset(const std::string& what, const char* tail) {
    // Leaves before the cache's name is fetched and the message is put together, which only a
    // refusal needs.
    if (!cache.in_reset()) return false;
    return refused_in_reset(in_reset_text(cache.getHierarchicalName(), what) + tail);
}

// The verbosity decides only whether the text is printed; in reset the answer is true either way.
// The reset test is repeated here because clean_and_invalidate_all calls this overload directly.
bool maintenance_server::refused_in_reset(const std::string& text) {
    if (!cache.in_reset()) return false;
    if (pv_cache_verbosity() >= kResetMessageLevel) cache.getWarningStream() << text << std::flush;
    return true;
}

// ---- cleaning ----

void maintenance_server::clean_one(uint32_t entry, bool invalidate) {
    // Read before the clean, since an invalidating clean may leave the entry without its tag and a
    // failure report has to name the line.
    const uint64_t tag = engine.ram.tag(entry);
    const auto [result, port] = engine.clean_entry(entry, invalidate);
    if (result != pv::Tx_Result::OK) engine.report_failed_write_back(tag, port, result);
}

// A plain clean touches dirty lines only, while with `invalidate` each valid line goes through
// clean_one, clean ones included, because it has to leave the cache.
void maintenance_server::clean_all_worker(bool non_secure_only, bool invalidate) {
    const uint32_t op = invalidate ? ACE::CleanInvalid : ACE::CleanShared;
    simple_hazard_checker& h = engine.hazard_checker;
    for (uint32_t e = 0; e < engine.number_of_entries(); ++e) {
        // Waiting comes before the tag is read: the traffic waited for may fill, clean or drop
        // this entry.
        if (h.enabled() && engine.scheduler_attached) h.waitWhileHazard(e, op);
        const uint64_t tag = engine.ram.tag(e);
        if (!(tag & VALID) || !(invalidate || (tag & DIRTY)) ||
            (non_secure_only && !(tag & NON_SECURE)))
            continue;
        clean_one(e, invalidate);
    }
}

void maintenance_server::clean_by_addr_worker(uint64_t address, bool non_secure, bool invalidate) {
    const uint32_t op = invalidate ? ACE::CleanInvalid : ACE::CleanShared;
    // The world is part of the lookup key, so the secure and the non-secure line of one address
    // are different lines and only the one asked for is cleaned.
    const uint64_t tagged = (non_secure ? NON_SECURE : 0) | (address & ADDRESS_56);
    const auto [tag, set] = engine.geometry.tag_and_entries(tagged, 0);
    simple_hazard_checker& h = engine.hazard_checker;
    // Other traffic for the line is ordered against the clean while it works.
    simple_hazard_checker::hazard_record_t* hold =
        h.enabled()
            ? h.addIncomingDownstream(range_of_tag(engine.geometry.line_offset_mask, tag), op)
            : nullptr;
    // Actions queued earlier run before the lookup, so that it sees the entries as those actions
    // leave them.
    if (!engine.deferred_actions.empty()) engine.deferred_actions.run();
    uint32_t entry = engine.find_entry(tag, set);
    // After each wait the line is looked up again, as it may have left the cache or moved to
    // another entry. Cleaning the old entry number could then hit a different line.
    while (entry != kNoEntry && h.enabled() && engine.scheduler_attached &&
           h.is_entry_busy(entry, op)) {
        h.waitWhileHazard(entry, op);
        entry = engine.find_entry(tag, set);
    }
    if (entry != kNoEntry) clean_one(entry, invalidate);
    // Taken back with the same op it was added with, and on a miss too; a record left behind would
    // go on ordering later traffic for this line. It is null when the checker is off.
    if (hold) h.removeIncomingDownstream(hold, op);
}

void maintenance_server::clean_by_set_way_worker(uint32_t set, uint32_t way, bool non_secure_only,
                                                 bool invalidate) {
    const set_way_geometry& g = engine.geometry;
    // A set or way out of range is ignored without a message, and neither the trace nor the
    // counter sees it.
    if (set >= g.sets || way >= g.ways) return;
    const uint32_t e = set * g.ways + way;
    const uint32_t op = invalidate ? ACE::CleanInvalid : ACE::CleanShared;
    simple_hazard_checker& h = engine.hazard_checker;
    if (h.enabled() && engine.scheduler_attached) h.waitWhileHazard(e, op);
    const uint64_t tag = engine.ram.tag(e);
    char letter;
    if (!(tag & VALID)) {
        letter = 'I';
    } else if (non_secure_only && !(tag & NON_SECURE)) {
        letter = (tag & DIRTY) ? 'D' : 'C';
    } else {
        clean_one(e, invalidate);
        // Validity is read again after the clean, but dirtiness comes from the tag read before it.
        // A dirty line that was cleaned and stays valid gives x, and one that was dropped gives I,
        // the same as an empty entry.
        letter = !engine.ram.valid(e) ? 'I' : (tag & DIRTY) ? 'x' : 'X';
    }
    cache_trace_sources& sources = cache.trace_sources();
    if (sources.maintenance_clean_set_way.active())
        sources.maintenance_clean_set_way.fire(e, non_secure_only, uint8_t(letter));
    // Counts each operation on an entry in range, also when it found nothing to clean.
    ++engine.stats.set_way_cleans;
}

void maintenance_server::clean_all() {
    deferred_scope scope(cache);
    if (refused_in_reset("a 'clean all request'", "\n")) return;
    clean_all_worker(false, false);
}

void maintenance_server::clean_and_invalidate_all() {
    deferred_scope scope(cache);
    // This call has its own wording, so it hands over the whole text instead of going through
    // in_reset_text.
    if (refused_in_reset("\n\n*** ERROR: Cache " + cache.getHierarchicalName() +
                         " received an 'clean-and-invalidate-all' whilst it was in reset! This "
                         "implies that the core is not\nin reset whilst the cache is?\n"))
        return;
    clean_all_worker(false, true);
}

void maintenance_server::clean_by_addr(uint64_t address, bool non_secure) {
    deferred_scope scope(cache);
    if (refused_in_reset("a 'clean all by addr' " + address_text(address, non_secure),
                         kMaybeCleanAndInvalidate))
        return;
    clean_by_addr_worker(address, non_secure, false);
}

// Differs from clean_by_addr in the last argument: a clean line is then dropped as well, and
// hazards are checked for CleanInvalid instead of CleanShared.
void maintenance_server::clean_and_invalidate_by_addr(uint64_t address, bool non_secure) {
    deferred_scope scope(cache);
    if (refused_in_reset(
            "an 'clean-and-invalidate-by-address' " + address_text(address, non_secure), "\n"))
        return;
    clean_by_addr_worker(address, non_secure, true);
}

void maintenance_server::clean_by_set_way(uint32_t set, uint32_t way, bool non_secure_only) {
    deferred_scope scope(cache);
    if (refused_in_reset("a 'clean all by set-way' " + set_way_text(set, way),
                         kMaybeCleanAndInvalidate))
        return;
    clean_by_set_way_worker(set, way, non_secure_only, false);
}

void maintenance_server::clean_and_invalidate_by_set_way(uint32_t set, uint32_t way,
                                                         bool non_secure_only) {
    deferred_scope scope(cache);
    if (refused_in_reset("an 'clean-and-invalidate-by-set-way' " + set_way_text(set, way),
                         kMaybeCleanAndInvalidate))
        return;
    clean_by_set_way_worker(set, way, non_secure_only, true);
}

// Has no reset check, so unlike clean_all it also works while the cache is held in reset.
void maintenance_server::invalidate_all() {
    deferred_scope scope(cache);
    cache_trace_sources& sources = cache.trace_sources();
    if (sources.maintenance_invalidate_all.active()) sources.maintenance_invalidate_all.fire(false);
    engine.invalidate_all_entries(false, kInvalidateAllDirty);
}

bool maintenance_server::invalidate_line_at(uint64_t address, bool non_secure, bool only_if_clean,
                                            const char* kept_dirty_text) {
    const uint64_t tagged = (non_secure ? NON_SECURE : 0) | (address & ADDRESS_56);
    const auto [tag, set] = engine.geometry.tag_and_entries(tagged, 0);
    uint32_t entry = engine.find_entry(tag, set);
    simple_hazard_checker& h = engine.hazard_checker;
    // The same wait and new lookup as in clean_by_addr_worker, but without a record that orders
    // new traffic for the line.
    while (entry != kNoEntry && h.enabled() && engine.scheduler_attached &&
           h.is_entry_busy(entry, ACE::MakeInvalid)) {
        h.waitWhileHazard(entry, ACE::MakeInvalid);
        entry = engine.find_entry(tag, set);
    }
    // The result is true only when a dirty line was dropped. A miss, a dropped clean line and a
    // kept dirty line all answer false, so false does not mean that nothing changed.
    if (entry == kNoEntry) return false;
    const uint64_t line = engine.ram.tag(entry);
    if (line & DIRTY) {
        // The dirty line stays valid and keeps its data; a null text makes this silent at any
        // verbosity.
        if (only_if_clean) {
            if (kept_dirty_text && reports())
                printEntryTag(cache.getWarningStream() << cache.getHierarchicalName() << ": "
                                                       << kept_dirty_text << "\n    ",
                              line)
                    << "\n";
            return false;
        }
        if (reports())
            printEntryTag(cache.getWarningStream() << cache.getHierarchicalName() << ": "
                                                   << kInvalidateByAddressDirty << "\n    ",
                          line)
                << "\n";
        // The dirty bit goes first, so the engine is asked to invalidate a line that counts as
        // clean. Its modified bytes are given up here, not handed to clean_one.
        engine.set_entry_dirty(entry, false);
        engine.invalidate_entry(entry);
        return true;
    }
    engine.invalidate_entry(entry);
    return false;
}

// Drops the clean lines of one or both worlds and keeps the dirty ones. The first walk handles the
// entries that are free and collects the busy ones, so one busy entry does not hold up the rest;
// the collected ones are then retried until none is left.
void maintenance_server::invalidate_clean_lines(bool non_secure_only, const char* text) {
    constexpr uint32_t kReportLimit = 10;
    simple_hazard_checker& h = engine.hazard_checker;
    // Without a scheduler nothing could finish while the walk waited: busy lines go in turn.
    const bool checking = h.enabled() && engine.scheduler_attached;
    std::ostream& os = cache.getWarningStream();
    uint32_t kept = 0;
    std::vector<uint32_t> waiting;
    // Returns false only for a busy entry, which must be visited again. True means the entry is
    // settled, whether it was dropped, kept or of no interest, so a dirty line is counted once.
    const auto visit = [&](uint32_t e) {
        if (checking && h.is_entry_busy(e, ACE::MakeInvalid)) return false;
        const uint64_t tag = engine.ram.tag(e);
        if (!(tag & VALID) || (non_secure_only && !(tag & NON_SECURE))) return true;
        if (!(tag & DIRTY)) {
            engine.invalidate_entry(e);
            return true;
        }
        // With 25 dirty lines this prints the heading, ten tags and one "..."; the other 14 only
        // raise the count, and the last line of the report reads "Total : 25".
        if (text && reports()) {
            if (kept == 0)
                os << cache.getHierarchicalName() << ": " << text << "\n"
                   << (non_secure_only ? "  (Non-secure world only)\n"
                                       : "  (Both secure and non-secure worlds)\n");
            if (kept < kReportLimit)
                printEntryTag(os << "    ", tag) << "\n";
            else if (kept == kReportLimit)
                os << "    ...\n";
        }
        ++kept;
        return true;
    };
    for (uint32_t e = 0; e < engine.ram.number_of_entries(); ++e)
        if (!visit(e)) waiting.push_back(e);
    // Entries get here only while hazards are checked, so there is a scheduler to let the other
    // traffic finish.
    while (!waiting.empty()) {
        // Blocks until some entry is no longer busy; without it the loop would spin and the
        // traffic it waits for could not move on.
        h.waitForFewerBusyEntries();
        size_t left = 0;
        // Packs the entries that are still busy to the front of the same vector: if only 7 of {3,
        // 7, 9} is busy, slot 0 becomes 7 and the size 1. The write position never passes the read
        // position, so no unread element is overwritten.
        for (const uint32_t e : waiting)
            if (!visit(e)) waiting[left++] = e;
        waiting.resize(left);
    }
    if (kept && text && reports()) os << "  Total : " << kept << "\n";
}

// Turns a DVM instruction cache message into the removal of clean lines; dirty lines stay and are
// only reported. Messages of other kinds are ignored, and the result is 0 in each case.
int32_t maintenance_server::invalidate_instruction_lines(const DVM::Message& message) {
    deferred_scope scope(cache);
    // The kind must be tested before the cast, as static_cast does not check which message this
    // really is.
    if (message.kind == DVM::KIND_PHYSICAL_INSTRUCTION_CACHE_INVALIDATE) {
        const auto& m = static_cast<const DVM::PhysicalInstructionCacheInvalidate&>(message);
        ++dvm_invalidations.physical;
        const bool secure = m.security == DVM::SECURITY_S;
        // Without an address a secure message walks both worlds and a non-secure one only the
        // non-secure lines. With an address just one line is looked up, in the world the message
        // names.
        if (!m.pa_valid)
            invalidate_clean_lines(!secure, nullptr);
        else
            invalidate_line_at(m.pa & ADDRESS_56, !secure, true,
                               secure ? "ICIMVAU (secure) received that hits dirty lines"
                                      : "ICIMVAU (non-secure) received that hits dirty lines");
        return 0;
    }
    if (message.kind != DVM::KIND_VIRTUAL_INSTRUCTION_CACHE_INVALIDATE) return 0;
    const auto& m = static_cast<const DVM::VirtualInstructionCacheInvalidate&>(message);
    static constexpr const char* kAll =
        "VirtualInstructionCacheInvalidate (ICIALLUIS) received and hit dirty lines";
    static constexpr const char* kGuestByVa =
        "VirtualInstructionCacheInvalidate GuestOS by VA and hit dirty lines";
    // The lines are not looked up by virtual address or ASID, so even the forms that carry them
    // walk the whole cache. Dropping more clean lines than asked costs refills but loses no data.
    // Regime and security choose the worlds, the counter and the text.
    if (m.regime == DVM::REGIME_HYP_AND_GUEST && m.security == DVM::SECURITY_S_AND_NS) {
        ++dvm_invalidations.all_inner_shareable;
        invalidate_clean_lines(false, kAll);
    } else if (m.regime == DVM::REGIME_HYP_AND_GUEST && m.security == DVM::SECURITY_NS) {
        ++dvm_invalidations.all_inner_shareable;
        invalidate_clean_lines(true, kAll);
    } else if (m.regime == DVM::REGIME_GUEST && m.security == DVM::SECURITY_S) {
        // A secure guest message passes false, so clean lines of both worlds go.
        ++dvm_invalidations.secure_by_asid_and_va;
        invalidate_clean_lines(false,
                               "VirtualInstructionCacheInvalidate Secure by ASID and VA hit dirty "
                               "lines");
    } else if (m.regime == DVM::REGIME_GUEST && m.security == DVM::SECURITY_NS) {
        // asid_valid selects only the counter and the report text; the non-secure clean lines are
        // dropped in both cases.
        if (m.asid_valid) {
            ++dvm_invalidations.guest_by_va;
            invalidate_clean_lines(true, kGuestByVa);
        } else {
            ++dvm_invalidations.guest_all;
            invalidate_clean_lines(true,
                                   "VirtualInstructionCacheInvalidate GuestOS All and hit dirty "
                                   "lines");
        }
    } else if (m.regime == DVM::REGIME_HYP) {
        // For this regime the security field is not looked at, and only non-secure lines are
        // dropped.
        ++dvm_invalidations.hypervisor_by_va;
        invalidate_clean_lines(true, kGuestByVa);
    }
    return 0;
}

void maintenance_server::invalidate_by_addr(uint64_t address, bool non_secure) {
    deferred_scope scope(cache);
    if (refused_in_reset("an 'invalidate-by-address' " + address_text(address, non_secure),
                         kMaybeCleanAndInvalidate))
        return;
    // With only_if_clean false a dirty line goes too, and its data is not written back first.
    invalidate_line_at(address, non_secure, false);
}

void maintenance_server::invalidate_by_addr_if_clean(uint64_t address, bool non_secure) {
    deferred_scope scope(cache);
    if (refused_in_reset("an 'invalidate-by-address-if-clean' " + address_text(address, non_secure),
                         kMaybeCleanAndInvalidate))
        return;
    // A dirty line survives this call, and the caller is not told, since the result is not passed
    // on.
    invalidate_line_at(address, non_secure, true);
}

void maintenance_server::invalidate_by_set_way(uint32_t set, uint32_t way, bool non_secure_only) {
    deferred_scope scope(cache);
    if (refused_in_reset("an 'invalidate-by-set-way' " + set_way_text(set, way),
                         kMaybeCleanAndInvalidate))
        return;
    const set_way_geometry& g = engine.geometry;
    if (set >= g.sets || way >= g.ways) return;
    const uint32_t e = set * g.ways + way;
    simple_hazard_checker& h = engine.hazard_checker;
    // Waits before the tag is read, so that the letter, the report and the decision below all
    // describe the line that is really dropped.
    if (h.enabled() && engine.scheduler_attached) h.waitWhileHazard(e, 0);
    const uint64_t tag = engine.ram.tag(e);
    char letter;
    bool invalidate = false;
    if (!(tag & VALID)) {
        letter = 'I';
    } else if (non_secure_only && !(tag & NON_SECURE)) {
        letter = (tag & DIRTY) ? 'D' : 'C';
    } else {
        // X stands for a clean line that is dropped and x, set below, for a dirty one; I, C and D
        // mean the same as in clean_by_set_way_worker.
        letter = 'X';
        invalidate = true;
        if (tag & DIRTY) {
            if (reports())
                printEntryTag(cache.getWarningStream()
                                  << cache.getHierarchicalName() << ": invalidate-by-set" << set
                                  << "-way" << way << " hit a dirty line ",
                              tag)
                    << "\n";
            engine.set_entry_dirty(e, false);
            letter = 'x';
        }
    }
    cache_trace_sources& sources = cache.trace_sources();
    // Fires while the entry is still valid, so a listener can look the line up by its index,
    // though its dirty bit is already cleared.
    if (sources.maintenance_inv_set_way.active())
        sources.maintenance_inv_set_way.fire(e, non_secure_only, uint8_t(letter));
    ++engine.stats.set_way_invalidations;
    // Comes last, after the trace and the counter, and is skipped for an empty entry or a secure
    // line that a non-secure request passes over.
    if (invalidate) engine.invalidate_entry(e);
}

bool maintenance_server::find_in_cache(const pv::MemoryAttributes& attributes, uint64_t address) {
    deferred_scope scope(cache);
    // The answer is worked out before the scope's destructor runs, so actions still queued at this
    // point do not show in it. The same holds for get_enabled and get_cache_state_modelled.
    return cache.find_in_cache(attributes, address);
}

void maintenance_server::set_is_inner(bool inner) {
    deferred_scope scope(cache);
    cache.set_is_inner(inner);
}

bool maintenance_server::get_enabled(bool non_secure) {
    deferred_scope scope(cache);
    return cache.enabled(non_secure);
}

void maintenance_server::set_enabled(bool enable, bool non_secure) {
    deferred_scope scope(cache);
    cache.set_enabled(enable, non_secure);
}

void maintenance_server::set_cache_state_modelled(bool value) {
    deferred_scope scope(cache);
    cache.set_cache_state_modelled(value);
}

bool maintenance_server::get_cache_state_modelled() {
    deferred_scope scope(cache);
    return cache.cache_state_modelled();
}

void maintenance_server::enable_upstream_accepts_dvm(uint32_t port, bool accepts) {
    deferred_scope scope(cache);
    // A set bit means that the port refuses DVM. Refusing port 3 twice sets bit 3 the first time
    // and returns here the second, so the cache and the trace hear only of real changes. The size
    // check comes first because test() throws for a port out of range.
    if (port >= dvm_refusing.size() || dvm_refusing.test(port) == !accepts) return;
    // Copied before the change, as the trace needs both the old and the new set.
    const std::bitset<256> before = dvm_refusing;
    dvm_refusing.set(port, !accepts);
    cache.set_dvm_disabled_upstream(port, !accepts);
    cache_trace_sources::trace_disabled_ports_change(
        cache.trace_sources().change_dvm_disabled_ports, before, dvm_refusing);
}

void maintenance_server::enable_upstream_accepts_snoop_requests(uint32_t port, bool accepts) {
    deferred_scope scope(cache);
    if (port >= 256) return;
    // Starts from the cache's present set and changes one bit, so the other ports keep their
    // setting when the whole set is handed back.
    std::bitset<256> refusing = cache.upstream_disabled_ports();
    refusing.set(port, !accepts);
    cache.set_upstream_disabled_ports(refusing);
}

void maintenance_server::cache_size_override(uint32_t line_length, uint32_t sets, uint32_t ways) {
    std::string refusal;
    // The tests run in this order and the first that fails gives the reason. The product is formed
    // in 64 bits: 65536 sets of 65536 ways would wrap to 0 in 32 bits and pass, but here it is
    // 2^32 and is refused. Phantom entries count towards the limit too.
    if (cache.zero_size())
        refusal = "a cache without line storage cannot be resized";
    else if (sets == 0 || ways == 0)
        refusal = "a cache needs at least one set and one way";
    else if (uint64_t(sets) * ways + engine.number_of_phantom_entries() > 0xFFFFFFFFull)
        refusal = "more entries than 32 bits can count";
    else {
        try {
            // Called only for its checks: the result is dropped, and an exception it throws
            // becomes the text of the refusal.
            construction_settings::read(sets, ways, line_length, tq::Params());
        } catch (const std::exception& e) {
            refusal = e.what();
        }
    }
    // Up to this point nothing has been changed, so a refused resize leaves lines and geometry as
    // they were.
    if (!refusal.empty()) {
        cache.getWarningStream() << cache.getHierarchicalName() << ": cacheSizeOverride("
                                 << line_length << ", " << sets << ", " << ways
                                 << ") refused: " << refusal << "\n";
        return;
    }
    // The lines go through the engine, so their page references and counts are given back.
    for (uint32_t e = 0; e < engine.number_of_entries(); ++e)
        if (engine.ram.valid(e)) engine.invalidate_entry(e);
    // The geometry changes last: the loop above and this reset still work on entries numbered by
    // the old sets and ways.
    engine.reset_contents();
    engine.configure_geometry(line_length, sets, ways);
}

}  // namespace cache
