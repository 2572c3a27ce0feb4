#!/usr/bin/env bash
# Makes the Windows setup program from the Windows build:
#   tools/package-windows.sh [BUILD_DIR]      (default build-windows)
# BUILD_DIR/bin/ (tools/build-windows.sh makes it) becomes
# BUILD_DIR/SorvantTraylet-<version>-setup.exe, with Debian's NSIS; its
# warnings count as errors.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-windows}
build=$(cd "$build" && pwd)
bin=$build/bin

[ -f "$bin/SorvantTraylet.exe" ] || { echo "package-windows: no $bin/SorvantTraylet.exe: run tools/build-windows.sh first" >&2; exit 1; }
command -v makensis >/dev/null || { echo "package-windows: no makensis: tools/setup.sh installs nsis" >&2; exit 1; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[ -n "$version" ] || { echo "package-windows: no project version in $build/CMakeCache.txt" >&2; exit 1; }
version4=$version
while [ "$(tr -cd . <<<"$version4" | wc -c)" -lt 3 ]; do version4=$version4.0; done
setup=$build/SorvantTraylet-$version-setup.exe

# Every file of bin/, named one by one: the uninstaller removes exactly these
# and never a folder's whole content (the player may have chosen a folder
# that holds other files).
files=$build/setup-files.nsh
(
    cd "$bin"
    for folder in $(find . -type d | sort); do
        name=${folder#./}
        [ "$folder" = . ] && target='$INSTDIR' || target="\$INSTDIR\\${name//\//\\}"
        list=$(find "$folder" -maxdepth 1 -type f | sort)
        [ -n "$list" ] || continue
        echo "SetOutPath \"$target\""
        for file in $list; do
            echo "File \"bin/${file#./}\""
        done
    done
) >"$files"
(
    cd "$bin"
    for file in $(find . -type f | sort); do
        name=${file#./}
        echo "Delete \"\$INSTDIR\\${name//\//\\}\""
    done
    # Deepest folders first.
    for folder in $(find . -mindepth 1 -type d | sort -r); do
        name=${folder#./}
        echo "RMDir \"\$INSTDIR\\${name//\//\\}\""
    done
) >"$files.remove"

rm -f "$setup"
(cd "$build" && makensis -NOCD -WX -V2 \
    -DVERSION="$version" -DVERSION4="$version4" -DOUTFILE="$setup" \
    -DLICENSE="$root/LICENSE" -DICON="$root/resources/windows/sorvant-traylet.ico" -DFILES="$files" \
    "$root/resources/windows/setup.nsi")
echo "package-windows: $setup ($(du -k "$setup" | cut -f1) KiB)"
