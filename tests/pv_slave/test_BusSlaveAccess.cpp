// The access engine of the bus slave, driven through the decoder: modes by direction and beat
// shape, tracked memory, exclusives, far atomics, width and sub-block splitting, and the guards
// on page bounds and widths.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/pv/bus/FarAtomic.h"
#include "tests/pv_slave/SlaveBench.h"

namespace test_bus_slave_access {

using pv::Tx_Result;
using namespace pvslave;

constexpr uint64_t kPage = 0x1000;

// Memory at kPage holds 0x10, 0x11, ...; the page then takes the mode under test.
struct ModeBench : SlaveBench {
    explicit ModeBench(pv::accessMode mode) {
        memory(0, 0x100000);
        // The pattern is written straight into the slave's storage while the page is still memory.
        // After the mode change a bus access may no longer reach these bytes.
        uint8_t* w = slave->getWriteStorage(kPage, nullptr);
        for (int i = 0; i < 64; ++i) w[i] = uint8_t(0x10 + i);
        slave->setAccess(kPage, kPage + 0x1000, pv::ACCESSTYPE_READ_WRITE, mode);
    }
    // Reads the storage directly, so a test can see whether memory changed even on an abort,
    // ignore or device page.
    uint8_t stored(int i) { return slave->getReadStorage(kPage + i, nullptr)[0]; }
};

// Runs each combination of four modes, two directions and three shapes on a bench of its own, so
// call counts start at zero. Every case checks the overall result, the per-beat responses, the
// device calls and the bytes that moved.
TEST(BusSlaveAccess, ModesByDirectionAndBeatShape) {
    enum Shape { SINGLE, MULTI, DEBUG };
    struct Case {
        pv::accessMode mode;
        bool read;
        Shape shape;
        Tx_Result result;
        uint32_t deviceCalls;  // of the behaviour the shape uses
        // The expected response slot can differ from the overall result: a single memory beat
        // returns OK but leaves Undefined here, while four beats report OK in their slots.
        Tx_Result beatResponse;
    };
    const Case cases[] = {
        {pv::ACCESSMODE_MEMORY, true, SINGLE, Tx_Result::OK, 0, Tx_Result::Undefined},
        {pv::ACCESSMODE_MEMORY, true, MULTI, Tx_Result::OK, 0, Tx_Result::OK},
        {pv::ACCESSMODE_MEMORY, true, DEBUG, Tx_Result::OK, 0, Tx_Result::OK},
        {pv::ACCESSMODE_MEMORY, false, SINGLE, Tx_Result::OK, 0, Tx_Result::Undefined},
        {pv::ACCESSMODE_MEMORY, false, MULTI, Tx_Result::OK, 0, Tx_Result::OK},
        {pv::ACCESSMODE_MEMORY, false, DEBUG, Tx_Result::OK, 0, Tx_Result::OK},
        {pv::ACCESSMODE_DEVICE, true, SINGLE, Tx_Result::OK, 1, Tx_Result::OK},
        {pv::ACCESSMODE_DEVICE, true, MULTI, Tx_Result::OK, 4, Tx_Result::OK},
        {pv::ACCESSMODE_DEVICE, true, DEBUG, Tx_Result::OK, 1, Tx_Result::OK},
        {pv::ACCESSMODE_DEVICE, false, SINGLE, Tx_Result::OK, 1, Tx_Result::OK},
        {pv::ACCESSMODE_DEVICE, false, MULTI, Tx_Result::OK, 4, Tx_Result::OK},
        {pv::ACCESSMODE_DEVICE, false, DEBUG, Tx_Result::OK, 1, Tx_Result::OK},
        {pv::ACCESSMODE_ABORT, true, SINGLE, Tx_Result::ABORT, 0, Tx_Result::ABORT},
        {pv::ACCESSMODE_ABORT, true, MULTI, Tx_Result::ABORT, 0, Tx_Result::ABORT},
        {pv::ACCESSMODE_ABORT, true, DEBUG, Tx_Result::ABORT, 0, Tx_Result::ABORT},
        {pv::ACCESSMODE_ABORT, false, SINGLE, Tx_Result::ABORT, 0, Tx_Result::ABORT},
        {pv::ACCESSMODE_ABORT, false, MULTI, Tx_Result::ABORT, 0, Tx_Result::ABORT},
        {pv::ACCESSMODE_ABORT, false, DEBUG, Tx_Result::ABORT, 0, Tx_Result::ABORT},
        {pv::ACCESSMODE_IGNORE, true, SINGLE, Tx_Result::OK, 0, Tx_Result::Undefined},
        {pv::ACCESSMODE_IGNORE, true, MULTI, Tx_Result::OK, 0, Tx_Result::Undefined},
        {pv::ACCESSMODE_IGNORE, true, DEBUG, Tx_Result::OK, 0, Tx_Result::Undefined},
        {pv::ACCESSMODE_IGNORE, false, SINGLE, Tx_Result::OK, 0, Tx_Result::Undefined},
        {pv::ACCESSMODE_IGNORE, false, MULTI, Tx_Result::OK, 0, Tx_Result::OK},
        {pv::ACCESSMODE_IGNORE, false, DEBUG, Tx_Result::OK, 0, Tx_Result::OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "mode " << c.mode << (c.read ? " read" : " write") << " shape " << c.shape);
        ModeBench b(c.mode);
        const uint32_t beats = c.shape == MULTI ? 4 : 1;
        pv::TransactionAttributes attributes;
        if (c.shape == DEBUG) attributes.flags |= pv::TransactionAttributes::DEBUG;
        uint8_t data[16];
        // 0xA0 does not occur among the stored bytes under test, which run from 0x18 to 0x27. It
        // therefore marks both a read buffer left alone and a write that arrived.
        std::memset(data, 0xA0, sizeof data);
        uint8_t responses[4] = {};
        const Tx_Result r = c.read ? b.read(kPage + 8, data, 4, beats, attributes, responses)
                                   : b.write(kPage + 8, data, 4, beats, attributes, responses);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(responses[0], uint8_t(c.beatResponse));
        if (c.shape == MULTI) {
            EXPECT_EQ(responses[3], uint8_t(c.beatResponse));
        }
        // A debug access must use the debug callbacks, so the counter is picked by shape as well
        // as by direction.
        const uint32_t calls = c.read ? (c.shape == DEBUG ? b.device.debugReads : b.device.reads)
                                      : (c.shape == DEBUG ? b.device.debugWrites : b.device.writes);
        EXPECT_EQ(calls, c.deviceCalls);
        // The sum over all four counters shows that no other callback was called besides the
        // expected one.
        EXPECT_EQ(b.device.reads + b.device.writes + b.device.debugReads + b.device.debugWrites,
                  c.deviceCalls);
        for (uint32_t i = 0; i < 4 * beats; ++i) {
            // The access starts at offset 8 of the pattern, where 0x10 + 8 = 0x18 is stored.
            const uint8_t before = uint8_t(0x18 + i);
            if (c.read) {
                // 0xD5 is the device model's default fill. An ignored read returns zeros, and an
                // aborted one leaves the 0xA0 bytes in the buffer.
                const uint8_t expect = c.mode == pv::ACCESSMODE_MEMORY   ? before
                                       : c.mode == pv::ACCESSMODE_DEVICE ? 0xD5
                                       : c.mode == pv::ACCESSMODE_IGNORE ? 0x00
                                                                         : 0xA0;
                EXPECT_EQ(data[i], expect) << i;
            } else {
                // Only memory mode changes the storage; a device write goes to the device and
                // leaves the page's old bytes in place.
                const uint8_t expect = c.mode == pv::ACCESSMODE_MEMORY ? 0xA0 : before;
                EXPECT_EQ(b.stored(8 + i), expect) << i;
            }
        }
        if (c.mode == pv::ACCESSMODE_DEVICE) {
            // The device sees one call per beat with a rising address: four beats from 0x1008 end
            // with a call at 0x1014.
            EXPECT_EQ(b.device.addresses.back(), kPage + 8 + 4 * (beats - 1));
        }
    }
}

TEST(BusSlaveAccess, UnsupportedOperationsAndZeroBeatRequests) {
    ModeBench b(pv::ACCESSMODE_MEMORY);
    uint32_t v = 0xFFFFFFFF;
    ReadChannel* c = b.open<pv::AccessRead>();
    pv::TransactionRecord r = makeRecord(&v, 4);
    r.operation = ACE::CleanShared;  // not in the default mask: OK, nothing done
    EXPECT_EQ(b.send(c, r, kPage), Tx_Result::OK);
    // The unchanged buffer shows that OK here does not mean that data was read.
    EXPECT_EQ(v, 0xFFFFFFFFu);
    c->release();

    b.slave->setAccess(kPage, kPage + 0x1000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
    // With no beats there is no data to move, and a device page refuses the request without
    // calling the device.
    EXPECT_EQ(b.read(kPage, nullptr, 4, 0), Tx_Result::WONTPREFETCH);
    EXPECT_EQ(b.write(kPage, nullptr, 4, 0), Tx_Result::WONTPREFETCH);
    EXPECT_EQ(b.device.reads + b.device.writes, 0u);
    pv::slave_config_t config;
    // This setting is what lets requests without beats reach the device; the same two calls now
    // return OK and count one each.
    config.setDatalessForwarding();
    b.configure(config);
    EXPECT_EQ(b.read(kPage, nullptr, 4, 0), Tx_Result::OK);
    EXPECT_EQ(b.write(kPage, nullptr, 4, 0), Tx_Result::OK);
    EXPECT_EQ(b.device.reads, 1u);
    EXPECT_EQ(b.device.writes, 1u);
    // Without beats too, an operation the slave does not support is answered OK without the
    // device, one it supports reaches it.
    for (const uint32_t op : {uint32_t(ACE::CleanShared), uint32_t(ACE::ReadNoSnoop)}) {
        ReadChannel* z = b.open<pv::AccessRead>();
        pv::TransactionRecord none = makeRecord(nullptr, 4, 0);
        none.operation = op;
        // The counter already holds the earlier read, so the loop checks the difference and not
        // the total.
        const uint32_t before = b.device.reads;
        EXPECT_EQ(b.send(z, none, kPage), Tx_Result::OK);
        EXPECT_EQ(b.device.reads - before, op == ACE::CleanShared ? 0u : 1u) << op;
        z->release();
    }
    // A zero-beat request on memory only asks for a grant.
    EXPECT_EQ(b.read(0x8000, nullptr, 4, 0), Tx_Result::OK);
}

TEST(BusSlaveAccess, TrackedMemoryReportsUnwrittenBytes) {
    ModeBench b(pv::ACCESSMODE_MEMORY);
    pv::slave_config_t config;
    config.tracked_memory = true;
    // Tracking starts after the bench has filled its own page, so the test works at 0x20010, on
    // another page that nothing has written yet.
    b.configure(config);
    TraceLog log(b.slave->debugInterface()->uninitializedDataRead);
    const uint64_t a = 0x20010;
    struct Step {
        uint32_t writeBytes;  // before the read; 0: none
        size_t events;        // after the read
        uint64_t mask;
    };
    // The mask has one bit for each unwritten data bit. With nothing written all 32 are set; after
    // two bytes 0xFFFF0000 is left for the upper two; after four the read is fully covered, so the
    // event count stays at 2.
    for (const Step& s : {Step{0, 1, 0xFFFFFFFFull}, Step{2, 2, 0xFFFF0000ull}, Step{4, 2, 0}}) {
        if (s.writeBytes) {
            const uint8_t bytes[4] = {1, 2, 3, 4};
            EXPECT_EQ(b.write(a, bytes, s.writeBytes), Tx_Result::OK);
        }
        ReadChannel* c = b.open<pv::AccessRead>();
        uint32_t v = 0;
        pv::TransactionRecord r = makeRecord(&v, 4);
        // The grant is asked for on purpose. Reads through a host pointer would bypass the slave,
        // which could then no longer notice unwritten bytes.
        r.requestGrant(true, false);
        EXPECT_EQ(b.send(c, r, a), Tx_Result::OK);
        EXPECT_EQ(r.readHostPointer, nullptr);  // tracked memory grants nothing
        c->release();
        ASSERT_EQ(log.size(), s.events);
        if (s.mask) {
            EXPECT_EQ(log.field(s.events - 1, 0), a);
            EXPECT_EQ(log.field(s.events - 1, 1), 32u);
            EXPECT_EQ(log.field(s.events - 1, 2), s.mask);
            EXPECT_EQ(log.field(s.events - 1, 3), 0u);
        }
    }
    // A 16-byte read of a fresh line: the upper half in MASK2.
    uint8_t wide[16];
    EXPECT_EQ(b.write(0x20040, wide, 8), Tx_Result::OK);
    EXPECT_EQ(b.read(0x20040, wide, 16), Tx_Result::OK);
    ASSERT_EQ(log.size(), 3u);
    // The width is in bits. The eight written bytes clear the lower mask, and the eight unwritten
    // ones fill the upper mask with ones.
    EXPECT_EQ(log.field(2, 1), 128u);
    EXPECT_EQ(log.field(2, 2), 0u);
    EXPECT_EQ(log.field(2, 3), ~0ull);
    // Zero-beat grant requests are refused without data-less forwarding.
    EXPECT_EQ(b.read(0x20000, nullptr, 4, 0), Tx_Result::WONTPREFETCH);
}

TEST(BusSlaveAccess, ExclusivesWithAndWithoutSupport) {
    ModeBench b(pv::ACCESSMODE_MEMORY);
    TraceLog log(b.slave->debugInterface()->unmonitoredExclusiveAccess);
    pv::TransactionAttributes ex;
    ex.flags = pv::TransactionAttributes::EXCLUSIVE | pv::TransactionAttributes::NON_SECURE;
    uint32_t v = 0;
    // Without exclusive support both directions are refused even though the address is ordinary
    // memory, and each refusal leaves one trace event.
    EXPECT_EQ(b.read(0x30000, &v, 4, 1, ex), Tx_Result::EXCLUSIVEABORT);
    EXPECT_EQ(b.write(0x30004, &v, 4, 1, ex), Tx_Result::EXCLUSIVEABORT);
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log.field(0, 0), 0x30000u);
    EXPECT_EQ(log.field(0, 1), 1u);  // non-secure
    EXPECT_EQ(log.field(0, 2), 1u);  // read
    EXPECT_EQ(log.field(1, 2), 0u);  // write
    // A debug exclusive is served from memory.
    pv::TransactionAttributes exDebug = ex;
    exDebug.flags |= pv::TransactionAttributes::DEBUG;
    EXPECT_EQ(b.read(kPage, &v, 4, 1, exDebug), Tx_Result::OK);
    // The pattern bytes 0x10, 0x11, 0x12, 0x13 read as a little-endian word.
    EXPECT_EQ(v, 0x13121110u);
    pv::slave_config_t config;
    config.setExclusiveSupport();
    b.configure(config);
    EXPECT_EQ(b.read(0x30000, &v, 4, 1, ex), Tx_Result::OK);
    EXPECT_EQ(b.write(0x30000, &v, 4, 1, ex), Tx_Result::OK);
    // With support enabled, exclusives go to the device although the page is memory, and the trace
    // gets no further events.
    EXPECT_EQ(b.device.reads, 1u);
    EXPECT_EQ(b.device.writes, 1u);
    EXPECT_EQ(log.size(), 2u);
}

// A far atomic sent as a one-beat read with the far-atomic kind.
struct AtomicBench : ModeBench {
    explicit AtomicBench(pv::accessMode mode, bool support = true) : ModeBench(mode) {
        pv::slave_config_t config;
        config.far_atomic_support = support;
        configure(config);
        // The access kind sits in the upper half of the 64-bit user flags, hence the shift by 32.
        attributes.userFlags = uint64_t(pv::TransactionAttributes::KIND_FAR_ATOMIC) << 32;
        attributes.masterId = 7;
    }
    Tx_Result run(uint64_t address, pv::FarAtomicRequest& request, uint32_t width = 0) {
        pv::UserPayloadBase payload;
        payload.kind = 2;
        // The request travels as a plain address, so the object has to live until send returns.
        // The payload on this stack frame is subject to the same rule.
        payload.pointer = reinterpret_cast<uint64_t>(&request);
        ReadChannel* c = open<pv::AccessRead>(attributes);
        uint8_t data[16] = {};
        // A width of 0 means the operand's own size. Passing another one lets a test send a beat
        // narrower than its operand.
        pv::TransactionRecord r = makeRecord(data, width ? width : request.byte_size);
        r.userPayload = &payload;
        const Tx_Result out = send(c, r, address);
        c->release();
        return out;
    }
    pv::TransactionAttributes attributes;
};

// The carrying read and the atomic have separate results. The read returns WONTPREFETCH even when
// the atomic succeeds, so the outcome has to be taken from the request object.
TEST(BusSlaveAccess, FarAtomicsOnMemoryAbortAndIgnoreRegions) {
    const uint32_t add = 0x100;
    {
        AtomicBench b(pv::ACCESSMODE_MEMORY);
        TraceLog log(b.slave->debugInterface()->atomicSlaveAccess);
        pv::FarAtomicRequest q;
        // The word 0x13121110 plus 0x100 is 0x13121210, so only byte 1 changes, from 0x11 to 0x12.
        q.init(far_atomic::atomic_add, false, true, &add, 4);
        EXPECT_EQ(b.run(kPage, q), Tx_Result::WONTPREFETCH);
        EXPECT_EQ(q.getResponse(), Tx_Result::OK);
        EXPECT_TRUE(q.service_found);
        EXPECT_EQ(std::vector<uint8_t>(q.prior_value, q.prior_value + 4),
                  (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
        EXPECT_EQ(b.stored(1), 0x12);
        ASSERT_EQ(log.size(), 1u);
        // This is the masterId that the bench put into the attributes.
        EXPECT_EQ(log.field(0, 0), 7u);
        EXPECT_EQ(log.field(0, 1), kPage);
        EXPECT_EQ(log.field(0, 3), uint64_t(far_atomic::atomic_add));
        EXPECT_EQ(log.field(0, 4), 0u);
        // The operand 0x100 as little-endian bytes. The next field is empty because an addition
        // has no compare value, and the last two hold the bytes before and after.
        EXPECT_EQ(log.bytes(0, 5), (std::vector<uint8_t>{0, 1, 0, 0}));
        EXPECT_TRUE(log.bytes(0, 6).empty());
        EXPECT_EQ(log.bytes(0, 7), (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13}));
        EXPECT_EQ(log.bytes(0, 8), (std::vector<uint8_t>{0x10, 0x12, 0x12, 0x13}));

        // Compare-and-swap: the stored value is the operand, the compare value its own field.
        const uint16_t cas[2] = {0x1514, 0xBEEF};
        pv::FarAtomicRequest s;
        s.init(far_atomic::atomic_compare_and_swap, false, true, cas, 2);
        EXPECT_EQ(b.run(kPage + 4, s), Tx_Result::WONTPREFETCH);
        EXPECT_EQ(b.stored(4), 0xEF);
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log.bytes(1, 5), (std::vector<uint8_t>{0xEF, 0xBE}));
        EXPECT_EQ(log.bytes(1, 6), (std::vector<uint8_t>{0x14, 0x15}));

        // The metadata operation is not traced.
        pv::FarAtomicRequest m;
        m.init(far_atomic::atomic_metadata_op, false, false, &add, 4);
        EXPECT_EQ(b.run(kPage + 8, m), Tx_Result::WONTPREFETCH);
        EXPECT_EQ(log.size(), 2u);

        // An operand that would run past the page is refused without touching memory.
        uint8_t big[32] = {};
        pv::FarAtomicRequest w;
        w.init(far_atomic::atomic_compare_and_swap, false, true, big, 16);
        // 0xFF8 + 16 is 0x1008, past the page end of 0x1000, so the carrying read itself fails.
        EXPECT_EQ(b.run(kPage + 0xFF8, w), Tx_Result::ABORT);  // the whole access is cut off
        pv::FarAtomicRequest w8;
        w8.init(far_atomic::atomic_swap, false, true, big, 8);
        // Nor one whose operand, wider than the beat, would run past the page's storage.
        EXPECT_EQ(b.run(kPage + 0xFFC, w8, 1), Tx_Result::WONTPREFETCH);
        EXPECT_TRUE(w8.service_found);
        EXPECT_EQ(w8.getResponse(), Tx_Result::ABORT);
    }
    struct Case {
        pv::accessMode mode;
        bool support;
        Tx_Result response;
        bool found;
    };
    // Abort and ignore regions still count as having found the service. Only a slave without far
    // atomic support leaves that flag false, although its page is memory.
    for (const Case& c : {Case{pv::ACCESSMODE_ABORT, true, Tx_Result::ABORT, true},
                          Case{pv::ACCESSMODE_IGNORE, true, Tx_Result::OK, true},
                          Case{pv::ACCESSMODE_MEMORY, false, Tx_Result::ABORT, false}}) {
        AtomicBench b(c.mode, c.support);
        pv::FarAtomicRequest q;
        q.init(far_atomic::atomic_add, false, true, &add, 4);
        // The buffer starts as 0xEE, so a zero found in it later must have been written by the
        // slave.
        std::memset(q.prior_value, 0xEE, sizeof q.prior_value);
        EXPECT_EQ(b.run(kPage, q), Tx_Result::WONTPREFETCH) << c.mode;
        EXPECT_EQ(q.getResponse(), c.response) << c.mode;
        EXPECT_EQ(q.service_found, c.found) << c.mode;
        // Byte 1 keeps its pattern value, so the addition was carried out in none of the three
        // cases.
        EXPECT_EQ(b.stored(1), 0x11) << c.mode;
        if (c.mode == pv::ACCESSMODE_IGNORE) {
            // As with a plain read of an ignore region, the old value is reported as zero, and it
            // counts as valid.
            EXPECT_TRUE(q.prior_value_valid);
            EXPECT_EQ(q.prior_value[0], 0);
        }
    }
}

TEST(BusSlaveAccess, WideBeatsAreSplitToTheSlaveWidthAndTheRecordRestored) {
    SlaveBench b(0, 2);  // 4-byte slave
    b.slave->setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
    ReadChannel* c = b.open<pv::AccessRead>();
    uint8_t data[32] = {};
    uint8_t responses[2] = {};
    pv::TransactionRecord r = makeRecord(data, 16, 2, responses);
    b.device.answer = Tx_Result::OK;
    EXPECT_EQ(b.send(c, r, 0x100), Tx_Result::OK);
    // Two beats of 16 bytes make eight pieces of 4 bytes, the second one at 0x104.
    EXPECT_EQ(b.device.reads, 8u);
    EXPECT_EQ(b.device.addresses[1], 0x104u);
    // The four pieces of a beat share one response slot, so the caller's array needs only two
    // entries.
    EXPECT_EQ(responses[0], uint8_t(Tx_Result::OK));
    EXPECT_EQ(responses[1], uint8_t(Tx_Result::OK));
    // The caller must find its record in its own terms: a 16-byte width, two beats and its own
    // pointers. beatsDone likewise counts the two beats and not the eight pieces.
    EXPECT_EQ(r.log2Width, 4);
    EXPECT_EQ(r.beats, 2u);
    EXPECT_EQ(r.beatResponses, responses);
    EXPECT_EQ(r.beatsDone, 2u);
    EXPECT_EQ(r.data, data);
    // The last byte is filled, so the pieces covered the whole 32-byte buffer.
    EXPECT_EQ(data[31], 0xD5);
    // Without per-beat responses the beat is served at its own width.
    pv::TransactionRecord plain = makeRecord(data, 16);
    EXPECT_EQ(b.send(c, plain, 0x200), Tx_Result::OK);
    // A single device call served all 16 bytes, taking the count from 8 to 9.
    EXPECT_EQ(b.device.reads, 9u);
    c->release();
    // Writes are split the same way, and stay writes.
    WriteChannel* w = b.open<pv::AccessWrite>();
    pv::TransactionRecord wide = makeRecord(data, 16, 2, responses);
    EXPECT_EQ(b.send(w, wide, 0x300), Tx_Result::OK);
    EXPECT_EQ(b.device.writes, 8u);
    EXPECT_EQ(b.device.reads, 9u);
    // The eighth piece lies at 0x300 + 7 * 4 = 0x31C.
    EXPECT_EQ(b.device.addresses.back(), 0x31Cu);
    EXPECT_EQ(wide.log2Width, 4);
    EXPECT_EQ(wide.beatsDone, 2u);
    w->release();
}

TEST(BusSlaveAccess, AccessesCrossingSubBlocksAreSplit) {
    SlaveBench b;
    b.memory(0, 0x10000);
    std::vector<uint8_t> rom(0x400);
    for (size_t i = 0; i < rom.size(); ++i) rom[i] = uint8_t(0x80 + i);
    // The range 0x1400 to 0x1800 now uses the vector's own memory, so the page has two separate
    // storages that meet at 0x1400.
    b.slave->control().provideReadWriteStorage(0x1400, 0x1800, rom.data());
    // This is the last word before that border and lands in the slave's own storage, low byte
    // first.
    b.write32(0x13FC, 0x04030201);
    // 8 bytes from the last 4 of sub-block 0 into sub-block 1: bytes, two chunks, no grant.
    ReadChannel* c = b.open<pv::AccessRead>();
    uint8_t data[8] = {};
    uint8_t response = 0;
    pv::TransactionRecord r = makeRecord(data, 8, 1, &response);
    r.requestGrant(true, false);
    EXPECT_EQ(b.send(c, r, 0x13FC), Tx_Result::OK);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 8),
              (std::vector<uint8_t>{1, 2, 3, 4, 0x80, 0x81, 0x82, 0x83}));
    EXPECT_EQ(response, uint8_t(Tx_Result::OK));
    // The two halves live in unrelated host memory, so no single pointer could serve the whole
    // access.
    EXPECT_EQ(r.readHostPointer, nullptr);
    EXPECT_EQ(r.log2Width, 3);
    c->release();

    // Two beats from memory into abort: the first is stored, the access aborts.
    b.slave->setAccess(0x1800, 0x1C00, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_ABORT);
    const uint32_t two[2] = {0x11111111, 0x22222222};
    uint8_t responses[2] = {};
    EXPECT_EQ(b.write(0x17FC, two, 4, 2, {}, responses), Tx_Result::ABORT);
    // The first beat at 0x17FC is the vector's last word, at index 0x3FC. It keeps the new value
    // although the access as a whole reports an abort.
    EXPECT_EQ(rom[0x3FC], 0x11);
    EXPECT_EQ(responses[0], uint8_t(Tx_Result::OK));
    EXPECT_EQ(responses[1], uint8_t(Tx_Result::ABORT));
    // The zero shows that the second beat was not stored.
    EXPECT_EQ(b.read32(0x1800), 0u);
}

