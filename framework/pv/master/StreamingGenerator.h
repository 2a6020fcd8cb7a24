// The streaming transaction generator: hands its user host memory for a window of bus addresses
// read front to back (an instruction stream). The window is tiled by prefetch regions, each
// borrowing at most one 4 KiB page through a direct-access grant and keeping it until it is told
// the memory may have changed; where no whole page is granted, a region reads the bytes through
// the bus into a page buffer of its own.
//
// A generator and its regions belong to the thread that drives the stream (the simulation
// thread). The fast path of fetch (borrowed page, valid query) takes no lock, allocates nothing
// and issues no bus transaction.
#pragma once

#include <cstdint>
#include <vector>

#include "framework/pv/bus/Channel.h"
#include "framework/pv/bus/TransactionAttributes.h"
#include "framework/pv/master/BusMasterChannels.h"
#include "framework/pv/slave/FastRAM.h"
#include "framework/tq/support/Range.h"
#include "framework/tq/support/WriteSnooper.h"

namespace pv {

class StreamingTransactionGenerator {
  public:
    virtual ~StreamingTransactionGenerator() = default;
    virtual void setLatency(uint64_t latency) { (void)latency; }
    virtual uint64_t getLatency() const { return 0; }
    // The window [base, base + size - 1]; empty for size 0 or a wrapping end.
    virtual void setRange(uint64_t base, uint64_t size) = 0;
    virtual void seek(uint64_t address) = 0;
    // Host bytes at the position: *pointer and *length (in: at most, out: given; 0 and null
    // when nothing). The result is 1 when the bytes may differ from what the user saw of this
    // region before (refill, revalidation, use in this stay), 0 when they are known unchanged.
    // Inline: while the stream stays inside a page the implementation published (fastPage_),
    // it is served here without a call; everything else is fetchOther's.
    uint8_t fetch(const uint8_t** pointer, uint32_t* length);
    virtual void setAttributes(const TransactionAttributes& attributes) = 0;
    virtual void disablePrefetch(bool disable) = 0;

  protected:
    // What fetch hands out, returned in registers: the caller's pointer and length need not
    // live in memory for the inlined fast path.
    struct Fetched {
        const uint8_t* pointer;
        uint32_t length;
        uint8_t fresh;
    };
    // The fetches of at most `wanted` bytes that fetch does not serve itself.
    virtual Fetched fetchOther(uint32_t wanted) = 0;

    // A page of host memory that fetch may hand out without asking the implementation, and
    // the stream's position. `word` is the one thing that can report a change between two
    // fetches (for instance a watch slot of the write snooper): fetch reads it every time and
    // serves the page only while it holds `expected`. The implementation refreshes or forgets
    // the page whenever anything else changes. With no page, `word` never holds `expected`.
    // Addresses are kept in the page's host terms (they wrap): base + a is bus address a's
    // host byte, so the position is cursor_ - base and fetch walks the cursor alone.
    struct FastPage {
        uintptr_t base;  // host address of bus address 0; 0 with no page
        uintptr_t last;  // host address of the page's last byte
        const uint64_t* word;
        uint64_t expected;
    };

    uint64_t streamPosition() const { return cursor_ - fastPage_.base; }
    void setStreamPosition(uint64_t address) { cursor_ = fastPage_.base + address; }
    // Serves [first, last] (bus addresses) from host memory `host` (first's byte) while `word`
    // holds `expected`.
    void publishFastPage(uint8_t* host, uint64_t first, uint64_t last, const uint64_t* word,
                         uint64_t expected) {
        const uint64_t position = streamPosition();
        const uintptr_t base = reinterpret_cast<uintptr_t>(host) - first;
        fastPage_ = FastPage{base, base + last, word, expected};
        cursor_ = base + position;
    }
    // No page: every fetch goes to fetchOther. The position stays.
    void forgetFastPage() {
        const uint64_t position = streamPosition();
        fastPage_ = FastPage{0, 0, &tq::WriteSnooper_MT_AS::kUntrackedCell.seq_id,
                             tq::WriteSnooper_MT_AS::BIG};
        cursor_ = position;
    }

