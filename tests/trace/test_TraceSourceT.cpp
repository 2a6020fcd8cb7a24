#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "framework/tq/trace/TraceSourceT.h"
#include "tests/trace/TraceTestSupport.h"

namespace {

const bool kTraceSourceTNoBypass = [] { return unsetenv("QN_TRACE_BYPASS") == 0; }();

// The register-access trace of a power policy unit, declared as model code declares it.
struct UnimplementedRegisterTrace : trace_source_t<void(bool, uint64_t)> {
    void describe() override {
        if (!*getName()) setName("PPU_AccessToUnimplementedRegister");
        if (!*getDescription())
            setDescription(
                "DISPLAY PPU Register %{READ:(WRITE|READ)} to address: %{ADDR} FAILED as the "
                "register is "
                "unimplemented.");
        defineField("READ", "Transaction type is read or write.", tq::kFieldBool, 1);
        defineField("ADDR", "Address of the accessed register.", tq::kFieldUnsigned, 8);
    }
};

// A field declared with value names, as the bus slave's access result.
struct ResultTrace : trace_source_t<void(uint32_t, bool)> {
    void describe() override {
        setName("ATOMIC_SLAVE_ACCESS");
        defineField("ACCESS_RESULT",
                    tq::TraceFieldDescription("Result")(1, "READ_FAIL")(0, "SUCCESS")(
                        2, "WRITE_FAIL")(1, "DUP"),
                    tq::kFieldUnsigned, 4);
        defineField("FLAG",
                    tq::TraceFieldDescription("flag").addEnumValue(0, "OFF").addEnumValue(
                        1, std::string("ON")),
                    tq::kFieldBool, 1);
    }
};

std::vector<std::pair<uint32_t, std::string>> namesOf(const PXT::v1::EventFieldType* f) {
    std::vector<std::pair<uint32_t, std::string>> out;
    for (uint32_t i = 0; i < f->GetEnumCount(); ++i)
        out.emplace_back(f->GetEnumEntry(i).value, f->GetEnumEntry(i).name);
    return out;
}

}  // namespace

TEST(TraceSourceT, DescribeNamesTheSourceAndDeclaresItsFields) {
    UnimplementedRegisterTrace t;
    EXPECT_STREQ(t.GetName(), "");
    t.ensureDescribed();
    t.ensureDescribed();  // once only
    EXPECT_STREQ(t.GetName(), "PPU_AccessToUnimplementedRegister");
    ASSERT_EQ(t.GetFieldCount(), 2u);
    EXPECT_STREQ(t.GetFieldAt(0)->GetName(), "READ");
    EXPECT_EQ(t.GetFieldAt(0)->GetType(), tq::kFieldBool);
    EXPECT_STREQ(t.GetFieldAt(1)->GetDescription(), "Address of the accessed register.");
    EXPECT_EQ(t.GetFieldAt(1)->GetMaxSize(), 8u);
    EXPECT_EQ(t.registration, 0u);

    UnimplementedRegisterTrace named;
    named.setName("OWN");
    named.ensureDescribed();
    EXPECT_STREQ(named.GetName(), "OWN");

    // Firing through the call operator.
    tracetest::Records r;
    t.MakeEventClass(3)->AddCallback(&tracetest::Records::callback, &r);
    t(true, 0x40001000);
    ASSERT_EQ(r.records.size(), 1u);
    EXPECT_EQ(tracetest::readLE(r.records[0], 2, 1), 1u);
    EXPECT_EQ(tracetest::readLE(r.records[0], 3, 8), 0x40001000u);
}

TEST(TraceSourceT, ValueNamesMakeAnEnumerationInAscendingOrder) {
    ResultTrace t;
    t.ensureDescribed();
    const auto* result = t.GetFieldAt(0);
    EXPECT_EQ(result->GetType(), tq::kFieldEnum);
    EXPECT_EQ(result->GetSize(), 4u);
    EXPECT_EQ(namesOf(result), (std::vector<std::pair<uint32_t, std::string>>{
                                   {0, "SUCCESS"}, {1, "READ_FAIL"}, {2, "WRITE_FAIL"}}));
    const auto* flag = t.GetFieldAt(1);
    EXPECT_EQ(flag->GetType(), tq::kFieldEnum);
    EXPECT_EQ(flag->GetSize(), 1u);
    EXPECT_STREQ(flag->GetEnumName(1), "ON");
}

TEST(TraceSourceT, OverridesRenameDescribeAndRenameValues) {
    struct Case {
        const char* label;
        void (*apply)(trace_source_details::base&);
        const char* name;
        const char* description;
        std::vector<std::pair<uint32_t, std::string>> names;
    };
    const std::vector<Case> cases = {
        {"rename",
         [](trace_source_details::base& b) { b.renameField("ACCESS_RESULT", "PA"); },
         "PA",
         "Result",
         {{0, "SUCCESS"}, {1, "READ_FAIL"}, {2, "WRITE_FAIL"}}},
        {"description",
         [](trace_source_details::base& b) { b.setFieldDescription("ACCESS_RESULT", "mine"); },
         "ACCESS_RESULT",
         "mine",
         {{0, "SUCCESS"}, {1, "READ_FAIL"}, {2, "WRITE_FAIL"}}},
        {"append",
         [](trace_source_details::base& b) {
             b.appendFieldValueNames("ACCESS_RESULT", {{1, "X"}, {9, "NINE"}});
         },
         "ACCESS_RESULT",
         "Result",
         {{0, "SUCCESS"}, {1, "X"}, {2, "WRITE_FAIL"}, {9, "NINE"}}},
        {"replace",
         [](trace_source_details::base& b) {
             b.setFieldValueNames("ACCESS_RESULT", {{5, "Y"}});
         },
         "ACCESS_RESULT",
         "Result",
         {{5, "Y"}}},
        {"replace by flag",
         [](trace_source_details::base& b) {
             b.setFieldValueNames("ACCESS_RESULT", {{5, "Y"}}, false);
         },
         "ACCESS_RESULT",
         "Result",
         {{5, "Y"}}},
        // Merged by value, a later declared name replaces an earlier one (DUP follows READ_FAIL).
        {"append by flag",
         [](trace_source_details::base& b) {
             b.setFieldValueNames("ACCESS_RESULT", {{3, "Z"}}, true);
         },
         "ACCESS_RESULT",
         "Result",
         {{0, "SUCCESS"}, {1, "DUP"}, {2, "WRITE_FAIL"}, {3, "Z"}}},
        {"unknown field",
         [](trace_source_details::base& b) { b.renameField("NOPE", "X"); },
         "ACCESS_RESULT",
         "Result",
         {{0, "SUCCESS"}, {1, "READ_FAIL"}, {2, "WRITE_FAIL"}}},
    };
    for (const Case& k : cases) {
        ResultTrace t;
        k.apply(t);
        t.ensureDescribed();
        const auto* f = t.GetFieldAt(0);
        EXPECT_STREQ(f->GetName(), k.name) << k.label;
        EXPECT_STREQ(f->GetDescription(), k.description) << k.label;
        EXPECT_EQ(namesOf(f), k.names) << k.label;
    }

    // Names given to a plain field by an override alone make it an enumeration.
    UnimplementedRegisterTrace u;
    u.setFieldValueNames("ADDR", {{0, "ZERO"}});
    u.ensureDescribed();
    EXPECT_EQ(u.GetFieldAt(1)->GetType(), tq::kFieldEnum);
    EXPECT_EQ(u.GetFieldAt(0)->GetType(), tq::kFieldBool);
}
