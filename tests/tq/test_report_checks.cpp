// Every test program fails a test on a component warning or error, or a SystemC warning, that the
// test did not declare (tests/support/ExpectedReports.h): planted reports, declared and not.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <systemc>

#include "framework/tq/component/Component.h"
#include "tests/support/ExpectedReports.h"

namespace {

struct PlantedReporter : tq::Component {
    PlantedReporter() : tq::Component("top.reporter", nullptr) {}
};

TEST(ReportChecks, AnUndeclaredComponentWarningOrErrorFailsTheTest) {
    PlantedReporter c;
    EXPECT_NONFATAL_FAILURE(c.message("planted warning\n", tq::Component::Warning),
                            "unexpected component warning: planted warning (declare it");
    EXPECT_NONFATAL_FAILURE(c.message("planted error", tq::Component::Error),
                            "unexpected component error: planted error");
}

TEST(ReportChecks, AnUndeclaredSystemCWarningFailsTheTest) {
    EXPECT_NONFATAL_FAILURE(SC_REPORT_WARNING("qn/planted", "a planted warning"),
                            "unexpected SystemC warning: qn/planted: a planted warning");
}

TEST(ReportChecks, ADeclaredReportPassesAndInformationIsNeverChecked) {
    PlantedReporter c;
    {
        qntest::ExpectReports expected("planted");
        c.message("a planted warning", tq::Component::Warning);
        SC_REPORT_WARNING("qn/planted", "a planted SystemC warning");
        EXPECT_EQ(expected.seen(), 2u);
        // Another text is still checked while the declaration is in force.
        EXPECT_NONFATAL_FAILURE(c.message("something else", tq::Component::Warning),
                                "unexpected component warning: something else");
    }
    c.message("information", tq::Component::Info);
    c.message("debugging", tq::Component::Debug);
    // The declaration ended with its scope.
    EXPECT_NONFATAL_FAILURE(c.message("a planted warning", tq::Component::Warning),
                            "unexpected component warning: a planted warning");
}

}  // namespace
