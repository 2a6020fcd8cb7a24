/*
 * Turns a core's fetches, reads, writes and debug accesses into bus transactions. BusMemoryPort
 * sends data accesses to its data path, such as GeneratorDataPath, and takes fetches from a stream
 * with that path as the fallback. It also hands out host pointers to whole pages and holds grants
 * that watch code pages. Pointers and watches last until the bus revokes them; the revocation
 * arrives in rangeInvalidated or channelRevoked and is passed on to the core. BusAttributionPort
 * stands apart and reads only region descriptors.
 */
#include "coremodel/BusMemoryPort.h"

#include <cstring>

#include "coremodel/ThumbCore.h"

namespace coremodel {

namespace {

// Sizes 4 and 2 give 2 and 1; every other size is taken as a single byte and gives 0.
int32_t log2Of(unsigned size) { return size == 4 ? 2 : size == 2 ? 1 : 0; }

// Keeps a refused exclusive store apart from a bus error; any result besides these two counts as
// Error.
AccessStatus statusOf(pv::Tx_Result result) {
    if (result == pv::Tx_Result::OK) return AccessStatus::Ok;
    if (result == pv::Tx_Result::EXCLUSIVEABORT) return AccessStatus::ExclusiveAbort;
    return AccessStatus::Error;
}

// The attribute bits let through to the bus; others are masked off. kindOf() has to tell the same
// bits apart, or two different sets would share one generator.
constexpr uint32_t kCoreAttributes =
    kAttrPrivileged | kAttrInstruction | kAttrExclusive | kAttrNonSecure;

// Packs the four bits into an index from 0 to 15 for generators_: privileged and non-secure
// together give 1 | 8 = 9.
unsigned kindOf(uint32_t attributes) {
    return (attributes & kAttrPrivileged ? 1u : 0u) | (attributes & kAttrInstruction ? 2u : 0u) |
           (attributes & kAttrExclusive ? 4u : 0u) | (attributes & kAttrNonSecure ? 8u : 0u);
}

}  // namespace

// ---- GeneratorDataPath ---------------------------------------------------------------------

GeneratorDataPath::GeneratorDataPath(pv::BusMaster& master, uint32_t masterId)
    : master_(master), masterId_(masterId), exclusiveStore_(&master.channels()) {
    // Only the starting attributes: write() replaces them when an exclusive store comes with
    // others.
    exclusiveStore_.setAttributes(attributesOf(kAttrPrivileged | kAttrExclusive));
}

GeneratorDataPath::~GeneratorDataPath() { exclusiveStore_.release(); }

pv::TransactionAttributes GeneratorDataPath::attributesOf(uint32_t attributes) const {
    pv::TransactionAttributes a;
    a.flags = attributes & kCoreAttributes;
    a.masterId = masterId_;
    return a;
}

// Each combination of attributes gets its own generator, made on first use and kept in its slot.
// Its attributes are set once, so accesses that alternate between two kinds need not set them
// again.
pv::TransactionGenerator* GeneratorDataPath::generatorFor(uint32_t attributes) {
    pv::TransactionGenerator*& g = generators_[kindOf(attributes)];
    if (!g) {
        g = master_.createTransactionGenerator();
        g->setAttributes(attributesOf(attributes));
    }
    return g;
}

void GeneratorDataPath::setObserver(pv::BusMasterObserver* observer) {
    master_.channels().setObserver(observer);
}

AccessStatus GeneratorDataPath::read(uint32_t address, unsigned size, uint32_t& value,
                                     uint32_t attributes) {
    uint32_t v = 0;
    if (!generatorFor(attributes)->read(address, log2Of(size), &v, false, nullptr))
        return AccessStatus::Error;
    // Only the bytes asked for are kept: with size 1, a v of 0x12345678 gives 0x78. On failure the
    // caller's value stays as it was.
    value = size == 4 ? v : size == 2 ? (v & 0xFFFFu) : (v & 0xFFu);
    return AccessStatus::Ok;
}

AccessStatus GeneratorDataPath::write(uint32_t address, unsigned size, uint32_t value,
                                      uint32_t attributes) {
    if (attributes & kAttrExclusive) {
        // The stored channel's answer, not the generator's yes or no: a refused exclusive
        // store is no bus error.
        pv::TransactionAttributes a = attributesOf(attributes);
        if (a != exclusiveStore_.attributes()) exclusiveStore_.setAttributes(a);
        // The record is a member used again for each exclusive store, so the progress, responses
        // and write grant left by an earlier one are reset first. Its data pointer refers to the
        // local v, which has to live only through the access below.
        uint32_t v = value;
        exclusiveRecord_.log2Width = log2Of(size);
        exclusiveRecord_.data = reinterpret_cast<uint8_t*>(&v);
        exclusiveRecord_.beats = 1;
        exclusiveRecord_.beatsDone = 0;
        exclusiveRecord_.beatResponses = nullptr;
        exclusiveRecord_.clearWriteGrant();
        return statusOf(exclusiveStore_.access(address, &exclusiveRecord_));
    }
    uint32_t v = value;
    return generatorFor(attributes)->write(address, log2Of(size), &v, false, nullptr)
               ? AccessStatus::Ok
               : AccessStatus::Error;
}

// Gives the host address of the page's first byte, or null unless the grant has a pointer, allows
// the wanted direction and covers the whole page.
uint8_t* GeneratorDataPath::directAccess(uint32_t pageAddress, bool forWrite, uint32_t attributes,
                                         bool& alsoRead) {
    alsoRead = false;
    pv::RequestHead head;
    pv::DirectAccessInfo info;
    // The exclusive bit is taken out, so exclusive and plain accesses ask for a page with the same
    // attributes.
    const pv::TransactionAttributes a = attributesOf(attributes & ~kAttrExclusive);
    // A page written is read through its write grant's pointer where that carries one
    // (BothWayPages): the route a read of the page took before, with these attributes, goes
    // first, so that neither the master nor the memory keeps one for reads the page no longer
    // needs (a page read before it was ever written, say). Its pointers go with it.
    if (forWrite)
        master_.channels().readCache.channelMapFor(a).dropWithin(
            {pageAddress, uint64_t(pageAddress) + kPageSize - 1});
    if (!generatorFor(attributes & ~kAttrExclusive)
             ->getDirectAccess(!forWrite, &a, &head, pageAddress, &info))
        return nullptr;
    const uint32_t need =
        forWrite ? pv::DirectAccessInfo::ACCESS_WRITE : pv::DirectAccessInfo::ACCESS_READ;
    if (!info.pointer || !(info.access & need)) return nullptr;
    // A grant over part of the page is turned down, because the pointer stands for every offset in
    // the page.
    if (info.first > pageAddress || info.last < uint64_t(pageAddress) + kPageSize - 1)
        return nullptr;
    // True only for a write request whose grant allows both directions; hostPage() then keeps the
    // pointer for reads too.
    alsoRead = forWrite && info.access == pv::DirectAccessInfo::ACCESS_READ_WRITE;
    // The grant may begin before the page: with first at 0x20000000 and the page at 0x20003000,
    // the result is pointer + 0x3000.
    return info.pointer + (pageAddress - info.first);
}

// Goes through the range by bytes up to a word boundary, then by words, then by the bytes left
// over: 7 bytes from 0x1002 are read as two bytes, the word at 0x1004 and the byte at 0x1008. The
// first refused access ends it with false, and data then holds what was read before.
bool GeneratorDataPath::debugRead(uint32_t address, uint8_t* data, size_t length, bool nonSecure) {
    pv::TransactionGenerator* g = generatorFor(kAttrPrivileged | (nonSecure ? kAttrNonSecure : 0u));
    for (size_t i = 0; i < length; ++i) {
        // Words where they fit, so that word-wide devices answer debug reads too.
        const uint64_t a = uint64_t(address) + i;
        // The sum is made in 64 bits, so a range that runs past 0xFFFFFFFF fails here and does not
        // wrap to address 0.
        if (a > 0xFFFFFFFFu) return false;
        if ((a & 3) == 0 && length - i >= 4) {
            uint32_t w = 0;
            if (!g->read32(a, &w, true)) return false;
            std::memcpy(data + i, &w, 4);
            // Together with the loop's own increment this moves on by the four bytes of the word.
            i += 3;
            continue;
        }
        uint8_t b = 0;
        if (!g->read8(a, &b, true)) return false;
        data[i] = b;
    }
    return true;
}

// Splits the range as debugRead() does. The first refused access ends it, with the bytes before it
// already written.
bool GeneratorDataPath::debugWrite(uint32_t address, const uint8_t* data, size_t length,
                                   bool nonSecure) {
    pv::TransactionGenerator* g = generatorFor(kAttrPrivileged | (nonSecure ? kAttrNonSecure : 0u));
    for (size_t i = 0; i < length; ++i) {
        const uint64_t a = uint64_t(address) + i;
        if (a > 0xFFFFFFFFu) return false;
        if ((a & 3) == 0 && length - i >= 4) {
            uint32_t w;
            std::memcpy(&w, data + i, 4);
            if (!g->write32(a, w, true)) return false;
            i += 3;
            continue;
        }
        if (!g->write8(a, data[i], true)) return false;
    }
    return true;
}

// ---- BusAttributionPort --------------------------------------------------------------------

BusAttributionPort::BusAttributionPort(pv::BusMaster& master, uint32_t masterId)
    : master_(master), masterId_(masterId) {}

bool BusAttributionPort::readRegion(uint32_t address, AttributionRegion& region) {
    // Made on the first call and kept, with fixed attributes: privileged, under this port's master
    // id.
    if (!generator_) {
        generator_ = master_.createTransactionGenerator();
        pv::TransactionAttributes a;
        a.flags = kAttrPrivileged;
        a.masterId = masterId_;
        generator_->setAttributes(a);
    }
    // The whole descriptor in one burst of four 64-bit beats.
    uint64_t words[4] = {};
    // The address is rounded down to 32 bytes, the size of the burst, so any address inside a
    // descriptor finds its start: 0x1234 reads from 0x1220. On failure region is left unchanged.
    if (!generator_->readBurst(address & ~31u, words, 3, 4, false, nullptr)) return false;
    region.base = words[0];
    region.limit = words[1];
    region.info = words[2];
    return true;
}

// ---- code watches --------------------------------------------------------------------------

// One watched code page: a channel of its own that holds the page's read grant, made with
// writeWatchRequested. A write to the page revokes the grant (rangeInvalidated); a route that
// goes away takes the channel (channelRevoked). Either ends the watch.
struct BusMemoryPort::CodeWatch : pv::Channel<pv::AccessRead>::Observer, pv::BusMasterObserver {
    using ChannelType = pv::Channel<pv::AccessRead>;

