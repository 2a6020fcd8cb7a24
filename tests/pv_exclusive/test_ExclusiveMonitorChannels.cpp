// The write channels a monitor keeps for revocation, on real channels driven directly: many of
// them, freed and opened while a revocation walks them, narrowed after they were tracked, and
// freeing each other while the monitor goes.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/pv/exclusive/ExclusiveMonitor.h"

namespace test_exclusive_channels {

using pv::ExclusiveMonitor;
using Impl = ExclusiveMonitor::Impl;
using WriteChannel = pv::Channel<pv::AccessWrite>;
using Range = tq::range_t<uint64_t>;

constexpr uint32_t kLoader = 1, kWriter = 2;

// One channel of the writer with direct access granted, and its holder, which counts the
// invalidations it is told of. The holder's reference goes with it unless given up before.
struct Held : pv::BusMasterObserver {
    Held(Impl::Snooper* snooper, Range range) : channel(WriteChannel::create()) {
        channel->reset(pv::TransactionAttributes{});
        channel->range = channel->targetRange = range;
        channel->directAccessGranted = 1;
        channel->addMasterObserver(this);
        snooper->nonExcl.pathExtended(channel);
    }
    ~Held() override { release(); }
    void release() {
        if (WriteChannel* c = channel) {
            channel = nullptr;
            c->release();
        }
    }
    void rangeInvalidated(Range) override {
        ++invalidations;
        if (onInvalidated) onInvalidated();
    }
    void resetSeen(bool, bool, bool) override {}

    WriteChannel* channel;
    int invalidations = 0;
    std::function<void()> onInvalidated;
};

struct Bench {
    // An exclusive load of the other master: revokes the writer's channels over the granule.
    void load(uint64_t address) { impl.exclusiveLoad(kLoader, false, address, 2, address, 0); }
    Held& open(Range range) {
        held.push_back(std::make_unique<Held>(writer, range));
        return *held.back();
    }
    std::vector<int> invalidations() const {
        std::vector<int> out;
        for (const auto& h : held) out.push_back(h->invalidations);
        return out;
    }
    void resetCounts() {
        for (auto& h : held) h->invalidations = 0;
    }

