#!/usr/bin/env bash
# The upload worker against a local nginx, side by side with the curl tool in
# the same run:
#   - one large file (1 GiB by default) against curl's multipart upload;
#   - 2,000 files of 10 KB against curl sending them one after the other on
#     one connection (the worker also sends each file's metadata);
#   - a 512 MiB file encrypted and uploaded against `openssl enc` followed
#     by curl.
# Both sides are timed as whole processes (or pipelines), start-up included,
# in rounds that alternate which side goes first. Prints the best and median
# times, the ratios (peer time / our time: above 1 is faster), each side's
# peak memory and its CPU time (user + system, least of the rounds).
# Usage: [ROUNDS=3] bash bench/upload/run.sh [large MiB] [encrypted MiB]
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
report() {  # name ours peer peer-name; ours, peer: bench_summary's lines
  /usr/bin/python3 - "$@" <<'PY'
import sys
name, ours, peer, peer_name = sys.argv[1], sys.argv[2].split(), sys.argv[3].split(), sys.argv[4]
t_ours, t_peer = float(ours[0]), float(peer[0])
print("%-10s ours %8.3f s (median %.3f)  %-22s %8.3f s (median %.3f)  ratio %.3f  peak memory ours %d KiB, peer %d KiB"
      "  CPU ours %.2f s, peer %.2f s"
      % (name, t_ours, float(ours[1]), peer_name, t_peer, float(peer[1]), t_peer / t_ours, int(ours[2]), int(peer[2]),
         float(ours[3]), float(peer[3])))
PY
}

# Every side is one whole process (or pipeline), timed the same way; the
# sides take turns going first, round by round.
large_ours() { LARGE_OURS+="$(bench_measure "$BENCH" "$URL" "$WORK/copies" - "$WORK/data/large.bin")"$'\n'; }
large_curl() {
  LARGE_CURL+="$(bench_measure curl -s -f -o /dev/null -H "Expect:" -F "file=@$WORK/data/large.bin" "$UPLOAD")"$'\n'
}
small_ours() { SMALL_OURS+="$(bench_measure "$BENCH" "$URL" "$WORK/copies" - "$WORK/data/small")"$'\n'; }
small_curl() { SMALL_CURL+="$(bench_measure curl -f -K "$WORK/small.curl")"$'\n'; }
crypt_ours() {
  CRYPT_OURS+="$(bench_measure "$BENCH" "$URL" "$WORK/copies" "bench key" "$WORK/data/secret.bin")"$'\n'
  [ -z "$(ls -A "$WORK/copies")" ] || { echo "encrypted copies were left behind" >&2; exit 1; }
}
crypt_peer() {
  CRYPT_PEER+="$(bench_measure bash -c "openssl enc -aes-256-cbc -pbkdf2 -pass pass:bench -in '$WORK/data/secret.bin' -out '$WORK/copies/peer.zlt' && curl -s -f -o /dev/null -H 'Expect:' -F 'file=@$WORK/copies/peer.zlt' '$UPLOAD'")"$'\n'
  rm -f "$WORK/copies/peer.zlt"
}

LARGE_OURS=""; LARGE_CURL=""; SMALL_OURS=""; SMALL_CURL=""; CRYPT_OURS=""; CRYPT_PEER=""
for round in $(seq "$ROUNDS"); do
  if ((round % 2)); then
    large_ours; large_curl; small_ours; small_curl; crypt_ours; crypt_peer
  else
    large_curl; large_ours; small_curl; small_ours; crypt_peer; crypt_ours
  fi
done

echo "nginx on 127.0.0.1:$PORT, files in $(dirname "$WORK"); whole processes, best of $ROUNDS alternated rounds"
report "${LARGE_MIB} MiB" "$(bench_summary <<<"$LARGE_OURS")" "$(bench_summary <<<"$LARGE_CURL")" "curl -F"
report "${SMALL_COUNT}x10KB" "$(bench_summary <<<"$SMALL_OURS")" "$(bench_summary <<<"$SMALL_CURL")" "curl -K, one by one"
report "${CRYPT_MIB}MiB enc" "$(bench_summary <<<"$CRYPT_OURS")" "$(bench_summary <<<"$CRYPT_PEER")" "openssl enc + curl"
