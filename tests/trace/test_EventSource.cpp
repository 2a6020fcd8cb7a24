#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/tq/trace/EventSource.h"
#include "tests/trace/TraceTestSupport.h"

using tracetest::readLE;
using tracetest::Records;

namespace {

// Sources here never print: the bypass is off for this program.
const bool kNoBypass = [] { return unsetenv("QN_TRACE_BYPASS") == 0; }();

struct AccessSource : tq::EventSource<uint64_t, uint32_t, const char*> {
    AccessSource() : tq::EventSource<uint64_t, uint32_t, const char*>("ACCESS", "an access") {
        addField("ADDR", "address", tq::kFieldUnsigned, 8, 0);
        addField("LEN", "length", tq::kFieldUnsigned, 4, 0);
        addField("NAME", "name", tq::kFieldString, 0, 64);
    }
};

}  // namespace

TEST(EventSource, RecordHoldsClassIdAndSelectedFieldsPacked) {
    AccessSource s;
    auto* c = s.MakeEventClass(0b101);
    EXPECT_EQ(c->GetRecordSize(), 76u);
    EXPECT_EQ(c->GetFieldCount(), 2u);
    EXPECT_EQ(c->GetFieldOffset(0), 2u);
    EXPECT_EQ(c->GetFieldOffset(1), 12u);
    EXPECT_EQ(c->GetFieldAt(1), s.FindField("NAME"));
    EXPECT_EQ(c->FindFieldPosition("NAME"), 1);
    EXPECT_EQ(c->FindFieldPosition("LEN"), -1);
    EXPECT_EQ(c->FindFieldPosition("NOPE"), -1);

    Records r;
    ASSERT_EQ(c->AddCallback(&Records::callback, &r), 0u);
    s.fire(0x1000, 7, "abc");
    ASSERT_EQ(r.records.size(), 1u);
    const auto& b = r.records[0];
    EXPECT_EQ(readLE(b, 0, 2), c->GetId());
    EXPECT_EQ(readLE(b, 2, 8), 0x1000u);
    EXPECT_EQ(readLE(b, 10, 2), 4u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[12]), 4), std::string("abc\0", 4));
}

TEST(EventSource, ClassesOfOneSourceGetTheirOwnRecordsInCreationOrder) {
    AccessSource s;
    auto* all = s.MakeEventClass(0b111);
    auto* none = s.MakeEventClass(0);
    auto* beyond = s.MakeEventClass(0xF0000002u);  // LEN and bits past the fields
    EXPECT_NE(all->GetId(), none->GetId());
    EXPECT_EQ(none->GetRecordSize(), 2u);
    EXPECT_EQ(beyond->GetFieldCount(), 5u);
    EXPECT_EQ(beyond->GetFieldAt(0), s.FindField("LEN"));
    EXPECT_EQ(beyond->GetFieldAt(1), nullptr);
    EXPECT_EQ(beyond->GetFieldOffset(1), 0u);
    EXPECT_EQ(beyond->GetFieldOffset(-1), 0u);
    EXPECT_EQ(beyond->GetRecordSize(), 6u);
    EXPECT_EQ(s.selectedFieldsMask(), 0xF0000007u);

    Records r;
    for (auto* c : {beyond, none, all}) c->AddCallback(&Records::callback, &r);
    s.fire(0xAABBCCDD11223344ull, 0x55667788, "x");
    ASSERT_EQ(r.records.size(), 3u);
    EXPECT_EQ(r.classes[0], all);
    EXPECT_EQ(r.classes[1], none);
    EXPECT_EQ(r.classes[2], beyond);
    EXPECT_EQ(readLE(r.records[0], 2, 8), 0xAABBCCDD11223344ull);
    EXPECT_EQ(readLE(r.records[0], 10, 4), 0x55667788u);
    EXPECT_EQ(readLE(r.records[0], 14, 2), 2u);
    EXPECT_EQ(r.records[1].size(), 2u);
    EXPECT_EQ(readLE(r.records[1], 0, 2), none->GetId());
    EXPECT_EQ(readLE(r.records[2], 2, 4), 0x55667788u);
}

