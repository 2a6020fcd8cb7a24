// Page layout, storage and revocation of the memory bus slave's pages.
#include "framework/pv/slave/BusSlaveMemoryPage.h"

#include <algorithm>
#include <cstring>

#include "framework/pv/slave/BusSlave.h"

namespace pv {

namespace {

// Trailing zeros of the low 12 bits; 12 when they are all zero.
uint32_t lowAlignment(uint64_t address) {
    // Masking keeps offsets within a page: a boundary at offset 0xA00 gives 9, so it needs
    // sub-blocks of 512 bytes. Zero is handled apart because __builtin_ctzll is undefined for it.
    const uint64_t low = address & 0xFFF;
    return low == 0 ? 12u : static_cast<uint32_t>(__builtin_ctzll(low));
}

}  // namespace

// Every touched page has a record: with its first endpoint 104 bytes, 112 with the allocator's
// rounding (on a 64-bit host).
static_assert(sizeof(void*) != 8 || sizeof(MemoryPage) <= 104, "a page record grew");

// A new record has no storage, and both modes abort, until the three map methods have been
// applied. applyStorageMap(true) is what gives its reads the fill page.
MemoryPage::MemoryPage(uint64_t pageBase, BusSlave* slave) : base(pageBase), owner(slave) {}

MemoryPage::~MemoryPage() {
    if (rare_) rare_->unwrittenBytes.reset();
    // Both directions detach before either endpoint is destroyed, so a holder that reacts to the
    // first call still finds the other endpoint alive.
    if (auto* e = writeEndpoint()) e->detachAll();
    if (auto* e = readEndpoint()) e->detachAll();
    // The endpoints go next (a holder told above may have reached the page once more), the
    // sub-blocks last.
    if (apart_ == ROOM_READ)
        delete readEndpoint();
    else if (apart_ == ROOM_WRITE)
        delete writeEndpoint();
    // The endpoint in the room lives in a byte array inside this record, so its destructor is
    // called by hand and nothing is freed.
    if (room_ == ROOM_READ)
        inRoom<AccessRead>()->~MemoryPageHandler<AccessRead>();
    else if (room_ == ROOM_WRITE)
        inRoom<AccessWrite>()->~MemoryPageHandler<AccessWrite>();
}

// ---- storage ----

void MemoryPage::prepareForWrite(uint64_t offset) {
    SubBlock& s = subBlockOf(offset);
    if (!s.writeStorage) allocateOnWrite(offset);
    // Readers that asked to hear of writes lose their grant before the write goes ahead. For a
    // sub-block marked READ_GRANTED, revokeRead also clears the watch, so later writes skip this
    // step until someone watches again.
    if (s.has(SubBlock::WRITE_WATCHED)) revokeRead(blockRange(indexOf(offset)));
}

void MemoryPage::allocateOnWrite(uint64_t offset) {
    forgetGrants();
    const uint32_t i = indexOf(offset);
    const uint64_t size = subBlockSize();
    uint8_t* fresh = owner->allocatePageStorage();
    // Reads of this sub-block have come from the fill page shared by other pages. The pattern is
    // copied into the new storage so that bytes the write doesn't touch still read the same, and
    // grants pointing at the shared page end first.
    if (block(i).has(SubBlock::SHARED_FILL)) {
        const Range r = blockRange(i);
        revokeRead(r);
        revokeWrite(r);
        SubBlock& s = block(i);
        std::memcpy(fresh, s.readStorage, size);
        s.readStorage = fresh;
        s.clear(SubBlock::SHARED_FILL);
        if (!isSplit()) dropUnreachedReadEndpoint();
    } else {
        std::memset(fresh, 0, size);
    }
    SubBlock& s = block(i);
    // A sub-block with read-only provided storage keeps reading from there, and just its writes go
    // to the zeroed memory. Without read storage, both directions share the fresh memory.
    if (!s.readStorage) s.readStorage = fresh;
    if (!s.writeStorage) s.writeStorage = fresh;
}

const uint8_t* MemoryPage::pageReadStorage(uint64_t address, uint64_t* limit) {
    const uint32_t i = indexOf(address);
    // The mark must be set whenever a pointer leaves the page, since revoke passes over unmarked
    // sub-blocks.
    block(i).set(SubBlock::READ_GRANTED);
    // The limit is an exclusive address in the slave's space, not an offset. With 1 KiB sub-blocks
    // on page 0x3000, address 0x3450 falls in sub-block 1 and the limit is 0x3800.
    if (limit) *limit = blockRange(i).last + 1;
    return readPointer(address & kOffsetMask);
}

uint8_t* MemoryPage::pageWriteStorage(uint64_t offset, uint64_t* limit) {
    prepareForWrite(offset);
    // The index is computed after prepareForWrite, because holders told of a revocation there may
    // split the page and change the numbering.
    const uint32_t i = indexOf(offset);
    block(i).set(SubBlock::WRITE_GRANTED);
    if (limit) *limit = blockRange(i).last + 1;
    return writePointer(offset & kOffsetMask);
}

// ---- maps ----

void MemoryPage::splitSubBlocks(uint32_t shift) {
    // Layouts only get finer: a request for the same or a coarser size leaves the page and its
    // remembered grants alone.
    if (shift >= subBlockShift) return;
    forgetGrants();
    const uint32_t count = 1u << (12 - shift);
    const uint32_t children = 1u << (subBlockShift - shift);
    std::unique_ptr<SubBlock[]> fresh(new SubBlock[count]);
    for (uint32_t old = 0; old < subBlockCount(); ++old) {
        const SubBlock& parent = block(old);
        for (uint32_t j = 0; j < children; ++j) {
            // Going from shift 10 to 8 makes 16 sub-blocks, 4 per parent: parent 1's child 2
            // becomes number 6, and its storage starts 0x200 into the parent's.
            SubBlock& child = fresh[old * children + j];
            const uint64_t step = uint64_t(j) << shift;
            child.readStorage = parent.readStorage ? parent.readStorage + step : nullptr;
            child.writeStorage = parent.writeStorage ? parent.writeStorage + step : nullptr;
            // Children inherit the grant marks and modes, so access handed out over the parent can
            // still be revoked piece by piece.
            child.flags = parent.flags;
        }
    }
    // The array and the shift are replaced only after the loop, because block() and
    // subBlockCount() read the old layout through them.
    rare().subBlocks = std::move(fresh);
    subBlockShift = static_cast<uint8_t>(shift);
}

template <class V, class Apply>
void MemoryPage::applyMap(const RangeMap<V>& map, Apply apply) {
    forgetGrants();
    auto run = map.find(base);
    auto next = std::next(run);
    // True when the run covering the page's first byte also reaches its last one.
    const bool oneRun = next == map.end() || next->first > base + kOffsetMask;
    if (!isSplit() && oneRun) {
        apply(0u, run->second, true);
        return;
    }
    uint32_t shift = 12;
    const auto lastRun = map.find(base + kOffsetMask);
    // Each pair of neighbouring runs lowers the shift to suit their boundaries. On page 0x1000
    // with runs starting at 0x1000, 0x1400 and 0x1600, it drops to 10, then 9, giving eight
    // 512-byte sub-blocks.
    for (auto r = run; r != lastRun; ++r) {
        const auto n = std::next(r);
        shift = std::min(shift, std::min(lowAlignment(r->first), lowAlignment(n->first)));
    }
    splitSubBlocks(shift);
    for (uint32_t i = 0; i < subBlockCount(); ++i) apply(i, map.at(blockRange(i).first), false);
}

void MemoryPage::applyStorageMap(bool isNewPage) {
    if (isNewPage) {
        // Write storage stays null, so the first write finds none and allocates the page's own
        // copy.
        inlineSubBlock.readStorage = owner->fillPage_.inlineSubBlock.writeStorage;
        inlineSubBlock.set(SubBlock::SHARED_FILL);
    }
    applyMap(owner->storageMap_, [&](uint32_t i, const StorageRegion& region, bool whole) {
        // Where nothing is provided, the sub-block keeps the storage it has, which on a new page
        // is the fill.
        if (region.kind == StorageRegion::STORAGE_NONE) return;
        const Range r = whole ? pageRange() : blockRange(i);
        // Grants end before the pointers change, or holders would go on using the former storage.
        revokeRead(r);
        revokeWrite(r);
        SubBlock& s = block(i);
        // hostOffset is the host address minus the slave address and may be negative: with
        // -0x3000, slave address 0x8400 maps to host 0x5400.
        uint8_t* host = reinterpret_cast<uint8_t*>(static_cast<intptr_t>(r.first) +
                                                   static_cast<intptr_t>(region.hostOffset));
        if (region.kind != StorageRegion::STORAGE_WRITE) {
            s.readStorage = host;
            s.clear(SubBlock::SHARED_FILL);
        }
        if (region.kind != StorageRegion::STORAGE_READ) s.writeStorage = host;
    });
}

void MemoryPage::withdrawStorage(Range range, const RangeMap<StorageRegion>& provided) {
    const Range hit = range.intersect(pageRange());
    if (hit.empty()) return;
    forgetGrants();
    // A partial withdrawal splits the page so that both ends fall on sub-block boundaries. For
    // 0x1400 to 0x15FF the alignments are 10 and 9, hence 512-byte sub-blocks.
    if (hit != pageRange())
        splitSubBlocks(std::min(lowAlignment(hit.first), lowAlignment(hit.last + 1)));
    uint8_t* const fill = owner->fillPage_.inlineSubBlock.writeStorage;
    for (uint32_t i = indexOf(hit.first); i <= indexOf(hit.last); ++i) {
        const Range r = blockRange(i);
        const StorageRegion& region = provided.at(r.first);
        if (region.kind == StorageRegion::STORAGE_NONE) continue;
        uint8_t* host = reinterpret_cast<uint8_t*>(static_cast<intptr_t>(r.first) +
                                                   static_cast<intptr_t>(region.hostOffset));
        // Comparing pointers spares a sub-block that has since moved to other storage, each
        // direction judged on its own.
        const bool reads =
            region.kind != StorageRegion::STORAGE_WRITE && block(i).readStorage == host;
        const bool writes =
            region.kind != StorageRegion::STORAGE_READ && block(i).writeStorage == host;
        if (!reads && !writes) continue;
        revokeRead(r);
        revokeWrite(r);
        SubBlock& s = block(i);
        if (reads) {
            // The offset within the page is kept, so the fill pattern continues unbroken across
            // sub-blocks.
            s.readStorage = fill + (r.first & kOffsetMask);
            s.set(SubBlock::SHARED_FILL);
        }
        if (writes) s.writeStorage = nullptr;
        // Reads that came from the withdrawn memory while writes go elsewhere: the reads now
        // follow the writes, as after a first write.
        if (reads && s.writeStorage) {
            s.readStorage = s.writeStorage;
            s.clear(SubBlock::SHARED_FILL);
        }
    }
}

// Just the mode bits change here. Grants already handed out are not revoked, but applyMap makes
// the remembered ones stale.
void MemoryPage::applyReadModeMap() {
    applyMap(owner->readModeMap_, [&](uint32_t i, accessMode m, bool) { block(i).setReadMode(m); });
}

void MemoryPage::applyWriteModeMap() {
    applyMap(owner->writeModeMap_,
             [&](uint32_t i, accessMode m, bool) { block(i).setWriteMode(m); });
}

// ---- grants and revocation ----

void MemoryPage::forgetGrants() { ++owner->grantEpoch_; }

void MemoryPage::markGranted(Range range, SubBlock::Flag flag) {
    const Range hit = range.intersect(pageRange());
    if (hit.empty()) return;
    // A sub-block is marked whole even if the range covers only one byte of it.
    for (uint32_t i = indexOf(hit.first); i <= indexOf(hit.last); ++i) block(i).set(flag);
}

void MemoryPage::markReadGranted(Range range) { markGranted(range, SubBlock::READ_GRANTED); }
void MemoryPage::markWriteGranted(Range range) { markGranted(range, SubBlock::WRITE_GRANTED); }

void MemoryPage::watchWrites(Range range) {
    const Range hit = range.intersect(pageRange());
    if (hit.empty()) return;
    forgetGrants();
    for (uint32_t i = indexOf(hit.first); i <= indexOf(hit.last); ++i) {
        // A holder of a write pointer could write without the slave noticing, so such grants end
        // before the watch begins.
        if (block(i).has(SubBlock::WRITE_GRANTED)) {
            SubBlock& s = block(i);
            const bool writeAlongRead = s.has(SubBlock::WRITE_ALONG_READ);
            s.clear(SubBlock::WRITE_GRANTED);
            s.clear(SubBlock::READ_ALONG_WRITE);
            s.clear(SubBlock::WRITE_ALONG_READ);
            const Range r = isSplit() ? hit.intersect(blockRange(i)) : range;
            if (auto* e = writeEndpoint()) e->revokeChannels(r);
            // Write pointers handed out with read grants end as well.
            if (writeAlongRead)
                if (auto* e = readEndpoint()) e->revokeChannels(r);
        }
        block(i).set(SubBlock::WRITE_WATCHED);
    }
}

void MemoryPage::revoke(Range range, bool read) {
    forgetGrants();
    const SubBlock::Flag mark = read ? SubBlock::READ_GRANTED : SubBlock::WRITE_GRANTED;
    auto revokeOne = [&](uint32_t i, Range r) {
        SubBlock& s = block(i);
        if (!s.has(mark)) return;
        const bool readAlongWrite = s.has(SubBlock::READ_ALONG_WRITE);
        const bool writeAlongRead = s.has(SubBlock::WRITE_ALONG_READ);
        // The marks are cleared before holders are told, so a grant made by a holder that
        // re-enters sets them anew and isn't lost.
        s.clear(mark);
        s.clear(SubBlock::READ_ALONG_WRITE);
        s.clear(SubBlock::WRITE_ALONG_READ);
        // Pointers of this direction handed out with the other direction's grants end as well.
        // An endpoint no channel has reached has nobody to tell; one made meanwhile (a holder
        // told may open a channel here) is looked up afresh.
        if (read) {
            // The watch served the read grants that end here, so it goes with them.
            s.clear(SubBlock::WRITE_WATCHED);
            if (auto* e = readEndpoint()) e->revokeChannels(r);
            if (readAlongWrite)
                if (auto* e = writeEndpoint()) e->revokeChannels(r);
        } else {
            if (auto* e = writeEndpoint()) e->revokeChannels(r);
            if (writeAlongRead)
                if (auto* e = readEndpoint()) e->revokeChannels(r);
        }
    };
    // One mark stands for the whole unsplit page, so even a narrow range ends its grants over all
    // 4 KiB.
    if (!isSplit()) {
        revokeOne(0, pageRange());
        return;
    }
    const Range hit = range.intersect(pageRange());
    if (hit.empty()) return;
    // Holders told of a revocation may re-enter the slave and split the page: the walk reads
    // the layout afresh on every step, so it stays inside the current array.
    for (uint32_t i = indexOf(hit.first); i <= indexOf(hit.last); ++i)
        revokeOne(i, hit.intersect(blockRange(i)));
}

void MemoryPage::revokeRead(Range range) { revoke(range, true); }
void MemoryPage::revokeWrite(Range range) { revoke(range, false); }

}  // namespace pv
