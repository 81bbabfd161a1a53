#!/usr/bin/env bash
# Downloads and uploads one file (1 GiB by default) over loopback through the
# session's libcurl client and through the curl command-line tool, against the
# same local nginx, and prints both throughputs, their ratio and each side's
# peak memory. Usage: bash bench/rest/run.sh [size in MiB]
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

# Runs a command under /usr/bin/time -v; prints "<seconds> <peak KiB>". The
# seconds are the transfer's own time, which the command prints as the first
# number of its output (the client's timer, curl's -w '%{time_total}'), so
# process start-up doesn't count.
measure() {
  local out rss
  out=$(/usr/bin/time -v -o "$WORK/time.txt" "$@")
  rss=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$WORK/time.txt")
  echo "$(grep -oE '[0-9]+([.][0-9]+)?' <<<"$out" | head -1) $rss"
}

report() {  # name client_result curl_result
  /usr/bin/python3 - "$1" "$2" "$3" "$BYTES" <<'PY'
import sys
name, ours, theirs, size = sys.argv[1], sys.argv[2].split(), sys.argv[3].split(), int(sys.argv[4])
mib = size / 1048576
t_ours, t_curl = float(ours[0]), float(theirs[0])
r_ours, r_curl = mib / t_ours, mib / t_curl
print("%-8s client %8.1f MiB/s  curl %8.1f MiB/s  ratio %.3f  peak memory client %d KiB, curl %d KiB"
      % (name, r_ours, r_curl, r_ours / r_curl, int(ours[1]), int(theirs[1])))
PY
}

# Warm the page cache and the connection path once.
curl -s -o /dev/null "${URL}api/download/Document?a=DOWNLOAD&revision=1"

# Best of $ROUNDS rounds each, alternating client and curl, so both see the
# same machine state; peak memory is the largest seen.
ROUNDS=${ROUNDS:-7}
best() {  # keeps the shortest time and the largest peak memory of "<s> <KiB>" lines
  /usr/bin/python3 -c '
import sys
rows = [l.split() for l in sys.stdin if l.strip()]
print(min(float(r[0]) for r in rows), max(int(r[1]) for r in rows))'
}
OURS_DL_ALL=""; CURL_DL_ALL=""; OURS_UL_ALL=""; CURL_UL_ALL=""
for _ in $(seq "$ROUNDS"); do
  OURS_DL_ALL+="$(measure "$BENCH" download "$URL" "$WORK/ours.bin")"$'\n'
  cmp -s "$WORK/ours.bin" "$WORK/www/big.bin" || { echo "client download differs" >&2; exit 1; }
  rm -f "$WORK/ours.bin"
  CURL_DL_ALL+="$(measure curl -s -f -w '%{time_total}\n' -o "$WORK/curl.bin" -H "User-Agent: curl/7.26.0" "${URL}api/download/Document?a=DOWNLOAD&revision=1")"$'\n'
  rm -f "$WORK/curl.bin"
  OURS_UL_ALL+="$(measure "$BENCH" upload "$URL" "$WORK/www/big.bin")"$'\n'
  CURL_UL_ALL+="$(measure curl -s -f -w '%{time_total}\n' -o /dev/null -H "Expect:" -F "big.bin=@$WORK/www/big.bin" "${URL}api/servlet.gupld")"$'\n'
done
OURS_DL=$(best <<<"$OURS_DL_ALL"); CURL_DL=$(best <<<"$CURL_DL_ALL")
OURS_UL=$(best <<<"$OURS_UL_ALL"); CURL_UL=$(best <<<"$CURL_UL_ALL")

echo "file: $BYTES bytes over loopback, nginx on 127.0.0.1:$PORT, best of $ROUNDS rounds"
report download "$OURS_DL" "$CURL_DL"
report upload "$OURS_UL" "$CURL_UL"
