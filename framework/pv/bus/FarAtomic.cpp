/*
 * Applies atomic operations to host memory on behalf of bus requests and describes such requests
 * as text. init fills a request with its operation, size, operand and byte order; execute saves
 * the old bytes where they are wanted, picks applyOperation by size and records the response.
 * setPriorValueFrom answers a request without applying its operation. A request travels as a
 * pointer inside a transaction's user payload, from which farAtomicRequestOf recovers it.
 */
#include "framework/pv/bus/FarAtomic.h"

#include <cstring>
#include <ostream>
#include <type_traits>

#include "framework/pv/bus/StreamFormatGuard.h"
#include "framework/pv/bus/TransactionRecord.h"
#include "framework/tq/support/HexDump.h"

namespace far_atomic {

namespace {

// Left undefined for other sizes, so that applyOperation with an unsupported width fails to
// compile.
template <unsigned Bytes>
struct Word;
template <>
struct Word<1> {
    using type = uint8_t;
};
template <>
struct Word<2> {
    using type = uint16_t;
};
template <>
struct Word<4> {
    using type = uint32_t;
};
template <>
struct Word<8> {
    using type = uint64_t;
};

}  // namespace

// The table is indexed by operation code, so its order must follow the codes. The metadata
// operation lies outside it and is tested separately.
const char* operationName(uint32_t op) {
    static const char* const names[] = {
        "atomic_add",          "atomic_bit_clear",
        "atomic_exclusive_or", "atomic_bit_set",
        "atomic_signed_max",   "atomic_signed_min",
        "atomic_unsigned_max", "atomic_unsigned_min",
        "atomic_swap",         "atomic_compare_and_swap",
    };
    if (op < sizeof(names) / sizeof(names[0])) return names[op];
    if (op == atomic_metadata_op) return "atomic_metadata_op";
    return "<unknown>";
}

std::ostream& operator<<(std::ostream& os, far_atomic_op_t op) { return os << operationName(op); }

// Returns false, with memory untouched, for an unknown operation. The operand holds Bytes bytes,
// or twice that for compare-and-swap: first the value to compare, then the replacement.
template <unsigned Bytes>
bool applyOperation(uint32_t op, void* memory, const void* operand, bool bigEndian) {
    using U = typename Word<Bytes>::type;
    using S = typename std::make_signed<U>::type;
    // Swap and compare-and-swap only move or compare whole byte strings, so byte order plays no
    // part in them. A failed comparison still counts as applied.
    if (op == atomic_swap) {
        std::memcpy(memory, operand, Bytes);
        return true;
    }
    if (op == atomic_compare_and_swap) {
        const auto* compare = static_cast<const uint8_t*>(operand);
        if (std::memcmp(memory, compare, Bytes) == 0) std::memcpy(memory, compare + Bytes, Bytes);
        return true;
    }
    if (op == atomic_metadata_op) return true;
    // Swap, compare-and-swap and metadata have returned already; what remains above the last
    // arithmetic code is unknown.
    if (op > atomic_unsigned_min) return false;

    const U m = loadOrdered<U>(memory, bigEndian);
    const U v = loadOrdered<U>(operand, bigEndian);
    U r = m;
    switch (op) {
        case atomic_add:
            // The cast drops the carry: for one byte, 0xFF + 0x02 = 0x101 is stored as 0x01.
            r = static_cast<U>(m + v);
            break;
        case atomic_bit_clear:
            r = static_cast<U>(m & ~v);
            break;
        case atomic_exclusive_or:
            r = static_cast<U>(m ^ v);
            break;
        case atomic_bit_set:
            r = static_cast<U>(m | v);
            break;
        case atomic_signed_max:
            // Signedness decides the result: with m = 0xFF and v = 0x01 in one byte, m counts as
            // -1 and v is stored, whereas the unsigned maximum keeps 0xFF.
            r = S(m) < S(v) ? v : m;
            break;
        case atomic_signed_min:
            r = S(v) < S(m) ? v : m;
            break;
        case atomic_unsigned_max:
            r = m < v ? v : m;
            break;
        case atomic_unsigned_min:
            r = v < m ? v : m;
            break;
    }
    storeOrdered<U>(memory, r, bigEndian);
    return true;
}

// The template body is visible only here, so other sources can use just these four widths.
template bool applyOperation<1>(uint32_t, void*, const void*, bool);
template bool applyOperation<2>(uint32_t, void*, const void*, bool);
template bool applyOperation<4>(uint32_t, void*, const void*, bool);
template bool applyOperation<8>(uint32_t, void*, const void*, bool);

}  // namespace far_atomic

