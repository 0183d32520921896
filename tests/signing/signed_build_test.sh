#!/usr/bin/env bash
# Builds the three programs signed with a throwaway certificate, as a release
# engineer would with a real one (a PKCS#12 file, its passphrase in a file,
# timestamps from a time-stamping service started here on 127.0.0.1), and
# checks every signature and timestamp:
#   signed_build_test.sh SOURCE_DIR HOST_BUILD_DIR WORK_DIR CFL UNSIGNED_PROGRAM
# WORK_DIR/build is a build of its own (configured with LUMIVANE_SIGN_PKCS12
# and its companions), so the main build stays unsigned. Leaves the
# signed programs there and the product payload, as cfl extracts it, in
# WORK_DIR/product for the installation test that follows.
set -euo pipefail
source_dir=$1 host_dir=$2 work=$3 cfl=$4 unsigned=$5
build=$work/build
mkdir -p "$work"

source "$source_dir/tests/signing/local_tsa.sh"
trap stop_tsa EXIT
start_tsa "$work" || exit 1

# A new key and self-signed certificate for every run, in a PKCS#12 file
# with a passphrase; nothing to keep.
rm -f "$work/key.pem" "$work/cert.pem" "$work/signing.p12"
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 \
    -subj "/CN=Lumivane test signing/O=Corvexa" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
printf 'release passphrase\n' >"$work/passphrase"
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -passout file:"$work/passphrase" \
    -out "$work/signing.p12"
rm -f "$work/key.pem"

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
    -DLUMIVANE_HOST_DIR="$host_dir" -DLUMIVANE_SIGN_PKCS12="$work/signing.p12" \
    -DLUMIVANE_SIGN_PASSPHRASE_FILE="$work/passphrase" -DLUMIVANE_SIGN_TIMESTAMP_URL="$TSA_URL" \
    >"$work/configure.log"
grep -q "^-- Signing: with the PKCS#12 file $work/signing.p12, the passphrase from the file $work/passphrase, timestamps from $TSA_URL\$" \
    "$work/configure.log" || { echo "FAILED: the configuration does not say how it signs:" >&2; cat "$work/configure.log" >&2; exit 1; }
# A new certificate is not a new source: sign again what is already built.
rm -f "$build"/LumivaneSetup.exe "$build"/Uninstall.exe "$build"/LumivaneAddOnSetup.exe
cmake --build "$build" --target LumivaneSetup Uninstall LumivaneAddOnSetup -- --quiet >"$work/build.log" 2>&1 ||
    { echo "FAILED: the signed build:" >&2; cat "$work/build.log" >&2; exit 1; }

failures=0
# One labelled line for each program signed.
for program in LumivaneSetup.exe Uninstall.exe LumivaneAddOnSetup.exe; do
    if ! grep -q -x "Signed $program with the PKCS#12 file $work/signing.p12, timestamp from $TSA_URL" "$work/build.log"; then
        echo "FAILED: no line for $program in the build's output:" >&2
        cat "$work/build.log" >&2
        failures=$((failures + 1))
    fi
done
verify() {
    local output
    if output=$(osslsigncode verify -CAfile "$work/cert.pem" -TSA-CAfile "$TSA_CERT" -in "$1" 2>&1) \
        && grep -q '^Signature verification: ok' <<<"$output" \
        && grep -q '^Timestamp Server Signature verification: ok' <<<"$output"; then
        echo "signed, timestamped and verified: $1"
    else
        echo "FAILED: $1 does not verify:" >&2
        echo "$output" >&2
        failures=$((failures + 1))
    fi
}
verify "$build/LumivaneSetup.exe"
verify "$build/Uninstall.exe"
verify "$build/LumivaneAddOnSetup.exe"

# The uninstaller inside the payload was signed before it was packed.
rm -rf "$work/product"
"$cfl" extract "$build/payload/product.cfl" "$work/product" >/dev/null
verify "$work/product/UnInstall/Uninstall.exe"
if ! cmp -s "$build/Uninstall.exe" "$work/product/UnInstall/Uninstall.exe"; then
    echo "FAILED: the packed uninstaller is not the signed one" >&2
    failures=$((failures + 1))
fi
# The digest embedded beside the payload still matches it.
if ! "$cfl" verify "$build/payload/product.cfl" "$build/payload/product.md5" >/dev/null; then
    echo "FAILED: the product payload does not match its digest" >&2
    failures=$((failures + 1))
fi
# The check itself: an unsigned program, and a signed one with one byte of
# its payload changed, must both fail it.
cp "$build/LumivaneSetup.exe" "$work/changed.exe"
byte=$(od -An -tu1 -j300000 -N1 "$work/changed.exe" | tr -d ' ')
printf "\\x$(printf %02x $((byte ^ 0xFF)))" \
    | dd of="$work/changed.exe" bs=1 seek=300000 conv=notrunc status=none
for program in "$unsigned" "$work/changed.exe"; do
    if osslsigncode verify -CAfile "$work/cert.pem" -in "$program" >/dev/null 2>&1; then
        echo "FAILED: $program passed the check" >&2
        failures=$((failures + 1))
    fi
done
exit $((failures > 0))
