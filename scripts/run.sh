#!/usr/bin/env bash
# Builds the simulator (optimised), the core-model library and the example firmware, and runs
# the board. Without arguments it runs examples/hello on it (examples/hello/hello.params: output
# on standard output, no terminal client, no window); arguments are passed to the program as
# they stand.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release --target KDR_TQB2_QXEv8M_QKT zyljxmodel example_hello
if [ $# -eq 0 ]; then
  image=build/release/examples/hello/hello.elf
  if [ ! -f "$image" ]; then
    echo "run.sh: $image was not built: install gcc-arm-none-eabi and libnewlib-arm-none-eabi" \
         "(scripts/setup.sh does)" >&2
    exit 1
  fi
  exec build/release/KDR_TQB2_QXEv8M_QKT -f examples/hello/hello.params -a "cpu0=$image"
fi
exec build/release/KDR_TQB2_QXEv8M_QKT "$@"
