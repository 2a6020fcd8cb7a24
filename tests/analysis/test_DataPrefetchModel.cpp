// The data prefetcher against a plain model of its algorithm (every entry visited, expiry
// first, on each miss), access by access: same calls on the cache, same tables, same counts.
// The prefetcher skips work the model does (entries not valid, an expiry test before any entry
// can expire); this shows the skipping changes nothing, for table sizes over one word of valid
// bits, short lifetimes and Resets in between.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "analysis/plugins/DataPrefetchPlugin.h"

namespace {
namespace model {

// Drives the prefetcher and a plain reimplementation of it with one pseudo-random address sequence
// and compares them after every access. Each side has its own recording cache, so neither sees
// lines the other fetched. compare() configures and resets both, then seeds std::rand alike before
// each side takes a step, because table slots are drawn from it. The accessed line is then filled
// in both caches, and tables, counters and call logs must agree; the run stops at the first
// difference.
struct Params {
    uint32_t historyLength = 12, historyThreshold = 3, lfbEntries = 8, pfCount = 4, mbsExpire = 256,
             trackerCount = 100, initialNumber = 4;
    bool allLevels = false;
};

// A direct-mapped table of 64 lines of 64 bytes (collisions on purpose) that records every
// call; the driver fills the accessed line after each access, as the processor does.
struct Cache : DataPrefetchCacheInterface {
    uint32_t levels = 2;
    uint64_t tags[64] = {};
    std::ostringstream calls;
    static unsigned slot(uint64_t a) { return unsigned(a >> 6) % 64; }
    void fill(uint64_t a) { tags[slot(a)] = (a >> 6) + 1; }
    uint32_t LevelCount() override { return levels; }
    bool IsLinePresent(uint64_t a, uint64_t c, uint32_t level) override {
        const bool hit = tags[slot(a)] == (a >> 6) + 1;
        calls << "I" << std::hex << a << "," << c << "," << level << "=" << hit << ";";
        return hit;
    }
    bool PrefetchLine(uint64_t a, uint64_t c, uint32_t level) override {
        calls << "P" << std::hex << a << "," << c << "," << level << ";";
        fill(a);
        return true;
    }
};

// The algorithm step by step, as plain as it reads.
struct Prefetcher {
    Params p;
    Cache& cache;
    uint64_t accessCount = 0, history = 0, issued = 0, hits = 0;
    std::vector<AccessStreamEntry> entries;
    std::vector<PrefetchStream> streams;
    std::vector<TrackedPrefetch> tracker;
    uint32_t trackerNext = 0, streamNext = 0;
    std::map<uint64_t, uint32_t> recent;

    Prefetcher(const Params& p, Cache& cache) : p(p), cache(cache) {}

    // Clears the flags and cursors only. Stale fields stay, and same() still compares them. The
    // history, the counters and `recent` carry over; with the tracker slots invalid, addresses
    // recorded before a reset are no longer erased from `recent`.
    void reset() {
        entries.resize(p.lfbEntries);
        for (auto& e : entries) e.valid = e.strideSeen = 0;
        streams.resize(p.pfCount);
        for (auto& s : streams) s.valid = 0;
        streamNext = 0;
        tracker.resize(p.trackerCount);
        for (auto& t : tracker) t.valid = 0;
        trackerNext = 0;
    }

    // Takes exactly one std::rand draw and counts over the passing entries in index order, so the
    // prefetcher's own search has to draw and count alike. At least one entry must pass, or the
    // modulo divides by zero. With entries 2, 5 and 6 passing, a draw of 7 gives 7 % 3 = 1, entry
    // 5.
    template <typename T, typename Pred>
    static size_t pick(const std::vector<T>& table, Pred pred) {
        std::vector<size_t> passing;
        for (size_t i = 0; i < table.size(); ++i)
            if (pred(table[i])) passing.push_back(i);
        return passing[size_t(std::rand()) % passing.size()];
    }

