#!/usr/bin/env bash
# The upload worker against a local nginx, side by side with the curl tool in
# the same run:
#   - one large file (1 GiB by default) against curl's multipart upload;
#   - 2,000 files of 10 KB against curl sending them one after the other on
#     one connection (the worker also sends each file's metadata);
#   - a 512 MiB file encrypted and uploaded against `openssl enc` followed
#     by curl.
# Prints the times, the ratios (peer time / our time: above 1 is faster) and
# each side's peak memory. Usage: bash bench/upload/run.sh [large MiB] [encrypted MiB]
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

# "<seconds> <peak KiB>" of a command; the seconds are the first number it
# prints (its own timer), peak memory from /usr/bin/time.
measure() {
  local out rss
  out=$(/usr/bin/time -v -o "$WORK/time.txt" "$@")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
  echo "$(grep -oE '[0-9]+([.][0-9]+)?' <<<"$out" | head -1) $rss"
}
# The same for a shell pipeline timed as a whole.
measure_sh() {
  local start end rss
  start=$(date +%s.%N)
  /usr/bin/time -v -o "$WORK/time.txt" bash -c "$1" >/dev/null
  end=$(date +%s.%N)
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
  echo "$(/usr/bin/python3 -c "print($end - $start)") $rss"
}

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
best() {  # shortest time, largest peak memory
  /usr/bin/python3 -c '
import sys
rows = [l.split() for l in sys.stdin if l.strip()]
print(min(float(r[0]) for r in rows), max(int(r[1]) for r in rows))'
}
report() {  # name ours peer peer-name
  /usr/bin/python3 - "$@" <<'PY'
import sys
name, ours, peer, peer_name = sys.argv[1], sys.argv[2].split(), sys.argv[3].split(), sys.argv[4]
t_ours, t_peer = float(ours[0]), float(peer[0])
print("%-10s ours %8.3f s  %-22s %8.3f s  ratio %.3f  peak memory ours %d KiB, peer %d KiB"
      % (name, t_ours, peer_name, t_peer, t_peer / t_ours, int(ours[1]), int(peer[1])))
PY
}

LARGE_OURS=""; LARGE_CURL=""; SMALL_OURS=""; SMALL_CURL=""; CRYPT_OURS=""; CRYPT_PEER=""
for _ in $(seq "$ROUNDS"); do
  LARGE_OURS+="$(measure "$BENCH" "$URL" "$WORK/copies" - "$WORK/data/large.bin")"$'\n'
  LARGE_CURL+="$(measure curl -s -f -w '%{time_total}\n' -o /dev/null -H "Expect:" -F "file=@$WORK/data/large.bin" "$UPLOAD")"$'\n'
  SMALL_OURS+="$(measure "$BENCH" "$URL" "$WORK/copies" - "$WORK/data/small")"$'\n'
  SMALL_CURL+="$(measure_sh "curl -f -K '$WORK/small.curl'")"$'\n'
  CRYPT_OURS+="$(measure "$BENCH" "$URL" "$WORK/copies" "bench key" "$WORK/data/secret.bin")"$'\n'
  CRYPT_PEER+="$(measure_sh "openssl enc -aes-256-cbc -pbkdf2 -pass pass:bench -in '$WORK/data/secret.bin' -out '$WORK/copies/peer.zlt' && curl -s -f -o /dev/null -H 'Expect:' -F 'file=@$WORK/copies/peer.zlt' '$UPLOAD'; rm -f '$WORK/copies/peer.zlt'")"$'\n'
  [ -z "$(ls -A "$WORK/copies")" ] || { echo "encrypted copies were left behind" >&2; exit 1; }
done

echo "nginx on 127.0.0.1:$PORT, files in $(dirname "$WORK"), best of $ROUNDS rounds"
report "${LARGE_MIB} MiB" "$(best <<<"$LARGE_OURS")" "$(best <<<"$LARGE_CURL")" "curl -F"
report "${SMALL_COUNT}x10KB" "$(best <<<"$SMALL_OURS")" "$(best <<<"$SMALL_CURL")" "curl -K, one by one"
report "${CRYPT_MIB}MiB enc" "$(best <<<"$CRYPT_OURS")" "$(best <<<"$CRYPT_PEER")" "openssl enc + curl"
