// The attributes that travel with every bus access: memory types, shareability, security,
// privilege, special access kinds, the issuing master and the master's own flags. A plain value
// record; the interconnect copies it into each channel and reads single bits from it.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace pv {

struct TransactionAttributes {
    // Bits of `flags`.
    static constexpr uint32_t INNER_MEMTYPE_MASK = 0xFu;   // bits 3:0
    static constexpr uint32_t OUTER_MEMTYPE_MASK = 0xF0u;  // bits 7:4
    static constexpr uint32_t OUTER_MEMTYPE_SHIFT = 4;
    static constexpr uint32_t SHAREABILITY_MASK = 0x300u;  // bits 9:8
    static constexpr uint32_t SHAREABILITY_SHIFT = 8;
    static constexpr uint32_t PRIVILEGED = 1u << 10;
    static constexpr uint32_t NON_SECURE = 1u << 11;
    static constexpr uint32_t INSTRUCTION = 1u << 12;
    static constexpr uint32_t DEVICE_REORDERING = 1u << 13;  // R
    static constexpr uint32_t DEVICE_GATHERING = 1u << 14;   // G
    static constexpr uint32_t INNER_TRANSIENT = 1u << 15;
    static constexpr uint32_t OUTER_TRANSIENT = 1u << 16;
    static constexpr uint32_t EXCLUSIVE = 1u << 17;
    static constexpr uint32_t DEBUG = 1u << 18;
    static constexpr uint32_t CACHE_MAINTENANCE = 1u << 19;
    static constexpr uint32_t LOCKED = 1u << 20;
    static constexpr uint32_t TRANSLATED = 1u << 21;
    static constexpr uint32_t NOT_ADDRESS_ROUTED = 1u << 22;

    // Shareability domains (bits 9:8).
    static constexpr uint32_t NON_SHAREABLE = 0;
    static constexpr uint32_t INNER_SHAREABLE = 1;
    static constexpr uint32_t OUTER_SHAREABLE = 2;
    static constexpr uint32_t SYSTEM_SHAREABLE = 3;

    // Access kinds, bits 35:32 of `userFlags`.
    static constexpr uint32_t KIND_SHIFT = 32;
    static constexpr uint64_t KIND_MASK = 0xFull << KIND_SHIFT;
    static constexpr uint32_t KIND_ORDINARY = 0;
    static constexpr uint32_t KIND_PCIE = 1;
    static constexpr uint32_t KIND_FAR_ATOMIC = 2;

    static constexpr uint32_t DEFAULT_MASTER_ID = 0xFFFFFFFFu;

    uint32_t flags = 0;
    uint32_t masterId = DEFAULT_MASTER_ID;
    uint64_t userFlags = 0;  // 31:0 the master's own flags, 35:32 the access kind
    uint64_t extension = 0;  // opaque; copied and compared, never interpreted

    // One 4-bit memory type: bit 0 bufferable, 1 modifiable, 2 read-allocate, 3 write-allocate.
    static constexpr bool isBufferable(uint32_t memType) { return (memType & 1u) != 0; }
    static constexpr bool isModifiable(uint32_t memType) { return (memType & 2u) != 0; }
    static constexpr bool isReadAllocate(uint32_t memType) { return (memType & 4u) != 0; }
    static constexpr bool isWriteAllocate(uint32_t memType) { return (memType & 8u) != 0; }
    static constexpr uint32_t allocateHints(uint32_t memType) { return (memType >> 2) & 3u; }

    constexpr uint32_t innerMemoryType() const { return flags & INNER_MEMTYPE_MASK; }
    constexpr uint32_t outerMemoryType() const {
        return (flags & OUTER_MEMTYPE_MASK) >> OUTER_MEMTYPE_SHIFT;
    }
    constexpr uint32_t shareability() const {
        return (flags & SHAREABILITY_MASK) >> SHAREABILITY_SHIFT;
    }
    // Outer shareable counts as inner shareable too.
    constexpr bool isInnerShareable() const {
        return shareability() == INNER_SHAREABLE || shareability() == OUTER_SHAREABLE;
    }
    constexpr bool isOuterShareable() const { return shareability() == OUTER_SHAREABLE; }
    constexpr bool isSystemShareable() const { return shareability() == SYSTEM_SHAREABLE; }

