#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz and runs each for a
# bounded time on a copy of its seed corpus:
#   tools/fuzz.sh [seconds per target (20)] [target ...]
# FUZZ_JOBS=2 runs two targets at a time. Crash inputs are kept in
# build-fuzz/crashes/<target>/; any crash makes the exit status non-zero.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-20}
[ $# -gt 0 ] && shift
jobs=${FUZZ_JOBS:-1}
build="$root/build-fuzz"

targets=("$@")
buildTargets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in "$root"/fuzz/fuzz_*.cpp; do
        targets+=("$(basename "$source" .cpp)")
    done
    buildTargets=(fuzz)
fi

bash "$root/tools/setup.sh"

started=$(date +%s)
mkdir -p "$build"
cmake -S "$root" -B "$build" -Wno-dev -DCMAKE_CXX_COMPILER=clang++ -DTRAYLET_FUZZ=ON -DTRAYLET_WERROR=ON \
    >"$build/configure.log" 2>&1 || { cat "$build/configure.log"; exit 1; }
# The filter never fails (no line left is no error); the build's own status decides.
status=0
cmake --build "$build" --target "${buildTargets[@]}" -j"$(nproc)" -- --no-print-directory 2>&1 \
    | { grep -vE '^\[ *[0-9]+%|^Scanning|^Consolidate|^Built target|^Automatic MOC|^AutoMoc|^AutoGen' || true; } \
    || status=$?
[ "$status" -eq 0 ] || exit "$status"
echo "fuzz: built in $(($(date +%s) - started)) s"

work=$(mktemp -d "${TMPDIR:-/tmp}/traylet-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One target: its corpus is copied, so the seeds in the tree never grow. Crash
# inputs kept from earlier runs are tried again first.
run_target() {
    local target=$1
    local corpus="$work/$target/corpus" crashes="$build/crashes/$target"
    mkdir -p "$corpus" "$work/$target/home" "$crashes"
    cp -r "$root/fuzz/corpus/$target/." "$corpus/"
    touch "$work/$target/start"
    local seeds
    seeds=$(find "$corpus" -type f | wc -l)
    local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                   -artifact_prefix="$crashes/")
    [ -f "$root/fuzz/$target.dict" ] && options+=(-dict="$root/fuzz/$target.dict")

    local begin status=0
    begin=$(date +%s)
    # Its own home and temporary folder: nothing it writes reaches the user's.
    env HOME="$work/$target/home" XDG_CONFIG_HOME="$work/$target/home/config" \
        XDG_DATA_HOME="$work/$target/home/data" TMPDIR="$work/$target/home" \
        UBSAN_OPTIONS=print_stacktrace=1 \
        "$build/bin/$target" "${options[@]}" "$corpus" "$crashes" >"$work/$target/log" 2>&1 || status=$?
    local took=$(($(date +%s) - begin))

    local runs found
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/$target/log" | tail -n1)
    runs=${runs:-0}
    local made
    made=$(find "$crashes" -type f -newer "$work/$target/start" \
        \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \))
    found=$(printf '%s' "$made" | grep -c . || true)
    # A failure that left no input (the target did not even start) counts too.
    [ "$status" -ne 0 ] && [ "$found" -eq 0 ] && found=1
    local corpusSize
    corpusSize=$(find "$corpus" -type f | wc -l)
    printf '%s %s %s %s %s %s\n' "$target" "$runs" "$took" "$seeds" "$corpusSize" "$found" >"$work/$target/result"
    printf 'fuzz: %s: %s runs in %s s (%s/s), corpus %s -> %s files, %s crashes\n' \
        "$target" "$runs" "$took" "$((runs / (took > 0 ? took : 1)))" "$seeds" "$corpusSize" "$found"
    if [ "$found" -gt 0 ]; then
        grep -E 'ERROR|SUMMARY|check failed|runtime error' "$work/$target/log" | head -n5 | sed 's/^/    /'
        [ -n "$made" ] && printf '%s\n' "$made" | sed 's/^/    kept: /'
        cp "$work/$target/log" "$build/crashes/$target.log"
        echo "    log: $build/crashes/$target.log"
    fi
}

running=0
for target in "${targets[@]}"; do
    run_target "$target" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
done
wait

failed=0
printf '\n%-26s %12s %8s %8s %14s %8s\n' target runs seconds 'runs/s' 'corpus' crashes
for target in "${targets[@]}"; do
    read -r name runs took seeds corpusSize found <"$work/$target/result"
    printf '%-26s %12s %8s %8s %14s %8s\n' "$name" "$runs" "$took" "$((runs / (took > 0 ? took : 1)))" \
        "$seeds -> $corpusSize" "$found"
    [ "$found" -gt 0 ] && failed=1
done
echo "fuzz: $(($(date +%s) - started)) s in all"
exit "$failed"
