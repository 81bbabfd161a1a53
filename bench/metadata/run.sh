#!/usr/bin/env bash
# On a metadata.xlsx of 5,000 and 50,000 rows x 10 columns: the program's
# reader loading every cell row by row, and the whole metadata import (into
# an upload list of matching entries, writing its log), each beside openpyxl
# in read-only mode loading every cell and beside Debian's xlsx2csv
# converting the sheet. Each side times its work inside its own process,
# after its start-up and imports (work=, work_cpu=); the goals apply to that
# time, and the whole process's time (start-up and exit included) is printed
# beside it. The drivers are linked only to what they use; the import reads
# the forms of the fake service's "Meta" folder from a file, with no service
# running. Each comparison runs in rounds of a b b a after one warm-up each;
# prints each side's median time, the median of the pair-by-pair ratios with
# their range beside the goal (bench/goals.tsv), the CPU times and peak
# memory. "entries alone" is the same import of a one-row sheet into as many
# entries: the upload list's own share of the memory. Then the reader alone
# on the 5,000-row sheet with a comment of 8 and of 32 MiB inside, paired the
# same way: time grows with the comment's length, not with its square.
# Needs python3-openpyxl, xlsx2csv and GNU time:
#   apt-get install -y time python3-openpyxl xlsx2csv
# Usage: bash bench/metadata/run.sh [rounds]
set -euo pipefail
cd "$(dirname "$0")/../.."
rounds=${1:-3}
/usr/bin/python3 -c 'import openpyxl' 2>/dev/null && command -v xlsx2csv >/dev/null &&
  [ -x /usr/bin/time ] || {
  echo "needs: apt-get install -y time python3-openpyxl xlsx2csv" >&2; exit 1; }
source bench/common/bench.sh
bench_build ovt_metadata_bench ovt_xlsx_read_bench
READER="$BUILD/bench/metadata/ovt_xlsx_read_bench"
IMPORT="$BUILD/bench/metadata/ovt_metadata_bench"
bench_workdir ovt-metadata-bench

# The fake world's answer to the repository links of the folder "Meta".
FORMS="$WORK/forms.json"
/usr/bin/python3 - "$FORMS" <<'PY'
import json, sys
with open("tests/fake/world/metadata.json", encoding="utf-8") as f:
    routes = json.load(f)
body = [r["body"] for r in routes if r["path"] == "api/rest/RepositoryLink" and
        r.get("query", "").startswith("f=1501&")][0]
with open(sys.argv[1], "w", encoding="utf-8") as out:
    json.dump(body, out)
PY

# A whole process, as bench_measure times it, with the figures it printed
# of its own work (the last line starting "work=") beside.
measure_work() {
  BENCH_OUT="$WORK/work.txt" bench_measure "$@" | tr '\n' ' '
  grep '^work=' "$WORK/work.txt" | tail -n 1
}
read_ours() { measure_work "$READER" "$sheet"; }
import_ours() { measure_work "$IMPORT" "$FORMS" "$sheet" "$rows"; }
openpyxl() { measure_work /usr/bin/python3 bench/metadata/read_openpyxl.py "$sheet"; }
xlsx2csv_tool() { measure_work /usr/bin/python3 bench/metadata/convert_xlsx2csv.py "$sheet"; }

/usr/bin/python3 bench/metadata/make_sheet.py "$WORK/header.xlsx" 1
echo "(ratio: the peer's time / ours, pair by pair; above 1, ours is faster;"
echo " work: timed inside each process, after its start-up; process: the whole process)"
for rows in 5000 50000; do
  sheet="$WORK/metadata-$rows.xlsx"
  /usr/bin/python3 bench/metadata/make_sheet.py "$sheet" "$rows"
  bench_pairs "read-openpyxl-$rows" "$rounds" read_ours openpyxl
  bench_pairs "read-xlsx2csv-$rows" "$rounds" read_ours xlsx2csv_tool
  bench_pairs "import-openpyxl-$rows" "$rounds" import_ours openpyxl
  bench_pairs "import-xlsx2csv-$rows" "$rounds" import_ours xlsx2csv_tool
  # The one-row sheet fills a single entry: the driver's status is 1 there.
  /usr/bin/time -o "$WORK/time.txt" -f "%M" "$IMPORT" "$FORMS" "$WORK/header.xlsx" "$rows" \
    >/dev/null 2>&1 || true
  echo "$rows rows:"
  if [ "$rows" = 5000 ]; then
    bench_report metadata.read_openpyxl_5000 "reader alone" "read-openpyxl-$rows" ours openpyxl
    bench_report metadata.read_openpyxl_5000_process "  process" "read-openpyxl-$rows" ours openpyxl
  else
    bench_report metadata.read_openpyxl_50000 "reader alone" "read-openpyxl-$rows" ours openpyxl
    bench_report metadata.read_openpyxl_50000_process "  process" "read-openpyxl-$rows" ours openpyxl
  fi
  bench_report metadata.read_xlsx2csv "" "read-xlsx2csv-$rows" ours xlsx2csv
  bench_report metadata.read_xlsx2csv_process "  process" "read-xlsx2csv-$rows" ours xlsx2csv
  bench_report metadata.import_openpyxl "import" "import-openpyxl-$rows" ours openpyxl
  bench_report metadata.import_openpyxl_process "  process" "import-openpyxl-$rows" ours openpyxl
  bench_report metadata.import_xlsx2csv "" "import-xlsx2csv-$rows" ours xlsx2csv
  bench_report metadata.import_xlsx2csv_process "  process" "import-xlsx2csv-$rows" ours xlsx2csv
  bench_report metadata.peak "import peak" "import-openpyxl-$rows" ours openpyxl
  echo "               of the import's peak, the entries alone $(tail -n 1 "$WORK/time.txt") KiB"
done

echo
/usr/bin/python3 bench/metadata/add_comment.py "$WORK/metadata-5000.xlsx" "$WORK/comment-8.xlsx" 8
/usr/bin/python3 bench/metadata/add_comment.py "$WORK/metadata-5000.xlsx" "$WORK/comment-32.xlsx" 32
read_8() { measure_work "$READER" "$WORK/comment-8.xlsx"; }
read_32() { measure_work "$READER" "$WORK/comment-32.xlsx"; }
bench_pairs comment "$rounds" read_8 read_32
echo "the reader alone, 5,000 rows with a comment of 32 MiB against one of 8 MiB"
echo "(ratio: the 32 MiB time / the 8 MiB one; the comment alone at most 4 when linear, 16 when quadratic)"
bench_report metadata.comment comment comment "8 MiB" "32 MiB"
