// What a bridge counts and reports: the report's destinations and text, the numbering of the
// report files, the Orvi resources a debugger reads and writes, and the BRIDGE_DMI events.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

#include "debug/orvi/services/OrviInstanceResource.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviInstanceServices.h"
#include "protocol/orvi/OrviValue.h"
#include "tests/pv_bridge/BridgeBench.h"

namespace test_bridge_statistics {

using bridgebench::BridgeBench;
using bridgebench::BridgeOptions;
using bridgebench::Range;
using bridgebench::Reader;
using bridgebench::Writer;
using pv::PVBusBridgeStatistics;
using pv::Tx_Result;
namespace orvi = ::orvi::r0master;

// Drives a bridge with single reads, bursts, probes and writes, then checks what its counters,
// printed report, debugger resources and trace events say about them. Each test builds a
// BridgeBench, attaches a Reader or Writer to its port and compares the results after the
// accesses. The report comes out when a bridge is destroyed, so the report tests end the bridge's
// life before they look at stdout or the directory. Report numbers come from a static count of
// records, so expected file names are worked out from its value at the start of the test.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

TEST(BridgeStatistics, WithoutADestinationNothingIsMeasuredButEverythingIsCounted) {
    for (const char* file : {"", "null"}) {
        SCOPED_TRACE(file);
        BridgeOptions o;
        o.countersFile = file;
        BridgeBench b(o);
        EXPECT_FALSE(b.stats().measuring());
        Reader r(b.port());
        ASSERT_EQ(r.access(0x10000), Tx_Result::OK);
        // The plain count rises, while the device time and the sampled channel size stay 0: both
        // belong to measuring, which is off here.
        EXPECT_EQ(b.stats().cDeviceRead, 1u);
        EXPECT_EQ(b.stats().totDeviceTimeRead, 0u);
        EXPECT_EQ(b.stats().maxReadChannelSize, 0u);
        testing::internal::CaptureStdout();
        // Destroying the bridge is what would print the report, so the capture has to start before
        // this line.
        b.bridge.reset();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    }
}

TEST(BridgeStatistics, ReportFilesAreNumberedByRecordCreation) {
    const std::string dir = bridgebench::freshDirectory("stats");
    // Taken before any bench exists here. With a value of 5, the three benches get 6, 7 and 8, and
    // the files end in 6 and 8: the bridge reporting to stdout uses up 7 without leaving a file.
    const uint32_t before = PVBusBridgeStatistics::recordsCreated();
    {
        BridgeOptions o;
        o.countersFile = dir + "/stats";
        o.name = "top.first";
        BridgeBench first(o);
        BridgeOptions out;
        out.countersFile = "stdout";
        out.name = "top.loud";
        // The one-line block below builds and destroys the bench while stdout is captured, so its
        // whole report lands in the string.
        testing::internal::CaptureStdout();
        { BridgeBench loud(out); }
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed.compare(0, 37, "\nCounters from PVBusBridge-top.loud: "), 0) << printed;
        o.name = "top.third";
        BridgeBench third(o);
        Reader r(third.port());
        ASSERT_EQ(r.access(0x10000), Tx_Result::OK);
        EXPECT_TRUE(third.stats().measuring());
        EXPECT_EQ(third.stats().maxReadChannelSize, 0u);  // sampled before the channel is added
        // The second read reuses the channel set up by the first. That is why the report shows 1
        // incoming read without a channel but 2 channel reads.
        ASSERT_EQ(r.access(0x10004), Tx_Result::OK);
    }
    // Both file-writing benches went out of scope with the block above; before that their reports
    // would not be on disk.
    const std::vector<std::string> files = bridgebench::listDirectory(dir);
    EXPECT_EQ(files, (std::vector<std::string>{
                         "stats-PVBusBridge-top.first." + std::to_string(before + 1) + ".log",
                         "stats-PVBusBridge-top.third." + std::to_string(before + 3) + ".log"}));
    // The comparison above does not stop the test on a mismatch, and files[1] below needs two
    // entries.
    if (files.size() != 2) return;
    const std::vector<std::string> text = lines(bridgebench::readFile(dir + "/" + files[1]));
    // An empty line, the title, 28 counters, an empty line, three lines on the cost of timing and
    // a last empty line: 35 in all. Counter i is therefore at index 2 + i, and the timing lines
    // start at 31.
    ASSERT_EQ(text.size(), 1u + 1u + 28u + 1u + 3u + 1u);
    EXPECT_EQ(text[0], "");
    EXPECT_EQ(text[1], "Counters from PVBusBridge-top.third: ");
    EXPECT_EQ(text[2], "\tnumber of incoming (no Channel) Read transactions: 1");
    EXPECT_EQ(text[4], "\tnumber of Channel Read transactions: 2");
    EXPECT_EQ(text[10], "\tnumber of Read calls downstream: 2");
    EXPECT_EQ(text[2 + 19], "\ttotal time serving revokes from the exclusive monitor: (ms): 0");
    EXPECT_EQ(text[30], "");
    // The timing figures differ from run to run, so these three lines are compared by their
    // leading text alone.
    EXPECT_EQ(text[31].compare(0, 24, "\tClock resolution (ns): "), 0);
    EXPECT_EQ(text[32].compare(0, 46, "\tCost of measuring time per transaction (ns): "), 0);
    EXPECT_EQ(text[33].compare(0, 52, "\tTotal cost of measuring time for 2 transactions (ms"), 0);
    // getline yields no element for the end of the text after a newline, so an empty last element
    // means the report ends with an extra newline.
    EXPECT_EQ(text[34], "");
    for (size_t i = 0; i < 28; ++i)
        EXPECT_EQ(text[2 + i].compare(0, std::strlen(PVBusBridgeStatistics::kCounters[i].label),
                                      PVBusBridgeStatistics::kCounters[i].label),
                  0)
            << i;
}

