// DVM messages: the maintenance broadcasts (TLB, branch predictor and instruction cache
// invalidations, sync, hint) that masters and interconnect nodes exchange beside reads and
// writes. Each message prints a compact text form for diagnostics and converts to and from its
// two-word bus encoding: the first word holds the kind (bits 14:12) and the options, the second
// the address.
//
// A message belongs to whoever made it; nodes and receivers borrow it for one call.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iosfwd>
#include <memory>

#include "framework/pv/bus/PortTypes.h"

namespace DVM {

// Message kind codes; the three-bit field of the encoding holds 0 to 7, of which 5 and 7 have no
// message. SIMULATOR lies outside the field and has no message class either.
enum kind_t : uint32_t {
    KIND_TLB_INVALIDATE = 0,
    KIND_BRANCH_PREDICTOR_INVALIDATE = 1,
    KIND_PHYSICAL_INSTRUCTION_CACHE_INVALIDATE = 2,
    KIND_VIRTUAL_INSTRUCTION_CACHE_INVALIDATE = 3,
    KIND_SYNC = 4,
    KIND_HINT = 6,
    KIND_SIMULATOR = 10000,
};

// Translation regime an invalidation is aimed at (internal values; the bus code differs for
// the monitor, see encode).
enum regime_t : uint32_t {
    REGIME_HYP_AND_GUEST = 0,
    REGIME_RESERVED = 1,
    REGIME_GUEST = 2,
    REGIME_HYP = 3,
    REGIME_MONITOR = 4,
};

// Security of the entries an invalidation is aimed at; the bus code is the value itself.
enum security_t : uint32_t {
    SECURITY_S_AND_NS = 0,
    SECURITY_RESERVED = 1,
    SECURITY_S = 2,
    SECURITY_NS = 3,
};

enum domain_t : uint32_t {
    DOMAIN_INNER = 0,
    DOMAIN_OUTER = 1,
};

std::ostream& operator<<(std::ostream& os, kind_t kind);
std::ostream& operator<<(std::ostream& os, regime_t regime);
std::ostream& operator<<(std::ostream& os, security_t security);
std::ostream& operator<<(std::ostream& os, domain_t domain);
// "ok", "error" or "<unknown>".
std::ostream& operator<<(std::ostream& os, error_response_t response);

// The answer of several receivers: the worse (larger, compared signed) of the two.
inline error_response_t combineResponses(error_response_t a, error_response_t b) {
    return static_cast<error_response_t>(std::max<int>(a, b));
}

class Message {
  public:
    explicit Message(kind_t kind) : kind(kind) {}
    virtual ~Message() = default;

    // Writes the text form (one fragment, no spaces, no line end).
    virtual std::ostream& printDvmMessage(std::ostream& os) const = 0;
    // Stores the second word of the bus encoding in `second` and returns the first.
    virtual uint64_t encode(uint64_t& second) const = 0;
    // Sets the fields from both words; a value whose valid bit is clear keeps its old value.
    // Neither `kind` nor `domain` is touched.
    virtual void decode(uint64_t first, uint64_t second) = 0;

    const kind_t kind;
    domain_t domain = DOMAIN_INNER;  // not part of the encoding
};

std::ostream& operator<<(std::ostream& os, const Message& message);

class TLBInvalidate : public Message {
  public:
    TLBInvalidate() : Message(KIND_TLB_INVALIDATE) {}
    std::ostream& printDvmMessage(std::ostream& os) const override;
    uint64_t encode(uint64_t& second) const override;
    void decode(uint64_t first, uint64_t second) override;
    bool isWellFormed() const;

    regime_t regime = REGIME_HYP_AND_GUEST;
    security_t security = SECURITY_S_AND_NS;
    bool vmid_valid = false;
    bool asid_valid = false;
    bool leaf = false;
    bool ipa = false;  // the address is an intermediate physical address
    bool stage1_only = false;
    bool address_valid = false;
    uint32_t asid = 0;     // 16 bits used
    uint32_t vmid = 0;     // 8 bits used
    uint64_t address = 0;  // 16-byte aligned, bits 56:4 carried
    // Neither encoded nor printed; only the well-formedness rule reads it.
    int64_t extension = 0;
};

class BranchPredictorInvalidate : public Message {
  public:
    BranchPredictorInvalidate() : Message(KIND_BRANCH_PREDICTOR_INVALIDATE) {}
    std::ostream& printDvmMessage(std::ostream& os) const override;
    uint64_t encode(uint64_t& second) const override;
    void decode(uint64_t first, uint64_t second) override;
    bool isWellFormed() const { return true; }

    bool address_valid = false;
    uint64_t va = 0;
};

class PhysicalInstructionCacheInvalidate : public Message {
  public:
    PhysicalInstructionCacheInvalidate() : Message(KIND_PHYSICAL_INSTRUCTION_CACHE_INVALIDATE) {}
    std::ostream& printDvmMessage(std::ostream& os) const override;
    uint64_t encode(uint64_t& second) const override;
    // The virtual index is not carried back: `vaindex_valid` is cleared.
    void decode(uint64_t first, uint64_t second) override;
    bool isWellFormed() const;

    security_t security = SECURITY_S_AND_NS;
    bool pa_valid = false;
    bool vaindex_valid = false;
    uint64_t pa = 0;
    uint64_t vaindex = 0;  // bits 27:12 meaningful
};

class VirtualInstructionCacheInvalidate : public Message {
  public:
    VirtualInstructionCacheInvalidate() : Message(KIND_VIRTUAL_INSTRUCTION_CACHE_INVALIDATE) {}
    std::ostream& printDvmMessage(std::ostream& os) const override;
    uint64_t encode(uint64_t& second) const override;
    void decode(uint64_t first, uint64_t second) override;
    bool isWellFormed() const;

    // Holds the bus code as decoded: code 1 stays "reserved"; the monitor is not translated.
    regime_t regime = REGIME_HYP_AND_GUEST;
    security_t security = SECURITY_S_AND_NS;
    bool vmid_valid = false;
    bool asid_valid = false;
    bool va_valid = false;
    uint32_t vmid = 0;  // 8 bits used
    uint32_t asid = 0;  // 8 bits used
    uint64_t va = 0;
};

class Sync : public Message {
  public:
    Sync() : Message(KIND_SYNC) {}
    std::ostream& printDvmMessage(std::ostream& os) const override;
    uint64_t encode(uint64_t& second) const override;
    void decode(uint64_t first, uint64_t second) override;
    bool isWellFormed() const { return true; }
};

class Hint : public Message {
  public:
    Hint() : Message(KIND_HINT) {}
    std::ostream& printDvmMessage(std::ostream& os) const override;
    uint64_t encode(uint64_t& second) const override;
    void decode(uint64_t first, uint64_t second) override;
    bool isWellFormed() const { return true; }
};

// The message of the kind in bits 14:12 of `first`, decoded from both words; null for the kinds
// without a message (5 and 7).
std::unique_ptr<Message> createFromEncoding(uint64_t first, uint64_t second);

}  // namespace DVM
