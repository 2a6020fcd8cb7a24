/*
 * Drives a bus slave from a requester port through a decoder, with a scripted device model on its
 * far side, and decodes the trace events it emits. The bench constructor wires that path once. A
 * read or write then opens a channel, builds a record, sends it and drops the channel again, and
 * the 32-bit shorthands take the same route and expect OK. The device callbacks count calls and
 * log addresses for tests to compare afterwards.
 */
#include "tests/pv_slave/SlaveBench.h"

#include <gtest/gtest.h>

#include <cstring>

namespace pvslave {

// The port is bound to this very object, so the device has to stay at its address while the port
// is in use.
TestDevice::TestDevice() {
    port.read.bindMember<&TestDevice::read>(this);
    port.write.bindMember<&TestDevice::write>(this);
    port.debugRead.bindMember<&TestDevice::debugRead>(this);
    port.debugWrite.bindMember<&TestDevice::debugWrite>(this);
}

pv::Tx_Result TestDevice::read(pv::ReadTransaction t) {
    ++reads;
    addresses.push_back(t.address);
    // A zero-beat request can arrive without a buffer, so the pointer and width are checked before
    // the fill.
    if (t.data() && t.width()) std::memset(t.data(), fill, t.width());
    if (grantHost) {
        t.transaction->readHostPointer = grantHost;
        t.transaction->grantRange = grant;
    }
    // The hook runs after the grant is filled in and before the answer is read, so it may still
    // change the answer of the running call.
    if (during) during();
    return answer;
}

pv::Tx_Result TestDevice::write(pv::WriteTransaction t) {
    ++writes;
    addresses.push_back(t.address);
    if (t.data()) lastWritten.assign(t.data(), t.data() + t.width());
    if (writeGrantHost) {
        t.transaction->writeHostPointer = writeGrantHost;
        // Unlike the read side, a write offer also sets the valid mark itself.
        t.transaction->writeGrantValid = 1;
        t.transaction->grantRange = grant;
    }
    if (during) during();
    return answer;
}

// Debug accesses offer no grant and do not run the hook.
pv::Tx_Result TestDevice::debugRead(pv::ReadTransaction t) {
    ++debugReads;
    addresses.push_back(t.address);
    if (t.data() && t.width()) std::memset(t.data(), fill, t.width());
    return answer;
}

pv::Tx_Result TestDevice::debugWrite(pv::WriteTransaction t) {
    ++debugWrites;
    addresses.push_back(t.address);
    return answer;
}

SlaveBench::SlaveBench(uint64_t size, int32_t log2Width, bool withContext,
                       tq::SimulationContext* other) {
    tq::SimulationContext* own = other ? other : &context;
    // Without a context the slave gets null, even when another context was passed in.
    slave.reset(new pv::BusSlave("top.mem.slave", withContext ? own : nullptr, size, log2Width));
    EXPECT_TRUE(master.connectTo(&decoder.slavePort()));
    tq::Port* range = decoder.mapRange(0, 0xFFFFFFFFFFFFull, 0, 0);
    EXPECT_NE(range, nullptr);
    // A failed EXPECT does not leave the constructor, so the pointer needs its own check before
    // use.
    if (range) {
        EXPECT_TRUE(range->connectTo(&slave->pvbus_s()));
    }
    EXPECT_TRUE(slave->device().connectTo(&device.port));
}

// Members are destroyed in reverse order of declaration, which would end the device before the
// slave connected to it. The explicit reset makes the slave go first.
SlaveBench::~SlaveBench() { slave.reset(); }

template <class Access>
pv::Channel<Access>* SlaveBench::open(const pv::TransactionAttributes& attributes) {
    pv::Channel<Access>* c = pv::Channel<Access>::create();
    // The two handlers have different types, so the choice is made at compile time.
    if constexpr (Access::isRead)
        c->reset(attributes, &toRead);
    else
        c->reset(attributes, &toWrite);
    return c;
}

template <class Access>
pv::Tx_Result SlaveBench::send(pv::Channel<Access>* channel, pv::TransactionRecord& record,
                               uint64_t address) {
    // This reference covers only the access. The caller keeps its own and must release it, which
    // lets a test send several records on one channel.
    channel->acquire();
    pv::DownstreamRequest<Access> request(channel->toTarget(address), &record, channel);
    pv::Tx_Result out = pv::Tx_Result::Undefined;
    channel->access(out, &request, false);
    channel->release();
    return out;
}

// The template bodies are visible only here, so both directions are instantiated for the other
// test sources, matching the extern declarations in the header.
template ReadChannel* SlaveBench::open(const pv::TransactionAttributes&);
template WriteChannel* SlaveBench::open(const pv::TransactionAttributes&);
template pv::Tx_Result SlaveBench::send(ReadChannel*, pv::TransactionRecord&, uint64_t);
template pv::Tx_Result SlaveBench::send(WriteChannel*, pv::TransactionRecord&, uint64_t);

pv::TransactionRecord makeRecord(void* data, uint32_t width, uint32_t beats, uint8_t* responses) {
    pv::TransactionRecord r;
    r.data = static_cast<uint8_t*>(data);
    // The width comes in bytes but is held as a power of two: 16 bytes become a log2Width of 4.
    r.setWidthFromBytes(width);
    r.beats = beats;
    r.beatResponses = responses;
    return r;
}

pv::Tx_Result SlaveBench::read(uint64_t address, void* data, uint32_t width, uint32_t beats,
                               const pv::TransactionAttributes& attributes, uint8_t* responses) {
    ReadChannel* c = open<pv::AccessRead>(attributes);
    pv::TransactionRecord r = makeRecord(data, width, beats, responses);
    const pv::Tx_Result out = send(c, r, address);
    c->release();
    return out;
}

pv::Tx_Result SlaveBench::write(uint64_t address, const void* data, uint32_t width, uint32_t beats,
                                const pv::TransactionAttributes& attributes, uint8_t* responses) {
    WriteChannel* c = open<pv::AccessWrite>(attributes);
    // The record has one non-const data pointer for both directions, hence the cast.
    pv::TransactionRecord r = makeRecord(const_cast<void*>(data), width, beats, responses);
    const pv::Tx_Result out = send(c, r, address);
    c->release();
    return out;
}

uint32_t SlaveBench::read32(uint64_t address) {
    uint8_t b[4] = {};
    EXPECT_EQ(read(address, b, 4), pv::Tx_Result::OK) << std::hex << address;
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

void SlaveBench::write32(uint64_t address, uint32_t value) {
    const uint8_t b[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16),
                          uint8_t(value >> 24)};
    EXPECT_EQ(write(address, b, 4), pv::Tx_Result::OK) << std::hex << address;
}

TraceLog::TraceLog(tq::EventSourceBase& source) {
    // One bit per field selects them all: nine fields give 0x1FF.
    eventClass = source.MakeEventClass((1u << source.GetFieldCount()) - 1);
    eventClass->AddCallback(&tracetest::Records::callback, &records);
}

uint64_t TraceLog::field(size_t e, int32_t n) const {
    const PXT::v1::EventFieldType* f = eventClass->GetFieldAt(n);
    // Fields wider than eight bytes are cut to their low eight, and an event number that was not
    // recorded makes at() throw.
    return tracetest::readLE(records.records.at(e), eventClass->GetFieldOffset(n),
                             f->GetSize() > 8 ? 8 : f->GetSize());
}

std::vector<uint8_t> TraceLog::bytes(size_t e, int32_t n) const {
    const auto& r = records.records.at(e);
    // The offset is that of the bytes; their length precedes them.
    const size_t at = eventClass->GetFieldOffset(n);
    // The length is a two-byte little-endian number placed directly before the bytes.
    const size_t length = tracetest::readLE(r, at - 2, 2);
    return std::vector<uint8_t>(r.begin() + at, r.begin() + at + length);
}

}  // namespace pvslave