// The group "Statistics": the 28 counters and tick_period_ms, read and written through the
// resource delegates a debugger's requests reach.
TEST(BridgeStatistics, TheResourcesShowAndResetTheCounters) {
    BridgeBench b;
    orvi::OrviInstance* instance = b.bridge->orviInstance();
    ASSERT_NE(instance, nullptr);
    EXPECT_EQ(instance->getProperties().at("componentName").toString(), "PVBusBridge");
    EXPECT_EQ(instance->getProperties().at("description").toString(),
              "Bridge incoming transactions to a PVDevice port.");
    orvi::OrviInstanceResource* added = instance->getServices().get<orvi::OrviInstanceResource>();
    ASSERT_NE(added, nullptr);
    orvi::OrviInstanceResource& resources = *added;
    ASSERT_EQ(resources.getResourceCount(), 29u);
    ASSERT_EQ(resources.getGroups().size(), 1u);
    EXPECT_EQ(resources.getGroups()[0].name, "Statistics");
    for (uint64_t i = 0; i < 28; ++i)
        EXPECT_EQ(resources.getResourceInfo(i)->name, PVBusBridgeStatistics::kCounters[i].name);
    orvi::OrviResource* tick = resources.getResourceInfo(28);
    EXPECT_EQ(tick->name, "tick_period_ms");
    EXPECT_EQ(tick->type, "numericFp");

    // Reads a resource through its delegate. An empty answer becomes all ones, so a delegate that
    // returns no data can't pass for a counter at 0.
    auto read = [&](uint64_t id) {
        orvi::ResourceReadResult result;
        orvi::OrviResource* r = resources.getResourceInfo(id);
        EXPECT_EQ(r->readDelegate(*r, result), orvi::E_ok);
        return result.data.empty() ? ~uint64_t(0) : result.data[0];
    };
    Reader r(b.port());
    ASSERT_EQ(r.access(0x10000), Tx_Result::OK);
    ASSERT_EQ(r.access(0x10000), Tx_Result::OK);
    EXPECT_EQ(read(2), 2u);  // cChannelRead
    double period;
    // The double travels as its raw 64 bits in an integer word. It has to be copied back bit by
    // bit; a numeric conversion would turn the pattern into a huge number.
    const uint64_t bits = read(28);
    std::memcpy(&period, &bits, sizeof period);
    EXPECT_EQ(period, b.stats().tick_period_ms);

    const uint64_t zero = 0;
    orvi::ResourceWriteValue value;
    // The write value holds a pointer, so zero must stay alive until the delegate has run.
    value.data = &zero;
    orvi::OrviResource* channelRead = resources.getResourceInfo(2);
    EXPECT_EQ(channelRead->writeDelegate(*channelRead, value), orvi::E_ok);
    EXPECT_EQ(b.stats().cChannelRead, 0u);
    // Counting goes on from the written value: after the reset to 0, one more read gives 1 and not
    // 3.
    ASSERT_EQ(r.access(0x10000), Tx_Result::OK);
    EXPECT_EQ(read(2), 1u);
    EXPECT_EQ(read(19), 0u);  // totRevokeMonTime
}

