#!/usr/bin/env bash
# Downloads through the download worker (DownloadThread over the session's
# libcurl client) side by side with the curl tool, against one local nginx:
#   - one document of 1 GiB;
#   - 1,000 documents of 10 KB (the worker also sends one log request per
#     document; one curl process fetches the same URLs over one connection,
#     once with the same log requests and once without);
#   - one 512 MiB container downloaded and decrypted (against curl followed
#     by openssl enc -d on the same bytes).
# Both sides are timed as whole processes, start-up included, in rounds of
# a b b a after one warm-up each; prints each side's median time, the median
# of the pair-by-pair ratios with their range beside the goal
# (bench/goals.tsv), the same for the CPU time (user + system), which a busy
# machine disturbs less than the wall time, and each side's peak memory.
# With OLD=<source tree of an earlier commit>, its driver is built there and
# timed in the same rounds (a b c c b a), a new/old line beside each ratio.
# Usage: [ROUNDS=3] [OLD=dir] bash bench/download/run.sh [big MiB] [small count] [container MiB]
set -euo pipefail
cd "$(dirname "$0")/../.."
BIG_MIB=${1:-1024}
SMALL_COUNT=${2:-1000}
CONTAINER_MIB=${3:-512}
ROUNDS=${ROUNDS:-3}
KEY="bench key"

for tool in nginx curl openssl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool: apt-get install -y nginx curl openssl time" >&2; exit 1; }
done

source bench/common/bench.sh
bench_build ovt_download_bench
BENCH="$BUILD/bench/download/ovt_download_bench"
bench_old_build ovt_download_bench
OLD_BENCH="$OLD_BUILD/bench/download/ovt_download_bench"

bench_workdir ovt-download-bench

mkdir -p "$WORK/www" "$WORK/nginx" "$WORK/plain" "$WORK/out"
head -c $((BIG_MIB * 1024 * 1024)) /dev/urandom > "$WORK/www/1.bin"
for i in $(seq 1001 $((1000 + SMALL_COUNT))); do
  head -c 10240 /dev/urandom > "$WORK/www/$i.bin"
