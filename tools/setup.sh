#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Quiet and quick when everything is already there.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  qtbase5-dev qtbase5-dev-tools libqt5x11extras5-dev libqt5svg5-dev
  libx11-dev libxi-dev libxtst-dev libsodium-dev zlib1g-dev
  xvfb xauth openbox trayer xdotool x11-utils x11-apps xdg-utils desktop-file-utils libglib2.0-bin
  python3 procps imagemagick openssl
  libcurl4-openssl-dev iproute2 iptables util-linux
  libcanberra-dev libcanberra0 libcanberra-pulse sound-theme-freedesktop pulseaudio pulseaudio-utils sox
  x11-xkb-utils xkb-data fonts-dejavu-core fonts-noto-core fonts-cantarell
  clang libclang-rt-14-dev clang-format-14
  wine wine64 gcc-mingw-w64-x86-64-win32 g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix nsis
  osslsigncode libengine-pkcs11-openssl softhsm2
  gcc-mingw-w64-i686-win32 binutils-mingw-w64-i686
  appstream lintian dpkg-dev file
  dbus-daemon dbus-bin xfce4-panel xfconf dunst sway xwayland wtype qtwayland5 x11-xserver-utils
  kwin-wayland xdg-desktop-portal xdg-desktop-portal-kde plasma-wayland-protocols libwayland-dev
  qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins qt6-wayland libgl-dev
  gnome-shell gnome-shell-extension-appindicator gjs
  hyperfine
  openarena openarena-server
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