  private:
    FastPage fastPage_{0, 0, &tq::WriteSnooper_MT_AS::kUntrackedCell.seq_id,
                       tq::WriteSnooper_MT_AS::BIG};
    uintptr_t cursor_ = 0;  // fastPage_.base + the position

  protected:
    // The stream was handed out in this stay: what fetch hands out is reported fresh.
    bool handedOut_ = false;
};

inline uint8_t StreamingTransactionGenerator::fetch(const uint8_t** pointer, uint32_t* length) {
    // The published page nothing has reported changed, the position staying inside it. A
    // stream already handed out stays handed out.
    const uintptr_t at = cursor_;
    const uint32_t n = *length;
    const bool unchanged = __atomic_load_n(fastPage_.word, __ATOMIC_ACQUIRE) == fastPage_.expected;
    if (__builtin_expect(unchanged && fastPage_.last - at >= n, 1)) {
        *pointer = reinterpret_cast<const uint8_t*>(at);
        cursor_ = at + n;
        return handedOut_ ? 1 : 0;
    }
    const Fetched f = fetchOther(n);
    *pointer = f.pointer;
    *length = f.length;
    return f.fresh;
}

class StreamingTransactionGeneratorImpl;

// Host memory for a range: borrowed from a grant, or an owned page buffer.
class PrefetchBuffer {
  public:
    using Range = tq::range_t<uint64_t>;
    using WriteQuery = tq::WriteSnooper_MT_AS::WriteQuery;

    virtual ~PrefetchBuffer();

    // Takes host memory `h` for `range`. The query watches the page when the snooper is
    // active; otherwise it never reports a change when the responder tracks the prefetched
    // grant, and always reports one when nothing does.
    void borrow(Range newRange, uint8_t* h, bool snooperActive, bool prefetch);
    void release();

    Range range;
    uint8_t* data = nullptr;
    uint32_t borrowed = 0;
    WriteQuery token;       // default: the always-valid query
    bool watching = false;  // token is a page watch of the snooper
};

class PrefetchRegion : public PrefetchBuffer,
                       public Channel<AccessRead>::Observer,
                       public BusMasterObserver,
                       public FastRAM::DMI::Master {
  public:
    using ChannelType = Channel<AccessRead>;

    PrefetchRegion(StreamingTransactionGeneratorImpl* generator, Range r);
    ~PrefetchRegion() override;
    PrefetchRegion(const PrefetchRegion&) = delete;
    PrefetchRegion& operator=(const PrefetchRegion&) = delete;

    bool getData(uint64_t a, uint64_t maximum, const uint8_t** pointer, uint64_t* length,
                 uint8_t* fresh);
    // The following region, made for a gap or past the end up to `limit`; null at the end.
    PrefetchRegion* next(uint64_t limit);
    bool fillFromChannel(uint64_t a);
    bool readIntoBuffer(uint64_t a, uint64_t maximum, uint64_t* length);
    bool issue(uint64_t a, TransactionRecord* request);

    void channelRevoked(ChannelType* channel) override;
    void rangeInvalidated(Range range) override;
    void resetSeen(bool masterReset, bool interconnectReset, bool slaveReset) override;
    // Asked by FastRAM, under its lock, for host memory of a whole slab.
    uint8_t* getPlatformDmi(uint64_t slabBase, uint64_t size) override;
    // May come from any thread that writes the page through FastRAM: only marks the region;
    // the stream's thread drops the data on its next use.
    void invalidateDmi(uint64_t base, uint64_t size) override;

    StreamingTransactionGeneratorImpl* generator;
    PrefetchRegion* nextRegion = nullptr;
    ChannelType* channel = nullptr;  // holds one reference
    // 1: a FastRAM notice not yet acted on. Set from any thread: read and written only with
    // the __atomic builtins, so that fetch can watch it as it watches a snooper slot.
    uint64_t dmiInvalidated = 0;

  private:
    void ensureChannel();
    void dropChannel();
    uint64_t successorFirstOr(uint64_t last) const;
};

class StreamingTransactionGeneratorFactory;

class StreamingTransactionGeneratorImpl final : public StreamingTransactionGenerator {
  public:
    using Range = tq::range_t<uint64_t>;

