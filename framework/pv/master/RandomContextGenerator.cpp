/*
 * Carries out reads and writes that bring their own attributes and parameters with each call. An
 * access with data is offered to FastRAM first when that is switched on; one that FastRAM
 * declines, or that has no data, becomes a TransactionRecord on the stack, goes through the stored
 * channel of its direction, and has its results copied back to the caller. During the offer
 * FastRAM may call getPlatformDmi, which needs the attributes pointer stored just before. The
 * factory owns the generators it makes, and each one takes itself off the factory's list when it
 * is destroyed.
 */
#include "framework/pv/master/RandomContextGenerator.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "framework/pv/metadata/MemoryTags.h"

namespace pv {

namespace {

// Copies the named fields one by one, so the padding in the caller's head is not written on the
// way back.
void recordToHead(const TransactionRecord& t, RequestHead& head) {
    head.operation = t.operation;
    head.reserved0 = t.reserved0;
    head.reserved1 = t.reserved1;
    head.accessFlags = t.accessFlags;
}

// The tag grant over the part of the access's grant that both grants cover.
TagGrant narrowedTagGrant(const TransactionRecord& t) {
    tq::range_t<uint64_t> window;
    const tq::range_t<uint64_t> tags(t.tagGrant.first, t.tagGrant.last);
    // An empty range here means "no limit from this side", not "nothing granted". With an access
    // grant of 0x1000-0x1fff and tags for 0x1800-0x27ff the window is 0x1800-0x1fff; with no
    // access grant it is the tags' whole range. If both are empty the window stays empty and the
    // branch below takes over.
    if (t.grantRange.empty())
        window = tags;
    else if (tags.empty())
        window = t.grantRange;
    else
        window = t.grantRange.intersect(tags);
    if (window.empty()) {
        // Keeps the other fields of the record's tag grant, but first 1 above last 0 covers no
        // address, and the null pointer leaves nothing to read through.
        TagGrant none = t.tagGrant;
        none.tags = nullptr;
        none.first = 1;
        none.last = 0;
        return none;
    }
    return MetaData::narrowTo(t.tagGrant, window);
}

// What an access asked for besides its data: the direct-access grant and the tag grant.
[[gnu::noinline, gnu::cold]] void reportGrants(bool isRead, Tx_Result result,
                                               const TransactionRecord& t,
                                               const RandomContextParams& params) {
    if (params.directAccessInfo) fillDirectAccessInfo(isRead, result, t, params.directAccessInfo);
    if (params.metadataOp != 0) {
        const TagGrant narrowed = narrowedTagGrant(t);
        if (params.tagGrantOut) *params.tagGrantOut = narrowed;
    }
}

}  // namespace

// ---- parameters ----

void RandomContextParams::copyFrom(const void* source) const {
    // A log2Width of -1 gives 0 bytes and skips the copy; 4 beats of log2Width 2 copy 16 bytes.
    // The caller's data buffer must have room for all of them.
    const uint64_t n = byteSize();
    if (n && data && source) std::memcpy(data, source, n);
}

void RandomContextParams::copyTo(void* destination) const {
    const uint64_t n = byteSize();
    if (n && data && destination) std::memcpy(destination, data, n);
}

// ---- interface ----

Tx_Result RandomContextTransactionGenerator::doRead(const TransactionAttributes* attributes,
                                                    RequestHead* head, uint64_t address,
                                                    RandomContextParams* params) {
    // Serves implementations that override the read with the flag. One that overrides neither that
    // read nor doRead would have the two defaults calling each other without end.
    return read(attributes, head, address, params, &params->grantValid);
}

// ---- factory ----

RandomContextTransactionGeneratorFactory::~RandomContextTransactionGeneratorFactory() {
    while (!generators_.empty()) delete generators_.back();
}

// The list owns the result, yet a caller may delete it earlier because its destructor unregisters
// it. The FastRAM setting is taken at this moment; a later setFastRam does not reach generators
// already made.
RandomContextTransactionGenerator* RandomContextTransactionGeneratorFactory::create() {
    auto* generator =
        new RandomContextTransactionGeneratorImpl(master_, this, fastRam_, fastRamEnabled_);
    generators_.push_back(generator);
    return generator;
}

// The factory's destructor deletes the last entry until the list is empty, so it depends on this
// removal: without it the loop would delete the same pointer again.
void RandomContextTransactionGeneratorFactory::generatorDestroyed(
    RandomContextTransactionGeneratorImpl* generator) {
    auto it = std::find(generators_.begin(), generators_.end(), generator);
    if (it != generators_.end()) generators_.erase(it);
}

// ---- generator ----

RandomContextTransactionGeneratorImpl::RandomContextTransactionGeneratorImpl(
    ChannelBusMaster* master, RandomContextTransactionGeneratorFactory* factory,
    FastRAM::BusMaster* fastRam, bool fastRamEnabled)
    : factory_(factory), master_(master), fastRam_(fastRam) {
    // Runs after the members are set because it reads fastRam_. With a null fastRam the switch
    // stays off even if fastRamEnabled is true.
    useFastRam(fastRamEnabled);
}

RandomContextTransactionGeneratorImpl::~RandomContextTransactionGeneratorImpl() {
    if (factory_) factory_->generatorDestroyed(this);
}

void RandomContextTransactionGeneratorImpl::resetObserved(uint32_t masterReset,
                                                          uint32_t interconnectReset,
                                                          uint32_t slaveReset) {
    // Each word is reduced to a flag, so a value of 2 counts the same as 1.
    master_->deadlockTrace.fire(masterReset != 0, interconnectReset != 0, slaveReset != 0);
}

template <class Access>
inline Tx_Result RandomContextTransactionGeneratorImpl::throughChannel(
    const TransactionAttributes& attributes, uint64_t address, TransactionRecord* record) {
    StoredChannel<Access>* last;
    if constexpr (Access::isRead)
        last = &lastRead_;
    else
        last = &lastWrite_;
    // The attributes go in before the access, since a stored channel may be reused only for the
    // attributes it was taken with.
    last->setAttributes(attributes);
    return last->access(address, record);
}

// The caller's head is the record's first 16 bytes (its padding lands in the record's).
static_assert(offsetof(TransactionRecord, operation) == offsetof(RequestHead, operation) &&
                  offsetof(TransactionRecord, reserved0) == offsetof(RequestHead, reserved0) &&
                  offsetof(TransactionRecord, reserved1) == offsetof(RequestHead, reserved1) &&
                  offsetof(TransactionRecord, accessFlags) == offsetof(RequestHead, accessFlags) &&
                  offsetof(TransactionRecord, data) >= sizeof(RequestHead),
              "a record starts with a request head");

template <class Access>
inline Tx_Result RandomContextTransactionGeneratorImpl::busAccess(
    const TransactionAttributes* attributes, RequestHead* head, uint64_t address,
    RandomContextParams* params) {
    constexpr bool isRead = Access::isRead;
    // Every field the parameters do not give is the fresh record's; those they give are
    // stored over it, and the copy skips them.
    TransactionRecord t = freshRecord_;
    // The static_assert above makes this block copy valid: the four fields share their offsets,
    // and data starts beyond the head, so the copy cannot spill into it.
    std::memcpy(static_cast<void*>(&t), head, sizeof(RequestHead));
    t.data = params->data;
    t.userPayload = params->userPayload;
    t.metadataOp[0] = 0;
    t.metadataOp[1] = params->metadataOp;
    t.latency = params->latency;
    t.beats = params->beats;
    t.beatResponses = params->beatResponses;
    t.beatsDone = 0;
    t.log2Width = params->log2Width;
    // A grant is asked for only when there is a place to report it. Only bit 0 of watchWrites
    // counts: 3 asks for the watch, 2 does not.
    if (__builtin_expect(params->directAccessInfo != nullptr, 0)) {
        t.grantRequested = 1;
        t.writeWatchRequested = params->watchWrites & 1;
    }

    const Tx_Result result = throughChannel<Access>(*attributes, address, &t);

    // The results are copied back whatever the outcome, so after a failed access the caller also
    // sees the record's latency and flags.
    recordToHead(t, *head);
    params->latency = t.latency;
    params->snoopResponse = t.snoopResponse;
    params->grantValid = isRead ? t.readGrantValid : t.writeGrantValid;
    // The pointer and the operation are ORed so that an ordinary access, which has neither, pays
    // for a single test.
    if (__builtin_expect(
            (reinterpret_cast<uintptr_t>(params->directAccessInfo) | params->metadataOp) != 0, 0))
        reportGrants(isRead, result, t, *params);
    return result;
}

// Every read that read (in the header) does not serve: FastRAM may still serve it, making the
// slab on its first use (and asking this generator for its host memory).
Tx_Result RandomContextTransactionGeneratorImpl::doRead(const TransactionAttributes* attributes,
                                                        RequestHead* head, uint64_t address,
                                                        RandomContextParams* params) {
    // When FastRAM serves the read, the head, latency and grantValid keep the values the caller
    // passed in.
    if (enabled && params->data && readThroughFastRam(attributes, address, params))
        return Tx_Result::OK;
    return busAccess<AccessRead>(attributes, head, address, params);
}

bool RandomContextTransactionGeneratorImpl::readThroughFastRam(
    const TransactionAttributes* attributes, uint64_t address, const RandomContextParams* params) {
    // Must be stored before the call below, which may come back through getPlatformDmi on this
    // object. Only the pointer is kept, so the attributes must outlive the call.
    lastAttributes_ = attributes;
    return fastRam_->fastRamRead(address, params->byteSize(), params->data, this);
}

Tx_Result RandomContextTransactionGeneratorImpl::write(const TransactionAttributes* attributes,
                                                       RequestHead* head, uint64_t address,
                                                       RandomContextParams* params) {
    // Writes have no inline shortcut like the one in read, so each write with data makes its
    // FastRAM attempt here.
    if (enabled && params->data) {
        lastAttributes_ = attributes;
        if (fastRam_->fastRamWrite(address, params->byteSize(), params->data, this))
            return Tx_Result::OK;
    }
    return busAccess<AccessWrite>(attributes, head, address, params);
}

bool RandomContextTransactionGeneratorImpl::getDirectAccess(bool isRead,
                                                            const TransactionAttributes* attributes,
                                                            RequestHead* head, uint64_t address,
                                                            DirectAccessInfo* info,
                                                            UserPayloadBase* payload) {
    return probeDirectAccess(master_, isRead, *attributes, head, address, info, payload);
}

bool RandomContextTransactionGeneratorImpl::sendUserPayload(uint64_t value, void* pointer,
                                                            const TransactionAttributes* attributes,
                                                            uint64_t address, uint64_t metadataOp) {
    // Payload and record both live on this stack frame, and the record points to the payload, so
    // neither may be used after the call returns.
    UserPayloadBase payload;
    payload.kind = 2;
    payload.value = value;
    payload.pointer = reinterpret_cast<uintptr_t>(pointer);
    TransactionRecord t;
    t.operation = ACE::Default;
    t.log2Width = -1;
    t.beats = 0;
    t.grantRequested = 1;
    t.userPayload = &payload;
    t.metadataOp[1] = metadataOp;
    // Uses the master's read cache directly, which leaves lastRead_ and its attributes as they
    // were.
    return master_->readCache.lookupOrOpen(address, &t, *attributes).result == Tx_Result::OK;
}

Tx_Result RandomContextTransactionGeneratorImpl::writeRequest(
    const TransactionAttributes* attributes, uint64_t address, TransactionRecord* transaction) {
    return throughChannel<AccessWrite>(*attributes, address, transaction);
}

uint8_t* RandomContextTransactionGeneratorImpl::getPlatformDmi(uint64_t slabBase, uint64_t size) {
    // Size 0 is refused before size - 1 could wrap. A slab of 0x1000 bytes at 0xfffffffffffff000
    // ends exactly at the top address and passes; one of 0x2000 bytes there wraps and is refused.
    if (!lastAttributes_ || size == 0 || slabBase + (size - 1) < slabBase) return nullptr;
    TransactionRecord t;
    t.operation = ACE::Default;
    t.beats = 0;
    t.log2Width = -1;
    t.grantRequested = 1;
    if (master_->readCache.lookupOrOpen(slabBase, &t, *lastAttributes_).result != Tx_Result::OK)
        return nullptr;
    // FastRAM indexes the whole slab from the pointer: a grant over less will not do.
    const GrantedRange g = t.grantedRead();
    if (!g.hostPointer || g.first > slabBase || g.last < slabBase + (size - 1)) return nullptr;
    // The grant may begin below the slab: for a grant from 0x0 and a slab at 0x1000, the result is
    // hostPointer + 0x1000.
    return g.hostPointer + (slabBase - g.first);
}

}  // namespace pv
