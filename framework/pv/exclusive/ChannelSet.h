// A set of channels found by their address, for an observer that holds many channels and walks
// them while they change under it: one word an element in a table kept between half and three
// quarters full as it grows, no block of its own.
//
// Open addressing with linear probing from a multiplicative hash of the address, in a table that
// grows by half (a whole power of two would leave it half empty just past each step). Outside a
// walk a removal moves the rest of its probe run back, so the table never holds tombstones there.
// While a walk runs (depth > 0) nothing moves: a removal leaves a tombstone, an addition waits in a
// side list, and the walk visits the table and then the side list, additions made during the
// walk included. The outermost walk drops the tombstones and files the additions on its way out.
//
// Removals outside a walk leave the table its size: channels are revoked and opened again in
// bursts (a reset of the interconnect, a remap), and the next burst then finds its room.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace pv {

template <class T>
class ChannelSet {
  public:
    ChannelSet() = default;
    ~ChannelSet() { delete[] slots_; }
    ChannelSet(const ChannelSet&) = delete;
    ChannelSet& operator=(const ChannelSet&) = delete;

    // Elements, those added during a walk included.
    uint32_t size() const { return live_ + waitingLive_; }
    bool empty() const { return size() == 0; }
    // Slots of the table (0 before the first element).
    uint32_t capacity() const { return capacity_; }
    uint32_t walkDepth() const { return depth_; }

    bool contains(const T* element) const {
        return findSlot(element) != kNone || findWaiting(element) != kNone;
    }

    // False when the element is in already.
    bool insert(T* element) {
        if (depth_ > 0) {
            if (contains(element)) return false;
            waiting_.push_back(element);
            ++waitingLive_;
            return true;
        }
        // Outside a walk nothing waits and the table has no tombstones: a probe that misses
        // the element ends where it goes.
        if (slots_) {
            const uintptr_t value = reinterpret_cast<uintptr_t>(element);
            uint32_t i = home(value);
            for (; slots_[i] != kEmpty; i = next(i))
                if (slots_[i] == value) return false;
            if (uint64_t(live_ + 1) * 4 <= uint64_t(capacity_) * 3) {
                slots_[i] = value;
                ++live_;
                return true;
            }
        }
        place(element);
        return true;
    }

    // False when the element was not in.
    bool erase(const T* element) {
        const uint32_t i = findSlot(element);
        if (i == kNone) {
            const uint32_t w = findWaiting(element);
            if (w == kNone) return false;
            waiting_[w] = nullptr;
            --waitingLive_;
            return true;
        }
        --live_;
        if (depth_ > 0) {
            slots_[i] = kTombstone;
            ++tombstones_;
        } else {
            closeGap(i);
        }
        return true;
    }

    // Calls f on every element, elements added during the walk included, each once. f may add
    // and remove elements (itself too) and walk the set again.
    template <class F>
    void forEach(F&& f) {
        Walk walk(*this);
        const uint32_t n = capacity();
        for (uint32_t i = 0; i < n; ++i)
            if (slots_[i] > kTombstone) f(reinterpret_cast<T*>(slots_[i]));
        for (size_t i = 0; i < waiting_.size(); ++i)
            if (T* element = waiting_[i]) f(element);
    }

    // Whether pred holds for an element; pred must not change the set.
    template <class P>
    bool any(P&& pred) const {
        for (uint32_t i = 0; i < capacity(); ++i)
            if (slots_[i] > kTombstone && pred(reinterpret_cast<const T*>(slots_[i]))) return true;
        for (const T* element : waiting_)
            if (element && pred(element)) return true;
        return false;
    }

  private:
    static constexpr uintptr_t kEmpty = 0;
    static constexpr uintptr_t kTombstone = 1;
    static constexpr uint32_t kNone = ~uint32_t(0);
    static constexpr uint32_t kMinCapacity = 8;

    struct Walk {
        explicit Walk(ChannelSet& s) : set(s) { ++set.depth_; }
        ~Walk() {
            if (--set.depth_ == 0) set.settle();
        }
        ChannelSet& set;
    };

