// Three pointer lists in one run of slots, for objects that keep several small observer lists
// of which most hold one or two elements: the room of one list with N slots instead of three
// list headers and three sets of slots.
//
// Each list behaves as a CompactList of its own (see SmallList.h): appends keep the order, a
// removal while nobody walks the list moves its last element into the freed place, a removal
// while the list is walked leaves a hole that the outermost walk of that list fills on its way
// out, and a walk sees the elements appended during it. What is done to one list never changes
// the order of another or disturbs a walk of another. Lists 0 and 1 can be walked; list 2 cannot
// (it has no holes).
//
// The lists lie one after the other: list 0 from slot 0, list 1 after it, list 2 after that. An
// append or removal in front of a list moves the lists behind it by one slot, so walks find their
// slots afresh after every call; lists that usually hold one element or none go last. When the
// slots move to the heap, slot 0 holds the block's address with bit 0 set (elements are pointers to
// objects with vtables, so their bit 0 is clear).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace pv {

template <typename A, typename B, typename C, uint32_t N>
class CompactListTrio {
    static_assert(N >= 1, "at least one slot in place");
    static_assert(alignof(A) > 1 && alignof(B) > 1 && alignof(C) > 1, "bit 0 tags the heap");

  public:
    template <uint32_t L>
    using Element = std::tuple_element_t<L, std::tuple<A, B, C>>;

    CompactListTrio() = default;
    ~CompactListTrio() { releaseStorage(); }
    CompactListTrio(const CompactListTrio&) = delete;
    CompactListTrio& operator=(const CompactListTrio&) = delete;

    // Slots of list L in use, holes included.
    template <uint32_t L>
    uint32_t size() const {
        return count_[L];
    }
    template <uint32_t L>
    bool empty() const {
        return count_[L] == 0;
    }
    template <uint32_t L>
    bool hasEntries() const {
        void* const* d = data() + begin<L>();
        for (uint32_t i = 0; i < count_[L]; ++i)
            if (d[i]) return true;
        return false;
    }
    template <uint32_t L>
    Element<L>* at(uint32_t i) const {
        return static_cast<Element<L>*>(data()[begin<L>() + i]);
    }
    template <uint32_t L>
    uint32_t walkDepth() const {
        static_assert(L < 2, "list 2 is not walked");
        return depth_[L];
    }
    bool usesHeap() const { return onHeap(); }

    template <uint32_t L>
    void push_back(Element<L>* element) {
        const uint32_t total = this->total();
        void** d = data();
        if (total == capacity()) d = grow();
        const uint32_t position = begin<L>() + count_[L];
        if constexpr (L < 2) move(d, position, position + 1, total - position);
        d[position] = element;
        ++count_[L];
    }

    // Removes every occurrence.
    template <uint32_t L>
    void removeAll(Element<L>* element) {
        bool walked = false;
        if constexpr (L < 2) walked = depth_[L] > 0;
        void** d = data();
        const uint32_t b = begin<L>();
        for (uint32_t i = b; i < b + count_[L];) {
            if (d[i] != element) {
                ++i;
            } else if (walked) {
                d[i++] = nullptr;
            } else {
                d[i] = d[b + count_[L] - 1];
                cut<L>(d, b, count_[L] - 1u);
            }
        }
    }

    // Takes the last element out (trailing holes are dropped first); null when none is left.
    template <uint32_t L>
    Element<L>* takeLast() {
        void** d = data();
        const uint32_t b = begin<L>();
        uint32_t n = count_[L];
        while (n > 0 && d[b + n - 1] == nullptr) --n;
        void* element = nullptr;
        if (n > 0) element = d[b + --n];
        if (n != count_[L]) cut<L>(d, b, n);
        return static_cast<Element<L>*>(element);
    }