TEST(BusSlaveAccess, AccessesNeverRunPastTheirPage) {
    SlaveBench b;
    b.memory(0, 0x10000);
    // A marker at the start of the next page, which an overrunning write would change.
    b.write32(0x2000, 0x5A5A5A5A);
    uint8_t data[32];
    std::memset(data, 0xCC, sizeof data);
    uint8_t responses[4] = {};
    // Four beats from 0x1FF8: the last two would be on the next page.
    EXPECT_EQ(b.read(0x1FF8, data, 4, 4, {}, responses), Tx_Result::ABORT);
    // Even the beats that fit are refused: 0x1FF8 + 4 * 4 is 0x2008, and the access is turned down
    // as a whole. A crossing between sub-blocks inside a page, in contrast, is served piece by
    // piece.
    EXPECT_EQ(responses[0], uint8_t(Tx_Result::ABORT));
    EXPECT_EQ(responses[3], uint8_t(Tx_Result::ABORT));
    EXPECT_EQ(b.write(0x1FF8, data, 8, 2), Tx_Result::ABORT);
    EXPECT_EQ(b.read32(0x2000), 0x5A5A5A5Au);
    // This word is on the page and within the refused write. It would hold 0xCC bytes if the
    // fitting part had been stored.
    EXPECT_EQ(b.read32(0x1FFC), 0u);
    // A width no beat can have is refused the same way.
    pv::TransactionRecord huge = makeRecord(data, 4);
    // This stands for a beat of 2^20 bytes, far more than a page or the buffer here can hold, so
    // it has to be refused before data moves.
    huge.log2Width = 20;
    ReadChannel* c = b.open<pv::AccessRead>();
    EXPECT_EQ(b.send(c, huge, 0x3000), Tx_Result::ABORT);
    c->release();
}

