/*
 * Probes bind their ports to recorders, so a component's output calls append to plain vectors that
 * tests compare in order. The trace log subscribes to every source when constructed and turns each
 * raw record into numbers and text until its destructor unsubscribes. Bus accesses go through the
 * bench's generator at an offset from the window base, so map must succeed before they can reach a
 * component.
 */
#include "tests/power/PowerBench.h"

#include <gtest/gtest.h>

#include <cstring>

#include "framework/tq/trace/EventSourceBase.h"

namespace powerbench {

ksnapi::CAInterface* FakeScheduler::ObtainInterface(ksnapi::if_name_t name,
                                                    ksnapi::if_rev_t minRevision,
                                                    ksnapi::if_rev_t*) {
    return std::strcmp(name, IFNAME()) == 0 && minRevision <= IFREVISION() ? this : nullptr;
}

SignalLog::SignalLog() { port.setValue.bindMember<&SignalLog::record>(this); }

ValueLog::ValueLog() { port.setValue.bindMember<&ValueLog::record>(this); }

TraceLog::TraceLog(tq::ComponentTrace& trace) {
    for (uint32_t i = 0; i < trace.GetTraceSourceCount(); ++i) {
        PXT::v1::TraceSource* source = trace.GetTraceSource(static_cast<int32_t>(i));
        // Sets one bit per field, so three fields give 7; the shift requires fewer than 32 fields.
        PXT::v1::EventClass* c = source->MakeEventClass((1u << source->GetFieldCount()) - 1u);
        EXPECT_EQ(c->AddCallback(&TraceLog::callback, this), 0u) << source->GetName();
        classes_.push_back(c);
    }
}

TraceLog::~TraceLog() {
    // Removal names the same function and object pair as registration. The event classes must
    // still exist here, so the log has to go before the component it watches.
    for (PXT::v1::EventClass* c : classes_) c->RemoveCallback(&TraceLog::callback, this);
}

void TraceLog::callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record) {
    TraceRecord r;
    r.source = c->GetSource()->GetName();
    const uint32_t n = c->GetFieldCount();
    if (n > 0) {
        // A text field's offset is that of its text; its 16-bit length sits just before it.
        const bool text = c->GetFieldAt(0)->GetType() == tq::kFieldString;
        // With a text field first at offset 10 in a 30-byte record, the data start at 8 and take
        // 22 bytes.
        r.dataBytes = c->GetRecordSize() - (c->GetFieldOffset(0) - (text ? 2 : 0));
    }
    for (uint32_t i = 0; i < n; ++i) {
        const PXT::v1::EventFieldType* f = c->GetFieldAt(static_cast<int32_t>(i));
        const uint8_t* at = record + c->GetFieldOffset(static_cast<int32_t>(i));
        if (f->GetType() == tq::kFieldString) {
            const uint16_t length = static_cast<uint16_t>(at[-2] | (at[-1] << 8));
            r.fields.push_back(length);
            const char* text = reinterpret_cast<const char*>(at);
            r.text.assign(text, strnlen(text, f->GetMaxSize()));
            continue;
        }
        uint64_t v = 0;
        // Bytes are little-endian, so 34 12 gives 0x1234; a field wider than eight bytes keeps its
        // low eight.
        for (uint32_t b = 0; b < f->GetSize() && b < 8; ++b) v |= uint64_t(at[b]) << (8 * b);
        r.fields.push_back(v);
    }
    static_cast<TraceLog*>(self)->records.push_back(r);
}

bool BusWindow::map(tq::Component& component, uint64_t size) {
    // Range ends are inclusive: size 0x1000 maps 0x40000000 to 0x40000FFF onto 0 to 0xFFF, and
    // size must not be 0.
    tq::Port* window = bench.decoder->mapRange(kBase, kBase + size - 1, 0, size - 1);
    tq::Port* slave = component.findPort("pvbus_s");
    return window && slave && window->connectTo(slave);
}

bool BusWindow::read(uint64_t offset, int32_t log2Width, uint64_t& value, bool debug) {
    uint8_t bytes[16];
    // The fill makes bytes that a successful read leaves unwritten show up as EE.
    std::memset(bytes, 0xEE, sizeof bytes);
    if (!bench.generator->read(kBase + offset, log2Width, bytes, debug, nullptr)) return false;
    value = 0;
    // Width 2 yields four bytes and width 4 is cut from sixteen to eight; a negative width yields
    // none, so value becomes 0.
    const int n = log2Width < 0 ? 0 : (1 << log2Width) > 8 ? 8 : 1 << log2Width;
    for (int i = n - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return true;
}

bool BusWindow::write(uint64_t offset, int32_t log2Width, uint64_t value, bool debug) {
    uint8_t bytes[16];
    std::memset(bytes, 0xEE, sizeof bytes);
    std::memcpy(bytes, &value, sizeof value);
    return bench.generator->write(kBase + offset, log2Width, bytes, debug, nullptr);
}

uint32_t BusWindow::read32(uint64_t offset, bool debug) {
    uint64_t v = 0;
    EXPECT_TRUE(read(offset, 2, v, debug)) << std::hex << "read at 0x" << offset;
    return static_cast<uint32_t>(v);
}

void BusWindow::write32(uint64_t offset, uint32_t value, bool debug) {
    EXPECT_TRUE(write(offset, 2, value, debug)) << std::hex << "write at 0x" << offset;
}

}  // namespace powerbench
