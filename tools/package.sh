#!/usr/bin/env bash
# Builds the Debian package into build-package/: a Release build with Debian's
# hardening flags, installed under /usr, stripped, packed by CPack.
# Usage: tools/package.sh   (then: sudo apt install ./build-package/sorvant-traylet_*.deb)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-package"
bash "$root/tools/setup.sh"

eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S "$root" -B "$build" -Wno-dev -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DTRAYLET_TESTS=OFF -DCMAKE_CXX_FLAGS="$CXXFLAGS $CPPFLAGS" \
    -DCMAKE_EXE_LINKER_FLAGS="$LDFLAGS" -DCMAKE_MODULE_LINKER_FLAGS="$LDFLAGS" \
    -DCMAKE_SHARED_LINKER_FLAGS="$LDFLAGS" >"$build.configure.log" 2>&1 || { cat "$build.configure.log"; exit 1; }
cmake --build "$build" -j"$(nproc)" -- --no-print-directory >"$build.build.log" 2>&1 || { tail -50 "$build.build.log"; exit 1; }
rm -f "$build"/sorvant-traylet_*.deb
(cd "$build" && cpack -G DEB >"$build.cpack.log" 2>&1) || { cat "$build.cpack.log"; exit 1; }
ls "$build"/sorvant-traylet_*.deb
