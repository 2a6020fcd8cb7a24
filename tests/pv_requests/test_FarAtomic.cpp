/*
 * Builds far-atomic requests, runs them on small byte arrays and compares bytes, flags and printed
 * form with literals. Most tests start with makeRequest, which has init fill a request from
 * operand bytes and a size. Then execute applies it to memory held by a GuardedMemory, or
 * setPriorValueFrom answers it from bytes that stay unchanged, and text prints it. init has to
 * come first, because it sets operation, size and operand and clears what an earlier use left. The
 * byte-level functions applyOperation, loadOrdered and storeOrdered are also driven directly,
 * without a request.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

#include "framework/pv/bus/FarAtomic.h"
#include "framework/pv/bus/TransactionRecord.h"

using namespace far_atomic;
using pv::FarAtomicRequest;
using pv::Tx_Result;

namespace {

using Bytes = std::vector<uint8_t>;

// The memory operand sits at an odd offset inside guard bytes, so that an access past its size
// or one that needs alignment shows.
class GuardedMemory {
  public:
    // The size_t member aligns the object and buffer_ comes first in it, so an offset of 5 gives
    // the operand an odd address wherever the object is placed.
    static constexpr size_t OFFSET = 5;
    // A stray write shows only if it stores some other value; no operand run against this class
    // contains 0xA5.
    static constexpr uint8_t GUARD = 0xA5;

    // At most 59 bytes fit behind the offset, and nothing checks this. The largest contents used
    // here are 24 bytes, which leaves 35 guard bytes after them.
    explicit GuardedMemory(const Bytes& contents) : size_(contents.size()) {
        std::memset(buffer_, GUARD, sizeof(buffer_));
        std::memcpy(buffer_ + OFFSET, contents.data(), contents.size());
    }
    uint8_t* data() { return buffer_ + OFFSET; }
    Bytes contents() const { return Bytes(buffer_ + OFFSET, buffer_ + OFFSET + size_); }
    // For a 4-byte operand this looks at indices 0 to 4 and 9 to 63. Only writes can be seen this
    // way; a stray read leaves the guards as they are.
    bool guardsIntact() const {
        for (size_t i = 0; i < sizeof(buffer_); ++i)
            if ((i < OFFSET || i >= OFFSET + size_) && buffer_[i] != GUARD) return false;
        return true;
    }

  private:
    uint8_t buffer_[64];
    size_t size_;
};

// Built with shifts, so the order does not depend on the host: 1000 gives e8 03 00 00.
Bytes le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }
// Used to lay out a compare-and-swap operand: the compare value first, the replacement right after
// it.
Bytes concat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
Bytes repeat(uint8_t b, size_t n) { return Bytes(n, b); }

// The operand needs `size` bytes, or twice that for a compare-and-swap. It may be a temporary, as
// in most calls here, because init copies it into the request.
FarAtomicRequest makeRequest(uint32_t op, const Bytes& operand, unsigned size,
                             bool bigEndian = false, bool wantsPrior = true) {
    FarAtomicRequest r;
    r.init(op, bigEndian, wantsPrior, operand.data(), size);
    return r;
}

std::string text(const FarAtomicRequest& r) {
    std::ostringstream os;
    os << r;
    return os.str();
}

}  // namespace

TEST(FarAtomicRequest, InitFillsTheRecord) {
    const Bytes operand = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17};
    FarAtomicRequest r;
    // Stale values are set first, so that an init which skipped one of these fields would be
    // noticed.
    r.response = 7;
    r.prior_value_valid = true;
    r.service_found = true;
    r.init(atomic_exclusive_or, true, false, operand.data(), 4);
    EXPECT_EQ(r.response, 0u);
    EXPECT_EQ(r.op, atomic_exclusive_or);
    EXPECT_EQ(r.byte_size, 4);
    EXPECT_FALSE(r.prior_value_valid);
    EXPECT_FALSE(r.service_found);
    EXPECT_FALSE(r.returns_prior_value);
    EXPECT_FALSE(r.big_endian) << "exclusive-or has no byte order";
    // The source has 5 in the fifth place; the 0 shows that copying stopped at the size and the
    // rest is zero.
    EXPECT_EQ(Bytes(r.operand, r.operand + 5), (Bytes{1, 2, 3, 4, 0}));

    struct Case {
        uint32_t op;
        bool bigEndian, wantsPrior;
        bool expectBigEndian, expectPrior;
    };
    // The byte order is kept only for add and the four min/max operations and dropped for the
    // others that ask for it. Swap, compare-and-swap and number 12 return the prior value even
    // when the caller did not ask.
    const Case cases[] = {
        {atomic_add, true, false, true, false},
        {atomic_signed_max, true, true, true, true},
        {atomic_signed_min, true, false, true, false},
        {atomic_unsigned_max, true, false, true, false},
        {atomic_unsigned_min, true, false, true, false},
        {atomic_bit_clear, true, false, false, false},
        {atomic_bit_set, true, false, false, false},
        {atomic_swap, true, false, false, true},
        {atomic_compare_and_swap, true, false, false, true},
        {12, false, false, false, true},
        {atomic_metadata_op, true, false, false, false},
    };
    for (const Case& c : cases) {
        FarAtomicRequest q;
        q.init(c.op, c.bigEndian, c.wantsPrior, operand.data(), 2);
        EXPECT_EQ(q.big_endian, c.expectBigEndian) << "op " << c.op;
        EXPECT_EQ(q.returns_prior_value, c.expectPrior) << "op " << c.op;
    }
}

TEST(FarAtomicRequest, InitCopiesOnlyTheOperandBytes) {
    Bytes source(40);
    for (size_t i = 0; i < source.size(); ++i) source[i] = uint8_t(i + 1);

    // Two values of 16 bytes: the compare value in bytes 0 to 15, the replacement in 16 to 31.
    FarAtomicRequest cas = makeRequest(atomic_compare_and_swap, source, 16);
    EXPECT_EQ(Bytes(cas.operand, cas.operand + 32), Bytes(source.begin(), source.begin() + 32));

    FarAtomicRequest add = makeRequest(atomic_add, source, 8);
    EXPECT_EQ(Bytes(add.operand, add.operand + 9),
              concat(Bytes(source.begin(), source.begin() + 8), {0}));

    // An oversized request keeps the size it was given, so that it can still be reported, but none
    // of its operand is copied.
    FarAtomicRequest big = makeRequest(atomic_add, source, 17);
    EXPECT_EQ(big.byte_size, 17);
    EXPECT_EQ(Bytes(big.operand, big.operand + 32), repeat(0, 32));

    // A null operand is accepted and leaves the operand zero.
    FarAtomicRequest none;
    none.init(atomic_metadata_op, false, false, nullptr, 1);
    EXPECT_EQ(none.operand[0], 0);
}

TEST(FarAtomicRequest, WellFormedness) {
    struct Case {
        uint32_t op;
        unsigned size;
        bool expected;
    };
    // Add takes 1, 2, 4 or 8 bytes, and 16 is reserved for compare-and-swap. The metadata
    // operation takes sizes that are no power of two, and even 0, up to 16. Numbers without an
    // operation fail at a size that is otherwise good.
    const Case cases[] = {
        {atomic_add, 1, true},
        {atomic_add, 2, true},
        {atomic_add, 4, true},
        {atomic_add, 8, true},
        {atomic_add, 3, false},
        {atomic_add, 16, false},
        {atomic_add, 0, false},
        {atomic_swap, 8, true},
        {atomic_swap, 16, false},
        {atomic_unsigned_min, 4, true},
        {atomic_compare_and_swap, 16, true},
        {atomic_compare_and_swap, 1, true},
        {atomic_compare_and_swap, 12, false},
        {atomic_compare_and_swap, 32, false},
        {atomic_metadata_op, 0, true},
        {atomic_metadata_op, 7, true},
        {atomic_metadata_op, 16, true},
        {atomic_metadata_op, 17, false},
        {10, 4, false},
        {12, 4, false},
        {15, 4, false},
        {17, 4, false},
    };
    for (const Case& c : cases) {
        FarAtomicRequest r = makeRequest(c.op, repeat(0, 32), c.size);
        EXPECT_EQ(r.isWellFormed(), c.expected) << "op " << c.op << " size " << c.size;
    }
}

TEST(FarAtomicRequest, ExecuteOnMemory) {
    struct Case {
        const char* what;
        uint32_t op;
        unsigned size;
        bool bigEndian;
        // Bytes are in memory order. `memory` is both the starting contents and the prior value
        // expected back.
        Bytes memory, operand, after;
        Tx_Result response;
    };
    // The same bits are -1 signed and the largest value unsigned, so against 1 the two kinds of
    // comparison must choose differently: signed max keeps 1, unsigned max stores ff ff ff ff.
    const uint32_t minusOne = 0xFFFFFFFFu;
    // In the big-endian signed max, memory 00 80 is 128 and the operand 80 00 is -32768, so memory
    // stays. Read little-endian the two would change places and the operand would be stored. A
    // compare-and-swap that does not match is still answered OK; only the prior value tells the
    // caller that nothing was stored. Rows that end in ABORT leave memory as it was.
    const Case cases[] = {
        {"add wraps into the sign bit",
         atomic_add,
         4,
         false,
         {0xFF, 0xFF, 0xFF, 0x7F},
         le32(1),
         {0x00, 0x00, 0x00, 0x80},
         Tx_Result::OK},
        {"big-endian add",
         atomic_add,
         4,
         true,
         {0x7F, 0xFF, 0xFF, 0xFF},
         {0, 0, 0, 1},
         {0x80, 0x00, 0x00, 0x00},
         Tx_Result::OK},
        {"2-byte add wraps to zero",
         atomic_add,
         2,
         false,
         {0xFF, 0xFF},
         {1, 0},
         {0, 0},
         Tx_Result::OK},
        {"1-byte add ignores the byte order",
         atomic_add,
         1,
         true,
         {0xFE},
         {3},
         {0x01},
         Tx_Result::OK},
        {"8-byte big-endian add carries across bytes",
         atomic_add,
         8,
         true,
         {0, 0, 0, 0, 0, 0, 0, 0xFF},
         {0, 0, 0, 0, 0, 0, 0, 1},
         {0, 0, 0, 0, 0, 0, 1, 0},
         Tx_Result::OK},
        {"signed max of -1 over 1", atomic_signed_max, 4, false, le32(1), le32(minusOne), le32(1),
         Tx_Result::OK},
        {"unsigned max of -1 over 1", atomic_unsigned_max, 4, false, le32(1), le32(minusOne),
         le32(minusOne), Tx_Result::OK},
        {"signed min of -1 over 1", atomic_signed_min, 4, false, le32(1), le32(minusOne),
         le32(minusOne), Tx_Result::OK},
        {"unsigned min of -1 over 1", atomic_unsigned_min, 4, false, le32(1), le32(minusOne),
         le32(1), Tx_Result::OK},
        {"big-endian signed max reads the sign from the first byte",
         atomic_signed_max,
         2,
         true,
         {0x00, 0x80},
         {0x80, 0x00},
         {0x00, 0x80},
         Tx_Result::OK},
        {"bit clear", atomic_bit_clear, 1, false, {0xF0}, {0x30}, {0xC0}, Tx_Result::OK},
        {"exclusive or",
         atomic_exclusive_or,
         2,
         false,
         {0x0F, 0xF0},
         {0xFF, 0xFF},
         {0xF0, 0x0F},
         Tx_Result::OK},
        {"bit set",
         atomic_bit_set,
         8,
         false,
         repeat(0, 8),
         {1, 0, 0, 0, 0, 0, 0, 0x80},
         {1, 0, 0, 0, 0, 0, 0, 0x80},
         Tx_Result::OK},
        {"swap", atomic_swap, 4, false, le32(5), le32(9), le32(9), Tx_Result::OK},
        {"compare-and-swap that matches", atomic_compare_and_swap, 4, false, le32(1000),
         concat(le32(1000), le32(100000)), le32(100000), Tx_Result::OK},
        {"compare-and-swap that does not match", atomic_compare_and_swap, 4, false, le32(1000),
         concat(le32(uint32_t(-1001)), le32(100000)), le32(1000), Tx_Result::OK},
        {"16-byte compare-and-swap that does not match", atomic_compare_and_swap, 16, false,
         repeat(7, 16), concat(concat(repeat(7, 15), {8}), repeat(9, 16)), repeat(7, 16),
         Tx_Result::OK},
        {"16-byte compare-and-swap that matches", atomic_compare_and_swap, 16, false, repeat(7, 16),
         concat(repeat(7, 16), repeat(9, 16)), repeat(9, 16), Tx_Result::OK},
        {"16-byte add", atomic_add, 16, false, repeat(1, 16), repeat(1, 16), repeat(1, 16),
         Tx_Result::ABORT},
        {"metadata operation at 8 bytes", atomic_metadata_op, 8, false, repeat(3, 8), repeat(1, 8),
         repeat(3, 8), Tx_Result::OK},
        {"metadata operation at 16 bytes", atomic_metadata_op, 16, false, repeat(3, 16),
         repeat(1, 16), repeat(3, 16), Tx_Result::ABORT},
        {"operation 12", 12, 4, false, le32(4), le32(1), le32(4), Tx_Result::ABORT},
        {"size 3", atomic_add, 3, false, {1, 2, 3}, {1, 1, 1}, {1, 2, 3}, Tx_Result::ABORT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GuardedMemory memory(c.memory);
        FarAtomicRequest r = makeRequest(c.op, c.operand, c.size, c.bigEndian, true);
        // The result is returned and also kept in the request, where getResponse and the printed
        // form find it.
        EXPECT_EQ(r.execute(memory.data()), c.response);
        EXPECT_EQ(r.response, static_cast<uint32_t>(c.response));
        EXPECT_EQ(memory.contents(), c.after);
        EXPECT_TRUE(memory.guardsIntact());
        // This holds for the aborted rows too: the size 3 add changes nothing but still reports 1
        // 2 3 as the prior value.
        EXPECT_TRUE(r.prior_value_valid);
        // The prior value is the raw memory bytes, not converted to the host's order: the 4-byte
        // big-endian add reports 7f ff ff ff.
        EXPECT_EQ(Bytes(r.prior_value, r.prior_value + c.size), c.memory);
    }
}

TEST(FarAtomicRequest, ExecuteWithoutPriorValueAndAboveSixteenBytes) {
    GuardedMemory memory(le32(41));
    FarAtomicRequest add = makeRequest(atomic_add, le32(1), 4, false, false);
    EXPECT_EQ(add.execute(memory.data()), Tx_Result::OK);
    EXPECT_EQ(memory.contents(), le32(42));
    EXPECT_FALSE(add.prior_value_valid);
    EXPECT_EQ(Bytes(add.prior_value, add.prior_value + 4), repeat(0, 4));

    // Above 16 bytes memory is neither read nor written.
    GuardedMemory wide(repeat(0x11, 24));
    FarAtomicRequest big = makeRequest(atomic_compare_and_swap, repeat(0x11, 40), 24);
    EXPECT_EQ(big.execute(wide.data()), Tx_Result::ABORT);
    // Unlike the 16-byte add above, which aborts but still reports its prior value, this size
    // yields none.
    EXPECT_FALSE(big.prior_value_valid);
    EXPECT_EQ(wide.contents(), repeat(0x11, 24));
    EXPECT_TRUE(wide.guardsIntact());
}

TEST(FarAtomicRequest, ResponseReadBack) {
    FarAtomicRequest fresh;
    // A response of 0 means that nobody has answered and reads back as ABORT, so an unserved
    // request is not taken for a success. init puts a request back into this state.
    EXPECT_EQ(fresh.getResponse(), Tx_Result::ABORT);
    FarAtomicRequest r = makeRequest(atomic_add, le32(1), 4);
    EXPECT_EQ(r.getResponse(), Tx_Result::ABORT) << "no target answered";
    // An error other than ABORT must come back as itself, not folded into the default.
    r.setResponse(Tx_Result::DECODEABORT);
    EXPECT_EQ(r.getResponse(), Tx_Result::DECODEABORT);
    r.setResponse(Tx_Result::OK);
    EXPECT_EQ(r.getResponse(), Tx_Result::OK);
}

TEST(FarAtomicRequest, PriorValueFromUnchangedBytes) {
    const Bytes pattern = repeat(0xCD, 16);
    FarAtomicRequest asks = makeRequest(atomic_add, le32(1), 4);
    // Answers the request as well as filling the prior value: the response becomes OK without
    // execute. Only 4 of the 16 bytes offered are taken, as the zero after them shows.
    asks.setPriorValueFrom(pattern.data());
    EXPECT_TRUE(asks.prior_value_valid);
    EXPECT_EQ(Bytes(asks.prior_value, asks.prior_value + 5), concat(repeat(0xCD, 4), {0}));
    EXPECT_EQ(asks.getResponse(), Tx_Result::OK);

    FarAtomicRequest silent = makeRequest(atomic_add, le32(1), 4, false, false);
    // A request that did not ask for the prior value is answered OK all the same, but the bytes
    // are not kept.
    silent.setPriorValueFrom(pattern.data());
    EXPECT_FALSE(silent.prior_value_valid);
    EXPECT_EQ(silent.getResponse(), Tx_Result::OK);

    // A size the prior-value buffer cannot hold captures nothing.
    FarAtomicRequest big = makeRequest(atomic_swap, repeat(1, 32), 20);
    const Bytes widePattern = repeat(0xCD, 32);
    big.setPriorValueFrom(widePattern.data());
    EXPECT_FALSE(big.prior_value_valid);
}

TEST(FarAtomic, ApplyOperationRejectsNonOperations) {
    // Number 16 is left out because it is atomic_metadata_op.
    for (uint32_t op : {10u, 11u, 12u, 13u, 14u, 15u, 17u, 255u}) {
        uint8_t memory[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // Sixteen bytes, since an 8-byte compare-and-swap would read two values. The leading 9
        // differs from memory, so a swap carried out by mistake would show.
        const uint8_t operand[16] = {9};
        EXPECT_FALSE(applyOperation<1>(op, memory, operand, false));
        EXPECT_FALSE(applyOperation<2>(op, memory, operand, false));
        EXPECT_FALSE(applyOperation<4>(op, memory, operand, true));
        EXPECT_FALSE(applyOperation<8>(op, memory, operand, false));
        EXPECT_EQ(Bytes(memory, memory + 8), (Bytes{1, 2, 3, 4, 5, 6, 7, 8})) << "op " << op;
    }
    uint8_t memory[2] = {1, 2};
    const uint8_t operand[4] = {2, 1, 7, 7};  // swap value 7 7; compare value is memory reversed
    // True says that the operation is known, not that it stored anything. Were the compare bytes
    // swapped, 2 1 would match 1 2 and memory would become 7 7.
    EXPECT_TRUE(applyOperation<2>(atomic_compare_and_swap, memory, operand, true));
    EXPECT_EQ(Bytes(memory, memory + 2), (Bytes{1, 2})) << "compare bytes are never byte-swapped";
}

namespace {

// T has to be unsigned for the shifts to move plain bytes. A failed ASSERT leaves only this
// function, so the calling loop goes on with the next value.
template <class T>
void checkRoundTrip(T value) {
    uint8_t bytes[sizeof(T)];
    for (bool big : {false, true}) {
        far_atomic::storeOrdered<T>(bytes, value, big);
        ASSERT_EQ(far_atomic::loadOrdered<T>(bytes, big), value);
        T reversed = 0;
        // Moves byte i to place sizeof(T) - 1 - i by arithmetic alone: 0x1234 gives 0x3400, then
        // 0x3412. Loading with the opposite order must give the same.
        for (unsigned i = 0; i < sizeof(T); ++i)
            reversed = T(reversed | T(T(value >> (8 * i)) & 0xFF) << (8 * (sizeof(T) - 1 - i)));
        ASSERT_EQ(far_atomic::loadOrdered<T>(bytes, !big), reversed);
    }
    // The checks above would also pass if load and store both took the flag the wrong way round;
    // looking at the first stored byte settles which order is which.
    far_atomic::storeOrdered<T>(bytes, value, true);
    ASSERT_EQ(bytes[0], uint8_t(value >> (8 * (sizeof(T) - 1))))
        << "big endian: first byte most significant";
}

}  // namespace

TEST(FarAtomic, ByteOrderRoundTrips) {
    // The two narrow types are covered completely, 256 and 65536 values.
    for (unsigned v = 0; v < 0x100; ++v) checkRoundTrip<uint8_t>(uint8_t(v));
    for (unsigned v = 0; v < 0x10000; ++v) checkRoundTrip<uint16_t>(uint16_t(v));
    // A pseudo-random walk over the wider types, plus their edges.
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 100000; ++i) {
        // An xorshift step: it never reaches zero from a nonzero start, and the fixed seed gives
        // the same values on each run.
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        checkRoundTrip<uint32_t>(uint32_t(x));
        checkRoundTrip<uint64_t>(x);
    }
    // Cut to 32 bits, the top-bit edge becomes 0 and ~0 becomes 0xFFFFFFFF.
    for (uint64_t edge : {0ull, 1ull, 0x80ull, 0xFFull, 0x8000000000000000ull, ~0ull}) {
        checkRoundTrip<uint32_t>(uint32_t(edge));
        checkRoundTrip<uint64_t>(edge);
    }
}

TEST(FarAtomicRequest, OneLineForm) {
    // Served add that returned the prior value 16.
    GuardedMemory sixteen(le32(16));
    FarAtomicRequest add = makeRequest(atomic_add, le32(1), 4);
    add.execute(sixteen.data());
    // While this is false the form ends in service-not-found, as it does for the well-formed
    // requests below that are never run.
    add.service_found = true;
    EXPECT_EQ(text(add), "atomic_add-le- 01 00 00 00- 10 00 00 00-OK");

    GuardedMemory thousand(le32(1000));
    // The two operand values print apart: 1000 is e8 03 00 00, and 100000, which is 0x186A0, is a0
    // 86 01 00. There is no byte-order mark, since this operation has none.
    FarAtomicRequest cas =
        makeRequest(atomic_compare_and_swap, concat(le32(1000), le32(100000)), 4);
    cas.execute(thousand.data());
    cas.service_found = true;
    EXPECT_EQ(text(cas),
              "atomic_compare_and_swap-[cmp: e8 03 00 00 repl: a0 86 01 00]- e8 03 00 00-OK");

    // A malformed request shows its size in place of its operand.
    EXPECT_EQ(text(makeRequest(atomic_add, le32(1), 3)),
              "atomic_add-le-NOT-WELL-FORMED-byte_size:3");
    EXPECT_EQ(text(makeRequest(12, le32(1), 4)), "<unknown>-NOT-WELL-FORMED-byte_size:4");
    // Operand bytes print in memory order, so a big-endian 5 ends in 05.
    EXPECT_EQ(text(makeRequest(atomic_signed_max, {0, 0, 0, 5}, 4, true, false)),
              "atomic_signed_max-be- 00 00 00 05-service-not-found");
    // Big-endian was asked for, but init dropped it for bit set, so no mark is printed.
    EXPECT_EQ(text(makeRequest(atomic_bit_set, {0x0F}, 1, true, true)),
              "atomic_bit_set- 0f-returns-prior-value-service-not-found");
    // Swap always returns the prior value, so it never says so.
    EXPECT_EQ(text(makeRequest(atomic_swap, {0xAB, 0xCD}, 2)),
              "atomic_swap- ab cd-service-not-found");

    FarAtomicRequest meta = makeRequest(atomic_metadata_op, repeat(0, 8), 8);
    GuardedMemory tags(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
    meta.execute(tags.data());
    meta.service_found = true;
    // execute answered OK; setting 0 removes that word from the form. The bytes printed are the
    // prior value taken from `tags`, not the zero operand.
    meta.response = 0;
    EXPECT_EQ(text(meta), "atomic_metadata_op- 01 02 03 04 05 06 07 08");

    FarAtomicRequest wide = makeRequest(atomic_compare_and_swap,
                                        concat(repeat(1, 16), repeat(2, 16)), 16, false, false);
    const std::string form = text(wide);
    EXPECT_EQ(form.find('\n'), std::string::npos) << form;
    std::string ones, twos;
    for (int i = 0; i < 16; ++i) ones += " 01", twos += " 02";
    EXPECT_EQ(form,
              "atomic_compare_and_swap-[cmp:" + ones + " repl:" + twos + "]-service-not-found");
}

TEST(FarAtomicRequest, ResponseWords) {
    struct Case {
        uint32_t response;
        const char* suffix;
    };
    const Case cases[] = {{0, ""},
                          {1, "-OK"},
                          {2, "-SLVERR"},
                          {3, "-UNKNOWN-RESPONSE"},
                          {4, "-UNKNOWN-RESPONSE"},
                          {5, "-WONT_PREFETCH"},
                          {6, "-DECERR"},
                          {7, "-EXABORT"},
                          {8, "-UNKNOWN-RESPONSE"},
                          {9, "-RESET_OCCURRED"},
                          {10, "-UNKNOWN-RESPONSE"}};
    // With the service found and no prior value asked for, the response word is all that can
    // follow the operand. A response of 0 prints nothing, although getResponse reads it as ABORT.
    for (const Case& c : cases) {
        FarAtomicRequest r = makeRequest(atomic_exclusive_or, {0x5A}, 1, false, false);
        r.service_found = true;
        r.response = c.response;
        EXPECT_EQ(text(r), std::string("atomic_exclusive_or- 5a") + c.suffix) << c.response;
    }
}

TEST(FarAtomicRequest, FormKeepsTheStreamFormat) {
    std::ostringstream os;
    // These settings would spoil the form if it used them: ab would print as AB and the size 17 as
    // 11. They must still be in force afterwards, when 10 prints as ***A.
    os << std::uppercase << std::hex << std::setfill('*');
    os << makeRequest(atomic_add, {0xAB, 0, 0, 0}, 4, false, false) << " ";
    os << makeRequest(atomic_add, repeat(0, 32), 17) << " ";
    os << std::setw(4) << 10;
    EXPECT_EQ(os.str(),
              "atomic_add-le- ab 00 00 00-service-not-found "
              "atomic_add-le-NOT-WELL-FORMED-byte_size:17 ***A");
    std::ostringstream width;
    // A width applies to the next output only. The form must not use it up, so the 10 after it is
    // the one padded to four places.
    width << std::setw(4) << std::setfill('*') << makeRequest(atomic_swap, {1}, 1) << 10;
    EXPECT_EQ(width.str(), "atomic_swap- 01-service-not-found**10")
        << "the width is left for what follows";
    std::ostringstream names;
    names << atomic_compare_and_swap << " " << static_cast<far_atomic_op_t>(16) << " "
          << static_cast<far_atomic_op_t>(11);
    EXPECT_EQ(names.str(), "atomic_compare_and_swap atomic_metadata_op <unknown>");
}

TEST(FarAtomicRequest, FoundThroughTheTransactionsPayload) {
    FarAtomicRequest record;
    pv::UserPayloadBase payload;
    payload.kind = 2;
    // The payload carries the address as an integer and the lookup gives back that same record, so
    // the record has to outlive the payload's use.
    payload.pointer = reinterpret_cast<uintptr_t>(&record);
    pv::TransactionRecord transaction;
    EXPECT_EQ(pv::farAtomicRequestOf(transaction), nullptr);
    transaction.userPayload = &payload;
    EXPECT_EQ(pv::farAtomicRequestOf(transaction), &record);
    // The pointer is still set, so the kind alone decides whether it is taken for a request.
    payload.kind = 0;
    EXPECT_EQ(pv::farAtomicRequestOf(transaction), nullptr)
        << "other payload kinds carry no record";
}
