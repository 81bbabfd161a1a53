#!/usr/bin/env bash
# Imports a metadata.xlsx of 5,000 rows x 10 columns (and, for the memory
# check, 20,000 rows) through the upload's metadata import, and loads every
# cell of the same file with openpyxl in read-only mode; prints both times,
# the ratio and each side's peak memory. Best of 3 runs each.
# Needs Debian's python3-openpyxl. Usage: bash bench/metadata/run.sh
set -euo pipefail
cd "$(dirname "$0")/../.."
/usr/bin/python3 -c 'import openpyxl' 2>/dev/null || {
  echo "needs python3-openpyxl: apt-get install -y python3-openpyxl" >&2; exit 1; }

BUILD=build-bench
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVT_BENCH=ON -DBUILD_TESTING=ON >/dev/null
cmake --build "$BUILD" -j4 --target ovt_metadata_bench >/dev/null
BENCH="$BUILD/bench/metadata/ovt_metadata_bench"

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT

best() { # best time of 3 runs of "$@"; prints "seconds maxrss cells"
  local out best_line="" best_t=""
  for _ in 1 2 3; do
    out=$("$@" 2>/dev/null | grep -E '^[0-9.]+ [0-9]+ [0-9]+' | tail -n 1)
    t=${out%% *}
    if [ -z "$best_t" ] || awk "BEGIN{exit !($t < $best_t)}"; then best_t=$t; best_line=$out; fi
  done
  echo "$best_line"
}

printf "%-7s %-28s %9s %12s %14s\n" rows tool seconds "peak KiB" "reader alone"
for rows in 5000 20000; do
  sheet="$WORK/metadata-$rows.xlsx"
  /usr/bin/python3 bench/metadata/make_sheet.py "$sheet" "$rows"
  read -r ours ours_rss _ ours_read < <(best "$BENCH" "$sheet" "$rows")
  read -r peer peer_rss _ < <(best /usr/bin/python3 bench/metadata/read_openpyxl.py "$sheet")
  printf "%-7s %-28s %9s %12s %14s\n" "$rows" "metadata import (ours)" "$ours" "$ours_rss" "$ours_read"
  printf "%-7s %-28s %9s %12s\n" "$rows" "openpyxl read-only" "$peer" "$peer_rss"
  awk -v a="$peer" -v b="$ours" 'BEGIN{printf "        speed-up: %.1fx\n", a / b}'
done
