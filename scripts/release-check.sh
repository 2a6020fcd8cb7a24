#!/usr/bin/env bash
# Builds what scripts/run.sh builds (the optimised program, compiled by g++, the core-model
# library and the example firmware) with the test platforms, the cross-compiled test firmware and
# the benchmarks (compiled, not run), and runs the program's banner, the example as run.sh runs it
# and one firmware image on the core test platform from that build. CI runs it before the tests,
# so a change that breaks the optimised build or the program fails CI too.
set -euo pipefail
[ $# -eq 0 ] || { echo "release-check.sh: unknown arguments '$*': it takes none" >&2; exit 2; }
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
start=$SECONDS
# The benchmarks are compiled too (not run), so that the programs behind the README's speed
# figures keep building.
cmake --build build/release --target KDR_TQB2_QXEv8M_QKT test_platform core_platform zyljxmodel \
  qn_coremodel_firmware example_hello example_net benchmarks
echo "release-check: built in $((SECONDS - start)) s"

fail() { echo "release-check: $*" >&2; exit 1; }
banner=$(SYSTEMC_DISABLE_COPYRIGHT_MESSAGE=1 build/release/KDR_TQB2_QXEv8M_QKT --version) ||
  fail "--version failed: $banner"
version=$(grep -m 1 . <<<"$banner") || fail "--version printed nothing"
echo "release-check: --version: $version"

example=build/release/examples/hello/hello.elf
out=$(SYSTEMC_DISABLE_COPYRIGHT_MESSAGE=1 build/release/KDR_TQB2_QXEv8M_QKT \
  -f examples/hello/hello.params -a "cpu0=$example" 2>&1) || fail "the board ran $example with an error: $out"
tr -d '\r' <<<"$out" | grep -qx 'Goodbye.' || fail "the board ran $example without its last line: $out"
echo "release-check: the board ran examples/hello: passed"

fw=build/release/tests/coremodel/firmware/crc32.elf
out=$(SYSTEMC_DISABLE_COPYRIGHT_MESSAGE=1 build/release/core_platform -a "cpu0=$fw" 2>&1) || fail "core_platform ran $fw with an error: $out"
grep -qx 'crc32 cbf43926 cbf43926' <<<"$out" || fail "core_platform ran $fw without its answer: $out"
grep -qx 'exit 0' <<<"$out" || fail "core_platform ran $fw without its exit: $out"
echo "release-check: core_platform ran crc32.elf: passed"

# The two-state scheduler for its 10 million instructions (the tests run it for fewer), at -O2
# and -Os: it checks itself and prints "sched ok".
for pair in sched_ns_full:sched_s_handler sched_ns_full_os:sched_s_handler_os; do
  ns=build/release/tests/coremodel/firmware/${pair%%:*}.elf
  s=build/release/tests/coremodel/firmware/${pair##*:}.elf
  out=$(SYSTEMC_DISABLE_COPYRIGHT_MESSAGE=1 build/release/core_platform -a "cpu0=$ns" -a "cpu0=$s" \
    --simlimit 3 2>&1) || fail "core_platform ran ${pair%%:*} with an error: $out"
  grep -qx 'sched ok' <<<"$out" || fail "core_platform ran ${pair%%:*} without its pass line: $out"
  grep -qx 'exit 0' <<<"$out" || fail "core_platform ran ${pair%%:*} without its exit: $out"
  count=$(sed -n 's/^cpu0: slept [0-9]* times, \([0-9]*\) instructions.*/\1/p' <<<"$out")
  [ "${count:-0}" -ge 10000000 ] || fail "${pair%%:*} ran ${count:-no} instructions, not 10 million"
  echo "release-check: core_platform ran ${pair%%:*} for $count instructions: passed"
done

# The optimised program grows its heap once at its start, by a reserve of 64 MB marked for large
# pages (program/LargePageHeap.cpp): while the example runs (kept on past its end for the
# heap to be read), the marked part of its heap (its mappings are split at the mark) spans
# nearly all of the reserve.
if [ -e /sys/kernel/mm/transparent_hugepage/enabled ]; then
  SYSTEMC_DISABLE_COPYRIGHT_MESSAGE=1 build/release/KDR_TQB2_QXEv8M_QKT \
    -f examples/hello/hello.params -C kdr_tqb2.UART0.shutdown_on_eot=false --simlimit 30 \
    -a "cpu0=$example" >/dev/null 2>&1 &
  pid=$!
  marked=0
  for _ in $(seq 1 400); do
    # Read again until the reserve is seen: the libraries' constructors come before it.
    now=$(awk '/^[0-9a-f]+-[0-9a-f]+ / { inheap = ($6 == "[heap]") }
               inheap && /^Size:/ { size = $2 } inheap && /^VmFlags:/ && / hg/ { kb += size }
               END { print kb + 0 }' "/proc/$pid/smaps" 2>/dev/null) || now=0
    [ "$now" -gt "$marked" ] && marked=$now
    [ "$marked" -ge 61440 ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.005
  done
  wait "$pid" || fail "the board ran $example with an error while its heap was read"
  [ "$marked" -ge 61440 ] || fail "the board's heap has $marked kB marked for large pages"
  echo "release-check: the board's heap reserve, $marked kB marked for large pages: passed"
fi
