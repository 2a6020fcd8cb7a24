#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer and runs those that cross threads (label "threads").
# With -R REGEX only the threaded tests whose names match run; a REGEX that matches none fails.
set -euo pipefail
case "$#:${1:-}" in
  0:) ;;
  2:-R) ;;
  *) echo "tsan.sh: unknown arguments '$*' (usage: scripts/tsan.sh [-R REGEX])" >&2; exit 2 ;;
esac
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQN_SANITIZE=thread >/dev/null
cmake --build build/tsan -j "$(nproc)"
cd build/tsan
ctest --output-on-failure --no-label-summary --no-tests=error -j "$(nproc)" -L threads "$@"
