#!/usr/bin/env bash
# Downloads and uploads one file (1 GiB by default) over loopback through the
# session's libcurl client and through the curl command-line tool, against the
# same local nginx, whole process against whole process in rounds of a b b a
# after one warm-up each, and prints each side's median time, the median of
# the pair-by-pair ratios with their range beside the goal (bench/goals.tsv),
# the CPU times and each side's peak memory.
# Usage: [ROUNDS=3] bash bench/rest/run.sh [size in MiB]
set -euo pipefail
cd "$(dirname "$0")/../.."
SIZE_MIB=${1:-1024}

for tool in nginx curl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool: apt-get install -y nginx curl time" >&2; exit 1; }
done

source bench/common/bench.sh
bench_build ovt_rest_bench
BENCH="$BUILD/bench/rest/ovt_rest_bench"

bench_workdir ovt-rest-bench
mkdir -p "$WORK/www"
head -c $((SIZE_MIB * 1024 * 1024)) /dev/urandom > "$WORK/www/big.bin"
# nginx's workers run as another user when started as root; the data is random.
chmod 755 "$WORK" "$WORK/www"
chmod 644 "$WORK/www/big.bin"

# nginx on a free loopback port; uploads are read and dropped as they arrive.
bench_nginx 1 <<CONF
    client_max_body_size 0;
    location /api/download/ { root $WORK/www; try_files /big.bin =404; }
    location = /api/servlet.gupld { return 200 "<response><file>ok</file></response>"; }
    location = /api/rest/Document { default_type application/json; return 200 '{"Result":"OK","Items":[]}'; }
    location = /api/Logoff { return 200 "{response: 'Logged off.'}"; }
CONF

URL="http://127.0.0.1:$PORT/"

BYTES=$(stat -c %s "$WORK/www/big.bin")
DOWNLOAD="${URL}api/download/Document?a=DOWNLOAD&revision=1"
ROUNDS=${ROUNDS:-3}

download_ours() {
  bench_measure "$BENCH" download "$URL" "$WORK/ours.bin"
  cmp -s "$WORK/ours.bin" "$WORK/www/big.bin" || { echo "client download differs" >&2; exit 1; }
  rm -f "$WORK/ours.bin"
}
download_curl() {
  bench_measure curl -s -f -o "$WORK/curl.bin" -H "User-Agent: curl/7.26.0" "$DOWNLOAD"
  cmp -s "$WORK/curl.bin" "$WORK/www/big.bin" || { echo "curl download differs" >&2; exit 1; }
  rm -f "$WORK/curl.bin"
}
upload_ours() { bench_measure "$BENCH" upload "$URL" "$WORK/www/big.bin"; }
upload_curl() {
  bench_measure curl -s -f -o /dev/null -H "Expect:" -F "big.bin=@$WORK/www/big.bin" "${URL}api/servlet.gupld"
}

bench_pairs download "$ROUNDS" download_ours download_curl
bench_pairs upload "$ROUNDS" upload_ours upload_curl

echo "file: $BYTES bytes over loopback, nginx on 127.0.0.1:$PORT; whole processes, $ROUNDS rounds of a b b a"
echo "(ratio: curl's time / the client's, pair by pair; above 1, the client is faster)"
bench_report rest.download download download client curl
bench_report rest.upload upload upload client curl
