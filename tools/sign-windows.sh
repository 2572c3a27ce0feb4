#!/usr/bin/env bash
# Signs Windows programs and DLLs in place with osslsigncode (Authenticode,
# SHA-256), with the key the TRAYLET_SIGN_* variables name:
#   tools/sign-windows.sh FILE...     signs each file
#   tools/sign-windows.sh --check     only says whether the variables make a whole key
# TRAYLET_SIGN_PKCS12 (a PKCS#12 file) with TRAYLET_SIGN_PASSWORD_FILE (its
# password), or TRAYLET_SIGN_PKCS11_MODULE, TRAYLET_SIGN_PKCS11_KEY (a PKCS#11
# key, on a token or a signing service) and TRAYLET_SIGN_CERT (its certificate
# chain, PEM), with TRAYLET_SIGN_PASSWORD_FILE holding the token's PIN if it
# asks for one; TRAYLET_SIGN_TIMESTAMP_URL adds an RFC 3161 timestamp.
# tools/package-windows.sh calls this for every file it ships.
set -euo pipefail

fail() {
    echo "sign-windows: $*" >&2
    exit 1
}

pkcs12=${TRAYLET_SIGN_PKCS12:-}
password=${TRAYLET_SIGN_PASSWORD_FILE:-}
module=${TRAYLET_SIGN_PKCS11_MODULE:-}
key=${TRAYLET_SIGN_PKCS11_KEY:-}
cert=${TRAYLET_SIGN_CERT:-}
timestamp=${TRAYLET_SIGN_TIMESTAMP_URL:-}

# A misspelt name would otherwise leave a build unsigned without a word. An
# empty variable counts as not given.
known=" TRAYLET_SIGN_PKCS12 TRAYLET_SIGN_PASSWORD_FILE TRAYLET_SIGN_PKCS11_MODULE TRAYLET_SIGN_PKCS11_KEY "
known+="TRAYLET_SIGN_CERT TRAYLET_SIGN_TIMESTAMP_URL "
for name in $(compgen -e | grep '^TRAYLET_SIGN_' || true); do
    if [ -n "${!name}" ] && [[ $known != *" $name "* ]]; then
        fail "unknown variable $name"
    fi
done

readable() { # what the variable names must be a readable file
    [ -f "$2" ] && [ -r "$2" ] || fail "$1=$2 is not a readable file"
}

key_options=()
if [ -n "$pkcs12" ]; then
    [ -z "$module$key$cert" ] \
        || fail "TRAYLET_SIGN_PKCS12 and TRAYLET_SIGN_PKCS11_MODULE, _KEY or TRAYLET_SIGN_CERT: give one key"
    [ -n "$password" ] || fail "TRAYLET_SIGN_PKCS12 needs TRAYLET_SIGN_PASSWORD_FILE, the file holding its password"
    readable TRAYLET_SIGN_PKCS12 "$pkcs12"
    key_options=(-pkcs12 "$pkcs12")
    what="the PKCS#12 file $pkcs12"
elif [ -n "$module$key$cert" ]; then
    [ -n "$module" ] && [ -n "$key" ] && [ -n "$cert" ] \
        || fail "a PKCS#11 key needs TRAYLET_SIGN_PKCS11_MODULE, TRAYLET_SIGN_PKCS11_KEY and TRAYLET_SIGN_CERT"
    readable TRAYLET_SIGN_PKCS11_MODULE "$module"
    readable TRAYLET_SIGN_CERT "$cert"
    key_options=(-pkcs11module "$module" -key "$key" -certs "$cert")
    what="the PKCS#11 key $key"
else
    fail "no key: set TRAYLET_SIGN_PKCS12 and TRAYLET_SIGN_PASSWORD_FILE, or TRAYLET_SIGN_PKCS11_MODULE," \
        "TRAYLET_SIGN_PKCS11_KEY and TRAYLET_SIGN_CERT (docs/building.md)"
fi
# The password only ever as a file: a command line is visible to every user.
if [ -n "$password" ]; then
    readable TRAYLET_SIGN_PASSWORD_FILE "$password"
    key_options+=(-readpass "$password")
fi
if [ -n "$timestamp" ]; then
    [[ $timestamp =~ ^https?:// ]] || fail "TRAYLET_SIGN_TIMESTAMP_URL=$timestamp is not an http:// or https:// URL"
    key_options+=(-ts "$timestamp")
    what+=", timestamped by $timestamp"
fi
command -v osslsigncode >/dev/null || fail "no osslsigncode: tools/setup.sh installs it"

if [ "${1:-}" = --check ]; then
    echo "$what"
    exit 0
fi
[ $# -gt 0 ] || fail "no file to sign"

for file in "$@"; do
    [ -f "$file" ] || fail "no file $file"
    # osslsigncode writes a new file; the signed one replaces the original only whole.
    signed=$file.signed
    if ! output=$(osslsigncode sign "${key_options[@]}" -h sha256 -n "Sorvant Traylet" \
        -in "$file" -out "$signed" 2>&1); then
        rm -f "$signed"
        echo "$output" >&2
        fail "$file could not be signed with $what"
    fi
    mv -f "$signed" "$file"
done
