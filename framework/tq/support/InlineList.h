// A list whose first few elements live inside the object: the lists of bound peers and
// behaviours a board's connectors and ports keep hold one or two elements nearly always, and
// then cost no allocation. Past the inline capacity the elements move to one heap block that
// doubles as it fills; clearing keeps the block.
//
// Elements are trivially copyable (pointers, small records). The inline capacity is told apart
// from a heap block by the capacity alone, so the object holds no pointer into itself: moving
// or swapping it moves bytes. Iterators are pointers; like a vector's, a growth invalidates them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tq {

namespace inline_list {
// Moves `size` elements of `bytesEach` from `from` into a new block for `capacity` of them and
// returns it; frees `oldBlock` (null for none) after the copy.
void* grownBlock(const void* from, std::size_t size, std::size_t capacity, std::size_t bytesEach,
                 void* oldBlock);
void freeBlock(void* block);
}  // namespace inline_list

template <class T, uint32_t N>
class InlineList {
    static_assert(std::is_trivially_copyable_v<T>, "InlineList moves its elements as bytes");
    static_assert(N >= 1, "an inline capacity of at least one");

  public:
    using value_type = T;
    using size_type = std::size_t;
    using iterator = T*;
    using const_iterator = const T*;
    using reference = T&;
    using const_reference = const T&;

    InlineList() noexcept {}
    ~InlineList() { release(); }
    InlineList(const InlineList& other) { append(other.begin(), other.end()); }
    InlineList& operator=(const InlineList& other) {
        if (this != &other) {
            size_ = 0;
            append(other.begin(), other.end());
        }
        return *this;
    }
    InlineList(InlineList&& other) noexcept { takeBytes(other); }
    InlineList& operator=(InlineList&& other) noexcept {
        if (this != &other) {
            release();
            takeBytes(other);
        }
        return *this;
    }

    T* data() { return onHeap() ? store_.block : inlineData(); }
    const T* data() const { return onHeap() ? store_.block : inlineData(); }
    iterator begin() { return data(); }
    iterator end() { return data() + size_; }
    const_iterator begin() const { return data(); }
    const_iterator end() const { return data() + size_; }
    size_type size() const { return size_; }
    size_type capacity() const { return capacity_; }
    bool empty() const { return size_ == 0; }
    // True while the elements live inside the object.
    bool isInline() const { return !onHeap(); }
    T& operator[](size_type i) { return data()[i]; }
    const T& operator[](size_type i) const { return data()[i]; }
    T& front() { return data()[0]; }
    const T& front() const { return data()[0]; }
    T& back() { return data()[size_ - 1]; }
    const T& back() const { return data()[size_ - 1]; }

    void push_back(const T& value) {
        if (size_ == capacity_) {
            const T copy = value;  // the value may be one of the elements
            grow(size_ + 1);
            data()[size_++] = copy;
            return;
        }
        data()[size_++] = value;
    }
    void pop_back() { --size_; }
    template <class It>
    void append(It first, It last) {
        const auto count = static_cast<size_type>(last - first);
        if (count == 0) return;
        if (size_ + count > capacity_) grow(size_ + count);  // the source is not this list
        T* out = data() + size_;
        for (; first != last; ++first) *out++ = *first;
        size_ += static_cast<uint32_t>(count);
    }
    iterator insert(const_iterator at, const T& value) {
        const size_type i = static_cast<size_type>(at - begin());
        const T copy = value;
        if (size_ == capacity_) grow(size_ + 1);
        T* d = data();
        std::memmove(static_cast<void*>(d + i + 1), d + i, (size_ - i) * sizeof(T));
        d[i] = copy;
        ++size_;
        return d + i;
    }
    iterator erase(const_iterator at) { return erase(at, at + 1); }
    iterator erase(const_iterator first, const_iterator last) {
        T* d = data();
        const size_type i = static_cast<size_type>(first - d);
        const size_type j = static_cast<size_type>(last - d);
        std::memmove(static_cast<void*>(d + i), d + j, (size_ - j) * sizeof(T));
        size_ -= static_cast<uint32_t>(j - i);
        return d + i;
    }
    void clear() { size_ = 0; }
    void reserve(size_type count) {
        if (count > capacity_) grow(count);
    }
    void swap(InlineList& other) noexcept {
        InlineList held(static_cast<InlineList&&>(other));
        other.takeBytes(*this);
        takeBytes(held);
    }

  private:
    bool onHeap() const { return capacity_ > N; }
    T* inlineData() { return reinterpret_cast<T*>(store_.bytes); }
    const T* inlineData() const { return reinterpret_cast<const T*>(store_.bytes); }
    void release() {
        if (onHeap()) inline_list::freeBlock(store_.block);
        size_ = 0;
        capacity_ = N;
    }
    // Takes the other's elements and leaves it empty and inline; this list holds no block.
    void takeBytes(InlineList& other) {
        std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(*this));
        other.size_ = 0;
        other.capacity_ = N;
    }
    void grow(size_type needed) {
        size_type capacity = size_type(capacity_) * 2;
        if (capacity < needed) capacity = needed;
        void* block = inline_list::grownBlock(data(), size_, capacity, sizeof(T),
                                              onHeap() ? store_.block : nullptr);
        store_.block = static_cast<T*>(block);
        capacity_ = static_cast<uint32_t>(capacity);
    }

    uint32_t size_ = 0;
    uint32_t capacity_ = N;  // N: the elements are inside the object
    union Store {
        alignas(T) unsigned char bytes[N * sizeof(T)];
        T* block;
    } store_;
};

}  // namespace tq
