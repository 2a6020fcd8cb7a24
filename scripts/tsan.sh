#!/usr/bin/env bash
# Builds the tests with ThreadSanitizer and runs those that cross threads (label "threads").
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQN_SANITIZE=thread >/dev/null
cmake --build build/tsan -j "$(nproc)"
cd build/tsan
ctest --output-on-failure --no-label-summary -j "$(nproc)" -L threads "$@"
