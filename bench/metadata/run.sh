#!/usr/bin/env bash
# Whole process against whole process, on a metadata.xlsx of 5,000 and
# 50,000 rows x 10 columns: the program's reader loading every cell, beside
# openpyxl in read-only mode loading every cell and Debian's xlsx2csv
# converting the sheet; and the whole metadata import (into an upload list of
# matching entries, writing its log), whose process also starts the fake
# service for the forms. Each tool runs in alternated rounds (the machine may be
# shared); the best wall time of each is printed with its CPU time (user +
# system) and peak memory, and the speed-ups. "entries alone" is the same
# import of a one-row sheet into as many entries: the upload list's own share
# of the memory. Then the reader alone and openpyxl on the 5,000-row sheet
# with a comment of 8, 16 and 32 MiB inside: time grows with the comment's
# length, not with its square.
# Needs python3-openpyxl and xlsx2csv:
#   apt-get install -y python3-openpyxl xlsx2csv
# Usage: bash bench/metadata/run.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-3}
/usr/bin/python3 -c 'import openpyxl' 2>/dev/null && command -v xlsx2csv >/dev/null || {
  echo "needs: apt-get install -y python3-openpyxl xlsx2csv" >&2; exit 1; }
source bench/common/bench.sh
bench_build ovt_metadata_bench
BENCH="$BUILD/bench/metadata/ovt_metadata_bench"
bench_workdir ovt-metadata-bench

# One whole-process run: prints "wall cpu peakKiB"; fails when the tool does.
measure() {
  /usr/bin/time -o "$WORK/time.txt" -f "%e %U %S %M" "$@" >/dev/null 2>&1 || return 1
  awk '{printf "%.2f %.2f %d\n", $1, $2 + $3, $4}' "$WORK/time.txt"
}

declare -A best
# Keeps the best wall time per tool (and that run's CPU time and memory).
keep() {
  local key=$1 line=$2
  if [ -z "${best[$key]:-}" ] || awk -v a="${line%% *}" -v b="${best[$key]%% *}" 'BEGIN{exit !(a < b)}'; then
    best[$key]=$line
  fi
}

row() { printf "%-7s %-30s %8s %8s %10s\n" "$@"; }
row rows tool "wall s" "cpu s" "peak KiB"
for rows in 5000 50000; do
  sheet="$WORK/metadata-$rows.xlsx"
  /usr/bin/python3 bench/metadata/make_sheet.py "$sheet" "$rows"
  /usr/bin/python3 bench/metadata/make_sheet.py "$WORK/header.xlsx" 1
  for _ in $(seq "$rounds"); do
    keep "read$rows" "$(measure "$BENCH" "$sheet" read)"
    keep "ours$rows" "$(measure "$BENCH" "$sheet" "$rows")"
    keep "openpyxl$rows" "$(measure /usr/bin/python3 bench/metadata/read_openpyxl.py "$sheet")"
    keep "xlsx2csv$rows" "$(measure xlsx2csv "$sheet")"
  done
  # The one-row sheet fills a single entry: the driver's status is 1 there.
  /usr/bin/time -o "$WORK/time.txt" -f "%M" "$BENCH" "$WORK/header.xlsx" "$rows" >/dev/null 2>&1 || true
  entries=$(tail -n 1 "$WORK/time.txt")
  read -r rw rc rm <<<"${best[read$rows]}"
  read -r ow oc om <<<"${best[ours$rows]}"
  read -r pw pc pm <<<"${best[openpyxl$rows]}"
  read -r xw xc xm <<<"${best[xlsx2csv$rows]}"
  row "$rows" "reader alone (ours)" "$rw" "$rc" "$rm"
  row "$rows" "metadata import (ours)" "$ow" "$oc" "$om"
  row "$rows" "  of it the entries alone" "" "" "$entries"
  row "$rows" "openpyxl read-only" "$pw" "$pc" "$pm"
  row "$rows" "xlsx2csv" "$xw" "$xc" "$xm"
  ratios() {
    awk -v what="$1" -v o="$2" -v oc="$3" -v p="$pw" -v x="$xw" -v pc="$pc" -v xc="$xc" 'BEGIN{
      printf "        %-15s wall: %.1fx openpyxl, %.1fx xlsx2csv; cpu: %.1fx openpyxl, %.1fx xlsx2csv\n",
        what, p / o, x / o, pc / oc, xc / oc }'
  }
  ratios "reader alone" "$rw" "$rc"
  ratios "import" "$ow" "$oc"
done

echo
printf "%-9s %-26s %8s %8s %10s\n" comment tool "wall s" "cpu s" "peak KiB"
for mib in 8 16 32; do
  sheet="$WORK/comment-$mib.xlsx"
  /usr/bin/python3 bench/metadata/add_comment.py "$WORK/metadata-5000.xlsx" "$sheet" "$mib"
  for _ in $(seq "$rounds"); do
    keep "cread$mib" "$(measure "$BENCH" "$sheet" read)"
    keep "cpy$mib" "$(measure /usr/bin/python3 bench/metadata/read_openpyxl.py "$sheet")"
  done
  printf "%-9s %-26s %8s %8s %10s\n" "$mib MiB" "reader alone (ours)" ${best[cread$mib]}
  printf "%-9s %-26s %8s %8s %10s\n" "$mib MiB" "openpyxl read-only" ${best[cpy$mib]}
done
awk -v a="${best[cread8]%% *}" -v b="${best[cread32]%% *}" 'BEGIN{
  printf "          ours, 32 MiB against 8 MiB: %.1fx the whole time (the comment alone at most 4x when linear, 16x when quadratic)\n", b / a }'
