#!/usr/bin/env bash
# Configures and builds one tree: tools/build.sh BUILD_DIR [cmake options...]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$1; shift
cmake -S "$root" -B "$build" -Wno-dev "$@" >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
# The filter never fails (no line left is no error); the build's own status decides.
status=0
cmake --build "$build" -j"$(nproc)" -- --no-print-directory 2>&1 \
    | { grep -vE '^\[ *[0-9]+%|^Scanning|^Consolidate|^Built target|^Automatic MOC|^Automatic RCC|^Automatic UIC|^AutoMoc|^AutoUic|^AutoGen' || true; } \
    || status=$?
exit "$status"
