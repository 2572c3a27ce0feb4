#!/usr/bin/env bash
# Proves that the Windows packaging signs everything it ships:
#   tools/check-signing.sh [BUILD_DIR]      (default build-windows)
# With a throw-away code-signing certificate and a timestamp authority on
# 127.0.0.1, both made here with openssl in a temporary folder removed at the
# end, it runs tools/package-windows.sh on BUILD_DIR and checks with
# osslsigncode, trusting only that certificate, every program and DLL in the
# zip, the setup program, and every one the setup installs under Wine in a
# fresh prefix, the uninstaller among them. It also proves that a key given
# by halves stops the packaging, that an unsigned file fails the check, and
# that a key on a PKCS#11 token (SoftHSM) signs. BUILD_DIR's zip and setup
# program stay signed with the throw-away key.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build-windows}
build=$(cd "$build" && pwd)

begun=$SECONDS
say() { echo "check-signing: $*"; }
fail() {
    echo "check-signing: $*" >&2
    exit 1
}

# Only the variables this check sets.
for name in $(compgen -e | grep '^TRAYLET_SIGN_' || true); do unset "$name"; done

tmp=$(mktemp -d "${TMPDIR:-/tmp}/traylet-signing.XXXXXX")
tsa=
cleanup() {
    # Whatever is left to end, the folder with the key goes.
    set +e
    [ -n "$tsa" ] && kill "$tsa" 2>/dev/null
    [ -d "$tmp/wine/prefix" ] && WINEPREFIX=$tmp/wine/prefix wineserver -k 2>/dev/null
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

# The throw-away key, its password only ever in a file.
(umask 077 && openssl rand -hex 24 >"$tmp/password" && openssl rand -hex 24 >"$tmp/wrong")
openssl req -x509 -newkey rsa:3072 -sha256 -days 2 -noenc -keyout "$tmp/key.pem" -out "$tmp/cert.pem" \
    -subj "/CN=Sorvant Traylet signing check" -addext extendedKeyUsage=codeSigning 2>/dev/null
openssl pkcs12 -export -inkey "$tmp/key.pem" -in "$tmp/cert.pem" -out "$tmp/sign.p12" \
    -passout "file:$tmp/password"

# A timestamp authority: openssl ts answers each request osslsigncode posts.
openssl req -x509 -newkey rsa:3072 -sha256 -days 2 -noenc -keyout "$tmp/tsa-key.pem" -out "$tmp/tsa.pem" \
    -subj "/CN=Sorvant Traylet timestamp check" -addext "extendedKeyUsage=critical,timeStamping" 2>/dev/null
cat >"$tmp/tsa.cnf" <<CONFIG
[ tsa ]
default_tsa = check
[ check ]
serial = $tmp/tsa-serial
signer_cert = $tmp/tsa.pem
signer_key = $tmp/tsa-key.pem
signer_digest = sha256
default_policy = 1.3.6.1.4.1.4146.2.3
digests = sha256, sha384, sha512
ess_cert_id_alg = sha256
CONFIG
echo 01 >"$tmp/tsa-serial"
python3 - "$tmp" >"$tmp/tsa-port" <<'SERVER' &
import http.server, subprocess, sys

folder = sys.argv[1]

class Authority(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        with open(folder + "/tsa-query", "wb") as query:
            query.write(self.rfile.read(int(self.headers["Content-Length"])))
        answered = subprocess.run(["openssl", "ts", "-reply", "-config", folder + "/tsa.cnf",
                                   "-queryfile", folder + "/tsa-query", "-out", folder + "/tsa-reply"],
                                  capture_output=True)
        if answered.returncode != 0:
            self.send_error(500)
            return
        with open(folder + "/tsa-reply", "rb") as reply:
            body = reply.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass

server = http.server.HTTPServer(("127.0.0.1", 0), Authority)
print(server.server_port, flush=True)
server.serve_forever()
SERVER
tsa=$!
for _ in $(seq 100); do
    [ -s "$tmp/tsa-port" ] && break
    kill -0 "$tsa" 2>/dev/null || fail "the timestamp authority did not start"
    sleep 0.1
done
[ -s "$tmp/tsa-port" ] || fail "the timestamp authority gave no port"
timestamp_url=http://127.0.0.1:$(cat "$tmp/tsa-port")/

# Each file must carry a signature by the throw-away key, timestamped by the
# check's authority when asked.
verify() {
    local timestamped=
    if [ "$1" = --timestamped ]; then
        timestamped=1
        shift
    fi
    local file output
    for file in "$@"; do
        if ! output=$(osslsigncode verify -CAfile "$tmp/cert.pem" -TSA-CAfile "$tmp/tsa.pem" -in "$file" 2>&1); then
            echo "$output" >&2
            fail "not signed by the check's key: $file"
        fi
        if [ -n "$timestamped" ] && grep -q "Timestamp is not available" <<<"$output"; then
            echo "$output" >&2
            fail "no timestamp: $file"
        fi
    done
}
# Every program and DLL below a folder, by its first bytes.
images_in() {
    local file
    while IFS= read -r -d '' file; do
        [ "$(head -c 2 "$file")" = MZ ] && echo "$file"
    done < <(find "$1" -type f -print0 | sort -z)
}

# A check that passes unsigned files proves nothing: bin/ stays unsigned.
if osslsigncode verify -CAfile "$tmp/cert.pem" -in "$build/bin/SorvantTraylet.exe" >/dev/null 2>&1; then
    fail "$build/bin/SorvantTraylet.exe passes the check unsigned (or bin/ was signed)"
fi

# A key given by halves, or one that does not sign, stops the packaging.
softhsm=/usr/lib/softhsm/libsofthsm2.so
p12="TRAYLET_SIGN_PKCS12=$tmp/sign.p12"
password="TRAYLET_SIGN_PASSWORD_FILE=$tmp/password"
refused=(
    "a PKCS#12 file without its password|$p12"
    "a password without a key|$password"
    "a password file that is not there|$p12 TRAYLET_SIGN_PASSWORD_FILE=$tmp/none"
    "a wrong password|$p12 TRAYLET_SIGN_PASSWORD_FILE=$tmp/wrong"
    "a PKCS#11 module without its key|TRAYLET_SIGN_PKCS11_MODULE=$softhsm TRAYLET_SIGN_CERT=$tmp/cert.pem"
    "a PKCS#11 key without its certificate|TRAYLET_SIGN_PKCS11_MODULE=$softhsm TRAYLET_SIGN_PKCS11_KEY=pkcs11:object=sign"
    "two keys|$p12 $password TRAYLET_SIGN_PKCS11_MODULE=$softhsm TRAYLET_SIGN_PKCS11_KEY=pkcs11:object=sign"
    "a timestamp without a key|TRAYLET_SIGN_TIMESTAMP_URL=$timestamp_url"
    "a timestamp that is no URL|$p12 $password TRAYLET_SIGN_TIMESTAMP_URL=127.0.0.1"
    "a misspelt name|TRAYLET_SIGN_PFX=$tmp/sign.p12 $password"
)
for row in "${refused[@]}"; do
    read -r -a variables <<<"${row#*|}"
    if env "${variables[@]}" bash "$root/tools/package-windows.sh" "$build" >"$tmp/refused.log" 2>&1; then
        cat "$tmp/refused.log" >&2
        fail "${row%%|*}: the packaging went on"
    fi
    grep -q '^sign-windows: ' "$tmp/refused.log" || { cat "$tmp/refused.log" >&2; fail "${row%%|*}: no reason given"; }
done
say "${#refused[@]} half or wrong keys refused"

started=$SECONDS
TRAYLET_SIGN_PKCS12=$tmp/sign.p12 TRAYLET_SIGN_PASSWORD_FILE=$tmp/password TRAYLET_SIGN_TIMESTAMP_URL=$timestamp_url \
    bash "$root/tools/package-windows.sh" "$build"
packaged=$((SECONDS - started))

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
zip=$build/SorvantTraylet-$version-win64.zip
setup=$build/SorvantTraylet-$version-setup.exe
mkdir "$tmp/zip"
cmake -E chdir "$tmp/zip" cmake -E tar xf "$zip"
mapfile -t zipped < <(images_in "$tmp/zip")
mapfile -t built < <(images_in "$build/bin")
[ ${#zipped[@]} -eq ${#built[@]} ] || fail "the zip holds ${#zipped[@]} programs and DLLs, bin/ ${#built[@]}"
verify --timestamped "${zipped[@]}" "$setup"

# The uninstaller the setup program writes is what a player runs.
mkdir -p "$tmp/wine"
HOME=$tmp/wine WINEPREFIX=$tmp/wine/prefix WINEARCH=win64 WINEDEBUG=-all \
    WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
    bash -c 'wine "$1" /S "/D=C:\\Traylet" && wineserver -w' installing "$setup" >"$tmp/wine.log" 2>&1 \
    || { cat "$tmp/wine.log" >&2; fail "the setup program did not install"; }
installed=$tmp/wine/prefix/drive_c/Traylet
[ -f "$installed/Uninstall.exe" ] || fail "no Uninstall.exe in $installed"
mapfile -t installed_images < <(images_in "$installed")
[ ${#installed_images[@]} -eq $((${#built[@]} + 1)) ] \
    || fail "the setup installed ${#installed_images[@]} programs and DLLs, bin/ holds ${#built[@]} and the uninstaller"
verify --timestamped "${installed_images[@]}"
say "${#zipped[@]} in the zip, the setup program, ${#installed_images[@]} installed (Uninstall.exe among them): signed"

# A key on a PKCS#11 token, its PIN in a file as a password would be.
(umask 077 && openssl rand -hex 8 >"$tmp/pin")
mkdir "$tmp/tokens" "$tmp/pkcs11"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$tmp/tokens" >"$tmp/softhsm2.conf"
export SOFTHSM2_CONF=$tmp/softhsm2.conf
# softhsm2-util takes PINs only on its command line; these guard a token
# that lives in this folder alone.
softhsm2-util --init-token --free --label traylet-check --so-pin "$(openssl rand -hex 8)" --pin "$(cat "$tmp/pin")" >/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$tmp/key.pem" -out "$tmp/key.p8"
softhsm2-util --import "$tmp/key.p8" --token traylet-check --label sign --id 01 --pin "$(cat "$tmp/pin")" >/dev/null
cp "$build/bin/Strikey.dll" "$tmp/pkcs11/"
TRAYLET_SIGN_PKCS11_MODULE=$softhsm TRAYLET_SIGN_PKCS11_KEY="pkcs11:token=traylet-check;object=sign;type=private" \
    TRAYLET_SIGN_CERT=$tmp/cert.pem TRAYLET_SIGN_PASSWORD_FILE=$tmp/pin \
    bash "$root/tools/sign-windows.sh" "$tmp/pkcs11/Strikey.dll"
verify "$tmp/pkcs11/Strikey.dll"
say "a PKCS#11 key signs"
say "$((SECONDS - begun)) s in all, of which the signed packaging took $packaged s"
