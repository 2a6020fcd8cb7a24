#!/usr/bin/env bash
# Builds the simulator (optimised), the core-model library and the example firmware, and runs
# the board. Without arguments it runs examples/hello on it (examples/hello/hello.params: output
# on standard output, no terminal client, no window); arguments are passed to the program as
# they stand, from the caller's directory (a relative image or parameter file is the caller's).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/release
bash "$root/scripts/setup.sh"
# Configured once: the build runs CMake again when a CMake file changed. A tree configured
# without the cross toolchain is configured again, so that a toolchain installed since is found.
if [ ! -f "$build/build.ninja" ] ||
   grep -Eq '^QN_ARM_(GCC|AS|OBJCOPY):FILEPATH=.*-NOTFOUND$' "$build/CMakeCache.txt" 2>/dev/null; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
cmake --build "$build" --target KDR_TQB2_QXEv8M_QKT zyljxmodel example_hello example_net
if [ $# -eq 0 ]; then
  cd "$root"
  image=build/release/examples/hello/hello.elf
  if [ ! -f "$image" ]; then
    echo "run.sh: $image was not built: install gcc-arm-none-eabi and libnewlib-arm-none-eabi" \
         "(scripts/setup.sh does)" >&2
    exit 1
  fi
  exec build/release/KDR_TQB2_QXEv8M_QKT -f examples/hello/hello.params -a "cpu0=$image"
fi
exec "$build/KDR_TQB2_QXEv8M_QKT" "$@"
