#include "tests/support/ExpectedReports.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <mutex>
#include <systemc>

#include "host/ReportObserver.h"

namespace qntest {

namespace {

struct Expectation {
    std::string text;
    unsigned seen = 0;
};

std::mutex g_mutex;
std::map<unsigned, Expectation> g_expected;  // by declaration, in the order made
unsigned g_next = 0;

// True when a declaration in force takes the report (and counts it there).
bool expected(const std::string& text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    for (auto& entry : g_expected) {
        if (text.find(entry.second.text) != std::string::npos) {
            ++entry.second.seen;
            return true;
        }
    }
    return false;
}

const char* levelName(int level) {
    switch (level) {
        case qnreports::Fatal:
            return "fatal error";
        case qnreports::Error:
            return "error";
        default:
            return "warning";
    }
}

// The text without the line feed a message may end with.
std::string trimmed(const std::string& text) {
    return text.substr(0, text.find_last_not_of('\n') + 1);
}

// Also on standard error: a test may be capturing standard output, where the failure is printed.
void fail(const std::string& what) {
    std::fprintf(stderr, "%s\n", what.c_str());
    ADD_FAILURE() << what;
}

void onComponentReport(int level, const std::string& text) {
    if (expected(text)) return;
    fail(std::string("unexpected component ") + levelName(level) + ": " + trimmed(text) +
         " (declare it with qntest::ExpectReports, tests/support/ExpectedReports.h)");
}

void onSystemCReport(const sc_core::sc_report& report, const sc_core::sc_actions& actions) {
    if (report.get_severity() == sc_core::SC_WARNING) {
        const std::string text = std::string(report.get_msg_type()) + ": " + report.get_msg();
        if (!expected(text))
            fail("unexpected SystemC warning: " + text +
                 " (declare it with qntest::ExpectReports, tests/support/ExpectedReports.h)");
    }
    sc_core::sc_report_handler::default_handler(report, actions);
}

}  // namespace

ExpectReports::ExpectReports(std::string text) {
    std::lock_guard<std::mutex> lock(g_mutex);
    id_ = g_next++;
    g_expected[id_].text = std::move(text);
}

ExpectReports::~ExpectReports() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_expected.erase(id_);
}

unsigned ExpectReports::seen() const {
    std::lock_guard<std::mutex> lock(g_mutex);
    auto it = g_expected.find(id_);
    return it == g_expected.end() ? 0 : it->second.seen;
}

void installReportChecks() {
    qnreports::setObserver(&onComponentReport);
    sc_core::sc_report_handler::set_handler(&onSystemCReport);
}

}  // namespace qntest