namespace pv {

using namespace far_atomic;

// Resets every result field, so a request object can be used again. A null source or a size above
// the maximum leaves the operand all zero.
void FarAtomicRequest::init(uint32_t operation, bool bigEndian, bool wantsPriorValue,
                            const void* operandSource, unsigned byteSize) {
    response = 0;
    op = static_cast<uint8_t>(operation);
    byte_size = static_cast<uint8_t>(byteSize);
    prior_value_valid = false;
    service_found = false;
    // Codes 8 and 9, swap and compare-and-swap, fall in this range and return the old value
    // whether or not it was asked for.
    returns_prior_value = wantsPriorValue || (op >= 8 && op <= 15);
    big_endian = bigEndian && hasByteOrder(op);
    std::memset(operand, 0, sizeof(operand));
    std::memset(prior_value, 0, sizeof(prior_value));
    // The stored size is what every later step reads, so test that (a size of 256 is 0 here).
    if (byte_size <= MAX_BYTE_SIZE && operandSource) {
        // Compare-and-swap brings two values: with a size of 4, 8 bytes are copied.
        const unsigned n = op == atomic_compare_and_swap ? 2u * byte_size : byte_size;
        std::memcpy(operand, operandSource, n);
    }
}

// The first test relies on swap having the highest code of the operations with one operand. Only
// compare-and-swap may also be 16 bytes wide.
bool FarAtomicRequest::isWellFormed() const {
    const bool power = byte_size == 1 || byte_size == 2 || byte_size == 4 || byte_size == 8;
    if (op <= atomic_swap) return power;
    if (op == atomic_compare_and_swap) return power || byte_size == 16;
    if (op == atomic_metadata_op) return byte_size <= MAX_BYTE_SIZE;
    return false;
}

// memory must be writable for the request's size. The size is tested first because it also bounds
// the copy into prior_value.
Tx_Result FarAtomicRequest::execute(void* memory) {
    if (byte_size > MAX_BYTE_SIZE) {
        setResponse(Tx_Result::ABORT);
        return Tx_Result::ABORT;
    }
    if (returns_prior_value) {
        // Must come before the operation, which overwrites these bytes.
        std::memcpy(prior_value, memory, byte_size);
        prior_value_valid = true;
    }
    bool applied = false;
    switch (byte_size) {
        case 1:
            applied = applyOperation<1>(op, memory, operand, big_endian);
            break;
        case 2:
            applied = applyOperation<2>(op, memory, operand, big_endian);
            break;
        case 4:
            applied = applyOperation<4>(op, memory, operand, big_endian);
            break;
        case 8:
            applied = applyOperation<8>(op, memory, operand, big_endian);
            break;
        case 16:
            // No 16-byte integer type is used here, so this width is served by byte comparison
            // alone: bytes 0 to 15 of the operand are compared, 16 to 31 replace.
            if (op == atomic_compare_and_swap) {
                if (std::memcmp(memory, operand, 16) == 0) std::memcpy(memory, operand + 16, 16);
                applied = true;
            }
            break;
        default:
            break;
    }
    const Tx_Result r = applied ? Tx_Result::OK : Tx_Result::ABORT;
    setResponse(r);
    return r;
}

// Memory is only read, and the answer is OK for any operation; an oversized request merely gets no
// prior value.
void FarAtomicRequest::setPriorValueFrom(const void* memory) {
    if (returns_prior_value && byte_size <= MAX_BYTE_SIZE) {
        std::memcpy(prior_value, memory, byte_size);
        prior_value_valid = true;
    }
    setResponse(Tx_Result::OK);
}

void FarAtomicRequest::print(std::ostream& os) const {
    pv::StreamFormatGuard guard(os);
    // A width left over from the caller would pad the first item written.
    os.width(0);
    os.setf(std::ios_base::dec, std::ios_base::basefield);
    auto bytes = [&os](const uint8_t* p, size_t n) {
        tq::writeHexDump(os, p, n, "", false, false);
    };
    os << operationName(op);
    if (hasByteOrder(op)) os << (big_endian ? "-be" : "-le");
    if (!isWellFormed()) {
        // The cast is needed because a uint8_t would print as a character; a size of 3 ends the
        // text with "byte_size:3".
        os << "-NOT-WELL-FORMED-byte_size:" << static_cast<unsigned>(byte_size);
        return;
    }
    if (op == atomic_compare_and_swap) {
        os << "-[cmp:";
        bytes(operand, byte_size);
        os << " repl:";
        bytes(operand + byte_size, byte_size);
        os << "]";
    } else if (op != atomic_metadata_op) {
        os << "-";
        bytes(operand, byte_size);
    }
    if (prior_value_valid) {
        os << "-";
        bytes(prior_value, byte_size);
    } else if (returns_prior_value && (op < 8 || op > 15)) {
        // Codes 8 to 15 imply a prior value, so the note is printed only where it was requested
        // explicitly.
        os << "-returns-prior-value";
    }
    if (!service_found) {
        os << "-service-not-found";
        return;
    }
    switch (response) {
        // Zero is the value init stores, so a request that has no response yet adds nothing.
        case 0:
            break;
        case 1:
            os << "-OK";
            break;
        case 2:
            os << "-SLVERR";
            break;
        case 5:
            os << "-WONT_PREFETCH";
            break;
        case 6:
            os << "-DECERR";
            break;
        case 7:
            os << "-EXABORT";
            break;
        case 9:
            os << "-RESET_OCCURRED";
            break;
        default:
            os << "-UNKNOWN-RESPONSE";
            break;
    }
}

std::ostream& operator<<(std::ostream& os, const FarAtomicRequest& request) {
    request.print(os);
    return os;
}

// Kind 2 marks a payload whose integer pointer field holds the address of a request. The result is
// null for other kinds or no payload, and it is borrowed: it stays valid only as long as the
// sender's request does.
FarAtomicRequest* farAtomicRequestOf(const UserPayloadBase* payload) {
    if (!payload || payload->kind != 2) return nullptr;
    return reinterpret_cast<FarAtomicRequest*>(static_cast<uintptr_t>(payload->pointer));
}

FarAtomicRequest* farAtomicRequestOf(const TransactionRecord& transaction) {
    return farAtomicRequestOf(transaction.userPayload);
}

}  // namespace pv
