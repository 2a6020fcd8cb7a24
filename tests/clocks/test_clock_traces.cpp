// The "rate" and "frequency" trace sources of a clock divider, seen by a trace consumer.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ClockBench.h"
#include "framework/tq/clock/ClockDivider.h"
#include "framework/tq/clock/ClockTraceSources.h"
#include "framework/tq/clock/MasterClock.h"
#include "framework/tq/component/SKIVTargetTable.h"
#include "framework/tq/trace/PXTTraceInterfaces.h"
#include "tests/support/ExpectedReports.h"

using namespace clocktest;

namespace {

// Attaches to every field of a source and keeps each record's values.
struct Consumer {
    explicit Consumer(PXT::v1::TraceSource* source) {
        const uint32_t n = source->GetFieldCount();
        // Sets one bit for each field, so a source with 4 fields gets the mask 15 and its records
        // hold them all.
        eventClass = source->MakeEventClass((1u << n) - 1);
        // A source may emit an event while the callback is being added. That is fine here because
        // records is constructed before this body runs.
        EXPECT_EQ(eventClass->AddCallback(&Consumer::record, this), 0u);
    }
    // Detaches with the same function and object pair, so that the source does not call into a
    // destroyed consumer.
    ~Consumer() { eventClass->RemoveCallback(&Consumer::record, this); }
    // Static because the source takes a plain function and hands the object back as a pointer.
    static void record(void* self, const PXT::v1::EventClass* c, const uint8_t* bytes) {
        std::vector<uint64_t> values;
        for (uint32_t i = 0; i < c->GetFieldCount(); ++i) {
            // Cleared first because a field may be shorter than 8 bytes: the 1-byte flag fills
            // only part of the value.
            uint64_t v = 0;
            std::memcpy(&v, bytes + c->GetFieldOffset(i), c->GetFieldAt(i)->GetSize());
            values.push_back(v);
        }
        static_cast<Consumer*>(self)->records.push_back(values);
    }
    PXT::v1::EventClass* eventClass;
    std::vector<std::vector<uint64_t>> records;
};

tq::Params params(const char* mul, const char* div) {
    tq::Params p;
    p["mul"] = mul;
    p["div"] = div;
    return p;
}

}  // namespace

TEST(ClockTraces, SourcesAreDescribedRateFirst) {
    Simulation sim;
    tq::ClockDivider d("d", &sim, params("1", "1"));
    PXT::v1::TraceSource* rate = d.getTraceSources()->rateSource();
    PXT::v1::TraceSource* frequency = d.getTraceSources()->frequencySource();
    EXPECT_STREQ(rate->GetName(), "rate");
    EXPECT_STREQ(rate->GetDescription(),
                 "Notify when the rate of a ClockDivider has been changed.");
    EXPECT_STREQ(frequency->GetName(), "frequency");
    EXPECT_STREQ(frequency->GetDescription(), "Notify when changes of frequency occur.");
    // Expected layout by field index; the size is in bytes. The records compared in the next test
    // list their values in this same order.
    struct Field {
        PXT::v1::TraceSource* source;
        int index;
        const char* name;
        uint32_t type;
        uint16_t size;
    } fields[] = {
        {rate, 0, "current_time_in_simulator_ticks", 0, 8},
        {rate, 1, "mul", 0, 8},
        {rate, 2, "div", 0, 8},
        {frequency, 0, "current_time_in_simulator_ticks", 0, 8},
        {frequency, 1, "input_frequency_Hz", 0, 8},
        {frequency, 2, "output_frequency_Hz", 0, 8},
        {frequency, 3, "known_invalid_frequency", 2, 1},
    };
    for (const Field& f : fields) {
        const PXT::v1::EventFieldType* field = f.source->GetFieldAt(f.index);
        ASSERT_NE(field, nullptr) << f.name;
        EXPECT_STREQ(field->GetName(), f.name);
        EXPECT_EQ(field->GetType(), f.type) << f.name;
        EXPECT_EQ(field->GetSize(), f.size) << f.name;
    }
    // Both are published through the divider's trace-only debug target.
    tq::SKIVMap map;
    d.populateSKIVMap(map, "top.");
    // Has to stop the test if the entry is absent, since the pointer stored under that name is
    // used right after.
    ASSERT_EQ(map.count("top.d"), 1u);
    auto* trace = static_cast<PXT::v1::ComponentTraceInterface*>(
        map["top.d"]->ObtainInterface(PXT::v1::ComponentTraceInterface::IFNAME(), 0, nullptr));
    ASSERT_NE(trace, nullptr);
    EXPECT_EQ(trace->GetTraceSourceCount(), 2u);
    // Looking up by name must give the very objects the divider handed out, not copies of them.
    EXPECT_EQ(trace->FindTraceSource("rate"), rate);
    EXPECT_EQ(trace->FindTraceSource("frequency"), frequency);
    EXPECT_STREQ(trace->GetTargetName(), "ClockDivider");
    EXPECT_STREQ(frequency->GetFieldAt(3)->GetDescription(),
                 "The input frequency was known to be invalid and so the output frequency is too.\n"
                 "Not all frequency sources will provide information on the validity of the\n"
                 "frequency it advertises.");
}