    // Calls f on every element of list L, elements appended during the walk included. f may
    // remove any element of any list and append new ones.
    template <uint32_t L, class F>
    void forEach(F&& f) {
        static_assert(L < 2, "list 2 is not walked");
        Walk<L> walk(*this);
        void** d = data();
        for (uint32_t i = 0; i < count_[L]; ++i) {
            if (void* element = d[begin<L>() + i]) {
                f(static_cast<Element<L>*>(element));
                d = data();
            }
        }
    }

    // Frees the heap part; all lists are empty afterwards. Not during a walk.
    void releaseStorage() {
        if (onHeap()) delete[] heapBlock();
        for (uint32_t i = 0; i < N; ++i) slots_[i] = nullptr;
        count_[0] = count_[1] = count_[2] = 0;
    }

  private:
    template <uint32_t L>
    struct Walk {
        explicit Walk(CompactListTrio& l) : list(l) {
            if (list.depth_[L] == UINT8_MAX) tooMany();
            ++list.depth_[L];
        }
        ~Walk() {
            if (--list.depth_[L] == 0) list.fillHoles<L>();
        }
        CompactListTrio& list;
    };

    bool onHeap() const { return (reinterpret_cast<uintptr_t>(slots_[0]) & 1) != 0; }
    // The heap block: its capacity in word 0, the slots after it.
    void** heapBlock() const {
        return reinterpret_cast<void**>(reinterpret_cast<uintptr_t>(slots_[0]) - 1);
    }
    void** data() { return onHeap() ? heapBlock() + 1 : slots_; }
    void* const* data() const { return onHeap() ? heapBlock() + 1 : slots_; }
    uint32_t capacity() const {
        return onHeap() ? uint32_t(reinterpret_cast<uintptr_t>(heapBlock()[0])) : N;
    }
    uint32_t total() const { return uint32_t(count_[0]) + count_[1] + count_[2]; }
    template <uint32_t L>
    uint32_t begin() const {
        return L == 0 ? 0 : L == 1 ? count_[0] : uint32_t(count_[0]) + count_[1];
    }

    // Moves n slots from `from` to `to` (the ranges may overlap); mostly zero or one.
    static void move(void** d, uint32_t from, uint32_t to, uint32_t n) {
        if (n == 1)
            d[to] = d[from];
        else if (n > 1)
            std::memmove(d + to, d + from, sizeof(void*) * n);
    }
    // List L, which starts at slot b, keeps its first n slots; the lists behind it move down.
    template <uint32_t L>
    void cut(void** d, uint32_t b, uint32_t n) {
        if constexpr (L < 2) {
            const uint32_t behind = b + count_[L];
            move(d, behind, b + n, total() - behind);
        }
        count_[L] = static_cast<uint16_t>(n);
    }

    template <uint32_t L>
    void fillHoles() {
        void** d = data();
        const uint32_t b = begin<L>();
        uint32_t n = count_[L];
        for (uint32_t i = 0; i < n; ++i) {
            while (n > i && d[b + n - 1] == nullptr) --n;
            if (i < n && d[b + i] == nullptr) d[b + i] = d[b + --n];
        }
        if (n != count_[L]) cut<L>(d, b, n);
    }

    // Doubles the room (all lists together hold fewer than 2^16); returns the new slots.
    [[gnu::noinline]] void** grow() {
        if (total() >= UINT16_MAX) tooMany();
        uint32_t capacity = 2;
        while (capacity < 2 * this->capacity()) capacity *= 2;
        if (capacity > UINT16_MAX) capacity = UINT16_MAX;
        void** block = new void*[capacity + 1];
        block[0] = reinterpret_cast<void*>(uintptr_t(capacity));
        std::memcpy(block + 1, data(), sizeof(void*) * total());
        if (onHeap()) delete[] heapBlock();
        slots_[0] = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(block) | 1);
        return block + 1;
    }

    [[noreturn, gnu::noinline]] static void tooMany() {
        std::fputs("pv::CompactListTrio: too many elements or nested walks\n", stderr);
        std::abort();
    }

    void* slots_[N] = {};
    uint16_t count_[3] = {};
    uint8_t depth_[2] = {};  // walks running in lists 0 and 1
};

}  // namespace pv