TEST(BusSlaveAccess, DeviceGrantsSplitTheWholePageAtTheirAlignment) {
    SlaveBench b;
    std::vector<uint8_t> registers(0x400, 0x42);
    b.device.grantHost = registers.data();
    // The device offers 1 KiB starting at 0x2400, a quarter of the page that begins at 0x2000.
    b.device.grant = Range(0x2400, 0x27FF);
    ReadChannel* c = b.open<pv::AccessRead>();
    uint32_t v = 0;
    pv::TransactionRecord r = makeRecord(&v, 4);
    r.requestGrant(true, false);
    EXPECT_EQ(b.send(c, r, 0x2410), Tx_Result::OK);
    const pv::MemoryPage* page = b.slave->pages().at(0x2000).get();
    // A shift of 10 means blocks of 0x400 bytes, the size and alignment of the grant. Address
    // 0x2410 falls into block (0x2410 - 0x2000) >> 10 = 1, the only one marked as granted.
    EXPECT_EQ(page->subBlockShift, 10u);
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(page->block(i).has(pv::SubBlock::READ_GRANTED), i == 1) << i;
    EXPECT_EQ(r.readHostPointer, registers.data());
    EXPECT_EQ(r.grantRange, Range(0x2400, 0x27FF));
    // The device takes its grant back through revokePrefetch with the page it was given.
    MasterLog log;
    c->addMasterObserver(&log);
    // The endpoint in the record is the page that took the grant, and the device hands it back to
    // name the grant it is revoking.
    auto* handle = static_cast<pv::RevokeTransaction*>(r.grantingEndpoint);
    ASSERT_NE(handle, nullptr);
    b.device.port.revokePrefetch(handle, Range(0x2400, 0x24FF));
    // The observer hears of exactly the revoked 0x100 bytes, not of the whole grant.
    ASSERT_EQ(log.invalidated.size(), 1u);
    EXPECT_EQ(log.invalidated[0], Range(0x2400, 0x24FF));
    // A handle that is no page of this slave is ignored.
    pv::MemoryPage stranger(0x2000, b.slave.get());
    b.device.port.revokePrefetch(&stranger, Range(0x2000, 0x2FFF));
    EXPECT_EQ(log.invalidated.size(), 1u);
    c->release();
}

