#!/usr/bin/env bash
# The upload worker against a local nginx, side by side with the curl tool in
# the same run:
#   - one large file (1 GiB by default) against curl's multipart upload;
#   - 2,000 files of 10 KB against curl sending them one after the other on
#     one connection (the worker also sends each file's metadata);
#   - a 512 MiB file encrypted and uploaded against `openssl enc` followed
#     by curl.
# Both sides are timed as whole processes (or pipelines), start-up included,
# in rounds of a b b a after one warm-up each. Prints each side's median
# time, the median of the pair-by-pair ratios (peer time / our time: above 1
# is faster) with their range beside the goal (bench/goals.tsv), the same for
# the CPU time (user + system) and each side's peak memory.
# With OLD=<source tree of an earlier commit>, its driver is built there and
# timed in the same rounds (a b c c b a), a new/old line beside each ratio.
# Usage: [ROUNDS=3] [OLD=dir] bash bench/upload/run.sh [large MiB] [encrypted MiB]
set -euo pipefail
cd "$(dirname "$0")/../.."
LARGE_MIB=${1:-1024}
CRYPT_MIB=${2:-512}
SMALL_COUNT=${SMALL_COUNT:-2000}

for tool in nginx curl openssl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool: apt-get install -y nginx curl openssl time" >&2; exit 1; }
done

source bench/common/bench.sh
bench_build ovt_upload_bench
BENCH="$BUILD/bench/upload/ovt_upload_bench"
bench_old_build ovt_upload_bench
OLD_BENCH="$OLD_BUILD/bench/upload/ovt_upload_bench"

bench_workdir ovt-upload-bench

mkdir -p "$WORK/data/small" "$WORK/nginx" "$WORK/copies"
head -c $((LARGE_MIB * 1024 * 1024)) /dev/urandom > "$WORK/data/large.bin"
head -c $((CRYPT_MIB * 1024 * 1024)) /dev/urandom > "$WORK/data/secret.bin"
/usr/bin/python3 - "$WORK/data/small" "$SMALL_COUNT" <<'PY'
import os, sys
for i in range(int(sys.argv[2])):
    with open(os.path.join(sys.argv[1], "f%05d.txt" % i), "wb") as f:
        f.write(os.urandom(10 * 1000))
PY
chmod -R a+rX "$WORK"

# Uploads are read and dropped as they arrive; the metadata post and the
# listings answer with an empty list, the contact with a plain user.
bench_nginx 1 <<CONF
    keepalive_requests 100000;
    client_max_body_size 0;
    location = /api/servlet.gupld { return 200 "<response><file>ok</file></response>"; }
    location = /api/rest/Document { default_type application/json; return 200 '{"Result":"OK","Items":[]}'; }
    location = /api/rest/Contact { default_type application/json; return 200 '{"Result":"OK","Items":[{"ObjectType":"CONTACT","ID":9}]}'; }
    location = /api/Logoff { return 200 "{response: 'Logged off.'}"; }
CONF
URL="http://127.0.0.1:$PORT/"
UPLOAD="${URL}api/servlet.gupld"

# curl's config for the small files: one transfer per file on one connection.
: > "$WORK/small.curl"
first=1
for f in "$WORK"/data/small/*; do
  [ $first -eq 1 ] || echo "next" >> "$WORK/small.curl"
  first=0
  printf 'url = "%s"\nform = "file=@%s"\noutput = "/dev/null"\nheader = "Expect:"\nsilent\n' \
    "$UPLOAD" "$f" >> "$WORK/small.curl"
done

ROUNDS=${ROUNDS:-3}
# Every side is one whole process (or pipeline), timed the same way.
large_ours() { bench_measure "$BENCH" "$URL" "$WORK/copies" - "$WORK/data/large.bin"; }
large_old() { bench_measure "$OLD_BENCH" "$URL" "$WORK/copies" - "$WORK/data/large.bin"; }
small_old() { bench_measure "$OLD_BENCH" "$URL" "$WORK/copies" - "$WORK/data/small"; }
crypt_old() {
  bench_measure "$OLD_BENCH" "$URL" "$WORK/copies" "bench key" "$WORK/data/secret.bin"
  rm -rf "$WORK"/copies/*
}
large_curl() { bench_measure curl -s -f -o /dev/null -H "Expect:" -F "file=@$WORK/data/large.bin" "$UPLOAD"; }
small_ours() { bench_measure "$BENCH" "$URL" "$WORK/copies" - "$WORK/data/small"; }
small_curl() { bench_measure curl -f -K "$WORK/small.curl"; }
crypt_ours() {
  bench_measure "$BENCH" "$URL" "$WORK/copies" "bench key" "$WORK/data/secret.bin"
  [ -z "$(ls -A "$WORK/copies")" ] || { echo "encrypted copies were left behind" >&2; exit 1; }
}
crypt_peer() {
  bench_measure bash -c "openssl enc -aes-256-cbc -pbkdf2 -pass pass:bench -in '$WORK/data/secret.bin' -out '$WORK/copies/peer.zlt' && curl -s -f -o /dev/null -H 'Expect:' -F 'file=@$WORK/copies/peer.zlt' '$UPLOAD'"
  rm -f "$WORK/copies/peer.zlt"
}

bench_pairs large "$ROUNDS" large_ours large_curl "$(bench_old_side large_old)"
bench_pairs small "$ROUNDS" small_ours small_curl "$(bench_old_side small_old)"
bench_pairs encrypted "$ROUNDS" crypt_ours crypt_peer "$(bench_old_side crypt_old)"

echo "nginx on 127.0.0.1:$PORT, files in $(dirname "$WORK"); whole processes, $ROUNDS rounds of a b b a"
echo "(ratio: the peer's time / ours, pair by pair; above 1, ours is faster)"
[ -z "$OLD_BUILD" ] || echo "(new/old: the old build's ($OLD) time / the new one's; above 1, the new is faster)"
bench_report upload.large "${LARGE_MIB} MiB" large ours "curl -F"
bench_report upload.small "${SMALL_COUNT}x10KB" small ours "curl -K, one by one"
bench_report upload.encrypted "${CRYPT_MIB}MiB enc" encrypted ours "openssl enc + curl"
