// The record of a write-back or linefill the engine makes itself, cleared by copying a cleared
// prototype in 16-byte moves. Copied whole in a large function, the prototype is moved as a
// string move, whose start-up costs more than the copy itself.
#pragma once

#include <cstddef>
#include <cstring>
#include <utility>

#include "framework/pv/bus/TransactionRecord.h"

namespace cache {

namespace engine_record_detail {

template <size_t... Block>
inline void copy_blocks(unsigned char* to, const unsigned char* from,
                        std::index_sequence<Block...>) {
    (std::memcpy(to + 16 * Block, from + 16 * Block, 16), ...);
}

}  // namespace engine_record_detail

// The record as a default-constructed one.
inline void clear_record_in_blocks(pv::TransactionRecord& r) {
    static const pv::TransactionRecord cleared{};
    constexpr size_t bytes = sizeof(pv::TransactionRecord);
    constexpr size_t tail = bytes % 16;
    unsigned char* to = reinterpret_cast<unsigned char*>(&r);
    const unsigned char* from = reinterpret_cast<const unsigned char*>(&cleared);
    engine_record_detail::copy_blocks(to, from, std::make_index_sequence<bytes / 16>{});
    if constexpr (tail != 0) std::memcpy(to + bytes - tail, from + bytes - tail, tail);
}

}  // namespace cache
