// The memory a core sees: instruction fetch, data reads and writes with access attributes,
// and optional host pointers to whole pages of RAM. The bus layer implements it; tests use
// flat memories of their own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace coremodel {

// Attribute bits of an access, at the positions the bus carries them.
enum AccessAttribute : uint32_t {
    kAttrPrivileged = 1u << 10,
    kAttrNonSecure = 1u << 11,
    kAttrInstruction = 1u << 12,
    kAttrExclusive = 1u << 17,
};

enum class AccessStatus {
    Ok,
    Error,           // bus error: the core faults
    ExclusiveAbort,  // an exclusive store the global monitor refused: STREX gives 1
};

constexpr uint32_t kPageBits = 12;
constexpr uint32_t kPageSize = 1u << kPageBits;
constexpr uint32_t kPageMask = kPageSize - 1;

// One region of the implementation-defined attribution: [base, limit] and its label word
// (7:0 region number, 8 valid, 9 non-secure, 10 non-secure callable, 11 exempt).
struct AttributionRegion {
    uint64_t base = 0, limit = 0, info = 0;
};

// Where the core asks for the attribution of an address it has no region for.
class AttributionPort {
  public:
    virtual ~AttributionPort() = default;
    // The region that holds `address`; false when the answer could not be had.
    virtual bool readRegion(uint32_t address, AttributionRegion& region) = 0;
};

class MemoryPort {
  public:
    virtual ~MemoryPort() = default;

    // Instruction fetch of one aligned halfword.
    virtual AccessStatus fetch16(uint32_t address, uint16_t& value, uint32_t attributes) = 0;
    // Data accesses of 1, 2 or 4 bytes (little-endian; any alignment the core lets through).
    virtual AccessStatus read(uint32_t address, unsigned size, uint32_t& value,
                              uint32_t attributes) = 0;
    virtual AccessStatus write(uint32_t address, unsigned size, uint32_t value,
                               uint32_t attributes) = 0;

    // A host pointer to the 4 KiB page at `pageAddress` (page aligned) for plain reads, or
    // for reads and writes when `forWrite`, by accesses with `attributes` (kAttr*: the memory
    // on the way may answer accesses of another security or privilege otherwise); nullptr
    // when the page must go through read/write. A pointer stays valid until the core is told
    // otherwise (Core::revokeHostPages).
    virtual uint8_t* hostPage(uint32_t pageAddress, bool forWrite, uint32_t attributes) {
        (void)pageAddress;
        (void)forWrite;
        (void)attributes;
        return nullptr;
    }

    // Debug (loader) write of a block; by default byte by byte through write().
    virtual bool debugWrite(uint32_t address, const uint8_t* data, size_t length);

    // Watches the 4 KiB page at `pageAddress` (page aligned), from which the core runs code:
    // the next write to it by anyone, the core included, is told to the core
    // (ThumbCore::codeWritten), after which the page is watched no more. False when the memory
    // cannot watch the page; the core then sees only its own writes there.
    virtual bool watchCode(uint32_t pageAddress) {
        (void)pageAddress;
        return false;
    }
};

}  // namespace coremodel
