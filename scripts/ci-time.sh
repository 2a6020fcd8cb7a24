#!/usr/bin/env bash
# Measures what CI pays: clones a commit into a fresh folder beside this one and runs .ci/run
# there under /usr/bin/time, then prints the CPU time (user + system), the wall time and ctest's
# summary line.
#
#   scripts/ci-time.sh [--cached] [COMMIT]
#
# Without --cached the compiler cache is off (CCACHE_DISABLE=1): the cost of a build from
# scratch. With --cached it is on, as on a developer's machine or a second CI run: a fresh clone in
# another folder then reuses the compiles of earlier builds.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

cached=0
usage="usage: scripts/ci-time.sh [--cached] [COMMIT]"
if [ "${1:-}" = "--cached" ]; then cached=1; shift; fi
case "${1:-}" in
  -*) echo "ci-time.sh: unknown option '$1' ($usage)" >&2; exit 2 ;;
esac
[ $# -le 1 ] || { echo "ci-time.sh: too many arguments '$*' ($usage)" >&2; exit 2; }
commit=${1:-HEAD}
git rev-parse -q --verify "$commit^{commit}" >/dev/null ||
  { echo "ci-time.sh: '$commit' names no commit ($usage)" >&2; exit 2; }

# Beside the project, so that the clone finds ../shared as CI's does.
dir=$(mktemp -d "$(dirname "$root")/ci-time.XXXXXX")
trap 'rm -rf "$dir"' EXIT
git clone -q "$root" "$dir/clone"
git -C "$dir/clone" checkout -q "$commit"

env=()
[ $cached -eq 1 ] || env=(CCACHE_DISABLE=1)
status=0
(cd "$dir/clone" && env "${env[@]}" /usr/bin/time -f '%U %S %e' -o "$dir/time" \
  bash .ci/run >"$dir/log" 2>&1) || status=$?

read -r user sys wall < <(tail -n 1 "$dir/time")
cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.0f", u + s }')
echo "commit:       $(git -C "$dir/clone" rev-parse --short HEAD)"
echo "cores:        $(nproc)"
echo "compiler cache: $([ $cached -eq 1 ] && echo on || echo off)"
echo "CPU time:     ${cpu} s (user ${user} s + system ${sys} s)"
echo "wall time:    ${wall} s"
grep -E '^test.sh: built in' "$dir/log" | sed 's/^test.sh: /build:        /' || true
grep -E 'tests passed|tests failed' "$dir/log" | tail -1 || true
if [ $status -ne 0 ]; then
  echo ".ci/run failed with status $status; its last lines:"
  tail -30 "$dir/log"
fi
exit $status
