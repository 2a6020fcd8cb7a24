#!/usr/bin/env bash
# The EOT echo and the clients' echo tests, many times on one core beside a load like a parallel
# build's: loops that start short processes (plain CPU loops do not delay the terminal's thread
# the same way). Prints how many runs lost bytes and how many of the repeated tests passed.
#
# Usage: bash tests/board_firmware/eot_stress.sh [BUILD_DIR [CORE [RUNS [REPEATS]]]]
#   BUILD_DIR  a configured and built tree (default build/asan; the test program
#              test_board_firmware_live_serial and the simulator must be built)
#   CORE       the core that the tests and the load share (default the last one)
#   RUNS       runs of the EOT echo (default 200)
#   REPEATS    repeats of BoardSerial.ClientsInputIsEchoedWhole (default 50)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/asan}
core=${2:-$(( $(nproc) - 1 ))}
runs=${3:-200}
repeats=${4:-50}
test_program=$build/tests/board_firmware/test_board_firmware_live_serial
[ -x "$test_program" ] || { echo "eot_stress.sh: $test_program is not built" >&2; exit 1; }
log=$(mktemp -d)
load_pids=()
stop_load() { [ ${#load_pids[@]} -eq 0 ] || kill "${load_pids[@]}" 2>/dev/null || true; rm -rf "$log"; }
trap stop_load EXIT
for _ in 1 2 3 4 5 6 7 8; do
  taskset -c "$core" bash -c 'while :; do /bin/true; done' &
  load_pids+=($!)
done
status=0
QN_EOT_ECHO_RUNS=$runs taskset -c "$core" "$test_program" \
  --gtest_filter=BoardSerial.TheLastBytesBeforeAnEotReachTheClient >"$log/eot.txt" 2>&1 || status=1
grep -E '^bytes lost in' "$log/eot.txt" || { tail -20 "$log/eot.txt"; status=1; }
taskset -c "$core" "$test_program" --gtest_filter=BoardSerial.ClientsInputIsEchoedWhole \
  --gtest_repeat="$repeats" >"$log/clients.txt" 2>&1 || status=1
passed=$(grep -c '^\[       OK \] BoardSerial.ClientsInputIsEchoedWhole' "$log/clients.txt" || true)
echo "BoardSerial.ClientsInputIsEchoedWhole passed $passed of $repeats"
exit $status