// A device that offers a grant over its registers but fails a multi-beat access: that direction's
// grant is withdrawn.
template <class Access>
void failedMultiBeatDeviceAccess() {
    constexpr bool isRead = Access::isRead;
    SlaveBench b;
    std::vector<uint8_t> registers(0x1000, 0x42);
    (isRead ? b.device.grantHost : b.device.writeGrantHost) = registers.data();
    b.device.grant = Range(0x6000, 0x6FFF);
    // The device fills in its grant on every call and then returns ABORT, so the slave has to
    // remove an offer that is already in the record.
    b.device.answer = Tx_Result::ABORT;
    pv::Channel<Access>* c = b.open<Access>();
    uint8_t data[8] = {};
    uint8_t responses[2] = {};
    pv::TransactionRecord r = makeRecord(data, 4, 2, responses);
    r.requestGrant(isRead, !isRead);
    EXPECT_EQ(b.send(c, r, 0x6000), Tx_Result::ABORT);
    // The second beat is still delivered after the first has failed.
    EXPECT_EQ(isRead ? b.device.reads : b.device.writes, 2u);
    EXPECT_EQ(responses[1], uint8_t(Tx_Result::ABORT));
    // The withdrawal has to reach the host pointer, the valid mark and the channel's own state.
    // One left behind would let the requester go on using memory of a device that reported a
    // failure.
    EXPECT_EQ(isRead ? r.readHostPointer : r.writeHostPointer, nullptr);
    EXPECT_EQ(isRead ? r.readGrantValid : r.writeGrantValid, 0u);
    EXPECT_EQ(c->directAccessGranted, 0u);
    c->release();
}

