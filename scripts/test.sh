#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
# It runs every test: a subset runs from the build folder (ctest --test-dir build/asan -R NAME).
if [ $# -ne 0 ]; then
  echo "test.sh: unknown arguments '$*': it takes none (one test: ctest --test-dir build/asan -R NAME)" >&2
  exit 2
fi
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
# The tests run on half the cores, and on three jobs at least where there are two cores or more.
# Most of a test process's CPU goes to starting and ending under the sanitizers, mostly page
# faults, and beyond that these contend: on an 8-core machine the whole run took 804 s of CPU on
# 4 jobs, 1141 s on 6 and 1382 s on 8, and finished in 203, 193 and 183 s. On two cores some
# tests wait on sockets, child programs and timers: on two jobs the cores were about 92% busy
# and the run took about 650 s, on three 97% and 572 s.
test_jobs=$(( jobs / 2 ))
if [ "$jobs" -ge 2 ] && [ "$test_jobs" -lt 3 ]; then test_jobs=3; fi
[ "$test_jobs" -ge 1 ] || test_jobs=1
# The test build is compiled by clang (QN_TEST_CC and QN_TEST_CXX choose another, e.g. gcc and
# g++): unoptimised, with the sanitizers, it compiles the project in about half of g++'s CPU
# time, and its programs carry the sanitizers' run-time library and none of the
# undefined-behaviour checker's records as instrumented globals, so each test process starts
# and exits in less time. The optimised build (scripts/run.sh) is g++'s.
test_cc=${QN_TEST_CC:-clang}
test_cxx=${QN_TEST_CXX:-clang++}
# A build folder of another compiler is made afresh: CMake would keep its objects and
# precompiled headers, which the new compiler cannot read.
compiler_file() { realpath -q "$(command -v "$1" || echo "$1")" || true; }
if [ -f build/asan/CMakeCache.txt ]; then
  cached_cxx=$(sed -n 's/^CMAKE_CXX_COMPILER:[A-Z]*=//p' build/asan/CMakeCache.txt)
  [ "$(compiler_file "$cached_cxx")" = "$(compiler_file "$test_cxx")" ] || rm -rf build/asan
fi
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQN_SANITIZE=address,undefined \
  -DCMAKE_C_COMPILER="$test_cc" -DCMAKE_CXX_COMPILER="$test_cxx" >/dev/null
# CPU seconds (user + system) of this shell's finished child processes, from the builtin times
# (run in this shell: in a command substitution it would ask a fresh subshell).
times_file=$(mktemp)
trap 'rm -f "$times_file"' EXIT
children_cpu() {
  tail -n 1 "$times_file" | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/);
    printf "%.0f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }'
}
start=$SECONDS
times >"$times_file"; cpu_before=$(children_cpu)
# One job more than the cores, so that a core does not wait while a job reads its files or
# links (on 2 cores with no compiler cache the cores were 97% busy on 2 jobs).
cmake --build build/asan -j "$((jobs + 1))"
times >"$times_file"; cpu_after=$(children_cpu)
echo "test.sh: built in $((SECONDS - start)) s, $((cpu_after - cpu_before)) s of CPU"
cd build/asan
# ctest lists skipped tests after its summary; the summary is repeated so that it ends the output.
log=$(mktemp); trap 'rm -f "$log" "$times_file"' EXIT
rc=0
ctest --output-on-failure --no-label-summary -j "$test_jobs" --timeout 300 2>&1 | tee "$log" || rc=$?
grep -E '^[0-9]+% tests passed' "$log" | tail -n 1 || true
exit "$rc"
