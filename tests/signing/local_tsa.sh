# A local RFC 3161 time-stamping service for the signing tests (source it):
# a throwaway TSA certificate and key, `openssl ts -reply` behind the small
# HTTP responder timestamp_service.py, on 127.0.0.1 only.
#   start_tsa WORK   sets TSA_URL and TSA_CERT; the service runs until stop_tsa
#   stop_tsa         stops it, by its process id
TSA_PID=

start_tsa() {
    local work=$1/tsa
    rm -rf "$work"
    mkdir -p "$work"
    openssl req -x509 -newkey rsa:2048 -nodes -sha256 -days 2 -subj "/CN=Lumivane test TSA" \
        -addext "extendedKeyUsage=critical,timeStamping" -addext "keyUsage=critical,digitalSignature" \
        -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null || return 1
    echo 01 >"$work/serial"
    cat >"$work/tsa.cnf" <<CONFIG
[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = $work/serial
signer_cert = $work/cert.pem
signer_key = $work/key.pem
certs = $work/cert.pem
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
CONFIG
    python3 "$(dirname "${BASH_SOURCE[0]}")/timestamp_service.py" "$work/tsa.cnf" "$work/port" &
    TSA_PID=$!
    local i
    for i in $(seq 100); do
        [ -f "$work/port" ] && break
        sleep 0.05
    done
    [ -f "$work/port" ] || { echo "the local time-stamping service did not start" >&2; return 1; }
    TSA_URL=http://127.0.0.1:$(cat "$work/port")
    TSA_CERT=$work/cert.pem
}

stop_tsa() {
    if [ -n "$TSA_PID" ]; then
        kill "$TSA_PID" 2>/dev/null || true
        wait "$TSA_PID" 2>/dev/null || true
        TSA_PID=
    fi
}