TEST(EventSource, ValuesAreNarrowedOrExtendedToTheFieldSize) {
    tq::EventSource<uint64_t, int32_t, int32_t, bool, char, uint64_t, uint64_t> s("W", "");
    s.addField("NARROW", "", tq::kFieldUnsigned, 2, 0);
    s.addField("WIDE", "", tq::kFieldSigned, 8, 0);
    s.addField("SMALL", "", tq::kFieldSigned, 1, 0);
    s.addField("FLAG", "", tq::kFieldBool, 1, 0);
    s.addField("CH", "", tq::kFieldString, 1, 0);
    s.addField("PAIR", "", tq::kFieldUnsigned, 16, 0);
    auto* c = s.MakeEventClass(0x3F);
    EXPECT_EQ(c->GetRecordSize(), 2u + 2 + 8 + 1 + 1 + 1 + 16);
    Records r;
    c->AddCallback(&Records::callback, &r);
    s.fire(0x123456789ull, -1, -2, true, 'Z', 0x1111, 0x2222);
    ASSERT_EQ(r.records.size(), 1u);
    const auto& b = r.records[0];
    EXPECT_EQ(readLE(b, 2, 2), 0x6789u);
    EXPECT_EQ(readLE(b, 4, 8), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_EQ(readLE(b, 12, 1), 0xFEu);
    EXPECT_EQ(readLE(b, 13, 1), 1u);
    EXPECT_EQ(readLE(b, 14, 1), uint64_t('Z'));
    EXPECT_EQ(readLE(b, 15, 8), 0x1111u);
    EXPECT_EQ(readLE(b, 23, 8), 0x2222u);
}

TEST(EventSource, VariableLengthFieldsAreClippedAndTextIsReadWithABound) {
    tq::EventSource<const char*, tq::size_and_pointer<16>> s("V", "");
    s.addField("NAME", "", tq::kFieldString, 0, 64);
    s.addField("DATA", "", tq::kFieldUnsigned, 0, 16);
    auto* c = s.MakeEventClass(0x3);
    EXPECT_EQ(c->GetRecordSize(), 2u + 66 + 18);
    EXPECT_EQ(c->GetFieldOffset(1), 2u + 66 + 2);
    Records r;
    c->AddCallback(&Records::callback, &r);

    // A text of 64 characters with no terminator within the slot: only 63 are read and stored.
    const std::string longText(100, 'q');
    uint8_t bytes[40];
    for (int i = 0; i < 40; ++i) bytes[i] = static_cast<uint8_t>(i);
    s.fire(longText.c_str(), tq::size_and_pointer<16>{40, bytes});
    ASSERT_EQ(r.records.size(), 1u);
    const auto& b = r.records[0];
    EXPECT_EQ(readLE(b, 2, 2), 64u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[4]), 63), std::string(63, 'q'));
    EXPECT_EQ(b[4 + 63], 0);
    EXPECT_EQ(readLE(b, 68, 2), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(b[70 + i], i);

    // A null text is an empty one.
    s.fire(nullptr, tq::size_and_pointer<16>{2, bytes});
    EXPECT_EQ(readLE(r.records[1], 2, 2), 1u);
    EXPECT_EQ(r.records[1][4], 0);
    EXPECT_EQ(readLE(r.records[1], 68, 2), 2u);
}

