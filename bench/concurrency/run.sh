#!/usr/bin/env bash
# The session used from two threads at once, over loopback against a local
# nginx, in one run each:
#   - latency of a small GET on one thread while another thread downloads a
#     1 GiB file, next to the same GET with nothing else running
#     (goal: within 2x of the idle latency);
#   - two 512 MiB downloads at once on two threads, next to the curl tool
#     running the same two downloads in parallel (goal: at least 0.9x of curl).
# Each side's peak memory is printed too (for the two curl processes, their sum).
# Needs: apt-get install -y nginx curl time
# Usage: bash bench/concurrency/run.sh [big file MiB] [parallel file MiB]
set -euo pipefail
cd "$(dirname "$0")/../.."
BIG_MIB=${1:-1024}
PAR_MIB=${2:-512}
IDLE_REQUESTS=${IDLE_REQUESTS:-2000}

for tool in nginx curl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "needs $tool: apt-get install -y nginx curl time" >&2; exit 1; }
done

source bench/common/bench.sh
bench_build ovt_concurrency_bench
BENCH="$BUILD/bench/concurrency/ovt_concurrency_bench"

bench_workdir ovt-concurrency-bench
mkdir -p "$WORK/www" "$WORK/out"
head -c $((BIG_MIB * 1024 * 1024)) /dev/urandom > "$WORK/www/big.bin"
head -c $((PAR_MIB * 1024 * 1024)) /dev/urandom > "$WORK/www/half.bin"
# nginx's workers run as another user when started as root; the data is random.
chmod 755 "$WORK" "$WORK/www"
chmod 644 "$WORK/www/"*.bin

# The session's server address carries a path, which picks the file: ".../big/"
# for the latency run, ".../half/" for the parallel one.
bench_nginx 2 <<CONF
    location /big/api/download/ { root $WORK/www; try_files /big.bin =404; }
    location /half/api/download/ { root $WORK/www; try_files /half.bin =404; }
    location ~ /api/rest/Project\$ { default_type application/json; return 200 '{"Items":[]}'; }
    location ~ /api/Logoff\$ { return 200 "{response: 'Logged off.'}"; }
CONF
URL="http://127.0.0.1:$PORT/"
ROUNDS=${ROUNDS:-5}

DOWNLOAD="api/download/Document?a=DOWNLOAD&revision=1"
# Warm the page cache and the connection path once.
curl -s -o /dev/null "${URL}big/$DOWNLOAD"
curl -s -o /dev/null "${URL}half/$DOWNLOAD"

# Latency: the best round by busy median; both figures come from that round.
# Peak memory of a command run under peak; the largest of the rounds is kept.
peak() { /usr/bin/time -f %M -o "$WORK/peak.$1" "${@:2}"; }
peak_of() { tail -1 "$WORK/peak.$1"; }
LAT_ALL=""; LAT_PEAK=0
for _ in $(seq "$ROUNDS"); do
  out=$(peak lat "$BENCH" latency "${URL}big" "$WORK/out/big.bin" "$IDLE_REQUESTS")
  LAT_PEAK=$(( $(peak_of lat) > LAT_PEAK ? $(peak_of lat) : LAT_PEAK ))
  cmp -s "$WORK/out/big.bin" "$WORK/www/big.bin" || { echo "client download differs" >&2; exit 1; }
  rm -f "$WORK/out/big.bin"
  LAT_ALL+="$(tr '\n' ' ' <<<"$out")"$'\n'
done