done
head -c $((CONTAINER_MIB * 1024 * 1024)) /dev/urandom > "$WORK/plain/3.bin"
CONTAINER=$("$BENCH" make-container "$WORK/plain/3.bin" "$KEY" "$WORK/plain")
mv "$CONTAINER" "$WORK/www/3.bin"
# nginx's workers run as another user when started as root; the data is random.
chmod 755 "$WORK" "$WORK/www"
chmod 644 "$WORK"/www/*.bin

bench_nginx 1 <<CONF
    keepalive_requests 100000;
    location /api/download/ { root $WORK/www; try_files /\$arg_r.bin =404; }
    location = /api/rest/Log { default_type application/json; return 200 '{"Result":"OK"}'; }
    location = /api/Logoff { return 200 "{response: 'Logged off.'}"; }
CONF
URL="http://127.0.0.1:$PORT/"
DL="${URL}api/download/Document?a=DOWNLOAD&r="

# curl's lists of the small documents, each run by one curl process over one
# connection: the downloads alone, and each download followed by the same
# log request the worker sends.
: > "$WORK/small.cfg"
: > "$WORK/small-log.cfg"
for i in $(seq 1001 $((1000 + SMALL_COUNT))); do
  printf 'url = "%s%d"\noutput = "%s/out/%d.bin"\n' "$DL" "$i" "$WORK" "$i" >> "$WORK/small.cfg"
  [ "$i" = 1001 ] || echo next >> "$WORK/small-log.cfg"
  printf 'url = "%s%d"\noutput = "%s/out/%d.bin"\nnext\n' "$DL" "$i" "$WORK" "$i" >> "$WORK/small-log.cfg"
  printf 'url = "%sapi/rest/Log"\ndata = "p=1&o=%d&ot=DOCUMENT&atype=83"\noutput = "/dev/null"\n' \
    "$URL" "$i" >> "$WORK/small-log.cfg"
done
LAST=$((1000 + SMALL_COUNT))
IV_HEX=$(head -c 16 "$WORK/www/3.bin" | od -An -tx1 | tr -d ' \n')
KEY_HEX=$(printf %s "$KEY" | sha256sum | cut -d' ' -f1)
decrypt_with_tools() {
  curl -s -f -o "$WORK/out/c.zlt" "${DL}3"
  tail -c +24 "$WORK/out/c.zlt" | openssl enc -d -aes-256-cbc -nopad -K "$KEY_HEX" -iv "$IV_HEX" > "$WORK/out/c.bin"
}
export -f decrypt_with_tools
export WORK DL KEY_HEX IV_HEX

# Every side is one whole process (or pipeline), timed the same way.
same() { cmp -s "$1" "$2" || { echo "$3 differs" >&2; exit 1; }; }
big_ours() {
  bench_measure "$BENCH" run "$URL" "$WORK/out" 1 1 .bin
  same "$WORK/out/1.bin" "$WORK/www/1.bin" "worker's download"
  rm -f "$WORK"/out/*
}
big_old() {
  bench_measure "$OLD_BENCH" run "$URL" "$WORK/out" 1 1 .bin
  same "$WORK/out/1.bin" "$WORK/www/1.bin" "old worker's download"
  rm -f "$WORK"/out/*
}
big_curl() {
  bench_measure curl -s -f -o "$WORK/out/curl.bin" "${DL}1"
  same "$WORK/out/curl.bin" "$WORK/www/1.bin" "curl's download"
  rm -f "$WORK"/out/*
}
small_ours() {
  bench_measure "$BENCH" run "$URL" "$WORK/out" 1001 "$SMALL_COUNT" .bin
  same "$WORK/out/$LAST.bin" "$WORK/www/$LAST.bin" "worker's small download"
  rm -f "$WORK"/out/*
}
small_old() {
  bench_measure "$OLD_BENCH" run "$URL" "$WORK/out" 1001 "$SMALL_COUNT" .bin
  same "$WORK/out/$LAST.bin" "$WORK/www/$LAST.bin" "old worker's small download"
  rm -f "$WORK"/out/*
}
small_curl_log() {
  bench_measure curl -s -f -K "$WORK/small-log.cfg"
  same "$WORK/out/$LAST.bin" "$WORK/www/$LAST.bin" "curl's small download"
  rm -f "$WORK"/out/*
}
small_curl() {
  bench_measure curl -s -f -K "$WORK/small.cfg"
  same "$WORK/out/$LAST.bin" "$WORK/www/$LAST.bin" "curl's small download"
  rm -f "$WORK"/out/*
}
crypt_ours() {
  bench_measure "$BENCH" run "$URL" "$WORK/out" 3 1 .bin.zlt "$KEY"
  same "$WORK/out/3.bin" "$WORK/plain/3.bin" "worker's decryption"
  rm -f "$WORK"/out/*
}
crypt_old() {
  bench_measure "$OLD_BENCH" run "$URL" "$WORK/out" 3 1 .bin.zlt "$KEY"
  same "$WORK/out/3.bin" "$WORK/plain/3.bin" "old worker's decryption"
  rm -f "$WORK"/out/*
}
crypt_tools() {
  bench_measure bash -c decrypt_with_tools
  rm -f "$WORK"/out/*
}

bench_pairs big "$ROUNDS" big_ours big_curl "$(bench_old_side big_old)"
bench_pairs small "$ROUNDS" small_ours small_curl_log "$(bench_old_side small_old)"
bench_pairs small-alone "$ROUNDS" small_ours small_curl
bench_pairs container "$ROUNDS" crypt_ours crypt_tools "$(bench_old_side crypt_old)"

echo "nginx on 127.0.0.1:$PORT, files in $(dirname "$WORK"); whole processes, $ROUNDS rounds of a b b a"
echo "(ratio: the peer's time / the worker's, pair by pair; above 1, the worker is faster)"
[ -z "$OLD_BUILD" ] || echo "(new/old: the old build's ($OLD) time / the new one's; above 1, the new is faster)"
bench_report download.one "1 document" big worker curl
bench_report download.small "$SMALL_COUNT x 10 KB" small worker "curl with the log posts"
bench_report download.small_alone "" small-alone worker "curl, downloads alone"
bench_report download.container container container worker curl+openssl
