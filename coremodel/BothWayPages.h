// The pages whose write grant reads too: the memory granted the write with a read pointer to
// the same storage, and every hop on the way said its route holds for both directions. A read
// of such a page takes the pointer from here instead of a read channel of its own, so a page
// the core writes and reads back costs the bus one channel, not two. One entry a page (the
// attributes of its last such grant); an entry goes with every revocation that reaches the
// core's port over its page, so it holds exactly as long as the write grant it came with.
// An entry is one word, so that a page costs the table 8 bytes a slot; a pointer that does not
// pack (not on a host page boundary, or past 48 bits) or a 257th set of attributes is not kept,
// and that page's reads take a channel of their own. Simulation thread only.
#pragma once

#include <cstdint>
#include <vector>

namespace coremodel {

class BothWayPages {
  public:
    // The read pointer of `page` granted along a write with `attributes`, or null.
    uint8_t* find(uint32_t page, uint32_t attributes) const;
    // Keeps the pointer for the page unless it does not pack; true when kept.
    bool keep(uint32_t page, uint32_t attributes, uint8_t* base);
    // Forgets the pages in [first, last], or all of them.
    void forget(uint64_t first, uint64_t last);
    void forgetAll();
    uint32_t size() const { return used_; }

  private:
    // A slot's word: bits 63:44 the page number, 43:8 the host page number of the base, 7:0 the
    // index of the attributes in kinds_. A kept base is never null, so 0 is an empty slot.
    static constexpr uint64_t kEmpty = 0;
    static constexpr uint32_t kBaseBits = 36;
    static constexpr uint32_t kMaxKinds = 256;
    static uint32_t pageOf(uint64_t word) { return uint32_t(word >> 44) << 12; }
    static uint8_t* baseOf(uint64_t word) {
        return reinterpret_cast<uint8_t*>(((word >> 8) & ((uint64_t(1) << kBaseBits) - 1)) << 12);
    }
    uint32_t home(uint32_t page) const {
        return uint32_t((uint64_t(page >> 12) * 0x9E3779B97F4A7C15ull) >> 32) & mask_;
    }
    // The slot holding `page`, or the empty slot where it would go.
    uint32_t slotOf(uint32_t page) const;
    void erase(uint32_t slot);
    void grow();

    std::vector<uint64_t> slots_;  // open addressing, linear probing; a power of two long
    std::vector<uint32_t> kinds_;  // the sets of attributes seen, in order of first use
    uint32_t mask_ = 0;
    uint32_t used_ = 0;
};

}  // namespace coremodel