    // Both test the outer memory type: device refinements only mean something for type 1.
    constexpr bool isDeviceReordering() const {
        return outerMemoryType() == 1 && (flags & DEVICE_REORDERING) != 0;
    }
    constexpr bool isDeviceGathering() const {
        return outerMemoryType() == 1 && (flags & DEVICE_REORDERING) != 0 &&
               (flags & DEVICE_GATHERING) != 0;
    }
    // The raw R and G bits.
    constexpr bool deviceReorderingBit() const { return (flags & DEVICE_REORDERING) != 0; }
    constexpr bool deviceGatheringBit() const { return (flags & DEVICE_GATHERING) != 0; }

    constexpr bool isPrivileged() const { return (flags & PRIVILEGED) != 0; }
    constexpr bool isNonSecure() const { return (flags & NON_SECURE) != 0; }
    constexpr bool isInstruction() const { return (flags & INSTRUCTION) != 0; }
    constexpr bool isInnerTransient() const { return (flags & INNER_TRANSIENT) != 0; }
    constexpr bool isOuterTransient() const { return (flags & OUTER_TRANSIENT) != 0; }
    constexpr bool isExclusive() const { return (flags & EXCLUSIVE) != 0; }
    constexpr bool isDebug() const { return (flags & DEBUG) != 0; }
    constexpr bool isCacheMaintenance() const { return (flags & CACHE_MAINTENANCE) != 0; }
    constexpr bool isLocked() const { return (flags & LOCKED) != 0; }
    constexpr bool isTranslated() const { return (flags & TRANSLATED) != 0; }
    constexpr bool isNotAddressRouted() const { return (flags & NOT_ADDRESS_ROUTED) != 0; }
    constexpr uint32_t kind() const {
        return static_cast<uint32_t>((userFlags & KIND_MASK) >> KIND_SHIFT);
    }

    // The compact text form, e.g. "pSD-u0x0-m0xffffffff-SO-SO". The stream's format flags and
    // fill are left as they were.
    std::ostream& printTransactionAttributes(std::ostream& os) const;
    // The text form on standard error, no line end.
    void dump() const;

    constexpr bool operator==(const TransactionAttributes& o) const {
        return flags == o.flags && masterId == o.masterId && userFlags == o.userFlags &&
               extension == o.extension;
    }
    constexpr bool operator!=(const TransactionAttributes& o) const { return !(*this == o); }
    // Map-key order: flags, then user flags, then master id, then extension.
    constexpr bool operator<(const TransactionAttributes& o) const {
        if (flags != o.flags) return flags < o.flags;
        if (userFlags != o.userFlags) return userFlags < o.userFlags;
        if (masterId != o.masterId) return masterId < o.masterId;
        return extension < o.extension;
    }
};

std::ostream& operator<<(std::ostream& os, const TransactionAttributes& attributes);

// One memory type of the text form ("SO", "DV", "nGRE", "GRE", "NC", "NC-NB", "WTtrwaC", ...).
std::ostream& printMemoryType(std::ostream& os, uint32_t memType, bool transient, bool gathering,
                              bool reordering);
// "PCIe" for kind 1, "FarAtomic" for kind 2, nothing otherwise.
std::ostream& printKind(std::ostream& os, uint32_t kind);

// The device refinements of a raw flags word (outer memory type 1 only).
constexpr bool deviceReordering(uint32_t flags) {
    return ((flags >> 4) & 0xFu) == 1 && (flags & TransactionAttributes::DEVICE_REORDERING) != 0;
}
constexpr bool deviceGathering(uint32_t flags) {
    return deviceReordering(flags) && (flags & TransactionAttributes::DEVICE_GATHERING) != 0;
}

}  // namespace pv