TEST(ClockTraces, RateAndFrequencyEvents) {
    Simulation sim;
    tq::MasterClock master("clock", &sim);
    tq::ClockDivider d("d", &sim, params("12700000", "1"));
    // A divider without input: attaching to "frequency" emits nothing.
    {
        // Lives only inside this block, so it is detached again before the divider gets its input.
        Consumer early(d.getTraceSources()->frequencySource());
        EXPECT_TRUE(early.records.empty());
    }
    d.findPort("clk_in")->connectTo(master.findPort("clk_out"));
    Consumer rate(d.getTraceSources()->rateSource());
    std::vector<std::vector<uint64_t>> frequencyRecords;
    std::vector<std::vector<uint64_t>> rateRecords;
    sc_core::sc_spawn([&] {
        // Moves off time zero so that the records carry a recognisable time of 7.
        sc_core::wait(sc_core::sc_time::from_value(7));
        // Attaching to a running divider: one event at once.
        Consumer frequency(d.getTraceSources()->frequencySource());
        {
            qntest::ExpectReports infinite("implies inifinite frequency");
            testing::internal::CaptureStdout();
            // A divisor of 0 is reported and replaced by the rate 0/1, which takes the output
            // frequency to 0. The captured standard output is thrown away.
            d.setRate(3, 0);  // rate event carries 0 and 1
            testing::internal::GetCapturedStdout();
        }
        d.setRate(1, 2);  // 0.5 Hz is reported as 0
        d.setRate(2, 4);  // same ratio: a rate event, no frequency event
        // Copied out because the consumer is local to this thread and is gone by the time of the
        // checks.
        frequencyRecords = frequency.records;
    });
    sc_core::sc_start(1, sc_core::SC_US);
    // The three events are the one from attaching, the change to 0 Hz and the change to 0.5 Hz.
    // The last two look alike because the frequency is recorded as a whole number.
    EXPECT_EQ(frequencyRecords, (std::vector<std::vector<uint64_t>>{
                                    {7, 1, 12700000, 0}, {7, 1, 0, 0}, {7, 1, 0, 0}}));
    EXPECT_EQ(rate.records, (std::vector<std::vector<uint64_t>>{{7, 0, 1}, {7, 1, 2}, {7, 2, 4}}));

    // A known invalid input: frequencies 0 and the flag set; reset emits one more event.
    Consumer frequency(d.getTraceSources()->frequencySource());
    d.setRate(1, 1);
    // Drops the events from attaching and from the rate change, leaving only what the new input
    // causes.
    frequency.records.clear();
    // An input that still names 5 Hz but gives a negative valid frequency, which marks it as
    // invalid. The record must then show 0 and not 5.
    struct Invalid : tq::FrequencySourceWithObservers {
        const char* getName() const override { return "invalid"; }
        double getFrequency() override { return 5.0; }
        double getValidFrequency() override { return -1.0; }
    } invalid;
    d.getMultiplier().setInput(&invalid);
    // The time is 1000000 ticks because the run above ended at 1 us.
    EXPECT_EQ(frequency.records.back(), (std::vector<uint64_t>{1000000, 0, 0, 1}));
    // The input object is destroyed before the divider, so it is taken out while both still exist.
    d.getMultiplier().setInput(nullptr);
}

TEST(ClockTraces, AfterTerminateNoEventsAreEmitted) {
    Simulation sim;
    tq::MasterClock master("clock", &sim);
    tq::ClockDivider d("d", &sim, params("4", "1"));
    d.findPort("clk_in")->connectTo(master.findPort("clk_out"));
    Consumer rate(d.getTraceSources()->rateSource());
    Consumer frequency(d.getTraceSources()->frequencySource());
    // Attaching to the connected divider may already have produced records, so both lists are
    // emptied to leave only later events.
    rate.records.clear();
    frequency.records.clear();
    d.getControlPort().terminate();
    d.setRate(8, 1);
    // A reset emits a frequency event on a live divider, so it is tried here along with the rate
    // change.
    d.getControlPort().reset(0);
    EXPECT_TRUE(rate.records.empty());
    EXPECT_TRUE(frequency.records.empty());
}