    void access(uint64_t a, uint64_t c) {
        ++accessCount;
        const bool hit = cache.IsLinePresent(a, c, 0xFFFF);
        // The count rises before issue() runs, so it already matters in this access. It rises even
        // when the stream has stopped or its slot has been reused.
        if (hit && recent.count(a)) {
            ++streams[recent[a]].remaining;
            ++hits;
        }
        // The newest outcome is in bit 0, 1 for a miss, and the mask drops the oldest. With length
        // 4, 1011 followed by a hit becomes 0110. The shift limits the length to 63.
        history = ((history << 1) & ((uint64_t(1) << p.historyLength) - 1)) | (hit ? 0 : 1);
        // Comes before the miss reaches the tables, so a stream found by this access sends its
        // first prefetch at a later one.
        if (uint32_t(__builtin_popcountll(history)) <= p.historyThreshold) issue();
        if (hit) return;
        const uint64_t line = a & ~uint64_t(63);
        // Entries without a stride seen do not expire. The limit itself is still alive: with
        // mbsExpire 3, an entry touched at access 10 survives 13 and goes at 14. Expiring before
        // matching keeps an old entry from claiming this miss.
        for (auto& e : entries)
            if (e.valid && e.strideSeen && accessCount - e.lastTouch > p.mbsExpire)
                e.valid = e.strideSeen = 0;
        bool known = false;
        for (auto& e : entries) {
            // Both are multiples of 64, so the XOR is at most 0xFC0 inside a 4 KiB page and at
            // least 0x1000 across pages.
            if (!e.valid || (line ^ e.line) >= 0xFFF) continue;
            if (line == e.line) {
                known = true;
                continue;
            }
            const int64_t d = int64_t(line - e.line);
            if (d < -192 || d > 192) continue;
            known = true;
            e.lastTouch = accessCount;
            e.line = line;
            // Misses at 0x1000, 0x1040 and 0x1080 create the entry, record stride 64 and confirm
            // it. strideSeen stays set, so 0x10C0 allocates again. The loop has no break: one miss
            // can advance several entries.
            if (e.strideSeen && e.stride == int32_t(d)) {
                allocate(line, int32_t(d), e.context);
            } else if (e.strideSeen) {
                e.strideSeen = 0;
            } else {
                e.strideSeen = 1;
                e.stride = int32_t(d);
            }
        }
        if (known) return;
        bool anyInvalid = false, anyUnseen = false;
        for (const auto& e : entries) {
            anyInvalid |= !e.valid;
            anyUnseen |= !e.strideSeen;
        }
        size_t chosen = 0;
        if (anyInvalid) {
            chosen = pick(entries, [](const auto& e) { return !e.valid; });
        } else if (anyUnseen) {
            // Entry 0 may have its stride seen; the flag keeps its lastTouch out of the
            // comparison. Ties keep the lowest index.
            bool first = true;
            for (size_t i = 0; i < entries.size(); ++i) {
                if (entries[i].strideSeen) continue;
                if (first || entries[i].lastTouch < entries[chosen].lastTouch) chosen = i;
                first = false;
            }
        } else {
            chosen = pick(entries, [](const auto&) { return true; });
        }
        auto& e = entries[chosen];
        e.valid = 1;
        e.strideSeen = 0;
        e.line = line;
        e.context = c;
        // Not read until strideSeen is set, but same() compares it, so the prefetcher must store
        // the same number.
        e.stride = 37;
        e.lastTouch = accessCount;
    }

    void allocate(uint64_t start, int32_t stride, uint64_t c) {
        bool anyInvalid = false;
        for (const auto& s : streams) anyInvalid |= !s.valid;
        size_t chosen = 0;
        if (anyInvalid) {
            chosen = pick(streams, [](const auto& s) { return !s.valid; });
        } else {
            for (size_t i = 1; i < streams.size(); ++i)
                if (streams[i].lastUse < streams[chosen].lastUse) chosen = i;
        }
        auto& s = streams[chosen];
        s.valid = 1;
        s.start = start;
        s.stride = stride;
        s.context = c;
        s.next = start + uint64_t(int64_t(stride));
        s.lastUse = accessCount;
        s.remaining = p.initialNumber;
    }