    Impl impl{ExclusiveMonitor::Config{}, nullptr};
    Impl::Snooper* writer = impl.getSnooper({kWriter, false});
    std::vector<std::unique_ptr<Held>> held;  // freed before the monitor
};

constexpr uint64_t kGranule = 0x800;

// Channel i starts at 4 * i and covers the granule.
Range covering(size_t i) { return Range(4 * i, 0xFFFF); }

TEST(ExclusiveMonitorChannels, AFreedChannelIsForgottenWhereverItSits) {
    Bench b;
    constexpr size_t kCount = 500;
    for (size_t i = 0; i < kCount; ++i) b.open(covering(i));
    // Free two of every three in a scattered order; each leaves its place in the middle of
    // whatever run of neighbours it had.
    size_t live = kCount;
    for (size_t step = 0; step < kCount; ++step) {
        const size_t i = (step * 7919) % kCount;
        if (i % 3 == 0) continue;
        b.held[i]->release();
        --live;
        ASSERT_EQ(b.writer->trackedChannels(), live);
    }
    b.load(kGranule);
    for (size_t i = 0; i < kCount; ++i)
        EXPECT_EQ(b.held[i]->invalidations, i % 3 == 0 ? 1 : 0) << "channel " << i;
    // Every one left is still found when it goes: a revocation after that touches none of them.
    for (auto& h : b.held) h->release();
    EXPECT_EQ(b.writer->trackedChannels(), 0u);
    b.load(kGranule);
}

TEST(ExclusiveMonitorChannels, ARevocationSeesTheSetAsItChangesUnderIt) {
    Bench b;
    constexpr size_t kFirst = 300, kOpened = 400;
    for (size_t i = 0; i < kFirst; ++i) b.open(covering(i));
    // Told of the revocation, every third holder gives its channel up; one holder well into
    // the walk frees every other channel (reached already or not), and a later one opens more
    // channels than the set had room for.
    int told = 0;
    for (size_t i = 0; i < kFirst; ++i)
        b.held[i]->onInvalidated = [&b, &told, i] {
            if (++told == 100) {
                for (size_t n = 1; n < kFirst; n += 2) b.held[n]->release();
            } else if (told == 120) {
                for (size_t n = 0; n < kOpened; ++n) b.open(Range(0x400 + n, 0xFFFF));
            }
            if (i % 3 == 0) b.held[i]->release();
        };
    b.load(kGranule);

    // Every channel alive when the walk got to it was revoked once, those opened meanwhile
    // too; a freed one was never reached after it went (the sanitizer sees that).
    ASSERT_EQ(b.held.size(), kFirst + kOpened);
    size_t live = 0;
    for (size_t i = 0; i < b.held.size(); ++i) {
        if (!b.held[i]->channel) continue;
        ++live;
        EXPECT_EQ(b.held[i]->invalidations, 1) << "channel " << i;
    }
    EXPECT_EQ(live, kFirst / 3 + kOpened);  // the even ones that are no multiple of 3
    EXPECT_EQ(b.writer->trackedChannels(), live);

    // Settled afterwards: the next revocation reaches each live channel once.
    for (auto& h : b.held) h->onInvalidated = nullptr;
    b.resetCounts();
    b.load(kGranule);
    for (size_t i = 0; i < b.held.size(); ++i)
        EXPECT_EQ(b.held[i]->invalidations, b.held[i]->channel ? 1 : 0) << "channel " << i;
}

TEST(ExclusiveMonitorChannels, ANestedRevocationWalksTheSameSet) {
    Bench b;
    for (size_t i = 0; i < 40; ++i) b.open(covering(i));
    // A holder answers its invalidation by another exclusive load elsewhere, which walks the
    // set again while the first walk runs; the inner walk frees a channel too.
    bool nested = false;
    b.held[5]->onInvalidated = [&] {
        if (nested) return;
        nested = true;
        b.held[6]->release();
        b.held[4]->release();
        b.load(kGranule + 0x100);
    };
    b.load(kGranule);
    for (size_t i = 0; i < b.held.size(); ++i) {
        if (!b.held[i]->channel) continue;
        // Each walk reached every channel alive when it got there once.
        EXPECT_EQ(b.held[i]->invalidations, 2) << "channel " << i;
    }
    EXPECT_EQ(b.writer->trackedChannels(), 38u);
}

TEST(ExclusiveMonitorChannels, ANarrowedChannelStaysTrackedOverItsNewRange) {
    Bench b;
    Held& h = b.open(Range(0, 0xFFFF));
    h.channel->restrictToPage(0x3456);
    EXPECT_TRUE(h.channel->targetRange == Range(0x3000, 0x3FFF));
    EXPECT_EQ(b.writer->trackedChannels(), 1u);
    b.load(0x100);
    EXPECT_EQ(h.invalidations, 0);
    b.load(0x3456);
    EXPECT_EQ(h.invalidations, 1);
    h.release();
    EXPECT_EQ(b.writer->trackedChannels(), 0u);
}

// Two channels whose holders give up the other's last reference when theirs is revoked.
template <class Access>
struct Pair {
    using C = pv::Channel<Access>;
    struct ReleaseOther : C::Observer {
        void channelRevoked(C*) override {
            if (C* c = *other) {
                *other = nullptr;
                c->release();
            }
        }
        C** other = nullptr;
    };
    Pair() {
        for (int i = 0; i < 2; ++i) {
            channels[i] = C::create();
            channels[i]->reset(pv::TransactionAttributes{});
            channels[i]->range = channels[i]->targetRange = Range(0x1000 * i, 0x1000 * i + 0xFFF);
            release[i].other = &channels[1 - i];
            channels[i]->addObserver(&release[i]);
        }
    }
    ~Pair() {
        for (C* c : channels)
            if (c) c->release();
    }
    C* channels[2];
    ReleaseOther release[2];
};

TEST(ExclusiveMonitorChannels, ChannelsFreeingEachOtherAsTheMonitorGoesAreEachRevokedOnce) {
    Pair<pv::AccessWrite> plain, exclusiveWrites;
    Pair<pv::AccessRead> exclusiveReads;
    {
        Impl impl(ExclusiveMonitor::Config{}, nullptr);
        Impl::Snooper* s = impl.getSnooper({kWriter, false});
        for (int i = 0; i < 2; ++i) {
            s->nonExcl.pathExtended(plain.channels[i]);
            s->excl.pathExtended(exclusiveWrites.channels[i]);
            s->excl.pathExtended(exclusiveReads.channels[i]);
        }
        ASSERT_EQ(s->trackedChannels(), 2u);
        ASSERT_EQ(s->guardedChannels(), 4u);
    }
    // Whichever of a pair went first freed the other.
    for (auto* c : plain.channels) EXPECT_EQ(c, nullptr);
    for (auto* c : exclusiveWrites.channels) EXPECT_EQ(c, nullptr);
    for (auto* c : exclusiveReads.channels) EXPECT_EQ(c, nullptr);
}

}  // namespace test_exclusive_channels
