#!/usr/bin/env bash
# Downloads through the download worker (DownloadThread over the session's
# libcurl client) side by side with the curl tool, against one local nginx:
#   - one document of 1 GiB (peak memory of both sides too);
#   - 1,000 documents of 10 KB (the worker also sends one log request per
#     document; curl fetches the same URLs over one connection);
#   - one 512 MiB container downloaded and decrypted (against curl followed
#     by openssl enc -d on the same bytes).
# Usage: bash bench/download/run.sh [big MiB] [small count] [container MiB]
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

# Runs a command under /usr/bin/time -v; prints "<seconds> <peak KiB>". The
# seconds are the first number the command prints when it prints one (the
# worker's own timer, curl's -w '%{time_total}'), else the wall time.
measure() {
  local out rss start end
  start=$(date +%s%N)
  out=$(/usr/bin/time -v -o "$WORK/time.txt" "$@")
  end=$(date +%s%N)
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
  local seconds
  seconds=$(grep -oE '[0-9]+([.][0-9]+)?' <<<"$out" | head -1 || true)
  [ -n "$seconds" ] || seconds=$(/usr/bin/python3 -c "print(($end - $start) / 1e9)")
  echo "$seconds $rss"
}
best() {  # the shortest time and the largest peak memory of "<s> <KiB>" lines
  /usr/bin/python3 -c '
import sys
rows = [l.split() for l in sys.stdin if l.strip()]
print(min(float(r[0]) for r in rows), max(int(r[1]) for r in rows))'
}
report() {  # name bytes ours theirs peer goal
  /usr/bin/python3 - "$@" <<'PY'
import sys
name, size, ours, theirs, peer, goal = sys.argv[1], int(sys.argv[2]), sys.argv[3].split(), sys.argv[4].split(), sys.argv[5], float(sys.argv[6])
mib = size / 1048576
r_ours, r_peer = mib / float(ours[0]), mib / float(theirs[0])
ratio = r_ours / r_peer
print("%-10s worker %8.1f MiB/s (%.3f s)  %s %8.1f MiB/s (%.3f s)  ratio %.3f (goal %.2f%s)  peak memory worker %d KiB, %s %d KiB"
      % (name, r_ours, float(ours[0]), peer, r_peer, float(theirs[0]), ratio, goal,
         "" if ratio >= goal else ", MISSED", int(ours[1]), peer, int(theirs[1])))
PY
}

# curl's list of the small documents, fetched over one connection.
: > "$WORK/small.cfg"
for i in $(seq 1001 $((1000 + SMALL_COUNT))); do
  printf 'url = "%s%d"\noutput = "%s/out/%d.bin"\n' "$DL" "$i" "$WORK" "$i" >> "$WORK/small.cfg"
done
IV_HEX=$(head -c 16 "$WORK/www/3.bin" | od -An -tx1 | tr -d ' \n')
KEY_HEX=$(printf %s "$KEY" | sha256sum | cut -d' ' -f1)
decrypt_with_tools() {
  curl -s -f -o "$WORK/out/c.zlt" "${DL}3"
  tail -c +24 "$WORK/out/c.zlt" | openssl enc -d -aes-256-cbc -nopad -K "$KEY_HEX" -iv "$IV_HEX" > "$WORK/out/c.bin"
}
export -f decrypt_with_tools
export WORK DL KEY_HEX IV_HEX

curl -s -o /dev/null "${DL}1"  # warm the page cache and the connection path once
BIG=""; BIG_CURL=""; SMALL=""; SMALL_CURL=""; CRYPT=""; CRYPT_TOOLS=""
for _ in $(seq "$ROUNDS"); do
  BIG+="$(measure "$BENCH" run "$URL" "$WORK/out" 1 1 .bin)"$'\n'
  cmp -s "$WORK/out/1.bin" "$WORK/www/1.bin" || { echo "worker's download differs" >&2; exit 1; }
  rm -f "$WORK"/out/*
  BIG_CURL+="$(measure curl -s -f -w '%{time_total}\n' -o "$WORK/out/curl.bin" "${DL}1")"$'\n'
  rm -f "$WORK"/out/*

  SMALL+="$(measure "$BENCH" run "$URL" "$WORK/out" 1001 "$SMALL_COUNT" .bin)"$'\n'
  cmp -s "$WORK/out/1500.bin" "$WORK/www/1500.bin" || { echo "worker's small download differs" >&2; exit 1; }
  rm -f "$WORK"/out/*
  SMALL_CURL+="$(measure curl -s -f -K "$WORK/small.cfg")"$'\n'
  rm -f "$WORK"/out/*

  CRYPT+="$(measure "$BENCH" run "$URL" "$WORK/out" 3 1 .bin.zlt "$KEY")"$'\n'
  cmp -s "$WORK/out/3.bin" "$WORK/plain/3.bin" || { echo "worker's decryption differs" >&2; exit 1; }
  rm -f "$WORK"/out/*
  CRYPT_TOOLS+="$(measure bash -c decrypt_with_tools)"$'\n'
  rm -f "$WORK"/out/*
done

echo "nginx on 127.0.0.1:$PORT, files in $(dirname "$WORK"), best of $ROUNDS rounds"
report "1 document" "$(stat -c %s "$WORK/www/1.bin")" "$(best <<<"$BIG")" "$(best <<<"$BIG_CURL")" curl 0.95
report "$SMALL_COUNT x 10 KB" $((SMALL_COUNT * 10240)) "$(best <<<"$SMALL")" "$(best <<<"$SMALL_CURL")" curl 0.5
report container "$(stat -c %s "$WORK/plain/3.bin")" "$(best <<<"$CRYPT")" "$(best <<<"$CRYPT_TOOLS")" curl+openssl 1.0
