#!/usr/bin/env bash
# Refreshes the recorded listings in tests/recorded/ (the board's children, the instances and the
# register listing the program shows) from the test build: the tests that compare with them run
# with QN_RECORD=1 and write what they got. Review the difference (git diff tests/recorded)
# before committing it.
set -euo pipefail
[ $# -eq 0 ] || { echo "record.sh: unknown arguments '$*': it takes none" >&2; exit 2; }
cd "$(dirname "$0")/.."
dir=build/asan
[ -f "$dir/CMakeCache.txt" ] || { echo "record.sh: no test build in $dir: run bash scripts/test.sh first" >&2; exit 1; }
# The tests that compare with a recorded file end their names in "AsRecorded".
cmake --build "$dir" --target KDR_TQB2_QXEv8M_QKT test_board
QN_RECORD=1 ctest --test-dir "$dir" -L '^board$' -R 'AsRecorded$' --output-on-failure
git status --short tests/recorded