# Parallel: best of the rounds each, alternating client and curl.
check_curl() {
  for f in c d; do
    cmp -s "$WORK/out/$f.bin" "$WORK/www/half.bin" || { echo "curl download $f differs" >&2; exit 1; }
  done
  rm -f "$WORK/out/c.bin" "$WORK/out/d.bin"
}
OURS_ALL=""; CURL_ALL=""; CURLZ_ALL=""; OURS_PEAK=0; CURL_PEAK=0; CURLZ_PEAK=0
keep_peak() { eval "$1=\$(( $2 > $1 ? $2 : $1 ))"; }
for _ in $(seq "$ROUNDS"); do
  out=$(peak ours "$BENCH" parallel "${URL}half" "$WORK/out/a.bin" "$WORK/out/b.bin")
  keep_peak OURS_PEAK "$(peak_of ours)"
  for f in a b; do
    cmp -s "$WORK/out/$f.bin" "$WORK/www/half.bin" || { echo "client download $f differs" >&2; exit 1; }
  done
  rm -f "$WORK/out/a.bin" "$WORK/out/b.bin"
  OURS_ALL+="$(awk '/^parallel/ {print $2}' <<<"$out")"$'\n'
  # curl's own timers, like the client's: the later of the two transfers' ends.
  # Once as one curl with two parallel transfers (-Z), once as two curl
  # processes side by side; the faster counts.
  out=$(peak z curl -s -f -Z --parallel-immediate --no-progress-meter -H "User-Agent: curl/7.26.0" \
        -w '%{time_total}\n' -o "$WORK/out/c.bin" "${URL}half/$DOWNLOAD" \
        -o "$WORK/out/d.bin" "${URL}half/$DOWNLOAD" 2>/dev/null)
  check_curl
  CURLZ_ALL+="$(sort -g <<<"$out" | tail -1)"$'\n'
  keep_peak CURLZ_PEAK "$(peak_of z)"
  peak c curl -s -f -H "User-Agent: curl/7.26.0" -w '%{time_total}\n' -o "$WORK/out/c.bin" \
       "${URL}half/$DOWNLOAD" > "$WORK/out/c.time" & P1=$!
  peak d curl -s -f -H "User-Agent: curl/7.26.0" -w '%{time_total}\n' -o "$WORK/out/d.bin" \
       "${URL}half/$DOWNLOAD" > "$WORK/out/d.time" & P2=$!
  wait "$P1" "$P2"
  check_curl
  out=$(cat "$WORK/out/c.time" "$WORK/out/d.time")
  keep_peak CURL_PEAK $(( $(peak_of c) + $(peak_of d) ))
  CURL_ALL+="$(sort -g <<<"$out" | tail -1)"$'\n'
done

/usr/bin/python3 - "$LAT_ALL" "$OURS_ALL" "$CURL_ALL" "$CURLZ_ALL" "$BIG_MIB" "$PAR_MIB" "$ROUNDS" "$PORT" \
  "$LAT_PEAK" "$OURS_PEAK" "$CURL_PEAK" "$CURLZ_PEAK" <<'PY'
import sys
lat, ours, theirs, theirs_z, big, half, rounds, port = sys.argv[1:9]
lat_peak, ours_peak, two_peak, z_peak = (int(x) for x in sys.argv[9:13])
big, half = int(big), int(half)
best = None
for line in lat.strip().splitlines():
    f = line.split()
    row = {f[i]: f[i + 1:i + 5] for i in range(0, len(f), 5) if f[i] in ("idle", "busy")}
    row["download"] = float(f[f.index("download") + 1])
    if best is None or float(row["busy"][0]) < float(best["busy"][0]):
        best = row
idle, busy = best["idle"], best["busy"]
print("nginx on 127.0.0.1:%s, best of %s rounds" % (port, rounds))
print("small GET   idle: median %.3f ms, p90 %.3f ms, max %.3f ms (%s requests)"
      % (float(idle[0]), float(idle[1]), float(idle[3]), idle[2]))
print("small GET   beside a %d MiB download on another thread (%.2f s): median %.3f ms, p90 %.3f ms, max %.3f ms (%s requests)"
      % (big, best["download"], float(busy[0]), float(busy[1]), float(busy[3]), busy[2]))
print("            ratio to idle %.2f (goal <= 2)" % (float(busy[0]) / float(idle[0])))
print("            peak memory of the client process %d KiB (no peer)" % lat_peak)
t_ours = min(float(x) for x in ours.split())
t_two = min(float(x) for x in theirs.split())
t_z = min(float(x) for x in theirs_z.split())
t_curl = min(t_two, t_z)
mib = 2 * half
print("parallel    2 x %d MiB at once: client %.1f MiB/s (%.3f s)" % (half, mib / t_ours, t_ours))
print("            curl, two processes %.1f MiB/s (%.3f s); curl -Z %.1f MiB/s (%.3f s)"
      % (mib / t_two, t_two, mib / t_z, t_z))
print("            ratio to the faster curl %.3f (goal >= 0.9)" % (t_curl / t_ours))
print("            peak memory client %d KiB; curl, two processes %d KiB together; curl -Z %d KiB"
      % (ours_peak, two_peak, z_peak))
PY