    CodeWatch(BusMemoryPort& p, uint32_t a) : port(p), page(a) {}
    ~CodeWatch() override { dropChannel(); }

    // Gives up the watch's reference to the channel. The pointer is cleared before the port is
    // told, so a watchCode() call made from there finds no channel and builds a new one.
    void channelRevoked(ChannelType* revoked) override {
        if (revoked != channel) return;
        revoked->removeMasterObserver(this);
        channel = nullptr;
        revoked->release();
        port.watchEnded(*this, true);
    }
    // Any invalidation seen on this channel ends the watch, whatever its range. The channel itself
    // stays, so the next watchCode() only has to ask for the grant again.
    void rangeInvalidated(tq::range_t<uint64_t>) override { port.watchEnded(*this, false); }
    void resetSeen(bool, bool, bool) override {}

    void dropChannel() {
        if (!channel) return;
        ChannelType* c = channel;
        // Cleared first, so that a channelRevoked() call arriving during the steps below no longer
        // matches and cannot release the channel a second time.
        channel = nullptr;
        c->removeMasterObserver(this);
        c->removeObserver(this);
        c->revokeAll(this);
        c->release();
    }

    BusMemoryPort& port;
    const uint32_t page;
    ChannelType* channel = nullptr;  // holds one reference
    bool active = false;             // the grant is held
};

bool BusMemoryPort::watchCode(uint32_t pageAddress) {
    // The watch is allocated on its own because the channel keeps its address as an observer; that
    // address must not change when the table does. The entry stays after a watch ends and is used
    // again for the same page.
    std::unique_ptr<CodeWatch>& slot = watches_[pageAddress];
    if (!slot) slot = std::make_unique<CodeWatch>(*this, pageAddress);
    CodeWatch& w = *slot;
    if (!w.channel) {
        pv::TransactionAttributes a;
        a.flags = kAttrPrivileged;
        a.masterId = masterId_;
        w.channel = CodeWatch::ChannelType::create();
        w.channel->reset(a, master_.channels().forwardHandler<pv::AccessRead>());
        // Both registrations are needed: the first reports the loss of the channel, the second the
        // invalidation of a range.
        w.channel->addObserver(&w);
        w.channel->addMasterObserver(&w);
    }
    pv::TransactionRecord record;
    // With zero beats no data is transferred; the request is made for the grant and the write
    // watch.
    record.beats = 0;
    record.log2Width = -1;
    record.grantRequested = 1;
    record.writeWatchRequested = 1;
    const pv::Tx_Result result = pv::accessThrough(w.channel, pageAddress, &record);
    const pv::GrantedRange g = record.grantedRead();
    // Only a grant over the whole page watches all of it.
    w.active = result == pv::Tx_Result::OK && g.hostPointer && g.first <= pageAddress &&
               g.last >= uint64_t(pageAddress) + kPageMask;
    // False means the page is not watched, so writes to it will not be reported; the channel is
    // kept for a later try.
    return w.active;
}

void BusMemoryPort::watchEnded(CodeWatch& watch, bool) {
    // A watch without a grant has nothing to report, and clearing the flag makes each grant count
    // once in codeWrites_ even if several notices follow. It is cleared before the core is called,
    // so the core may watch the page again from codeWritten().
    if (!watch.active) return;
    watch.active = false;
    ++codeWrites_;
    if (core_) core_->codeWritten(watch.page);
}

unsigned BusMemoryPort::watchedPages() const {
    unsigned n = 0;
    // Entries whose watch has ended are still in the table, so its size would count too many.
    for (const auto& entry : watches_) n += entry.second->active ? 1 : 0;
    return n;
}

// ---- BusMemoryPort -------------------------------------------------------------------------

BusMemoryPort::BusMemoryPort(pv::BusMaster& master, BusDataPath& data, uint32_t masterId)
    : master_(master), data_(data), masterId_(masterId) {
    // The stream covers the whole 32-bit address space. A master may give none, and fetch16() then
    // reads through the data path.
    stream_ = master.createStreamingTransactionGenerator();
    if (stream_) stream_->setRange(0, uint64_t(1) << 32);
}

BusMemoryPort::~BusMemoryPort() {
    // Cleared before the watches go, so that nothing their teardown sets off can call into the
    // core.
    core_ = nullptr;
    watches_.clear();
}

AccessStatus BusMemoryPort::fetch16(uint32_t address, uint16_t& value, uint32_t attributes) {
    if (stream_) {
        // The stream keeps its attributes between fetches, so they are set again only when the
        // core's change, for instance on a switch between privileged and unprivileged code.
        if (attributes != streamAttributes_) {
            pv::TransactionAttributes a;
            a.flags = attributes & kCoreAttributes;
            a.masterId = masterId_;
            stream_->setAttributes(a);
            streamAttributes_ = attributes;
        }
        stream_->seek(address);
        const uint8_t* p = nullptr;
        // Goes in as the bytes wanted and is checked afterwards as the bytes available; fewer than
        // 2, or a null pointer, leads to the plain read below.
        uint32_t length = 2;
        stream_->fetch(&p, &length);
        if (p && length >= 2) {
            std::memcpy(&value, p, 2);
            return AccessStatus::Ok;
        }
    }
    // Nothing streamed (a device, an abort): one read with the fetch's attributes answers.
    uint32_t v = 0;
    AccessStatus s = data_.read(address, 2, v, attributes);
    // A failed fetch leaves the caller's value alone and returns the data path's status.
    if (s == AccessStatus::Ok) value = uint16_t(v);
    return s;
}

AccessStatus BusMemoryPort::read(uint32_t address, unsigned size, uint32_t& value,
                                 uint32_t attributes) {
    return data_.read(address, size, value, attributes);
}

AccessStatus BusMemoryPort::write(uint32_t address, unsigned size, uint32_t value,
                                  uint32_t attributes) {
    return data_.write(address, size, value, attributes);
}

uint8_t* BusMemoryPort::hostPage(uint32_t pageAddress, bool forWrite, uint32_t attributes) {
    // A read first tries the pointer that came with an earlier write grant for the same page and
    // attributes; a hit needs no request to the bus.
    if (!forWrite)
        if (uint8_t* base = bothWay_.find(pageAddress, attributes)) return base;
    bool alsoRead = false;
    uint8_t* const base = data_.directAccess(pageAddress, forWrite, attributes, alsoRead);
    // Kept after the request: a revocation it made has gone by.
    if (base && alsoRead) bothWay_.keep(pageAddress, attributes, base);
    return base;
}

bool BusMemoryPort::debugWrite(uint32_t address, const uint8_t* data, size_t length) {
    if (!data_.debugWrite(address, data, length)) return false;
    // The core may hold instructions decoded from these bytes, so it must drop them, or it would
    // go on running the old code.
    if (core_) core_->invalidateDecoded(address, uint32_t(length));
    return true;
}

bool BusMemoryPort::debugRead(uint32_t address, uint8_t* data, size_t length, bool nonSecure) {
    return data_.debugRead(address, data, length, nonSecure);
}

// Works as debugWrite() does, but the caller chooses between the secure and non-secure side.
bool BusMemoryPort::debugWriteIn(uint32_t address, const uint8_t* data, size_t length,
                                 bool nonSecure) {
    if (!data_.debugWrite(address, data, length, nonSecure)) return false;
    if (core_) core_->invalidateDecoded(address, uint32_t(length));
    return true;
}

void BusMemoryPort::rangeInvalidated(tq::range_t<uint64_t> range) {
    // Pointers the core holds in the range go; they come back on use.
    ++revocations_;
    // An empty range stands for all addresses. The table is cleared before the core is told and
    // also when no core is set, so a later hostPage() cannot return a revoked pointer from it.
    if (range.empty())
        bothWay_.forgetAll();
    else
        bothWay_.forget(range.first, range.last);
    if (!core_) return;
    if (range.empty())
        core_->revokeHostPages();
    else
        core_->revokeHostPages(range.first, range.last);
}

void BusMemoryPort::resetSeen(bool, bool, bool) {}

}  // namespace coremodel