TEST(BusSlaveAccess, AFailedMultiBeatDeviceAccessWithdrawsTheDeviceGrant) {
    {
        SCOPED_TRACE("read");
        failedMultiBeatDeviceAccess<pv::AccessRead>();
    }
    {
        SCOPED_TRACE("write");
        failedMultiBeatDeviceAccess<pv::AccessWrite>();
    }
}

TEST(BusSlaveAccess, DeviceCallsMayChangeTheModesTheyRunUnder) {
    SlaveBench b;
    // The hook turns the page into memory while the slave is still inside the device call for it.
    b.device.during = [&] { b.memory(0, 0x1000); };
    ReadChannel* c = b.open<pv::AccessRead>();
    uint32_t v = 0;
    pv::TransactionRecord r = makeRecord(&v, 4);
    EXPECT_EQ(b.send(c, r, 0x10), Tx_Result::OK);
    // The running read ends with a valid read grant, although the page was a device page when it
    // started.
    EXPECT_EQ(r.readGrantValid, 1u);
    // The hook is removed so that it does not run again in the reads that follow.
    b.device.during = nullptr;
    // Zero instead of the device fill 0xD5 shows that the new mode is in force, and the device
    // count stays at one.
    EXPECT_EQ(b.read32(0x10), 0u);  // now memory
    EXPECT_EQ(b.device.reads, 1u);
    c->release();
}

}  // namespace test_bus_slave_access
