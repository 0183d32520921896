#!/usr/bin/env bash
# Authenticode-signs one program in place, right after it is linked:
#
#   sign_program.sh OSSLSIGNCODE PROGRAM [--cert FILE --key FILE | --pkcs12 FILE]
#                   [--pass-file FILE | --pass-env NAME] [--timestamp URL]
#
# The key's passphrase comes from a file or from the environment variable
# NAME of the build's environment, never from the command line (where any
# user sees it) and never from the terminal: osslsigncode runs without one,
# so an encrypted key without its passphrase fails instead of asking. With
# --timestamp an RFC 3161 time-stamping service countersigns the signature,
# which then stays valid after the certificate expires.
#
# Prints one labelled line: what was signed, with what, and the timestamp;
# on a failure one line saying why (osslsigncode's own output is kept in
# PROGRAM.sign.log).
set -uo pipefail
osslsigncode=$1 program=$2
shift 2
cert= key= pkcs12= pass_file= pass_env= timestamp=
while [ $# -ge 2 ]; do
    case $1 in
        --cert) cert=$2 ;;
        --key) key=$2 ;;
        --pkcs12) pkcs12=$2 ;;
        --pass-file) pass_file=$2 ;;
        --pass-env) pass_env=$2 ;;
        --timestamp) timestamp=$2 ;;
        *) echo "sign_program.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift 2
done
name=$(basename "$program")
log=$program.sign.log
fail() {
    echo "Signing $name FAILED: $*" >&2
    rm -f "$program.signed"
    exit 1
}

arguments=(sign -h sha256 -n Lumivane)
if [ -n "$pkcs12" ]; then
    arguments+=(-pkcs12 "$pkcs12")
    signer="the PKCS#12 file $pkcs12"
    holder=$signer
else
    arguments+=(-certs "$cert" -key "$key")
    signer="the certificate $cert"
    holder="the key $key"
fi
if [ -n "$pass_file" ]; then
    [ -r "$pass_file" ] || fail "cannot read the passphrase file $pass_file"
    arguments+=(-readpass "$pass_file")
elif [ -n "$pass_env" ]; then
    [ -n "${!pass_env:-}" ] || fail "the environment variable $pass_env, which should hold the key's passphrase, is empty or not set"
    # Handed over through a pipe: the passphrase is never written to disk.
    exec 3< <(printf '%s' "${!pass_env}")
    arguments+=(-readpass /dev/fd/3)
fi
[ -z "$timestamp" ] || arguments+=(-ts "$timestamp")

rm -f "$program.signed"
if ! setsid -w "$osslsigncode" "${arguments[@]}" -in "$program" -out "$program.signed" </dev/null >"$log" 2>&1; then
    if grep -q -i -e 'pass phrase' -e 'bad decrypt' -e 'mac verify' -e 'Failed to read password' "$log"; then
        if [ -z "$pass_file$pass_env" ]; then
            fail "$holder is encrypted and no passphrase was given (a passphrase file or environment variable; see $log)"
        fi
        fail "the passphrase does not open $holder (see $log)"
    fi
    if [ -n "$timestamp" ] && grep -q -i -e 'timestamp' -e 'connect' -e 'curl' "$log"; then
        fail "no timestamp from $timestamp (see $log)"
    fi
    fail "osslsigncode: $(grep -v -e '^Connecting' -e '^Failed$' "$log" | head -n 1) (see $log)"
fi
mv -f "$program.signed" "$program" || fail "cannot replace $program with its signed copy"
stamp="no timestamp"
[ -z "$timestamp" ] || stamp="timestamp from $timestamp"
echo "Signed $name with $signer, $stamp"
