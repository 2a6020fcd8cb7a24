#!/usr/bin/env bash
# Builds the simulator (optimised) and runs it on its default platform.
# Arguments are passed to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target KDR_TQB2_QXEv8M_QKT
exec build/release/KDR_TQB2_QXEv8M_QKT "$@"
