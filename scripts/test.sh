#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQN_SANITIZE=address,undefined >/dev/null
start=$SECONDS
cmake --build build/asan -j "$jobs"
echo "test.sh: built in $((SECONDS - start)) s"
cd build/asan
ctest --output-on-failure --no-label-summary -j "$jobs" --timeout 300