TEST(EventSource, ActivationFollowsConsumersAndMirrors) {
    struct Watched : AccessSource {
        std::vector<bool> changes;
        int consumerCalls = 0;
        void activationChanged(bool v) override { changes.push_back(v); }
        void consumersChanged(bool, bool) override { ++consumerCalls; }
    } s;
    uint8_t mirror = 7;
    s.addMirror(&mirror);
    EXPECT_EQ(mirror, 0);
    auto* c1 = s.MakeEventClass(1);
    auto* c2 = s.MakeEventClass(2);
    EXPECT_FALSE(s.hasConsumers());
    Records r;
    c1->AddCallback(&Records::callback, &r);
    EXPECT_TRUE(s.hasConsumers());
    EXPECT_EQ(mirror, 1);
    c2->AddCallback(&Records::callback, &r);
    c1->AddCallback(&Records::callback, &r);  // the same pair twice: two deliveries
    s.fire(1, 2, "a");
    EXPECT_EQ(r.records.size(), 3u);
    EXPECT_EQ(c1->RemoveCallback(&Records::callback, &r), 0u);
    EXPECT_EQ(c1->RemoveCallback(&Records::callback, &r), 0u);
    EXPECT_EQ(c1->RemoveCallback(&Records::callback, &r), 3u);
    EXPECT_TRUE(s.hasConsumers());
    c2->RemoveCallback(&Records::callback, &r);
    EXPECT_FALSE(s.hasConsumers());
    EXPECT_EQ(mirror, 0);
    EXPECT_EQ(s.changes, (std::vector<bool>{true, false}));
    EXPECT_EQ(s.consumerCalls, 6);

    uint32_t n32 = 0;
    EXPECT_EQ(s.RemoveCounter32(&n32), 3u);
    EXPECT_EQ(s.AddCounter32(nullptr), 1u);
    EXPECT_EQ(s.AddCounter64(nullptr), 1u);
    EXPECT_FALSE(s.hasConsumers());
    s.AddCounter32(&n32);
    EXPECT_EQ(mirror, 1);
    s.RemoveCounter32(&n32);
    EXPECT_EQ(mirror, 0);

    s.setFrozen(true);
    EXPECT_EQ(c1->AddCallback(&Records::callback, &r), 1u);
    EXPECT_EQ(c1->RemoveCallback(&Records::callback, &r), 1u);
    EXPECT_FALSE(s.hasConsumers());
    EXPECT_EQ(c1->SourceRequest(1, 2), 1u);
}

TEST(EventSource, IdleSourceNeitherCountsNorBuildsRecords) {
    AccessSource s;
    s.MakeEventClass(7);  // a class without callbacks
    s.fire(1, 2, "x");
    EXPECT_FALSE(s.isActive());
    EXPECT_EQ(s.ownCount(), 0u);
    EXPECT_EQ(s.recordBuffer(), nullptr);
}

TEST(EventSource, CountersCountEventsFiredWhileActive) {
    AccessSource s;
    uint32_t n32 = 0;
    uint64_t n64 = 0xFFFFFFFFull;
    s.AddCounter32(&n32);
    s.AddCounter64(&n64);
    for (int i = 0; i < 3; ++i) s.fire(i, i, "");
    EXPECT_EQ(n32, 3u);
    EXPECT_EQ(n64, 0x100000002ull);
    EXPECT_EQ(s.ownCount(), 3u);
    EXPECT_EQ(s.RemoveCounter64(&n64), 0u);
    s.fire(0, 0, "");
    EXPECT_EQ(n64, 0x100000002ull);
    EXPECT_EQ(n32, 4u);
}

