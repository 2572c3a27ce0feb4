#!/usr/bin/env bash
# Checks that every C++ source follows .clang-format; with --fix, formats them.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
mode=(--dry-run -Werror)
[ "${1:-}" = --fix ] && mode=(-i)
# Build trees hold generated sources (moc, uic): not ours to format.
find . \( -path ./.git -o -path './build*' \) -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0 \
    | xargs -0 clang-format-14 "${mode[@]}"
