#!/usr/bin/env bash
# The signing step on its own (cmake/sign_program.sh) over a copy of an
# unsigned program, one case a row: PEM and PKCS#12, the passphrase from a
# file or the environment, a timestamp from a local service; and the
# failures, each one line naming its cause, with the program left unsigned.
#   sign_program_test.sh SOURCE_DIR WORK_DIR UNSIGNED_PROGRAM
set -uo pipefail
source_dir=$1 work=$2 unsigned=$3
sign=$source_dir/cmake/sign_program.sh
source "$source_dir/tests/signing/local_tsa.sh"
rm -rf "$work"
mkdir -p "$work"
trap stop_tsa EXIT
start_tsa "$work" || exit 1

# A key with a passphrase, the same in a PKCS#12 file, and the passphrase.
openssl req -x509 -newkey rsa:2048 -sha256 -days 2 -subj "/CN=Lumivane test signing/O=Corvexa" \
    -passout pass:open-sesame -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/cert.pem" -passin pass:open-sesame \
    -passout pass:open-sesame -out "$work/both.p12"
printf 'open-sesame\n' >"$work/passphrase"
printf 'wrong\n' >"$work/wrong"
export LUMIVANE_TEST_PASSPHRASE=open-sesame

failures=0
fail() { echo "FAILED: $*" >&2; failures=$((failures + 1)); }

# name | arguments | expected: "signed" with the line, or the failure line
cases=(
    "PKCS#12, passphrase file, timestamp|--pkcs12 $work/both.p12 --pass-file $work/passphrase --timestamp TSA|Signed program.exe with the PKCS#12 file $work/both.p12, timestamp from TSA"
    "PEM, passphrase from the environment|--cert $work/cert.pem --key $work/key.pem --pass-env LUMIVANE_TEST_PASSPHRASE|Signed program.exe with the certificate $work/cert.pem, no timestamp"
    "encrypted key, no passphrase|--cert $work/cert.pem --key $work/key.pem|Signing program.exe FAILED: the key $work/key.pem is encrypted and no passphrase was given"
    "PKCS#12, wrong passphrase|--pkcs12 $work/both.p12 --pass-file $work/wrong|Signing program.exe FAILED: the passphrase does not open the PKCS#12 file $work/both.p12"
    "environment variable not set|--pkcs12 $work/both.p12 --pass-env LUMIVANE_TEST_UNSET|Signing program.exe FAILED: the environment variable LUMIVANE_TEST_UNSET, which should hold the key's passphrase, is empty or not set"
    "no time-stamping service|--pkcs12 $work/both.p12 --pass-file $work/passphrase --timestamp http://127.0.0.1:9|Signing program.exe FAILED: no timestamp from http://127.0.0.1:9"
)
for row in "${cases[@]}"; do
    IFS='|' read -r name arguments expected <<<"$row"
    arguments=${arguments//TSA/$TSA_URL}
    expected=${expected//TSA/$TSA_URL}
    program=$work/program.exe
    cp "$unsigned" "$program"
    # shellcheck disable=SC2086
    output=$(bash "$sign" osslsigncode "$program" $arguments 2>&1 </dev/null)
    status=$?
    if [ "$(printf '%s\n' "$output" | wc -l)" -ne 1 ] || [ "${output#"$expected"}" = "$output" ]; then
        fail "$name: expected one line starting '$expected', got:
$output"
    fi
    if [ "${expected#Signed}" != "$expected" ]; then
        [ $status -eq 0 ] || fail "$name: exit status $status"
        verified=$(osslsigncode verify -CAfile "$work/cert.pem" -TSA-CAfile "$TSA_CERT" -in "$program" 2>&1)
        grep -q '^Signature verification: ok' <<<"$verified" || fail "$name: does not verify: $verified"
        if [ "${arguments#*--timestamp}" != "$arguments" ]; then
            grep -q '^Timestamp Server Signature verification: ok' <<<"$verified" ||
                fail "$name: no verified timestamp: $verified"
        fi
    else
        [ $status -ne 0 ] || fail "$name: exit status 0"
        cmp -s "$unsigned" "$program" || fail "$name: the program changed"
        [ ! -e "$program.signed" ] || fail "$name: the signed copy was left"
    fi
    echo "$name: $output"
done
exit $((failures > 0))