TEST(EventSource, CountdownExpiresNEventsAfterItWasAttached) {
    struct Countdown : tq::EventCounter {
        using tq::EventCounter::EventCounter;
        int expiries = 0;
        void expired() override { ++expiries; }
    };
    AccessSource s;
    uint32_t n = 0;
    s.AddCounter32(&n);
    s.fire(0, 0, "");
    s.fire(0, 0, "");
    Countdown three(0, static_cast<uint32_t>(-3), nullptr, true);
    Countdown five(0, static_cast<uint32_t>(-5), nullptr, true);
    s.addCountdown(&three);
    s.addCountdown(&five);
    s.recomputeCountdownTrigger();
    EXPECT_EQ(s.nextCountdownTrigger(), 2u + 3u);
    EXPECT_EQ(three.value(), static_cast<uint32_t>(-3));
    for (int i = 0; i < 3; ++i) s.fire(0, 0, "");
    EXPECT_EQ(three.expiries, 1);
    EXPECT_EQ(five.expiries, 0);
    EXPECT_EQ(s.nextCountdownTrigger(), 5u + 2u);
    s.fire(0, 0, "");
    s.fire(0, 0, "");
    EXPECT_EQ(five.expiries, 1);
    EXPECT_EQ(three.expiries, 1);

    EXPECT_EQ(s.removeCountdown(&three), 0u);
    EXPECT_EQ(three.source(), nullptr);
    EXPECT_EQ(three.value(), 2u);  // frozen at its value when removed
    EXPECT_EQ(s.removeCountdown(&three), 0u);
    s.removeCountdown(&five);
}

TEST(EventSource, FieldsAfterTheRecordBufferIsSizedAndA33rdFieldAreRefused) {
    tq::EventSource<> many("M", "");
    for (uint32_t i = 0; i < 32; ++i)
        EXPECT_EQ(many.addField("F" + std::to_string(i), "", 0, 1, 0), i);
    EXPECT_EQ(many.addField("F32", "", 0, 8, 0), tq::EventSourceBase::kNoIndex);
    EXPECT_EQ(many.GetFieldCount(), 32u);

    AccessSource s;
    uint32_t n = 0;
    s.AddCounter32(&n);  // sizes the record buffer
    EXPECT_EQ(s.addField("LATE", "", tq::kFieldString, 0, 2048), tq::EventSourceBase::kNoIndex);
    EXPECT_EQ(s.GetFieldCount(), 3u);
}

TEST(EventSource, LookupsAndValueNames) {
    AccessSource s;
    EXPECT_EQ(s.GetFieldAt(-1), nullptr);
    EXPECT_EQ(s.GetFieldAt(3), nullptr);
    EXPECT_EQ(s.FindField("LEN")->GetIndex(), 1u);
    EXPECT_EQ(s.FindField("len"), nullptr);
    EXPECT_EQ(s.GetIndexInComponent(), 0xFFFFFFFFu);
    const auto* f = s.field(1);
    EXPECT_EQ(f->GetSource(), &s);
    EXPECT_EQ(f->GetMaxSize(), 4u);
    EXPECT_EQ(s.field(2)->GetMaxSize(), 64u);

    EXPECT_TRUE(s.addEnumName(1, 5, "FIVE"));
    EXPECT_TRUE(s.addEnumName(1, 1, "ONE"));
    EXPECT_FALSE(s.addEnumName(1, 5, "AGAIN"));
    EXPECT_FALSE(s.addEnumName(9, 5, "NOFIELD"));
    EXPECT_EQ(f->GetEnumCount(), 2u);
    EXPECT_STREQ(f->GetEnumEntry(0).name, "ONE");
    EXPECT_STREQ(f->GetEnumName(5), "FIVE");
    EXPECT_TRUE(s.setEnumName(1, 5, "V"));
    EXPECT_STREQ(f->GetEnumName(5), "V");
    EXPECT_TRUE(s.removeEnumName(1, 1));
    EXPECT_FALSE(s.removeEnumName(1, 1));
    EXPECT_EQ(f->GetEnumName(1), nullptr);

    tq::TQEventFieldType model("M", "", tq::kFieldEnum, 4, 0);
    model.addEnumName(3, "THREE");
    EXPECT_EQ(s.addField("COPY", "copied", model), 3u);
    EXPECT_STREQ(s.field(3)->GetEnumName(3), "THREE");
    EXPECT_EQ(s.field(3)->GetType(), tq::kFieldEnum);
}
