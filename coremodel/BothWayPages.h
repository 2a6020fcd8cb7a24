// The pages whose write grant reads too: the memory granted the write with a read pointer to
// the same storage, and every hop on the way said its route holds for both directions. A read
// of such a page takes the pointer from here instead of a read channel of its own, so a page
// the core writes and reads back costs the bus one channel, not two. One entry a page (the
// attributes of its last such grant); an entry goes with every revocation that reaches the
// core's port over its page, so it holds exactly as long as the write grant it came with.
// Simulation thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace coremodel {

class BothWayPages {
  public:
    // The read pointer of `page` granted along a write with `attributes`, or null.
    uint8_t* find(uint32_t page, uint32_t attributes) const;
    void keep(uint32_t page, uint32_t attributes, uint8_t* base);
    // Forgets the pages in [first, last], or all of them.
    void forget(uint64_t first, uint64_t last);
    void forgetAll();
    uint32_t size() const { return used_; }

  private:
    static constexpr uint32_t kNone = 1;  // never a page's first address
    struct Entry {
        uint32_t page = kNone;
        uint32_t attributes = 0;
        uint8_t* base = nullptr;
    };
    uint32_t home(uint32_t page) const {
        return uint32_t((uint64_t(page >> 12) * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
    }
    // The slot holding `page`, or the empty slot where it would go.
    uint32_t slotOf(uint32_t page) const;
    void erase(uint32_t slot);
    void grow();

    std::vector<Entry> slots_;  // open addressing, linear probing; a power of two long
    uint32_t mask_ = 0;
    uint32_t used_ = 0;
};

}  // namespace coremodel