    // The hash's top 32 bits scaled to the table.
    uint32_t home(uintptr_t value) const {
        const uint64_t hash = (uint64_t(value) * 0x9E3779B97F4A7C15ull) >> 32;
        return static_cast<uint32_t>((hash * capacity_) >> 32);
    }
    uint32_t next(uint32_t i) const { return i + 1 == capacity_ ? 0 : i + 1; }
    // Steps from slot `from` forwards to slot `to`.
    uint32_t distance(uint32_t from, uint32_t to) const {
        return to >= from ? to - from : to + capacity_ - from;
    }

    uint32_t findSlot(const T* element) const {
        if (!slots_) return kNone;
        const uintptr_t value = reinterpret_cast<uintptr_t>(element);
        for (uint32_t i = home(value);; i = next(i)) {
            if (slots_[i] == value) return i;
            if (slots_[i] == kEmpty) return kNone;
        }
    }

    uint32_t findWaiting(const T* element) const {
        for (size_t i = 0; i < waiting_.size(); ++i)
            if (waiting_[i] == element) return static_cast<uint32_t>(i);
        return kNone;
    }

    // A table for what is left after a walk's removals: half full; none for nothing.
    uint32_t fittingCapacity() const {
        if (live_ == 0) return 0;
        return live_ * 2 > kMinCapacity ? live_ * 2 : kMinCapacity;
    }

    // Not during a walk; the element is not in.
    void place(T* element) {
        if (uint64_t(live_ + 1) * 4 > uint64_t(capacity()) * 3)
            resize(capacity_ ? capacity_ + capacity_ / 2 : kMinCapacity);
        const uintptr_t value = reinterpret_cast<uintptr_t>(element);
        uint32_t i = home(value);
        while (slots_[i] != kEmpty) i = next(i);
        slots_[i] = value;
        ++live_;
    }

    // Empties slot i and moves back every later element of its probe run that may sit there,
    // so that no lookup stops short of an element. Not during a walk (no tombstones then).
    void closeGap(uint32_t i) {
        for (uint32_t j = next(i);; j = next(j)) {
            const uintptr_t value = slots_[j];
            if (value == kEmpty) break;
            // The element at j may fill the gap unless its home lies after the gap, up to j.
            if (distance(home(value), j) >= distance(i, j)) {
                slots_[i] = value;
                i = j;
            }
        }
        slots_[i] = kEmpty;
    }

    // Refiles the live elements in a table of `capacity` slots (none for 0); drops tombstones.
    void resize(uint32_t capacity) {
        uintptr_t* old = slots_;
        const uint32_t oldCapacity = this->capacity();
        slots_ = capacity ? new uintptr_t[capacity]() : nullptr;
        capacity_ = capacity;
        tombstones_ = 0;
        for (uint32_t i = 0; i < oldCapacity; ++i) {
            const uintptr_t value = old[i];
            if (value <= kTombstone) continue;
            uint32_t s = home(value);
            while (slots_[s] != kEmpty) s = next(s);
            slots_[s] = value;
        }
        delete[] old;
    }

    void settle() {
        // Nothing joined the table during the walk: it needs no more room than it has. Refiled
        // anyway, it shrinks if little is left.
        if (tombstones_ != 0) resize(live_ * 8 < capacity() ? fittingCapacity() : capacity());
        if (waiting_.empty()) return;
        std::vector<T*> waiting;
        waiting.swap(waiting_);
        waitingLive_ = 0;
        for (T* element : waiting)
            if (element) place(element);
    }

    uintptr_t* slots_ = nullptr;  // an element's address, kEmpty or kTombstone
    uint32_t capacity_ = 0;
    uint32_t live_ = 0;  // elements in the table
    uint32_t tombstones_ = 0;
    uint32_t waitingLive_ = 0;
    uint16_t depth_ = 0;
    std::vector<T*> waiting_;  // added during a walk; null where removed since
};

}  // namespace pv