    StreamingTransactionGeneratorImpl(StreamingTransactionGeneratorFactory* factory,
                                      ChannelBusMaster* busMaster,
                                      FastRAM::BusMaster* fastRam = nullptr,
                                      bool fastRamEnabled = false);
    ~StreamingTransactionGeneratorImpl() override;

    void setLatency(uint64_t latency) override { latency_ = latency; }
    uint64_t getLatency() const override { return latency_; }
    void setRange(uint64_t base, uint64_t size) override;
    void seek(uint64_t address) override;
    void setAttributes(const TransactionAttributes& attributes) override;
    void disablePrefetch(bool disable) override;

    // For the regions and for tests.
    ChannelBusMaster* busMaster() const { return busMaster_; }
    const TransactionAttributes& attributes() const { return attributes_; }
    bool prefetchAllowed() const { return prefetchAllowed_; }
    uint64_t& latency() { return latency_; }
    Range window() const { return window_; }
    uint64_t position() const { return streamPosition(); }
    PrefetchRegion* regions() const { return regions_; }
    PrefetchRegion* current() const { return current_; }
    void factoryGone() { factory_ = nullptr; }
    FastRAM::BusMaster* fastRam() const { return fastRam_; }
    bool fastRamEnabled() const { return fastRamEnabled_; }
    // A region dropped or replaced its data outside fetch and seek (a revocation or a notice).
    void regionChanged(const PrefetchRegion* region) {
        if (region == current_) forgetFastPage();
    }

  private:
    // Everything but the borrowed-page case of fetch.
    Fetched fetchOther(uint32_t wanted) override;
    void dropRegions();
    void refreshFastPage();

    StreamingTransactionGeneratorFactory* factory_;
    ChannelBusMaster* busMaster_;
    Range window_;
    PrefetchRegion* regions_ = nullptr;
    PrefetchRegion* current_ = nullptr;
    uint64_t latency_ = 0;
    bool prefetchAllowed_ = true;
    TransactionAttributes attributes_;
    FastRAM::BusMaster* fastRam_;
    bool fastRamEnabled_;
};

// Creates the streaming generators of one bus master and deletes those still alive with it.
class StreamingTransactionGeneratorFactory {
  public:
    explicit StreamingTransactionGeneratorFactory(ChannelBusMaster* busMaster)
        : busMaster_(busMaster) {}
    ~StreamingTransactionGeneratorFactory();
    StreamingTransactionGeneratorFactory(const StreamingTransactionGeneratorFactory&) = delete;
    StreamingTransactionGeneratorFactory& operator=(const StreamingTransactionGeneratorFactory&) =
        delete;

    StreamingTransactionGenerator* create();
    // The process's FastRAM and whether this master may use it; for generators made later.
    void setFastRam(FastRAM::BusMaster* fastRam, bool enabled) {
        fastRam_ = fastRam;
        fastRamEnabled_ = enabled && fastRam;
    }
    void generatorDestroyed(StreamingTransactionGeneratorImpl* generator);
    const std::vector<StreamingTransactionGeneratorImpl*>& generators() const {
        return generators_;
    }

  private:
    ChannelBusMaster* busMaster_;
    std::vector<StreamingTransactionGeneratorImpl*> generators_;
    FastRAM::BusMaster* fastRam_ = nullptr;
    bool fastRamEnabled_ = false;
};

}  // namespace pv
