#!/usr/bin/env bash
# Makes what a Windows player downloads from the Windows build:
#   tools/package-windows.sh [BUILD_DIR]      (default build-windows)
# BUILD_DIR/bin/ (tools/build-windows.sh makes it) is copied to
# BUILD_DIR/SorvantTraylet-<version>-win64/, the files shipped. With a key
# named by the TRAYLET_SIGN_* variables (tools/sign-windows.sh) every program
# and DLL there is signed, and so are the uninstaller and the setup program;
# bin/ itself is never signed. That folder becomes
# BUILD_DIR/SorvantTraylet-<version>-win64.zip and, with Debian's NSIS (its
# warnings count as errors), BUILD_DIR/SorvantTraylet-<version>-setup.exe.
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
name=SorvantTraylet-$version-win64
shipped=$build/$name
zip=$build/$name.zip
setup=$build/SorvantTraylet-$version-setup.exe

# Any TRAYLET_SIGN_* variable given asks for signing; a key given by halves
# fails here, before anything is made, rather than making an unsigned build.
sign=$root/tools/sign-windows.sh
signing=()
for variable in $(compgen -e | grep '^TRAYLET_SIGN_' || true); do
    if [ -n "${!variable}" ]; then
        signing=(-DSIGN="$sign")
    fi
done
if [ ${#signing[@]} -gt 0 ]; then
    key=$(bash "$sign" --check)
    echo "package-windows: signing with $key"
else
    echo "package-windows: unsigned: no TRAYLET_SIGN_PKCS12 or TRAYLET_SIGN_PKCS11_MODULE given (docs/building.md)"
fi

# Nothing of an earlier packaging may pass for this one's.
rm -rf "$shipped" "$zip" "$setup"
cp -a "$bin" "$shipped"
if [ ${#signing[@]} -gt 0 ]; then
    images=()
    while IFS= read -r -d '' file; do
        [ "$(head -c 2 "$file")" = MZ ] && images+=("$file")
    done < <(find "$shipped" -type f -print0 | sort -z)
    bash "$sign" "${images[@]}"
    echo "package-windows: signed ${#images[@]} programs and DLLs in $shipped"
fi

(cd "$build" && cmake -E tar cf "$zip" --format=zip "$name")

# Every shipped file, named one by one: the uninstaller removes exactly these
# and never a folder's whole content (the player may have chosen a folder
# that holds other files).
files=$build/setup-files.nsh
(
    cd "$shipped"
    for folder in $(find . -type d | sort); do
        folder_name=${folder#./}
        [ "$folder" = . ] && target='$INSTDIR' || target="\$INSTDIR\\${folder_name//\//\\}"
        list=$(find "$folder" -maxdepth 1 -type f | sort)
        [ -n "$list" ] || continue
        echo "SetOutPath \"$target\""
        for file in $list; do
            echo "File \"$name/${file#./}\""
        done
    done
) >"$files"
(
    cd "$shipped"
    for file in $(find . -type f | sort); do
        file_name=${file#./}
        echo "Delete \"\$INSTDIR\\${file_name//\//\\}\""
    done
    # Deepest folders first.
    for folder in $(find . -mindepth 1 -type d | sort -r); do
        folder_name=${folder#./}
        echo "RMDir \"\$INSTDIR\\${folder_name//\//\\}\""
    done
) >"$files.remove"

(cd "$build" && makensis -NOCD -WX -V2 \
    -DVERSION="$version" -DVERSION4="$version4" -DOUTFILE="$setup" \
    -DLICENSE="$root/LICENSE" -DICON="$root/resources/windows/sorvant-traylet.ico" -DFILES="$files" \
    "${signing[@]}" "$root/resources/windows/setup.nsi")
echo "package-windows: $zip ($(du -k "$zip" | cut -f1) KiB)"
echo "package-windows: $setup ($(du -k "$setup" | cut -f1) KiB)"
