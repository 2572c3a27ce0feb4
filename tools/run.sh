#!/usr/bin/env bash
# Sets up the machine, builds, and starts Sorvant Traylet with a settings folder
# of its own under the build tree, so that a user's real settings are never touched.
# With no display it runs inside Xvfb with openbox and a tray, and leaves a screenshot.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" "$build"

demo="$build/demo"
mkdir -p "$demo/config" "$demo/data"
chmod 700 "$demo"
export XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data"
program="$build/bin/sorvant-traylet"

if [ -n "${DISPLAY:-}" ] && [ "${1:-}" != "--headless" ]; then
    exec "$program"
fi

# No display: show it on a virtual one and take a picture.
export TRAYLET_DEMO_PROGRAM="$program" TRAYLET_DEMO_SHOT="$demo/screenshot.png"
"$root/tests/support/with-desktop" bash -c '
    export XDG_RUNTIME_DIR=$(mktemp -d)
    "$TRAYLET_DEMO_PROGRAM" & pid=$!
    timeout 20 xdotool search --sync --onlyvisible --name "^Sorvant Traylet$" >/dev/null
    sleep 1
    import -window root "$TRAYLET_DEMO_SHOT"
    kill $pid; wait $pid 2>/dev/null
    rm -rf "$XDG_RUNTIME_DIR"'
echo "Sorvant Traylet ran on a virtual display; screenshot: $demo/screenshot.png"
