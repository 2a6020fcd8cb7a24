#!/usr/bin/env bash
# Formats every C and C++ source of the project by the pinned .clang-format (clang-format-14).
# With --check it changes nothing: it names the files that differ and fails (CI runs it so).
set -euo pipefail
cd "$(dirname "$0")/.."
check=false
case "$*" in
  "") ;;
  --check) check=true ;;
  *) echo "format.sh: unknown arguments '$*' (usage: scripts/format.sh [--check])" >&2; exit 2 ;;
esac
fmt=$(command -v clang-format-14 || true)
[ -n "$fmt" ] || { echo "format.sh: clang-format-14 is missing (bash scripts/setup.sh installs it)" >&2; exit 1; }
# The sources of the tree, tracked or not yet added (what .gitignore names, such as the build
# folders, left out; in a tree without git, every source below the project's folders).
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files --cached --others --exclude-standard -- '*.cpp' '*.h' '*.c' |
                         sort -u | while IFS= read -r f; do [ -f "$f" ] && printf '%s\n' "$f"; done)
else
  mapfile -t files < <(find . -path ./build -prune -o -path './.*' -prune -o \
                         \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \) -print | sed 's|^\./||' | sort)
fi
jobs=$(nproc)
if ! $check; then
  printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 50 "$fmt" -i
  echo "format.sh: ${#files[@]} files formatted"
  exit 0
fi
bad=$(printf '%s\0' "${files[@]}" | xargs -0 -P "$jobs" -n 50 "$fmt" --dry-run 2>&1 |
        sed -n 's/^\(.*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  echo "$bad"
  echo "format.sh: $(wc -l <<<"$bad") of ${#files[@]} files differ from .clang-format;" \
       "format them with: bash scripts/format.sh (or clang-format-14 -i FILE...)" >&2
  exit 1
fi
echo "format.sh: ${#files[@]} files follow .clang-format"
