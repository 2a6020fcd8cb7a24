/*
 * Checks how a flag tells its observers of changes and of its own end, and how a monitor combines
 * several flags into one. The recorder notes each call and can change the observer list from
 * inside it. A monitor watches each flag for a wanted value and counts the matches; it is true
 * while that count is above zero and is itself a flag that can be observed. Flags, monitors and
 * observers are destroyed in different orders, because each side holds pointers to the other.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "framework/tq/trace/ActivationFlag.h"

namespace {

// Records each notification; optionally runs an action inside it.
struct Recorder : ActivationFlagObserver {
    std::vector<bool> values;
    int destroyed = 0;
    std::function<void()> onChange;
    void flagChanged(bool v) override {
        values.push_back(v);
        // Runs after the value is noted, so an observer that removes itself here has still
        // recorded the call.
        if (onChange) onChange();
    }
    void flagDestroyed() override { ++destroyed; }
};

}  // namespace

TEST(ActivationFlag, NotifiesOnChangeOnly) {
    Recorder a, b;  // observers outlive the flag that tells them of its end
    ActivationFlag flag;
    flag.addObserver(&a);
    flag.addObserver(&b);
    // A new flag is false, so this sets what is already there and nobody is called.
    flag.set(false);
    flag.set(true);
    flag.set(true);
    flag.set(false);
    EXPECT_EQ(a.values, (std::vector<bool>{true, false}));
    EXPECT_EQ(b.values, a.values);
    flag.removeObserver(&a);
    flag.removeObserver(&a);  // not in the list any more
    flag.set(true);
    EXPECT_EQ(a.values.size(), 2u);
    EXPECT_EQ(b.values.size(), 3u);
}

TEST(ActivationFlag, ObserversMayChangeTheListDuringANotification) {
    // More observers than the inline slots, so the walk crosses into the overflow list.
    std::vector<std::unique_ptr<Recorder>> r;
    for (int i = 0; i < 7; ++i) r.push_back(std::make_unique<Recorder>());
    Recorder late;
    ActivationFlag flag;
    for (auto& o : r) flag.addObserver(o.get());
    // The actions run in the middle of the walk through the observers, where a removal must
    // neither skip a neighbour nor call an observer that is gone.
    r[1]->onChange = [&] { flag.removeObserver(r[1].get()); };  // itself
    r[2]->onChange = [&] { flag.removeObserver(r[5].get()); };  // one not yet called
    r[3]->onChange = [&] {
        flag.addObserver(&late);  // called in the same walk
        // Cleared after the first use, so that the second change does not add the late observer
        // again.
        r[3]->onChange = nullptr;
    };
    r[6]->onChange = [&] { flag.removeObserver(r[6].get()); };  // the last slot
    flag.set(true);
    for (int i : {0, 1, 2, 3, 4, 6}) EXPECT_EQ(r[i]->values.size(), 1u) << i;
    // The third observer took this one out before the walk reached it.
    EXPECT_TRUE(r[5]->values.empty());
    EXPECT_EQ(late.values.size(), 1u);

    // The second change shows the list that the first one left: observers 1, 5 and 6 are out, and
    // the late one is in.
    flag.set(false);
    EXPECT_EQ(r[1]->values.size(), 1u);
    EXPECT_TRUE(r[5]->values.empty());
    EXPECT_EQ(r[6]->values.size(), 1u);
    for (int i : {0, 2, 3, 4}) EXPECT_EQ(r[i]->values.size(), 2u) << i;
    EXPECT_EQ(late.values.size(), 2u);
}

TEST(ActivationFlag, DestructionTellsEveryObserver) {
    Recorder a, b;
    {
        ActivationFlag flag(true);
        EXPECT_TRUE(flag.get());
        flag.addObserver(&a);
        flag.addObserver(&b);
    }
    EXPECT_EQ(a.destroyed, 1);
    EXPECT_EQ(b.destroyed, 1);
}

// The count goes 1, 2, 1, 0 as a and b are switched on and then off in turn. The observer sees
// only the two changes of the combined value, not the steps between.
TEST(ActivationFlagMonitor, IsTrueWhileAnyWatchedFlagHasItsWantedValue) {
    Recorder seen;
    ActivationFlag a, b;
    ActivationFlagMonitor m;
    m.addObserver(&seen);
    EXPECT_NE(m.watch(&a, true), nullptr);
    EXPECT_EQ(m.watch(nullptr, true), nullptr);
    m.watch(&b, true);
    EXPECT_FALSE(m.get());
    a.set(true);
    EXPECT_TRUE(m.get());
    b.set(true);
    a.set(false);
    EXPECT_TRUE(m.get());
    b.set(false);
    EXPECT_FALSE(m.get());
    EXPECT_EQ(seen.values, (std::vector<bool>{true, false}));

    // Wants the value false, so it matches from the start and stops when a is set.
    ActivationFlagMonitor inverted(&a, false);
    EXPECT_TRUE(inverted.get());
    a.set(true);
    EXPECT_FALSE(inverted.get());

    a.set(false);
    // The copy watches the same flags with a count of its own; unwatching b on it later leaves the
    // original as it was.
    ActivationFlagMonitor copy(m);
    EXPECT_FALSE(copy.get());
    b.set(true);
    EXPECT_TRUE(copy.get());
    copy.unwatch(&b);
    EXPECT_FALSE(copy.get());
    a.set(true);  // a is still watched
    EXPECT_TRUE(copy.get());
    EXPECT_EQ(copy.matchCount(), 1);
    // Flag a is still true here, so the count must be cleared along with the entries.
    copy.unwatchAll();
    EXPECT_FALSE(copy.get());
    EXPECT_EQ(copy.matchCount(), 0);
}

TEST(ActivationFlagMonitor, ForgetsAFlagThatIsDestroyed) {
    ActivationFlag b;
    ActivationFlagMonitor m;
    {
        ActivationFlag a(true);
        // The flag matches when it is destroyed. The monitor must take that match back, or the
        // count would stay at 1 for a flag that no longer exists.
        m.watch(&a, true);
        m.watch(&b, true);
        EXPECT_TRUE(m.get());
        EXPECT_EQ(m.matchCount(), 1);
    }
    EXPECT_EQ(m.matchCount(), 0);
    EXPECT_FALSE(m.get());
    b.set(true);
    EXPECT_TRUE(m.get());
    // A null entry is what watch() returns for a null flag, so it is accepted here.
    m.unwatchEntry(nullptr);
}

TEST(ActivationFlagMonitor, MonitorDestroyedBeforeItsFlags) {
    Recorder other;
    ActivationFlag a;
    a.addObserver(&other);
    { ActivationFlagMonitor m(&a, true); }
    a.set(true);  // the monitor's entry is no longer an observer
    EXPECT_EQ(other.values.size(), 1u);
}
