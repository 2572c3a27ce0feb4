#!/usr/bin/env bash
# Re-renders every PNG under resources/ from its SVG source in resources/svg/.
# Usage: tools/render-images.sh
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="$root/resources/svg"
out="$root/resources"

if ! command -v rsvg-convert >/dev/null 2>&1; then
  echo "render-images: installing librsvg2-bin"
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get install -y -qq librsvg2-bin >/dev/null 2>&1 || {
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq librsvg2-bin >/dev/null
  }
fi

# name width height
images=(
  "ok 128 128"
  "error 128 128"
  "warning 128 128"
  "lock 128 128"
  "unlock 128 128"
  "sv 32 32"
  "sv2 32 32"
  "etIcon 32 32"
  "svlogo 140 51"
)

# The program's icon for menus and launchers, at the theme's usual sizes.
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "$root/data/icons/${size}x${size}"
  rsvg-convert --width "$size" --height "$size" --format png \
    --output "$root/data/icons/${size}x${size}/sorvant-traylet.png" "$src/sv.svg"
done

# The Windows program's icon (its resource): the same sizes in one .ico.
mkdir -p "$root/resources/windows"
convert $(for size in 16 24 32 48 64 128 256; do echo "$root/data/icons/${size}x${size}/sorvant-traylet.png"; done) \
  "$root/resources/windows/sorvant-traylet.ico"

for entry in "${images[@]}"; do
  read -r name w h <<<"$entry"
  rsvg-convert --width "$w" --height "$h" --format png \
    --output "$out/$name.png" "$src/$name.svg"
  echo "rendered $name.png (${w}x${h})"
done
