#!/usr/bin/env bash
# The session used from two threads at once, over loopback against a local
# nginx:
#   - latency of a small GET on one thread while another thread downloads a
#     1 GiB file, next to the same GET with nothing else running, in one
#     process: each run's busy median against its idle median;
#   - two 512 MiB downloads at once on two threads, next to the curl tool
#     running the same two downloads in parallel as two processes, whole
#     process against whole process in rounds of a b b a after one warm-up
#     each.
# Each prints the median of its ratios with their range beside the goal
# (bench/goals.tsv), and each side's peak memory.
# Needs: apt-get install -y nginx curl time
# Usage: [ROUNDS=3] bash bench/concurrency/run.sh [big file MiB] [parallel file MiB]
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
ROUNDS=${ROUNDS:-3}

DOWNLOAD="api/download/Document?a=DOWNLOAD&revision=1"

# Latency: one warm-up run, then $((2 * ROUNDS)) runs; each run's idle and busy
# medians are a pair (a: idle, b: busy), its other figures are printed.
latency_run() {
  BENCH_OUT="$WORK/lat.out" bench_measure "$BENCH" latency "${URL}big" "$WORK/out/big.bin" "$IDLE_REQUESTS" > "$WORK/lat.measure"
  cmp -s "$WORK/out/big.bin" "$WORK/www/big.bin" || { echo "client download differs" >&2; exit 1; }
  rm -f "$WORK/out/big.bin"
}
latency_run
: > "$WORK/latency.a"
: > "$WORK/latency.b"
for _ in $(seq $((2 * ROUNDS))); do
  latency_run
  peak=$(sed 's/.*peak=\([0-9]*\).*/\1/' "$WORK/lat.measure")
  awk -v peak="$peak" '/^idle/ { printf "ms=%s p90=%s max=%s requests=%s peak=%s\n", $2, $3, $5, $4, peak }' "$WORK/lat.out" >> "$WORK/latency.a"
  awk -v peak="$peak" -v dl="$(awk '/^download/ { print $2 }' "$WORK/lat.out")" \
    '/^busy/ { printf "ms=%s p90=%s max=%s requests=%s download=%s peak=%s\n", $2, $3, $5, $4, dl, peak }' "$WORK/lat.out" >> "$WORK/latency.b"
done

# Parallel: the client's two threads against two curl processes side by side.
parallel_ours() {
  bench_measure "$BENCH" parallel "${URL}half" "$WORK/out/a.bin" "$WORK/out/b.bin"
  for f in a b; do
    cmp -s "$WORK/out/$f.bin" "$WORK/www/half.bin" || { echo "client download $f differs" >&2; exit 1; }
  done
  rm -f "$WORK/out/a.bin" "$WORK/out/b.bin"
}
parallel_curl() {
  bench_measure bash -c '
    curl -s -f -H "User-Agent: curl/7.26.0" -o "$1/c.bin" "$2" & first=$!
    curl -s -f -H "User-Agent: curl/7.26.0" -o "$1/d.bin" "$2" & second=$!
    wait "$first" && wait "$second"' _ "$WORK/out" "${URL}half/$DOWNLOAD"
  for f in c d; do
    cmp -s "$WORK/out/$f.bin" "$WORK/www/half.bin" || { echo "curl download $f differs" >&2; exit 1; }
  done
  rm -f "$WORK/out/c.bin" "$WORK/out/d.bin"
}
bench_pairs parallel "$ROUNDS" parallel_ours parallel_curl

echo "nginx on 127.0.0.1:$PORT, $((2 * ROUNDS)) latency runs; $ROUNDS parallel rounds of a b b a"
echo "small GET, ${BIG_MIB} MiB download beside it on another thread (busy) against nothing else (idle), milliseconds:"
for figure in p90 max; do
  /usr/bin/python3 -c '
import statistics, sys
sys.path.insert(0, "bench/common")
import pairs
a, b = pairs.read_runs(sys.argv[1]), pairs.read_runs(sys.argv[2])
figure = sys.argv[3]
print("               %s: idle median %.3f ms, busy median %.3f ms" % (
    figure, statistics.median(r[figure] for r in a), statistics.median(r[figure] for r in b)))
' "$WORK/latency.a" "$WORK/latency.b" "$figure"
done
bench_report concurrency.latency "median GET" latency idle busy
echo "parallel: 2 x ${PAR_MIB} MiB at once (ratio: curl's time / the client's, pair by pair):"
bench_report concurrency.parallel "2 downloads" parallel client "curl, two processes"
