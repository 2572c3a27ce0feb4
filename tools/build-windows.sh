#!/usr/bin/env bash
# Cross-builds the Windows program with mingw-w64 against the cross-built Qt:
#   tools/build-windows.sh [BUILD_DIR] [cmake options...]      (default build-windows)
# BUILD_DIR/bin/ then holds SorvantTraylet.exe, Strikey.dll and every DLL and
# plugin they load; tools/package-windows.sh makes the zip and the setup program.
# Qt comes from TRAYLET_QT_MINGW=<folder> when set, else from the archive
# qt6-mingw-6.4.2.tar.xz in TRAYLET_TOOLCHAINS, <repo>/../shared/toolchains or
# /work/shared/toolchains, unpacked into the build tree.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-windows}
[ $# -gt 0 ] && shift
mkdir -p "$build"
build=$(cd "$build" && pwd)
archive_name=qt6-mingw-6.4.2.tar.xz

qt=${TRAYLET_QT_MINGW:-}
if [ -z "$qt" ]; then
    archive=
    for folder in ${TRAYLET_TOOLCHAINS:+"$TRAYLET_TOOLCHAINS"} "$root/../shared/toolchains" /work/shared/toolchains; do
        if [ -f "$folder/$archive_name" ]; then
            archive=$folder/$archive_name
            break
        fi
    done
    if [ -z "$archive" ]; then
        cat >&2 <<MESSAGE
build-windows: no cross-built Qt. Either set TRAYLET_QT_MINGW to an unpacked qt6-mingw folder,
or put $archive_name into TRAYLET_TOOLCHAINS, $root/../shared/toolchains or /work/shared/toolchains.
The archive is made by build-qt6-mingw.sh beside it (about an hour on 2 cores).
MESSAGE
        exit 1
    fi
    qt=$build/qt6-mingw
    # Unpacked again only when the archive changed.
    stamp=$build/qt6-mingw.unpacked
    if [ ! -f "$qt/mingw-toolchain.cmake" ] || [ ! -f "$stamp" ] || [ "$archive" -nt "$stamp" ]; then
        echo "build-windows: unpacking $archive"
        rm -rf "$qt"
        tar -xJf "$archive" -C "$build"
        touch "$stamp"
    fi
fi
[ -f "$qt/mingw-toolchain.cmake" ] || { echo "build-windows: $qt has no mingw-toolchain.cmake" >&2; exit 1; }

jobs=${TRAYLET_JOBS:-2}
cmake -S "$root" -B "$build" -Wno-dev -DCMAKE_TOOLCHAIN_FILE="$qt/mingw-toolchain.cmake" \
    -DCMAKE_PREFIX_PATH="$qt" -DCMAKE_BUILD_TYPE=Release -DTRAYLET_WERROR=ON "$@" \
    >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
# The filter never fails (no line left is no error); the build's own status decides.
status=0
cmake --build "$build" -j"$jobs" -- --no-print-directory 2>&1 \
    | { grep -vE '^\[ *[0-9]+%|^Scanning|^Consolidate|^Built target|^Automatic MOC|^Automatic RCC|^Automatic UIC|^AutoMoc|^AutoUic|^AutoGen' || true; } \
    || status=$?
[ "$status" -eq 0 ] || exit "$status"
