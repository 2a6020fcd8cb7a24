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
// The lists lie one after the other: list 0 from slot 0, list 1 after it, list 2 after that.
// An append or removal in front of a list moves that list by one slot, so walks find their
// slots afresh on every step. When the slots move to the heap, slot 0 holds the block's address
// with bit 0 set (elements are pointers to objects with vtables, so their bit 0 is clear).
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
        void* const* d = data() + base<L>();
        for (uint32_t i = 0; i < count_[L]; ++i)
            if (d[i]) return true;
        return false;
    }
    template <uint32_t L>
    Element<L>* at(uint32_t i) const {
        return static_cast<Element<L>*>(data()[base<L>() + i]);
    }
    template <uint32_t L>
    uint32_t walkDepth() const {
        static_assert(L < 2, "list 2 is not walked");
        return depth_[L];
    }
    bool usesHeap() const { return onHeap(); }

    template <uint32_t L>
    void push_back(Element<L>* element) {
        if (count_[L] == UINT16_MAX) tooMany();
        if (total() == capacity()) grow();
        insertAt(base<L>() + count_[L], element);
        ++count_[L];
    }

    // Removes every occurrence.
    template <uint32_t L>
    void removeAll(Element<L>* element) {
        bool walked = false;
        if constexpr (L < 2) walked = depth_[L] > 0;
        for (uint32_t i = 0; i < count_[L];) {
            void** d = data() + base<L>();
            if (d[i] != element) {
                ++i;
            } else if (walked) {
                d[i++] = nullptr;
            } else {
                d[i] = d[count_[L] - 1];
                dropLast<L>();
            }
        }
    }

    // Takes the last element out (trailing holes are dropped first); null when none is left.
    template <uint32_t L>
    Element<L>* takeLast() {
        while (count_[L] > 0 && data()[base<L>() + count_[L] - 1] == nullptr) dropLast<L>();
        if (count_[L] == 0) return nullptr;
        void* const element = data()[base<L>() + count_[L] - 1];
        dropLast<L>();
        return static_cast<Element<L>*>(element);
    }

    // Calls f on every element of list L, elements appended during the walk included. f may
    // remove any element of any list and append new ones.
    template <uint32_t L, class F>
    void forEach(F&& f) {
        static_assert(L < 2, "list 2 is not walked");
        Walk<L> walk(*this);
        for (uint32_t i = 0; i < count_[L]; ++i)
            if (void* element = data()[base<L>() + i]) f(static_cast<Element<L>*>(element));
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
    uint32_t base() const {
        return L == 0 ? 0 : L == 1 ? count_[0] : uint32_t(count_[0]) + count_[1];
    }

    void insertAt(uint32_t position, void* element) {
        void** d = data();
        std::memmove(d + position + 1, d + position, sizeof(void*) * (total() - position));
        d[position] = element;
    }
    // Drops list L's last slot; the lists behind it move down by one.
    template <uint32_t L>
    void dropLast() {
        void** d = data();
        const uint32_t position = base<L>() + count_[L] - 1;
        std::memmove(d + position, d + position + 1, sizeof(void*) * (total() - position - 1));
        --count_[L];
    }

    template <uint32_t L>
    void fillHoles() {
        for (uint32_t i = 0; i < count_[L]; ++i) {
            while (count_[L] > i && data()[base<L>() + count_[L] - 1] == nullptr) dropLast<L>();
            if (i < count_[L] && data()[base<L>() + i] == nullptr) {
                void** d = data() + base<L>();
                d[i] = d[count_[L] - 1];
                dropLast<L>();
            }
        }
    }

    void grow() {
        uint32_t capacity = 2;
        while (capacity < 2 * this->capacity()) capacity *= 2;
        void** block = new void*[capacity + 1];
        block[0] = reinterpret_cast<void*>(uintptr_t(capacity));
        std::memcpy(block + 1, data(), sizeof(void*) * total());
        if (onHeap()) delete[] heapBlock();
        slots_[0] = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(block) | 1);
    }

    [[noreturn, gnu::noinline]] static void tooMany() {
        std::fputs("pv::CompactListTrio: too many elements or nested walks\n", stderr);
        std::abort();
    }

    void* slots_[N] = {};
    uint16_t count_[3] = {};
    uint8_t depth_[2] = {};
};

}  // namespace pv
