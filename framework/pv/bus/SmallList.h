// A small vector of pointers with inline room for N, made for observer lists that are changed
// while they are walked. While a walk is running (depth > 0) a removal leaves a hole (null)
// instead of moving elements, walks skip holes, and the outermost walk fills the holes by moving
// the last elements into them on its way out. A removal while nobody walks moves the last
// element into the freed place, so order is kept only by appends.
//
// CompactList is the same list in less room, for lists that are changed and walked but never
// read on an access path: its inline slots share their place with the heap pointer, and its
// counts fit one word (16 bytes for one slot against SmallList's 32). Finding an element costs
// a test of where the slots are.
#pragma once

#include <cstdint>
#include <cstring>

namespace pv {

template <typename T, uint32_t N>
class SmallList {
  public:
    SmallList() = default;
    ~SmallList() { releaseStorage(); }
    SmallList(const SmallList&) = delete;
    SmallList& operator=(const SmallList&) = delete;

    // Slots in use, holes included.
    uint32_t size() const { return size_; }
    // No slot in use. Holes only exist during a walk; use hasEntries() there.
    bool empty() const { return size_ == 0; }
    bool hasEntries() const {
        for (uint32_t i = 0; i < size_; ++i)
            if (data_[i]) return true;
        return false;
    }
    T* operator[](uint32_t i) const { return data_[i]; }
    T* back() const { return data_[size_ - 1]; }
    uint32_t walkDepth() const { return depth_; }
    // Slots that live outside the inline area are on the heap.
    bool usesHeap() const { return data_ != inline_; }

    void push_back(T* element) {
        if (size_ == capacity_) grow();
        data_[size_++] = element;
    }
    void replaceBack(T* element) { data_[size_ - 1] = element; }

    // Removes every occurrence.
    void removeAll(T* element) {
        for (uint32_t i = 0; i < size_;) {
            if (data_[i] != element) {
                ++i;
            } else if (depth_ > 0) {
                data_[i++] = nullptr;
            } else {
                data_[i] = data_[--size_];
            }
        }
    }

    // Takes the last element out (trailing holes are dropped first); null when none is left.
    T* takeLast() {
        while (size_ > 0 && data_[size_ - 1] == nullptr) --size_;
        if (size_ == 0) return nullptr;
        return data_[--size_];
    }

    void clear() {
        if (depth_ > 0) {
            for (uint32_t i = 0; i < size_; ++i) data_[i] = nullptr;
        } else {
            size_ = 0;
        }
    }

    // Calls f on every element, elements appended during the walk included. f may remove any
    // element (itself too) and append new ones.
    template <class F>
    void forEach(F&& f) {
        Walk walk(*this);
        for (uint32_t i = 0; i < size_; ++i)
            if (T* element = data_[i]) f(element);
    }

    // Frees the heap part; the list is empty afterwards. Not during a walk.
    void releaseStorage() {
        if (data_ != inline_) delete[] data_;
        data_ = inline_;
        capacity_ = N;
        size_ = 0;
    }

  private:
    struct Walk {
        explicit Walk(SmallList& l) : list(l) { ++list.depth_; }
        ~Walk() {
            if (--list.depth_ == 0) list.fillHoles();
        }
        SmallList& list;
    };

    void fillHoles() {
        for (uint32_t i = 0; i < size_; ++i) {
            while (size_ > i && data_[size_ - 1] == nullptr) --size_;
            if (i < size_ && data_[i] == nullptr) data_[i] = data_[--size_];
        }
    }

    void grow() {
        const uint32_t capacity = capacity_ * 2;
        T** data = new T*[capacity];
        std::memcpy(data, data_, sizeof(T*) * size_);
        if (data_ != inline_) delete[] data_;
        data_ = data;
        capacity_ = capacity;
    }

    T* inline_[N] = {};
    T** data_ = inline_;
    uint32_t size_ = 0;
    uint32_t capacity_ = N;
    uint32_t depth_ = 0;
};

template <typename T, uint32_t N>
class CompactList {
    static_assert(N >= 1, "at least one slot in place");

  public:
    CompactList() = default;
    ~CompactList() { releaseStorage(); }
    CompactList(const CompactList&) = delete;
    CompactList& operator=(const CompactList&) = delete;

    uint32_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    bool hasEntries() const {
        T* const* d = data();
        for (uint32_t i = 0; i < size_; ++i)
            if (d[i]) return true;
        return false;
    }
    T* operator[](uint32_t i) const { return data()[i]; }
    T* back() const { return data()[size_ - 1]; }
    uint32_t walkDepth() const { return depth_; }
    bool usesHeap() const { return heapShift_ != 0; }

    void push_back(T* element) {
        if (size_ == capacity()) grow();
        data()[size_++] = element;
    }
    void replaceBack(T* element) { data()[size_ - 1] = element; }

    void removeAll(T* element) {
        T** d = data();
        for (uint32_t i = 0; i < size_;) {
            if (d[i] != element) {
                ++i;
            } else if (depth_ > 0) {
                d[i++] = nullptr;
            } else {
                d[i] = d[--size_];
            }
        }
    }

    T* takeLast() {
        T** d = data();
        while (size_ > 0 && d[size_ - 1] == nullptr) --size_;
        if (size_ == 0) return nullptr;
        return d[--size_];
    }

    void clear() {
        if (depth_ > 0) {
            T** d = data();
            for (uint32_t i = 0; i < size_; ++i) d[i] = nullptr;
        } else {
            size_ = 0;
        }
    }

    // As SmallList::forEach; the slots are found afresh on every step (f may make them move).
    template <class F>
    void forEach(F&& f) {
        Walk walk(*this);
        for (uint32_t i = 0; i < size_; ++i)
            if (T* element = data()[i]) f(element);
    }

    void releaseStorage() {
        if (heapShift_ != 0) delete[] slots_.heap;
        heapShift_ = 0;
        size_ = 0;
        for (uint32_t i = 0; i < N; ++i) slots_.inPlace[i] = nullptr;
    }

  private:
    struct Walk {
        explicit Walk(CompactList& l) : list(l) { ++list.depth_; }
        ~Walk() {
            if (--list.depth_ == 0) list.fillHoles();
        }
        CompactList& list;
    };

    T** data() { return heapShift_ != 0 ? slots_.heap : slots_.inPlace; }
    T* const* data() const { return heapShift_ != 0 ? slots_.heap : slots_.inPlace; }
    uint32_t capacity() const { return heapShift_ != 0 ? uint32_t(1) << heapShift_ : N; }

    void fillHoles() {
        T** d = data();
        for (uint32_t i = 0; i < size_; ++i) {
            while (size_ > i && d[size_ - 1] == nullptr) --size_;
            if (i < size_ && d[i] == nullptr) d[i] = d[--size_];
        }
    }

    void grow() {
        uint8_t shift = heapShift_ != 0 ? uint8_t(heapShift_ + 1) : 1;
        while ((uint32_t(1) << shift) < 2 * N) ++shift;
        T** heap = new T*[uint32_t(1) << shift];
        std::memcpy(heap, data(), sizeof(T*) * size_);
        if (heapShift_ != 0) delete[] slots_.heap;
        slots_.heap = heap;
        heapShift_ = shift;
    }

    union Slots {
        T* inPlace[N];
        T** heap;
    } slots_ = {};
    uint32_t size_ = 0;
    uint16_t depth_ = 0;
    uint8_t heapShift_ = 0;  // 0: the slots are in place; else 2^heapShift_ of them on the heap
};

}  // namespace pv
