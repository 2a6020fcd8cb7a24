// Listings a test compares with a recorded file in tests/recorded/: what a user or a peer sees
// (the board's children and their order, the instances a run lists), kept in one place so that
// a change to the board is one edit of its table and one refresh of the files.
//
// `bash scripts/record.sh` refreshes every recorded file: it runs these tests (their names end
// in "AsRecorded") with QN_RECORD=1, which makes each write what it got instead of comparing.
// Review the difference before committing it.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace qntest {

// Success when `actual` is the text of tests/recorded/`name` (or, with QN_RECORD=1, once it has
// been written there); otherwise a failure that shows the first line that differs and says how
// to refresh the file.
::testing::AssertionResult matchesRecorded(const std::string& name, const std::string& actual);

}  // namespace qntest
