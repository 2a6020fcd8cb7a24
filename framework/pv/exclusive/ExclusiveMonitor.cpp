/*
 * Tracks which master holds an exclusive reservation on which granule of memory, and decides from
 * that whether an exclusive store goes through or ends in EXCLUSIVEABORT. remap() hooks observers
 * for one master and security state into a channel, and the accesses then reach the handle()
 * methods, which update the reservation table and pass the request on or stop it. Setting a
 * reservation also revokes the write channels tracked for other masters, since a write through a
 * direct grant would bypass the table. Scans of the table for an access stop at usedCount_, so
 * every change to an entry has to keep that bound right. create() has to come first: until then
 * the handle's calls do nothing or return null.
 */
#include "framework/pv/exclusive/ExclusiveMonitor.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "framework/pv/bus/FarAtomic.h"
#include "framework/tq/trace/ComponentTrace.h"
#include "framework/tq/trace/EventSourceBase.h"

namespace pv {

namespace {

// Clears the low 12 bits, giving the base of a 4 KB page: 0x12345678 becomes 0x12345000.
constexpr uint64_t kPageMask = ~uint64_t(0xFFF);

// Gives the log2 of the width, so 8 bytes is code 3. Any other size, 0 included, gives -1, which
// stands for "no width" and which bytesFromWidthCode turns back into 0.
int32_t widthCodeFromBytes(uint64_t bytes) {
    switch (bytes) {
        case 1:
            return 0;
        case 2:
            return 1;
        case 4:
            return 2;
        case 8:
            return 3;
        case 16:
            return 4;
        default:
            return -1;
    }
}

// The result is 16 bits wide, so code 15 (0x8000 bytes) is the largest that survives the cast.
uint16_t bytesFromWidthCode(int32_t code) {
    return code < 0 ? 0 : static_cast<uint16_t>(1u << code);
}

// Whether a checkpoint's access width in bytes is one that bytesFromWidthCode gives.
bool savedWidth(int32_t bytes) {
    // A power of two shares no bit with the number below it: 8 & 7 is 0, but 6 & 5 is 4. Zero
    // passes as well, because a save writes it for an entry without a width.
    return bytes >= 0 && bytes <= 0x8000 && (bytes & (bytes - 1)) == 0;
}

// The kind is a field of several bits inside userFlags, so it is masked and shifted down before it
// is compared as a number.
bool isFarAtomic(const TransactionAttributes& attributes) {
    return ((attributes.userFlags & TransactionAttributes::KIND_MASK) >>
            TransactionAttributes::KIND_SHIFT) == TransactionAttributes::KIND_FAR_ATOMIC;
}

// The grant of this access is withdrawn: the master gets no direct access from it, so its next
// access to the page comes through the monitor again.
void withdrawGrant(TransactionRecord* record) {
    // Clearing the two request flags matters as much as clearing the pointers: the callers do this
    // before passOn(), so whoever handles the access next finds no grant or write watch asked for.
    record->writeHostPointer = nullptr;
    record->readHostPointer = nullptr;
    record->grantRange.setEmpty();
    record->grantRequested = 0;
    record->writeWatchRequested = 0;
}

template <class Access>
uint64_t monitoredAddress(const DownstreamRequest<Access>* request) {
    // The page comes from the channel and only the offset within it from the request. With a page
    // base of 0x80004000, a request address of 0x1234 is monitored as 0x80004234.
    return (request->channel->monitoredPageBase & kPageMask) | (request->address & 0xFFF);
}

// 0 "OK", 1 "EXOKAY", 2 "SLVERR", 3 "DECERR".
uint8_t responseCode(ExclusiveMonitor::TransactionType type, Tx_Result result) {
    // Follows the bus convention for exclusives: success is EXOKAY, and a failed exclusive store
    // answers plain OK rather than an error. A plain store has no exclusive outcome, so its
    // success is OK too.
    switch (result) {
        case Tx_Result::OK:
            return type == ExclusiveMonitor::STORE ? 0 : 1;
        case Tx_Result::EXCLUSIVEABORT:
            return 0;
        case Tx_Result::ABORT:
            return 2;
        default:
            return 3;
    }
}

uint64_t firstBeatData(const TransactionRecord* record) {
    // Copies with memcpy because the data need not be aligned for the wider type. A record without
    // data, or with a beat wider than 8 bytes, traces as 0.
    if (!record->data) return 0;
    switch (record->log2Width) {
        case 0:
            return record->data[0];
        case 1: {
            uint16_t v;
            std::memcpy(&v, record->data, 2);
            return v;
        }
        case 2: {
            uint32_t v;
            std::memcpy(&v, record->data, 4);
            return v;
        }
        case 3: {
            uint64_t v;
            std::memcpy(&v, record->data, 8);
            return v;
        }
        default:
            return 0;
    }
}

// A channel whose path runs through a node that is going away: its holders are told and it is
// left without a route, so that nobody reaches the node through it again.
template <class Access>
void revokeAndKill(Channel<Access>* channel, typename Channel<Access>::Observer* self) {
    // The reference taken here keeps the channel alive while its holders let go of it during
    // revokeAll(). The observer is taken off before that, so that the revocation is not reported
    // back to an object in the middle of its destructor.
    channel->acquire();
    channel->removeObserver(self);
    channel->revokeAll();
    channel->makeDead();
    channel->release();
}

}  // namespace

// ---- trace sources ----

void ExclusiveMonitor::global_monitor_trace_t::describe() {
    // A name or description set beforehand is kept. The fields below are in the order in which
    // reportMonitorChange passes its values to fire(), so the two have to change together.
    if (!*getName()) setName("GLOBAL_MONITOR");
    if (!*getDescription()) setDescription("Global monitor activity");
    defineField("MASTER_ID", "Indicates the master associated with this monitor",
                tq::kFieldUnsigned, 4);
    // The opposite sense of MonitorEntry::open: an open entry is reported as 0.
    defineField("STATE",
                tq::TraceFieldDescription("State of the monitor (Open/Exclusive)")(0, "Open")(
                    1, "Exclusive"),
                tq::kFieldEnum, 1);
    defineField("PADDR", "Physical address of the region monitored", tq::kFieldUnsigned, 8);
    defineField("NS",
                tq::TraceFieldDescription("Secure state of the region monitored")(0, "Secure")(
                    1, "NonSecure"),
                tq::kFieldEnum, 1);
    defineField("SIZE", "Size of the region monitored", tq::kFieldUnsigned, 2);
    defineField("WIDTH", "Width in bytes of the access which created the exclusive region",
                tq::kFieldUnsigned, 2);
    // The numbers are the values of Trigger, which reportMonitorChange casts to a byte; a new
    // trigger needs its name here as well.
    defineField(
        "TRIGGER",
        tq::TraceFieldDescription("Reason the monitor changed state")(0, "ExclusiveStoreSuccess")(
            1, "ExclusiveStoreFail")(2, "ExclusiveStoreSuccessOther")(3, "Store")(4, "StoreOther")(
            5, "Reset")(6, "Evicted")(7, "FarAtomic")(9, "ExclusiveLoad"),
        tq::kFieldEnum, 1);
}

// The field order is that of the fire() call in reportTransaction, and the RESPONSE names are
// those of the numbers responseCode returns.
void ExclusiveMonitor::monitor_transaction_trace_t::describe() {
    if (!*getName()) setName("MONITOR_TRANSACTION");
    if (!*getDescription()) setDescription("Transactions observed by the monitor");
    defineField(
        "TYPE",
        tq::TraceFieldDescription("Type of transaction")(0, "LDREX")(1, "STREX")(2, "STORE"),
        tq::kFieldEnum, 1);
    defineField("MASTER_ID", "Identifies the master of this transaction", tq::kFieldUnsigned, 4);
    defineField(
        "NS",
        tq::TraceFieldDescription("Secure state of the transaction")(0, "Secure")(1, "NonSecure"),
        tq::kFieldEnum, 1);
    defineField("PADDR", "Physical address of the transaction", tq::kFieldUnsigned, 8);
    defineField("WIDTH", "Width in bytes of the access", tq::kFieldUnsigned, 2);
    defineField("DATA", "The data transfered by the transaction", tq::kFieldUnsigned, 8);
    defineField("RESPONSE",
                tq::TraceFieldDescription("The transaction result")(0, "OK")(1, "EXOKAY")(
                    2, "SLVERR")(3, "DECERR"),
                tq::kFieldEnum, 1);
}

// ---- the handle ----

ExclusiveMonitor::ExclusiveMonitor() = default;
ExclusiveMonitor::~ExclusiveMonitor() = default;

void ExclusiveMonitor::create(ExternalInterface* owner, const Config& config) {
    // If the configuration is rejected, the constructor throws before the assignment, and an Impl
    // from an earlier call stays in place.
    impl_ = std::make_unique<Impl>(config, owner);
}

uint32_t ExclusiveMonitor::remap(RemapRequest& request) {
    if (impl_) impl_->remap(request);
    return 0;
}

void ExclusiveMonitor::reset() {
    if (impl_) impl_->resetMonitors();
}

ExclusiveMonitor::DebugInterface* ExclusiveMonitor::getDebugInterface() { return impl_.get(); }

ExclusiveMonitorCheckpointInterface* ExclusiveMonitor::getCheckpointInterface(
    ksnapi::CAInterface* target) {
    return impl_ ? impl_->checkpointInterface(target) : nullptr;
}

void ExclusiveMonitor::defineTraceSources(tq::ComponentTrace* trace) {
    if (impl_ && trace) impl_->defineTraceSources(trace);
}

// ---- entries ----

void ExclusiveMonitor::MonitorEntry::setExclusive(uint32_t master, bool ns, uint64_t granule,
                                                  int32_t log2Width) {
    // Fills and reports the entry alone. Unlike Impl::markExclusive, it neither raises usedCount_
    // nor revokes other masters' write channels.
    masterId = master;
    nonSecure = ns;
    granuleAddress = granule;
    page = granule & kPageMask;
    width = log2Width;
    open = false;
    report(ExclusiveLoad);
}

void ExclusiveMonitor::MonitorEntry::clear(Trigger trigger) {
    // Address, master and width stay as they were: the report below still needs them, and the
    // debug view goes on showing them.
    open = true;
    report(trigger);
}

void ExclusiveMonitor::MonitorEntry::report(Trigger trigger) {
    // The owner is null until Impl::initialise sets it, and an entry without one changes state
    // silently.
    if (owner)
        owner->reportMonitorChange(masterId, open, granuleAddress, nonSecure, width, trigger);
}

// ---- the Impl ----

ExclusiveMonitor::Impl::Impl(const Config& configuration, ExternalInterface* owner)
    : config(configuration), owner_(owner) {
    initialise();
}

// Leaves the table unallocated: config has to be filled in and initialise() run before anything
// touches an entry.
ExclusiveMonitor::Impl::Impl(ExternalInterface* owner) : owner_(owner) {}

ExclusiveMonitor::Impl::~Impl() {
    // Snoopers revoke the channels that run through their nodes as they go.
    snoopers_.clear();
}

ExclusiveMonitorCheckpointInterface* ExclusiveMonitor::Impl::checkpointInterface(
    ksnapi::CAInterface* target) {
    // Built on the first call and kept, so the target given in later calls has no effect.
    if (!checkpoint_)
        checkpoint_ = std::make_unique<ExclusiveMonitorCheckpointInterface>(target, this);
    return checkpoint_.get();
}

void ExclusiveMonitorCheckpointInterface::serializeStreams(cp::StreamInterface*, bool) {
    impl_->serialize(kObject, openCheckpointStream(kStream));
}

void ExclusiveMonitor::Impl::initialise() {
    // findMonitorSlot and restore both take a remainder by this number, so zero would divide by
    // zero.
    if (config.number_of_monitors == 0)
        throw std::invalid_argument("exclusive monitor: number_of_monitors must be at least 1");
    // At most 2^11 = 2048 bytes, so a granule lies within one 4 KB page, which lets snoopStore
    // sort entries by page before it looks at the granule. The size also fits the trace's 16-bit
    // SIZE field.
    if (config.log2_granule_size > 11)
        throw std::invalid_argument("exclusive monitor: log2_granule_size must be 0 to 11");
    if (config.shareability_domain > 3)
        throw std::invalid_argument("exclusive monitor: shareability_domain must be 0 to 3");
    // With log2_granule_size 6 the granule is 64 bytes and the mask clears six bits: address
    // 0x1278 belongs to granule 0x1240.
    granuleMask_ = ~((uint64_t(1) << config.log2_granule_size) - 1);
    // One switch for each trigger, read by clearEntry: a trigger that is off leaves the
    // reservation standing and reports nothing. Those set to true are not open to configuration;
    // eviction, for one, relies on the victim really being cleared.
    enabled_[ExclusiveStoreSuccess] = config.clearOnStrexSuccess;
    enabled_[ExclusiveStoreFail] = config.clear_on_strex_address_mismatch;
    enabled_[ExclusiveStoreSuccessOther] = true;
    enabled_[Store] = config.monitor_non_excl_stores;
    enabled_[StoreOther] = true;
    enabled_[Reset] = true;
    enabled_[Evicted] = true;
    enabled_[FarAtomic] = true;
    entries_ = std::make_unique<MonitorEntry[]>(config.number_of_monitors);
    for (uint32_t i = 0; i < config.number_of_monitors; ++i) entries_[i].owner = this;
    nextEvictId_ = 0;
    usedCount_ = 0;
}

ExclusiveMonitor::Impl::Snooper* ExclusiveMonitor::Impl::getSnooper(MonitorAttributes key) {
    // Held by pointer, so a snooper keeps its address while the map grows; channels refer to its
    // observers and must not see them move.
    std::unique_ptr<Snooper>& slot = snoopers_[key.key()];
    if (!slot) slot = std::make_unique<Snooper>(this, key);
    return slot.get();
}

// Creates nothing, unlike getSnooper: null means that no channel has needed this key yet.
ExclusiveMonitor::Impl::Snooper* ExclusiveMonitor::Impl::findSnooper(MonitorAttributes key) const {
    auto it = snoopers_.find(key.key());
    return it == snoopers_.end() ? nullptr : it->second.get();
}

uint32_t ExclusiveMonitor::Impl::remap(RemapRequest& request) {
    const TransactionAttributes& a = request.attributes;
    const bool farAtomic = isFarAtomic(a);
    // Debug accesses pass without leaving a mark on the table, except far atomics, which clear
    // reservations even then.
    if (a.isDebug() && !farAtomic) return 0;
    // An access shared more widely than the configured domain gets no observer here, so it neither
    // sets nor clears a reservation.
    if (a.shareability() > config.shareability_domain) return 0;
    const MonitorAttributes key{a.masterId, (a.flags & TransactionAttributes::NON_SECURE) != 0};
    const bool exclusive = (a.flags & TransactionAttributes::EXCLUSIVE) != 0;
    if (!exclusive && !farAtomic) {
        if (!request.isReadRequest()) {
            // Every write of the channel passes the snooper; reads through its grant are none
            // of the monitor's business. (A read channel's grant serves reads only: a write
            // through it would pass no snooper.)
            request.writeChannelObserver = &getSnooper(key)->nonExcl;
            request.bothDirections = 1;
        }
        return 0;
    }
    // The exclusive outcome is decided by this monitor, so the flag is taken off the live
    // attributes, where the request has any.
    if (request.liveAttributes) request.liveAttributes->flags &= ~TransactionAttributes::EXCLUSIVE;
    Snooper* snooper = getSnooper(key);
    // A far atomic is dealt with on its read channel, where the read handle() clears the
    // reservations it breaks; its write channel gets no observer.
    if (request.isReadRequest())
        request.readChannelObserver = &snooper->excl;
    else if (!farAtomic)
        request.writeChannelObserver = &snooper->excl;
    return 0;
}

// Chooses in this order: the reservation the master already has, the first open entry, the first
// entry past usedCount_, and last an eviction. Taking the master's own entry first keeps it to one
// reservation, which moves to the new granule.
ExclusiveMonitor::MonitorEntry* ExclusiveMonitor::Impl::findMonitorSlot(uint32_t master) {
    MonitorEntry* firstOpen = nullptr;
    for (uint32_t i = 0; i < usedCount_; ++i) {
        MonitorEntry& e = entries_[i];
        if (e.isExclusiveFor(master)) return &e;
        // Only remembered, not returned at once: the master's own entry may lie further on, and
        // taking the open one would leave it with two.
        if (e.open && !firstOpen) firstOpen = &e;
    }
    if (firstOpen) return firstOpen;
    if (usedCount_ < config.number_of_monitors) return &entries_[usedCount_];
    // Reached only when the whole table is held by other masters. Victims go round in turn: with 4
    // monitors and nextEvictId_ at 3, entry 3 is evicted and entry 0 is next.
    MonitorEntry* victim = &entries_[nextEvictId_];
    nextEvictId_ = (nextEvictId_ + 1) % config.number_of_monitors;
    // This may lower usedCount_ below the victim's index; markExclusive raises it again when it
    // fills the entry.
    clearEntry(victim, Evicted);
    return victim;
}

void ExclusiveMonitor::Impl::markExclusive(MonitorEntry* entry, uint32_t master, bool nonSecure,
                                           uint64_t granule, int32_t width, uint64_t rangeStart,
                                           uint64_t channelStart) {
    // The entry is complete before any channel is revoked, because revocation can re-enter the
    // snoopers, and those read the table.
    entry->nonSecure = nonSecure;
    entry->masterId = master;
    entry->open = false;
    entry->page = granule & kPageMask;
    entry->width = width;
    entry->granuleAddress = granule;
    reportMonitorChange(master, false, granule, nonSecure, width, ExclusiveLoad);
    const uint32_t index = static_cast<uint32_t>(entry - entries_.get());
    // Also ahead of the revocation: with usedCount_ at 2, filling entry 2 makes it 3. Otherwise a
    // store coming back through NonExclSnooper would not find the new entry, or would see an empty
    // table and keep its grant.
    if (index >= usedCount_) usedCount_ = index + 1;
    revokeOtherWriteChannels(master, nonSecure, rangeStart, channelStart);
}

// Takes direct write access to the range away from whoever could break the new reservation. Their
// next write has to find its path again and so passes NonExclSnooper, which can clear the entry.
void ExclusiveMonitor::Impl::revokeOtherWriteChannels(uint32_t master, bool nonSecure,
                                                      uint64_t rangeStart, uint64_t channelStart) {
    if (snoopers_.empty()) return;
    const uint64_t size = uint64_t(1) << config.log2_granule_size;
    tq::range_t<uint64_t> range;  // empty
    range.setEmpty();
    // If the end would wrap past the top of the address space, the range stays empty, and
    // revokeChannelsOver ignores an empty range.
    if (rangeStart + (size - 1) >= rangeStart)
        range = tq::range_t<uint64_t>(rangeStart, rangeStart + size - 1);
    // Revocation re-enters the snoopers but never adds or removes one.
    for (auto& [k, snooper] : snoopers_) {
        // When security states are kept apart, a store from the other state cannot match the
        // reservation, so its channels may keep their grants.
        if (config.match_secure_state && snooper->key.nonSecure != nonSecure) continue;
        // The master's own plain stores clear its reservation only with monitor_non_excl_stores,
        // the same option that switches on the Store trigger. Without it there is no reason to see
        // them.
        if (snooper->key.masterId == master && !config.monitor_non_excl_stores) continue;
        // The start the loading channel had when the monitor saw it need not be the start the
        // end point gave the others: every tracked channel is swept, and a channel itself skips
        // a range it does not cover.
        (void)channelStart;
        snooper->revokeChannelsOver(range);
    }
}

void ExclusiveMonitor::Impl::exclusiveLoad(uint32_t master, bool nonSecure, uint64_t address,
                                           int32_t width, uint64_t rangeStart,
                                           uint64_t channelStart) {
    markExclusive(findMonitorSlot(master), master, nonSecure, address & granuleMask_, width,
                  rangeStart, channelStart);
}

// Keeps usedCount_ just past the last exclusive entry; the caller must have opened entry `index`
// already. If entry 0 is exclusive, entry 1 open and entry 2 was just cleared, the count goes from
// 3 to 2 and on to 1. Clearing an entry in the middle changes nothing.
void ExclusiveMonitor::Impl::shrinkUsedCount(uint32_t index) {
    if (index + 1 != usedCount_) return;
    usedCount_ = index;
    while (usedCount_ > 0 && entries_[usedCount_ - 1].open) --usedCount_;
}

void ExclusiveMonitor::Impl::clearEntry(MonitorEntry* entry, Trigger trigger) {
    // The range test comes first because ExclusiveLoad lies beyond FarAtomic and has no switch in
    // enabled_.
    if (trigger > FarAtomic || !enabled_[trigger]) return;
    if (owner_)
        owner_->monitorCleared(entry->masterId, entry->granuleAddress, config.log2_granule_size,
                               entry->nonSecure);
    entry->open = true;
    reportMonitorChange(entry->masterId, true, entry->granuleAddress, entry->nonSecure,
                        entry->width, trigger);
    // Callers clear entries while looping up to usedCount_. That works because they read the bound
    // afresh on each pass, and the entries it drops are open.
    shrinkUsedCount(static_cast<uint32_t>(entry - entries_.get()));
}

// Decides whether the store may be performed. It may if the master holds a matching reservation;
// with 64-byte granules and a reservation on 0x1240, a store to 0x1278 matches and one to 0x1280
// does not.
bool ExclusiveMonitor::Impl::exclusiveStore(uint32_t master, bool nonSecure, uint64_t address,
                                            int32_t width) {
    if (usedCount_ == 0) return false;
    const uint64_t granule = address & granuleMask_;
    bool answer = false;
    for (uint32_t i = 0; i < usedCount_; ++i) {
        MonitorEntry& e = entries_[i];
        if (!e.isExclusiveFor(master)) continue;
        if (e.matches(nonSecure, granule, config.match_access_width, config.match_secure_state,
                      width)) {
            // The answer does not depend on the clear: with clearOnStrexSuccess off the store
            // succeeds and the reservation stays for another one.
            answer = true;
            clearEntry(&e, ExclusiveStoreSuccess);
        } else {
            // Clears only if clear_on_strex_address_mismatch is set; otherwise the master keeps
            // its reservation and may still succeed at the right address.
            clearEntry(&e, ExclusiveStoreFail);
        }
    }
    // Other masters lose their reservations only when the store succeeds, since a failed one
    // writes nothing.
    if (answer) {
        for (uint32_t i = 0; i < usedCount_; ++i) {
            MonitorEntry& e = entries_[i];
            if (e.masterId != master && e.matches(nonSecure, granule, config.match_access_width,
                                                  config.match_secure_state, width))
                clearEntry(&e, ExclusiveStoreSuccessOther);
        }
    }
    return answer;
}

// Returns whether any reservation lies on the store's page, even if the store clears none. The
// caller then withdraws the grant: direct access to the page would let a later store reach the
// reserved granule unseen.
bool ExclusiveMonitor::Impl::snoopStore(uint32_t master, bool nonSecure, uint64_t address,
                                        int32_t width) {
    const uint64_t page = address & kPageMask;
    const uint64_t granule = address & granuleMask_;
    // Width counts for plain stores only when both options are on; otherwise a 1-byte store clears
    // a reservation made by an 8-byte load.
    const bool matchWidth =
        config.match_access_width && config.apply_access_width_criteria_to_non_excl_stores;
    bool hit = false;
    for (uint32_t i = 0; i < usedCount_; ++i) {
        MonitorEntry& e = entries_[i];
        if (!e.isExclusiveOnPage(nonSecure, page, config.match_secure_state)) continue;
        hit = true;
        // A reservation on 0x1240 is cleared by a store to 0x1250 with 64-byte granules. A store
        // to 0x1300 leaves it alone but still counts as a hit, being on the same page.
        if (e.granuleAddress == granule && (!matchWidth || e.width == width))
            clearEntry(&e, e.masterId == master ? Store : StoreOther);
    }
    return hit;
}

void ExclusiveMonitor::Impl::clearForFarAtomic(uint32_t master, uint64_t address, bool nonSecure,
                                               int32_t width) {
    const uint64_t granule = address & granuleMask_;
    for (uint32_t i = 0; i < usedCount_; ++i) {
        MonitorEntry& e = entries_[i];
        // The master's own reservation survives its far atomic unless farAtomicClearsOwn is set;
        // those of other masters are cleared on a match in either case.
        if (e.masterId == master && !config.farAtomicClearsOwn) continue;
        if (e.matches(nonSecure, granule, config.match_access_width, config.match_secure_state,
                      width))
            clearEntry(&e, FarAtomic);
    }
}

// Opens the reservations only: snoopers and their channels stay attached, and the eviction index
// keeps its place.
void ExclusiveMonitor::Impl::resetMonitors() {
    for (uint32_t i = 0; i < usedCount_; ++i)
        if (!entries_[i].open) clearEntry(&entries_[i], Reset);
}

void ExclusiveMonitor::Impl::reportMonitorChange(uint32_t master, bool open, uint64_t granule,
                                                 bool nonSecure, int32_t width, Trigger trigger) {
    // The granule is 2048 bytes at most, so the cast to 16 bits loses nothing.
    globalMonitor_.fire(master, open ? 0 : 1, granule, nonSecure ? 1 : 0,
                        static_cast<uint16_t>(uint32_t(1) << config.log2_granule_size),
                        bytesFromWidthCode(width), static_cast<uint8_t>(trigger));
}

// Called once the outcome is known. After passOn() a load's record can hold the data it read; for
// a refused exclusive store, the data is what the master tried to write.
void ExclusiveMonitor::Impl::reportTransaction(TransactionType type, const MonitorAttributes& key,
                                               uint64_t address, const TransactionRecord* record,
                                               Tx_Result result) {
    monitorTransaction_.fire(type, key.masterId, key.nonSecure ? 1 : 0, address,
                             bytesFromWidthCode(record->log2Width), firstBeatData(record),
                             responseCode(type, result));
}

void ExclusiveMonitor::Impl::defineTraceSources(tq::ComponentTrace* trace) {
    globalMonitor_.ensureDescribed();
    monitorTransaction_.ensureDescribed();
    trace->addTraceSource(&globalMonitor_);
    trace->addTraceSource(&monitorTransaction_);
}

// ---- checkpoint ----

ExclusiveMonitor::Impl::SavedTable ExclusiveMonitor::Impl::save() const {
    SavedTable t;
    t.next_evict_id = nextEvictId_;
    // Writes the whole table, open entries included, so that positions are kept and the element
    // count tells a restore how many monitors were configured.
    for (uint32_t i = 0; i < config.number_of_monitors; ++i) {
        const MonitorEntry& e = entries_[i];
        t.monitors.push_back(SavedEntry{e.open, e.masterId, e.nonSecure, e.granuleAddress,
                                        bytesFromWidthCode(e.width)});
    }
    return t;
}

// Serves both directions: field() writes the value on a save and fills it in on a restore. The
// names and order of the calls are therefore the checkpoint's format.
void ExclusiveMonitor::Impl::serialize(const char* name, cp::SerializationInterface& stream) {
    const bool saving = stream.isSaving();
    SavedTable table = saving ? save() : SavedTable{};
    stream.start_object(name);
    stream.field("next_evict_id", table.next_evict_id);
    // On a restore this starts at 0 and start_array puts the stream's own count in its place.
    uint64_t count = table.monitors.size();
    stream.start_array("monitors", &count);
    // A restore reads every element (the stream wants them consumed) and keeps those the
    // table has room for.
    const uint64_t keep = saving ? count : std::min<uint64_t>(count, config.number_of_monitors);
    // Sized by the configuration rather than by the stream: with 1000 saved monitors and 4
    // configured, four are kept and the other 996 are read into scratch.
    if (!saving) table.monitors.resize(keep);
    SavedEntry scratch;
    for (uint64_t i = 0; i < count; ++i) {
        SavedEntry& e = i < keep ? table.monitors[i] : scratch;
        stream.start_object(nullptr);
        stream.field("is_open", e.is_open);
        stream.field("master_id", e.master_id);
        stream.field("non_secure", e.non_secure);
        stream.field("address", e.address);
        stream.field("access_width", e.access_width);
        stream.end_object(nullptr);
        // A save writes 0 (no width) or a power of two that a width code gives: anything else
        // is not a saved monitor.
        if (!saving && !savedWidth(e.access_width))
            throw std::runtime_error("exclusive monitor: checkpoint monitor " + std::to_string(i) +
                                     " has access_width " + std::to_string(e.access_width) +
                                     ", which is neither 0 nor a width in bytes");
    }
    stream.end_array("monitors");
    stream.end_object(name);
    if (saving) return;
    // The table is touched only after the stream has been read to its end, so a bad element throws
    // with the current reservations still intact.
    const std::string warning = restore(table, count);
    if (!warning.empty()) stream.report(warning.c_str());
}

std::string ExclusiveMonitor::Impl::restore(const SavedTable& saved, uint64_t savedCount) {
    const uint32_t configured = config.number_of_monitors;
    const uint64_t count = savedCount;
    // Limited by the entries actually held as well as by both counts, so the loop below stays
    // inside both tables.
    const uint32_t n =
        static_cast<uint32_t>(std::min<uint64_t>({count, configured, saved.monitors.size()}));
    // An eviction index outside the saved table is corrupt; one inside a larger saved table
    // wraps onto this one.
    if (saved.next_evict_id >= (count > configured ? count : configured))
        throw std::runtime_error("exclusive monitor: checkpoint next_evict_id " +
                                 std::to_string(saved.next_evict_id) + " is outside the table of " +
                                 std::to_string(count) + " monitors");
    // Past the index check, nothing below rejects the checkpoint. A different number of monitors
    // is accepted and only described in the returned text.
    std::string warning;
    if (count != configured)
        warning = "Warning: Monitor configured for " + std::to_string(configured) +
                  " monitors, but " + std::to_string(count) +
                  " found in checkpoint. Restoring first " + std::to_string(n) + " monitors.";
    // The checkpoint replaces the table: entries it saved as open, and those beyond it, must not
    // keep monitors from before the restore.
    for (uint32_t i = 0; i < configured; ++i) {
        MonitorEntry& e = entries_[i];
        if (!e.open) {
            // The owner and the trace hear of each reservation dropped, as they do in clearEntry.
            if (owner_)
                owner_->monitorCleared(e.masterId, e.granuleAddress, config.log2_granule_size,
                                       e.nonSecure);
            e.open = true;
            reportMonitorChange(e.masterId, true, e.granuleAddress, e.nonSecure, e.width, Reset);
        }
    }
    // Has to be zero before the refill, because markExclusive only ever raises it. If saved
    // entries 0 and 2 are exclusive, it ends at 3 with entry 1 open between them.
    usedCount_ = 0;
    // With 8 monitors saved and 4 configured, a saved index of 6 becomes 2.
    nextEvictId_ = saved.next_evict_id % configured;
    for (uint32_t i = 0; i < n; ++i) {
        const SavedEntry& s = saved.monitors[i];
        if (s.is_open) continue;
        // Goes through markExclusive so that write channels already granted are revoked for the
        // restored reservations too. The address is masked again, as the granule size may differ:
        // 0x1240 saved with 64-byte granules becomes 0x1200 with 256-byte ones.
        markExclusive(&entries_[i], s.master_id, s.non_secure, s.address & granuleMask_,
                      widthCodeFromBytes(static_cast<uint64_t>(s.access_width)), s.address, 0);
    }
    return warning;
}

// ---- debug view ----

uint64_t ExclusiveMonitor::Impl::getAddress(uint32_t i) const {
    // An open entry still gives the address it last had, and an index out of range gives 0, so ask
    // isExclusive() first to know whether the value means anything.
    return i < config.number_of_monitors ? entries_[i].granuleAddress : 0;
}
bool ExclusiveMonitor::Impl::isNonSecure(uint32_t i) const {
    return i < config.number_of_monitors && entries_[i].nonSecure;
}
bool ExclusiveMonitor::Impl::isExclusive(uint32_t i) const {
    return i < config.number_of_monitors && !entries_[i].open;
}
uint32_t ExclusiveMonitor::Impl::getMasterId(uint32_t i) const {
    return i < config.number_of_monitors ? entries_[i].masterId : 0;
}

// ---- the access path ----

void ExclusiveMonitor::Impl::ExclSnooper::handle(Tx_Result& out,
                                                 DownstreamRequest<AccessRead>* request) {
    TransactionRecord* record = request->transaction;
    const bool farAtomic = isFarAtomic(request->channel->attributes);
    // An access without beats transfers no data, so it is declined before it can set a
    // reservation. A far atomic goes on regardless, since it still has reservations to clear.
    if (record->beats == 0 && !farAtomic) {
        out = Tx_Result::WONTPREFETCH;
        return;
    }
    const uint64_t address = monitoredAddress(request);
    if (farAtomic) {
        const FarAtomicRequest* atomic = farAtomicRequestOf(record->userPayload);
        // Without a payload the width is unknown and is handed on as -1.
        const int32_t code = atomic ? widthCodeFromBytes(atomic->byte_size) : -1;
        impl_->clearForFarAtomic(masterId, address, nonSecure, code);
    } else {
        // The reservation is set before the read is passed on. A store arriving in between then
        // clears it, and the exclusive store fails as it should; set afterwards, the reservation
        // would cover data already out of date.
        impl_->markExclusive(impl_->findMonitorSlot(masterId), masterId, nonSecure,
                             address & impl_->granuleMask(), record->log2Width, request->address,
                             request->channel->targetRange.first);
    }
    withdrawGrant(record);
    request->passOn(out);
    impl_->reportTransaction(LDREX, *this, address, record, out);
}

void ExclusiveMonitor::Impl::ExclSnooper::handle(Tx_Result& out,
                                                 DownstreamRequest<AccessWrite>* request) {
    TransactionRecord* record = request->transaction;
    const uint64_t address = monitoredAddress(request);
    // The reservation is used up before the write goes out, so a write that then fails further on
    // still needs a new exclusive load.
    if (impl_->exclusiveStore(masterId, nonSecure, address, record->log2Width)) {
        withdrawGrant(record);
        request->passOn(out);
    } else {
        withdrawGrant(record);
        // The request is not passed on, so memory stays unchanged; that is what makes the
        // exclusive store fail.
        out = Tx_Result::EXCLUSIVEABORT;
    }
    impl_->reportTransaction(STREX, *this, address, record, out);
}

void ExclusiveMonitor::Impl::NonExclSnooper::handle(Tx_Result& out,
                                                    DownstreamRequest<AccessWrite>* request) {
    // With no reservations there is nothing to protect, so the grant is left as it is and later
    // stores may go direct. markExclusive revokes such channels when a reservation appears.
    if (impl_->usedCount_ == 0) {
        request->passOn(out);
        return;
    }
    TransactionRecord* record = request->transaction;
    const uint64_t address = monitoredAddress(request);
    // A store that clears no reservation (the common case) leaves by the next hop alone.
    if (!impl_->snoopStore(masterId, nonSecure, address, record->log2Width)) {
        request->passOn(out);
        return;
    }
    // The page holds a reservation, so the next store to it must come through here again, even if
    // this one cleared nothing.
    withdrawGrant(record);
    request->passOn(out);
    impl_->reportTransaction(STORE, *this, address, record, out);
}

void ExclusiveMonitor::Impl::NonExclSnooper::pathExtended(Channel<AccessWrite>* channel) {
    // Tracking the channel is what lets revokeOtherWriteChannels reach it when another master sets
    // a reservation.
    snooper_->trackChannel(channel);
}

void ExclusiveMonitor::Impl::ExclSnooper::pathExtended(Channel<AccessRead>* channel) {
    // Guarded channels are not swept when a reservation is set; the guard's list serves to revoke
    // them when the snooper goes away.
    snooper_->readGuard.guard(channel);
}

void ExclusiveMonitor::Impl::ExclSnooper::pathExtended(Channel<AccessWrite>* channel) {
    snooper_->writeGuard.guard(channel);
}

template <class Access>
ExclusiveMonitor::Impl::PathGuard<Access>::~PathGuard() {
    // A walk, so that a channel freed while another is revoked is dropped before it is reached.
    channels_.forEach([this](Channel<Access>* c) {
        // Erased by hand because revokeAndKill takes this observer off first. Erasing the current
        // element is allowed during a ChannelSet walk.
        channels_.erase(c);
        revokeAndKill(c, this);
    });
}

template <class Access>
void ExclusiveMonitor::Impl::PathGuard<Access>::guard(Channel<Access>* channel) {
    // insert() is false for a channel already in the set, which keeps the observer from being
    // registered twice.
    if (channels_.insert(channel)) channel->addObserver(this);
}

template <class Access>
void ExclusiveMonitor::Impl::PathGuard<Access>::channelRevoked(Channel<Access>* channel) {
    // Drops the pointer at once, as the channel may be freed after its revocation and the
    // destructor would otherwise reach it.
    channels_.erase(channel);
}

// The template's members are defined in this source file, so both access types have to be
// instantiated here for other sources to link against.
template class ExclusiveMonitor::Impl::PathGuard<AccessRead>;
template class ExclusiveMonitor::Impl::PathGuard<AccessWrite>;

// ---- snoopers and their channels ----

ExclusiveMonitor::Impl::Snooper::Snooper(Impl* impl, MonitorAttributes k)
    : key(k), excl(impl, this, k), nonExcl(impl, this, k) {}

ExclusiveMonitor::Impl::Snooper::~Snooper() {
    // The write channels run through nonExcl, which goes with this Snooper: they are revoked
    // rather than merely left, or their holders would keep calling a freed node. As a walk, so
    // that a channel freed while another is revoked is dropped before it is reached, and one
    // opened meanwhile is revoked too.
    channels_.forEach([this](Channel<AccessWrite>* c) {
        channels_.erase(c);
        revokeAndKill(c, this);
    });
}

void ExclusiveMonitor::Impl::Snooper::trackChannel(Channel<AccessWrite>* channel) {
    // A path extended again (a provisional endpoint replaced) reports the same channel twice.
    if (channels_.insert(channel)) channel->addObserver(this);
}

void ExclusiveMonitor::Impl::Snooper::channelRevoked(Channel<AccessWrite>* channel) {
    // This can arrive in the middle of revokeChannelsOver's walk; ChannelSet then leaves a
    // tombstone and moves nothing, so the walk skips no channel.
    channels_.erase(channel);
}

void ExclusiveMonitor::Impl::Snooper::revokeChannelsAt(uint64_t start,
                                                       tq::range_t<uint64_t> range) {
    if (range.empty()) return;
    channels_.forEach([&](Channel<AccessWrite>* c) {
        // Picks channels by where their target range begins, whereas revokeChannelsOver offers the
        // range to all of them.
        if (c->targetRange.first == start) c->revokeRange(range);
    });
}

void ExclusiveMonitor::Impl::Snooper::revokeChannelsOver(tq::range_t<uint64_t> range) {
    if (range.empty()) return;
    channels_.forEach([&](Channel<AccessWrite>* c) { c->revokeRange(range); });
}

bool ExclusiveMonitor::Impl::Snooper::hasChannelsAt(uint64_t start) const {
    return channels_.any([&](const Channel<AccessWrite>* c) {
        // An empty target range covers nothing, so its first address is not compared.
        return !c->targetRange.empty() && c->targetRange.first == start;
    });
}

}  // namespace pv
