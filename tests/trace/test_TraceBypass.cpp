#include <gtest/gtest.h>

#include <cstdlib>
#include <iomanip>
#include <sstream>
#include <string>

#include "framework/tq/trace/ComponentTrace.h"
#include "framework/tq/trace/EventSource.h"
#include "framework/tq/trace/TraceBypass.h"
#include "tests/support/RunProgram.h"
#include "tests/trace/TraceTestSupport.h"

namespace {

const bool kTraceBypassNoBypass = [] { return unsetenv("QN_TRACE_BYPASS") == 0; }();

// A consumer on a string stream, attached to sources by hand.
struct Printer {
    explicit Printer(uint32_t format) : consumer(&out, tq::impl_t::Options{true, format}) {}
    std::ostringstream out;
    tq::impl_t consumer;
};

using XSource = tq::EventSource<uint64_t, uint32_t>;

void addAB(XSource& s) {
    s.addField("A", "", tq::kFieldUnsigned, 8, 0);
    s.addField("B", "", tq::kFieldUnsigned, 4, 0);
}

}  // namespace

TEST(TraceBypass, LinesNameComponentSourceAndFields) {
    tracetest::FakeDebugInterface parent;
    tq::ComponentTrace trace;
    trace.setParent(&parent);
    struct Case {
        uint32_t format;
        bool inTrace;
        bool named;
        std::string instance;
        const char* expected;
    };
    for (const Case& k : {
             Case{0, true, true, "top", "top.X: A: 0x10 B: 0x2\n"},
             Case{1, true, true, "top", "top.X: A: 0x10 B: 0x2\n"},
             Case{0, true, true, "", "<UNKNOWN FakeType>.X: A: 0x10 B: 0x2\n"},
             Case{0, false, true, "top", "<UNKNOWN COMPONENT>.X: A: 0x10 B: 0x2\n"},
             Case{1, false, true, "top", "X: A: 0x10 B: 0x2\n"},
             Case{0, true, false, "top", "top.<UNNAMED TRACE>: A: 0x10 B: 0x2\n"},
         }) {
        parent.instance = k.instance;
        Printer p(k.format);
        XSource s(k.named ? "X" : "", "");
        addAB(s);
        if (k.inTrace) trace.addTraceSource(&s);
        p.consumer.AttachSource(&s);
        EXPECT_EQ(s.bypassState(), tq::EventSourceBase::kBypassPrinting);
        EXPECT_TRUE(s.isActive());
        s.fire(16, 2);
        EXPECT_EQ(p.out.str(), k.expected) << k.format << " " << k.instance;
    }
}

TEST(TraceBypass, ValuesNamesBytesAndSourcesWithoutFields) {
    enum Result : int32_t { Success = 0, ReadFail = 1 };
    tq::EventSource<Result, int32_t, bool, const char*> r("R", "");
    r.addField("RESULT", "", tq::kFieldEnum, 4, 0);
    r.addEnumName(0, 0, "SUCCESS");
    r.addEnumName(0, 1, "READ_FAIL");
    r.addField("DELTA", "", tq::kFieldSigned, 4, 0);
    r.addField("OK", "", tq::kFieldBool, 1, 0);
    r.addField("WHO", "", tq::kFieldString, 0, 64);

    Printer p1(1);
    p1.consumer.AttachSource(&r);
    r.fire(Success, -1, true, "cpu");
    r.fire(static_cast<Result>(7), 2, false, "dma");
    EXPECT_EQ(p1.out.str(),
              "R: RESULT: SUCCESS DELTA: 0xffffffffffffffff OK: Y WHO: cpu\n"
              "R: RESULT: ?0x7 DELTA: 0x2 OK: N WHO: dma\n");

    Printer p0(0);
    p0.consumer.AttachSource(&r);  // moves the source to this consumer
    EXPECT_TRUE(p1.consumer.sources().empty());
    r.fire(ReadFail, 0, true, "");
    EXPECT_EQ(p0.out.str(), "<UNKNOWN COMPONENT>.R: RESULT: 0x1 DELTA: 0x0 OK: Y WHO: \n");

    tq::EventSource<tq::size_and_pointer<16>, uint32_t> d("D", "");
    d.addField("DATA", "", tq::kFieldUnsigned, 0, 16);
    d.addField("N", "", tq::kFieldUnsigned, 4, 0);
    Printer pd(1);
    pd.consumer.AttachSource(&d);
    const uint8_t bytes[] = {1, 2, 255};
    d.fire(tq::size_and_pointer<16>{3, bytes}, 9);
    EXPECT_EQ(pd.out.str(), "D: DATA[3]: 01:02:ff N: 0x9\n");

    tq::EventSource<> z("Z", "");
    Printer pz(0);
    pz.consumer.AttachSource(&z);
    z.fire();
    z.fire();
    EXPECT_EQ(pz.out.str(), "<UNKNOWN COMPONENT>.Z: \n<UNKNOWN COMPONENT>.Z: \n");
}

