#!/bin/sh
# The compiler launcher of the precompiled headers' holders (cmake/QnBuild.cmake):
#   pch-sum.sh SOURCE_DIR LAUNCHER... COMPILER ARGS...
# Runs the compile. When it makes a precompiled header, it then writes "<header>.sum" beside it:
# a checksum of the compile's arguments and of the name (from SOURCE_DIR or the build folder) and
# text of every file the header was made of (its dependency file). The compiler cache hashes that file instead of
# the precompiled header itself (CCACHE_PCH_EXTSUM) for the compiles that use it, so that those
# compiles are found again from a checkout in another folder, whose precompiled header names
# its own paths.
#
# The precompiled header itself is cached by its absolute paths (no CCACHE_BASEDIR here): one
# made in another checkout names that checkout's project headers, and the compiler would take
# this checkout's for other files and read them a second time.
set -u
src=$1
shift
out=
dep=
prev=
for arg in "$@"; do
  case $prev in
    -o) out=$arg ;;
    -MF) dep=$arg ;;
  esac
  prev=$arg
done
case $out in
  *.pch | *.gch) ;;
  *) exec env -u CCACHE_BASEDIR "$@" ;;
esac
# No stale checksum while the header is made again: without one the cache hashes the header.
rm -f "$out.sum"
env -u CCACHE_BASEDIR "$@" || exit
[ -n "$dep" ] && [ -f "$dep" ] || exit 0
{
  echo "precompiled header checksum 1"
  printf '%s\n' "$@" | sed -e "s#$PWD#@BUILD@#g" -e "s#$src#@SRC@#g"
  sed -e 's/\\$//' "$dep" | tr ' ' '\n' | grep -v -e ':$' -e '^$' | sort -u |
    xargs sha256sum | sed -e "s#  $PWD/#  @BUILD@/#" -e "s#  $src/#  @SRC@/#" | LC_ALL=C sort -k 2
} | sha256sum >"$out.sum.tmp" && mv "$out.sum.tmp" "$out.sum"
