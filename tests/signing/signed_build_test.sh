#!/usr/bin/env bash
# Builds the three programs signed with a throwaway certificate, as a release
# engineer would with a real one, and checks every signature:
#   signed_build_test.sh SOURCE_DIR HOST_BUILD_DIR WORK_DIR CFL UNSIGNED_PROGRAM
# WORK_DIR/build is a build of its own (configured with LUMIVANE_SIGN_CERT
# and LUMIVANE_SIGN_KEY), so the main build stays unsigned. Leaves the
# signed programs there and the product payload, as cfl extracts it, in
# WORK_DIR/product for the installation test that follows.
set -euo pipefail
source_dir=$1 host_dir=$2 work=$3 cfl=$4 unsigned=$5
build=$work/build
mkdir -p "$work"

# A new key and self-signed certificate for every run; nothing to keep.
rm -f "$work/key.pem" "$work/cert.pem"
openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 \
    -subj "/CN=Lumivane test signing/O=Corvexa" \
    -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$source_dir/cmake/mingw-i686.cmake" \
    -DLUMIVANE_HOST_DIR="$host_dir" \
    -DLUMIVANE_SIGN_CERT="$work/cert.pem" -DLUMIVANE_SIGN_KEY="$work/key.pem" >/dev/null
# A new certificate is not a new source: sign again what is already built.
rm -f "$build"/LumivaneSetup.exe "$build"/Uninstall.exe "$build"/LumivaneAddOnSetup.exe
cmake --build "$build" --target LumivaneSetup Uninstall LumivaneAddOnSetup >/dev/null

failures=0
verify() {
    local output
    if output=$(osslsigncode verify -CAfile "$work/cert.pem" -in "$1" 2>&1) \
        && grep -q '^Signature verification: ok' <<<"$output"; then
        echo "signed and verified: $1"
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
