#!/usr/bin/env bash
# Sets up the machine, builds, and starts Sorvant Traylet against the bundled
# reference service with a demo account. The program gets a settings folder of
# its own under the build tree, so that a user's real settings are never touched.
# With no display it runs inside Xvfb with openbox and a tray, and leaves a screenshot.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build"
bash "$root/tools/setup.sh"
bash "$root/tools/build.sh" "$build"

demo="$build/demo"
mkdir -p "$demo/config/Sorvant" "$demo/data"
chmod 700 "$demo"
cp "$root/tools/demo-accounts.json" "$demo/accounts.json"
if [ ! -f "$demo/config/Sorvant/Traylet.conf" ]; then
    # The program seals the password the first time it reads it.
    printf '[General]\nUserid=demo\nPlayerid=1001\nPassword=demo-password\nShowSettings=false\n' \
        >"$demo/config/Sorvant/Traylet.conf"
fi

rm -f "$demo/port" "$demo/requests.log"
python3 "$root/tools/reference-service.py" --accounts "$demo/accounts.json" --port-file "$demo/port" \
    --log "$demo/requests.log" 2>/dev/null &
service=$!
trap 'kill $service 2>/dev/null' EXIT
for _ in $(seq 100); do [ -s "$demo/port" ] && break; sleep 0.05; done
export TRAYLET_SERVICE_URL="http://127.0.0.1:$(cat "$demo/port")/et.php"
export XDG_CONFIG_HOME="$demo/config" XDG_DATA_HOME="$demo/data"
program="$build/bin/sorvant-traylet"
echo "reference service at $TRAYLET_SERVICE_URL (account: demo / 1001 / demo-password)"

if [ -n "${DISPLAY:-}" ] && [ "${1:-}" != "--headless" ]; then
    "$program"
    exit 0
fi

# No display: show it on a virtual one and take a picture once the account is read.
export TRAYLET_DEMO_PROGRAM="$program" TRAYLET_DEMO_SHOT="$demo/screenshot.png" TRAYLET_DEMO_LOG="$demo/requests.log"
"$root/tests/support/with-desktop" bash -c '
    export XDG_RUNTIME_DIR=$(mktemp -d)
    "$TRAYLET_DEMO_PROGRAM" & pid=$!
    timeout 20 xdotool search --sync --onlyvisible --name "^Sorvant Traylet$" >/dev/null
    for _ in $(seq 100); do grep -q "\"rate\"" "$TRAYLET_DEMO_LOG" 2>/dev/null && break; sleep 0.1; done
    sleep 1
    import -window root "$TRAYLET_DEMO_SHOT"
    kill $pid; wait $pid 2>/dev/null
    rm -rf "$XDG_RUNTIME_DIR"'
echo "Sorvant Traylet ran on a virtual display; screenshot: $demo/screenshot.png"