TEST(BridgeStatistics, CountersOfTheTwoPaths) {
    BridgeBench b;
    Reader unsupported(b.port());
    // The bridge answers this operation itself. The access is counted on arrival, but not as a
    // device read, a probe or an exclusive; the counters are unsigned, so a sum of 0 shows that
    // none of the three moved.
    unsupported.operation = ACE::CleanShared;
    ASSERT_EQ(unsupported.access(0x10000), Tx_Result::OK);
    EXPECT_EQ(b.stats().cChannelRead, 1u);
    EXPECT_EQ(b.stats().cReadAccess, 1u);
    EXPECT_EQ(b.stats().cDeviceRead + b.stats().cChannelReadPrefetch + b.stats().cExclRead, 0u);

    Reader burst(b.port());
    // Four beats of 4 bytes are one transaction, so the device and burst counters each rise by 1.
    ASSERT_EQ(burst.access(0x10000, 4, 4), Tx_Result::OK);
    EXPECT_EQ(b.stats().cDeviceRead, 1u);
    EXPECT_EQ(b.stats().cChannelReadBurst, 1u);

    Writer w(b.port());
    // Zero beats make this a probe: it counts as a prefetch and still reaches the device.
    ASSERT_EQ(w.access(0x10000, 0, 0), Tx_Result::OK);
    ASSERT_EQ(w.access(0x10000, 2, 8), Tx_Result::OK);
    EXPECT_EQ(b.stats().cWriteAccess, 1u);
    EXPECT_EQ(b.stats().cChannelWrite, 2u);
    EXPECT_EQ(b.stats().cChannelWritePrefetch, 1u);
    EXPECT_EQ(b.stats().cChannelWriteBurst, 1u);
    EXPECT_EQ(b.stats().cDeviceWrite, 2u);
    // The device counts beats where the bridge counts transactions: one call for the probe and two
    // for the burst make 3, against a cDeviceWrite of 2.
    EXPECT_EQ(b.device.writes, 3u);
}

TEST(BridgeStatistics, TheTraceSourceDescribesItselfAndRecordsEveryEvent) {
    BridgeBench b;
    pv::PVBusBridgeTrace::dmi_bridge_trace_t& source = b.bridge->trace();
    EXPECT_STREQ(source.getName(), "BRIDGE_DMI");
    EXPECT_STREQ(source.getDescription(), "DMI information from PVBus to Ovex-PV bridge");
    const char* fields[] = {"Op", "Access", "ADDR", "R_START", "R_END", "R_PTR"};
    ASSERT_EQ(source.GetFieldCount(), 6u);
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_STREQ(source.GetFieldAt(int32_t(i))->GetName(), fields[i]);

    // The recorder must be attached before the first write, or the event for the device access
    // would be missed.
    bridgebench::Events events(source);
    b.device.grant = Range(0x10000, 0x1FFFF);
    Writer w(b.port());
    ASSERT_EQ(w.access(0x10010), Tx_Result::OK);
    b.bridge->control().revokePrefetch(0x10000, 0x10FFF);
    ASSERT_EQ(events.size(), 4u);
    // Host address of the first byte of the granted range, which is what R_PTR carries for a new
    // range.
    const uint64_t memory = reinterpret_cast<uintptr_t>(b.device.memory.data());
    struct Expected {
        char op, access;
        uint64_t address, first, last, pointer;
    };
    // One write gives three events: the access to the device, then the granted range entered for
    // writes and again for reads. The revocation adds the fourth, which carries the revoked page
    // and not the larger cached range. Fields without a meaning for an event are 0.
    const Expected expected[] = {
        {'D', 'W', 0x10010, 0, 0, 0},
        {'N', 'W', 0x10010, 0x10000, 0x1FFFF, memory},
        {'N', 'R', 0x10010, 0x10000, 0x1FFFF, memory},
        {'I', 'I', 0, 0x10000, 0x10FFF, 0},
    };
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(events.character(i, "Op"), expected[i].op);
        EXPECT_EQ(events.character(i, "Access"), expected[i].access);
        EXPECT_EQ(events.value(i, "ADDR"), expected[i].address);
        EXPECT_EQ(events.value(i, "R_START"), expected[i].first);
        EXPECT_EQ(events.value(i, "R_END"), expected[i].last);
        EXPECT_EQ(events.value(i, "R_PTR"), expected[i].pointer);
    }
}

}  // namespace test_bridge_statistics
