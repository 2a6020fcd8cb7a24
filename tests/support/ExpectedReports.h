// Every test program fails a test on a component's warning or error, or a SystemC warning, that
// the test did not declare as expected. A test that expects some declares them for a scope:
//
//     qntest::ExpectReports reports("cannot open");   // those whose text holds "cannot open"
//     qntest::ExpectReports any;                       // every one, for a test about reports
//
// Declarations nest; a report is expected while any declaration in force matches it. Any thread.
#pragma once

#include <string>

namespace qntest {

class ExpectReports {
  public:
    explicit ExpectReports(std::string text = std::string());
    ~ExpectReports();
    ExpectReports(const ExpectReports&) = delete;
    ExpectReports& operator=(const ExpectReports&) = delete;

    // The reports this declaration took so far.
    unsigned seen() const;

  private:
    unsigned id_;
};

// Installs the checks (the test programs' entry does, before the tests run).
void installReportChecks();

}  // namespace qntest