    // Sends at most one prefetch, from the first valid stream at or after the cursor. The cursor
    // moves on by one whichever stream sent, or if none did: with four streams, cursor 1 and only
    // stream 3 valid, stream 3 sends and the cursor becomes 2.
    void issue() {
        const uint32_t n = uint32_t(streams.size());
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t k = (streamNext + i) % n;
            auto& s = streams[k];
            if (!s.valid) continue;
            send(s.next, s.context, k);
            --s.remaining;
            s.next += uint64_t(int64_t(s.stride));
            s.lastUse = accessCount;
            // Judged on the address after the one sent: a stream started at 0xF80 with stride 64
            // sends 0xFC0, finds next at 0x1000 and stops.
            if ((s.next ^ s.start) >= 0x1000 || s.remaining == 0) s.valid = 0;
            break;
        }
        if (++streamNext == n) streamNext = 0;
    }

    // Counts one prefetch however many levels it goes to. The tracker is a ring: reusing a slot
    // first removes its old address from `recent`. An address already there takes no slot and
    // keeps the index of the stream that first sent it.
    void send(uint64_t a, uint64_t c, uint32_t k) {
        ++issued;
        if (!recent.count(a)) {
            auto& slot = tracker[trackerNext];
            if (slot.valid) recent.erase(slot.line);
            slot.valid = 1;
            slot.line = a;
            recent[a] = k;
            if (++trackerNext == p.trackerCount) trackerNext = 0;
        }
        if (!p.allLevels) {
            cache.PrefetchLine(a, c, 0xFFFF);
            return;
        }
        for (uint32_t level = 0; level < cache.levels; ++level) cache.PrefetchLine(a, c, level);
    }
};

std::string describe(const std::vector<AccessStreamEntry>& entries,
                     const std::vector<PrefetchStream>& streams,
                     const std::map<uint64_t, uint32_t>& recent, uint64_t issued, uint64_t hits) {
    std::ostringstream os;
    os << std::hex;
    for (const auto& e : entries)
        os << "E" << e.line << "," << e.stride << "," << int(e.valid) << int(e.strideSeen) << ","
           << e.lastTouch << "," << e.context << ";";
    for (const auto& s : streams)
        os << "S" << int(s.valid) << "," << s.start << "," << s.remaining << "," << s.next << ","
           << s.stride << "," << s.lastUse << "," << s.context << ";";
    for (const auto& [a, k] : recent) os << "R" << a << "=" << k << ";";
    os << "issued " << issued << " hits " << hits;
    return os.str();
}

// Invalid entries are compared too. The history, cursors and tracker are not; a difference there
// appears once it changes a call or a table.
bool same(const ExampleDataPrefetcher& real, const Prefetcher& reference) {
    auto entry = [](const AccessStreamEntry& e) {
        return std::make_tuple(e.line, e.stride, e.valid, e.strideSeen, e.lastTouch, e.context);
    };
    auto stream = [](const PrefetchStream& s) {
        return std::make_tuple(s.valid, s.start, s.remaining, s.next, s.stride, s.lastUse,
                               s.context);
    };
    const auto& entries = real.AccessStreams();
    const auto& streams = real.Streams();
    if (entries.size() != reference.entries.size() || streams.size() != reference.streams.size())
        return false;
    for (size_t i = 0; i < entries.size(); ++i)
        if (entry(entries[i]) != entry(reference.entries[i])) return false;
    for (size_t i = 0; i < streams.size(); ++i)
        if (stream(streams[i]) != stream(reference.streams[i])) return false;
    return real.RecentPrefetches() == reference.recent &&
           real.PrefetchesIssued() == reference.issued && real.PrefetchHits() == reference.hits;
}

// Addresses from several strided runs (ascending and descending, inside a page and across
// pages), returns to earlier lines and jumps far away; the contexts vary with the run.
struct Accesses {
    std::mt19937_64 random;
    struct Run {
        uint64_t at;
        int64_t step;
    };
    std::vector<Run> runs;
    explicit Accesses(uint64_t seed) : random(seed) {
        for (int i = 0; i < 6; ++i) runs.push_back(start());
    }
    Run start() {
        static const int64_t steps[] = {4, 8, 64, 128, -4, -64, -128, 192, 256, 16};
        // Braced initializers are evaluated left to right, which fixes the order of the three
        // draws and so the sequence for a seed.
        return {(random() % 64) * 0x1000 + (random() % 64) * 64, steps[random() % 10]};
    }
    std::pair<uint64_t, uint64_t> next() {
        const unsigned roll = unsigned(random() % 100);
        if (roll < 3) return {random() % (uint64_t(1) << 40), roll};  // anywhere
        Run& r = runs[random() % runs.size()];
        if (roll < 6) r = start();
        const uint64_t a = r.at;
        // Unsigned, so a descending run that passes 0 goes on at the top of the address space.
        r.at += uint64_t(r.step);
        return {a, uint64_t(&r - runs.data())};
    }
};

void compare(const Params& p, uint64_t seed, int steps) {
    DataPrefetchPlugin::ParameterValues v;
    auto set = [&](uint32_t id, int64_t value) {
        v[id] = ksnapi::SKIVParameterValue_t(id, 3, value);
    };
    set(DataPrefetchPlugin::kHistoryLength, p.historyLength);
    set(DataPrefetchPlugin::kHistoryThreshold, p.historyThreshold);
    set(DataPrefetchPlugin::kLfbEntries, p.lfbEntries);
    set(DataPrefetchPlugin::kPfCount, p.pfCount);
    set(DataPrefetchPlugin::kMbsExpire, p.mbsExpire);
    set(DataPrefetchPlugin::kPfTrackerCount, p.trackerCount);
    set(DataPrefetchPlugin::kPfInitialNumber, p.initialNumber);
    set(DataPrefetchPlugin::kPrefetchAllLevels, p.allLevels);
    DataPrefetchPlugin plugin("model", v);
    Cache realCache, modelCache;
    std::unique_ptr<ExampleDataPrefetcher> real(
        dynamic_cast<ExampleDataPrefetcher*>(plugin.CreateHandler(&realCache)));
    Prefetcher reference(p, modelCache);
    real->Reset();
    reference.reset();
    Accesses accesses(seed);
    for (int step = 0; step < steps; ++step) {
        if (step % 1500 == 1499) {  // the tables start again, recent prefetches stay
            real->Reset();
            reference.reset();
        }
        const auto [address, context] = accesses.next();
        // Each step draws the same numbers in both.
        std::srand(unsigned(step));
        real->OnAccess(4, false, address, context);
        std::srand(unsigned(step));
        reference.access(address, context);
        realCache.fill(address);
        modelCache.fill(address);
        if (!same(*real, reference) || realCache.calls.str() != modelCache.calls.str()) {
            const std::string got =
                describe(real->AccessStreams(), real->Streams(), real->RecentPrefetches(),
                         real->PrefetchesIssued(), real->PrefetchHits());
            const std::string want = describe(reference.entries, reference.streams,
                                              reference.recent, reference.issued, reference.hits);
            ADD_FAILURE() << "step " << step << " (0x" << std::hex << address << std::dec
                          << ")\n got: " << got << "\nwant: " << want
                          << "\n calls: " << realCache.calls.str()
                          << "\nwanted: " << modelCache.calls.str();
            return;
        }
        realCache.calls.str("");
        modelCache.calls.str("");
    }
    // The runs reached what the skipping is about.
    EXPECT_GT(real->PrefetchesIssued(), 0u);
}

}  // namespace model

TEST(DataPrefetchModel, EveryAccessLeavesWhatThePlainAlgorithmLeaves) {
    // A threshold of 63 lets every access issue, since the history has at most 63 bits. Tables of
    // 70 and 150 entries need two and three 64-bit words.
    struct Case {
        const char* name;
        // Rows fill Params by position, so a field added anywhere but at its end shifts their
        // values.
        model::Params p;
    } cases[] = {
        {"defaults", {}},
        {"issues at every access", {12, 63, 8, 4, 256, 100, 4, false}},
        {"short lifetimes", {12, 63, 8, 4, 3, 100, 4, false}},
        {"lifetime of one", {6, 63, 5, 2, 1, 7, 2, false}},
        {"one entry, one stream", {4, 63, 1, 1, 16, 3, 1, false}},
        {"more entries than one word holds", {12, 63, 70, 4, 40, 100, 8, false}},
        {"two words and a half", {63, 63, 150, 9, 9, 300, 3, true}},
        {"all levels", {12, 10, 8, 4, 30, 5, 4, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint64_t seed : {1, 2}) model::compare(c.p, seed, 5000);
    }
}

}  // namespace
