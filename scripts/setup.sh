#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing. Quiet when all is there.
set -euo pipefail
[ $# -eq 0 ] || { echo "setup.sh: unknown arguments '$*': it takes none" >&2; exit 2; }

packages=(cmake ninja-build g++ pkg-config libsystemc-dev libgtest-dev googletest libgmock-dev
          libbenchmark-dev python3 curl lld clang libclang-rt-dev gcc-arm-none-eabi
          libnewlib-arm-none-eabi telnet netcat-openbsd
          libsdl2-dev libsdl2-2.0-0 xvfb x11-utils xdotool libxml2-utils clang-format-14)
optional=(ccache)

missing=()
for p in "${packages[@]}" "${optional[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo -n); fi

export DEBIAN_FRONTEND=noninteractive
echo "setup: installing ${missing[*]}" >&2
"${sudo[@]}" apt-get update -qq >/dev/null
# Required packages must install; optional ones (ccache) may be unavailable.
req=()
for p in "${missing[@]}"; do
  case " ${optional[*]} " in *" $p "*) ;; *) req+=("$p") ;; esac
done
if [ ${#req[@]} -gt 0 ]; then
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${req[@]}" >/dev/null
fi
for p in "${optional[@]}"; do
  case " ${missing[*]} " in
    *" $p "*) "${sudo[@]}" apt-get install -y -qq --no-install-recommends "$p" >/dev/null 2>&1 || true ;;
  esac
done
