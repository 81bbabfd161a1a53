#!/usr/bin/env bash
# A finished download saved as synch: the state of 500 and of 2,000 files in
# one folder recorded as the dialogs do it (each file's hash handed over, as
# the worker took it while writing), against writing the state it leaves
# once in its place, and against one state of the same entries and hashes
# made and saved once; rounds of a b b a
# after a warm-up of each, inside one process. Prints each count's median
# times, the bytes the recording wrote, then the growth from 500 to 2,000
# files of the time and of the bytes and the 2,000-file recording against
# both, beside the goals (bench/goals.tsv) and the load. The work folder is
# in memory where it can be (BENCH_DISK=1: under the build folder, on disk).
# Usage: [ROUNDS=7] bash bench/transfersynchs/run.sh [small] [large]
set -euo pipefail
cd "$(dirname "$0")/../.."
SMALL=${1:-500}
LARGE=${2:-2000}
ROUNDS=${ROUNDS:-7}

source bench/common/bench.sh
bench_build ovt_transfersynchs_bench
bench_workdir ovt-transfersynchs-bench
if [ "${BENCH_DISK:-0}" = 1 ]; then
  rm -rf "$WORK"
  WORK=$(mktemp -d "$PWD/$BUILD/ovt-transfersynchs-bench.XXXXXX")
fi
export HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"

echo "work folder: $WORK; load: $(uptime | sed 's/.*load average: //')"
OUT=$("$BUILD/bench/transfersynchs/ovt_transfersynchs_bench" "$WORK/files" "$ROUNDS" "$SMALL" "$LARGE")
echo "$OUT"
figure() { echo "$OUT" | awk -v n="$1" -v key="$2" '
  { for (i = 1; i <= NF; i++) { split($i, kv, "="); v[kv[1]] = kv[2] } }
  v["files"] == n { print v[key] }'; }
time_growth=$(echo "$(figure "$LARGE" record) / $(figure "$SMALL" record)" | bc -l)
bytes_growth=$(echo "$(figure "$LARGE" record_bytes) / $(figure "$SMALL" record_bytes)" | bc -l)
against_once=$(figure "$LARGE" record_per_once)
printf 'time of the recording, %d files against %d: %.2f x (%s)\n' "$LARGE" "$SMALL" \
  "$time_growth" "$(bench_judge transfersynchs.growth "$time_growth")"
printf 'bytes the recording wrote, %d files against %d: %.2f x (%s)\n' "$LARGE" "$SMALL" \
  "$bytes_growth" "$(bench_judge transfersynchs.bytes_growth "$bytes_growth")"
printf 'recording of %d files against writing its state once: %.2f x (%s)\n' "$LARGE" \
  "$against_once" "$(bench_judge transfersynchs.against_once "$against_once")"
against_entries=$(figure "$LARGE" record_per_entries)
printf 'recording of %d files against one state of its entries made and saved once: %.2f x (%s)\n' \
  "$LARGE" "$against_entries" "$(bench_judge transfersynchs.against_entries "$against_entries")"
echo "load after: $(uptime | sed 's/.*load average: //')"
