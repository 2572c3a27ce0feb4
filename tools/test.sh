#!/usr/bin/env bash
# Sets up the machine, checks the C++ sources' format (tools/format.sh), the
# include rules (tools/check-includes.py) and the docs' paths
# (tools/check-docs.sh), builds, and runs every test: once on the default Qt
# (6 when installed), once on Qt 5.15, then the .deb built from the default,
# installed, tried and removed, once under AddressSanitizer and
# UndefinedBehaviorSanitizer; then every fuzz target briefly; then the Windows
# build (tools/build-windows.sh) with its unit tests under Wine, its zip and
# setup program signed with a throw-away key and checked
# (tools/check-signing.sh, which runs tools/package-windows.sh), and
# tst_windows and tst_windowssetup, the program and its signed setup under Wine
# on the tests' desktop.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bash "$root/tools/setup.sh"
echo "== format"
bash "$root/tools/format.sh"
# The folders' include rules and every path the docs name (docs/architecture.md).
echo "== structure"
python3 "$root/tools/check-includes.py"
bash "$root/tools/check-docs.sh"

run_suite() {
    local build=$1; shift
    echo "== build $build"
    bash "$root/tools/build.sh" "$build" -DTRAYLET_WERROR=ON "$@"
    echo "== test $build"
    # The Wine tests run once the Windows build below is fresh.
    (cd "$build" && ctest --output-on-failure --timeout 600 -j2 -E '^tst_windows(setup)?$')
}

run_suite "$root/build" -DCMAKE_BUILD_TYPE=Debug
run_suite "$root/build-qt5" -DCMAKE_BUILD_TYPE=Debug -DTRAYLET_QT_MAJOR=5
echo "== package"
bash "$root/tools/package.sh"
(cd "$root/build" && TRAYLET_DEB=$(ls "$root"/build-package/sorvant-traylet_*.deb) \
    ctest --output-on-failure --timeout 600 -R '^tst_package$')
# A damaged store is found by its reading failing to allocate (std::bad_alloc):
# the sanitized runs must fail an allocation as the C library does, not abort.
ASAN_OPTIONS=detect_leaks=1:fast_unwind_on_malloc=0:allocator_may_return_null=1 \
LSAN_OPTIONS=suppressions=$root/tests/lsan.supp:print_suppressions=0 \
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite "$root/build-asan" -DTRAYLET_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug
bash "$root/tools/fuzz.sh" "${FUZZ_SECONDS:-15}"
echo "== build build-windows"
bash "$root/tools/build-windows.sh" "$root/build-windows"
echo "== test build-windows"
(cd "$root/build-windows" && ctest --output-on-failure --timeout 600 -j2)
echo "== package and sign build-windows"
bash "$root/tools/check-signing.sh" "$root/build-windows"
(cd "$root/build" && TRAYLET_WINDOWS_BUILD="$root/build-windows" \
    ctest --output-on-failure --timeout 600 -R '^tst_windows(setup)?$')