TEST(TraceBypass, StreamFormattingIsTheSameAfterALine) {
    XSource s("X", "");
    addAB(s);
    Printer p(0);
    p.out << std::uppercase << std::setfill('*') << std::oct;
    p.consumer.AttachSource(&s);
    s.fire(255, 8);
    p.out << std::setw(6) << 8;
    EXPECT_EQ(p.out.str(), "<UNKNOWN COMPONENT>.X: A: 0xff B: 0x8\n****10");
}

TEST(TraceBypass, AddedSourcesAttachAtTheirNextEventAndDetachWhenDestroyed) {
    Printer p(0);
    {
        XSource s("X", "");
        addAB(s);
        p.consumer.AddSource(&s);
        EXPECT_EQ(s.bypassState(), tq::EventSourceBase::kBypassAssigned);
        EXPECT_EQ(p.consumer.sources().size(), 1u);
        s.fire(1, 2);
        EXPECT_EQ(s.bypassState(), tq::EventSourceBase::kBypassPrinting);
        EXPECT_EQ(p.consumer.sources().size(), 1u);
    }
    EXPECT_TRUE(p.consumer.sources().empty());
    EXPECT_EQ(p.out.str(), "<UNKNOWN COMPONENT>.X: A: 0x1 B: 0x2\n");

    // A nameless source without fields is not attached.
    tq::EventSource<> nothing;
    p.consumer.AddSource(&nothing);
    nothing.fire();
    EXPECT_EQ(nothing.bypassState(), tq::EventSourceBase::kBypassAssigned);

    XSource kept("K", "");
    addAB(kept);
    {
        Printer gone(0);
        gone.consumer.AttachSource(&kept);
    }
    EXPECT_EQ(kept.bypassState(), tq::EventSourceBase::kBypassOff);
    EXPECT_EQ(kept.bypassConsumer(), nullptr);
    kept.fire(1, 1);
}

TEST(TraceBypass, WithBypassOffASourceSettlesAtItsFirstEvent) {
    XSource s("X", "");
    addAB(s);
    EXPECT_EQ(s.bypassState(), tq::EventSourceBase::kBypassUndecided);
    s.fire(1, 2);
    EXPECT_EQ(s.bypassState(), tq::EventSourceBase::kBypassOff);
    EXPECT_FALSE(s.isActive());
}

TEST(TraceBypass, EnvironmentSwitchesAndFormats) {
    struct Case {
        const char* bypass;  // empty: unset
        const char* format;  // empty: unset
        const char* expected;
    };
    const std::string on0 =
        "top.X: A: 0x10 B: 0x2\n"
        "<UNKNOWN COMPONENT>.R: RESULT: 0x0\n"
        "<UNKNOWN COMPONENT>.R: RESULT: 0x7\n"
        "top.<UNNAMED TRACE>: V: 0x5\n"
        "top.Z: \n"
        "top.D: DATA[3]: 01:02:ff\n"
        "n=255\n";
    const std::string on1 =
        "top.X: A: 0x10 B: 0x2\n"
        "R: RESULT: SUCCESS\n"
        "R: RESULT: ?0x7\n"
        "top.<UNNAMED TRACE>: V: 0x5\n"
        "top.Z: \n"
        "top.D: DATA[3]: 01:02:ff\n"
        "n=255\n";
    for (const Case& k :
         {Case{"", "", "n=255\n"}, Case{"0", "", "n=255\n"}, Case{"on", "1", "n=255\n"},
          Case{"1", "", on0.c_str()}, Case{"0x1", "0", on0.c_str()}, Case{"1", "1", on1.c_str()},
          Case{"2", "0x1", on1.c_str()}, Case{"1", "junk", on0.c_str()}}) {
        auto result = qntest::runProgram(
            QN_TRACE_PROBE, {"bypass"},
            {{"QN_TRACE_BYPASS", k.bypass}, {"QN_TRACE_BYPASS_FORMAT", k.format}});
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(result.err, k.expected)
            << "QN_TRACE_BYPASS=" << k.bypass << " FORMAT=" << k.format;
    }
}
