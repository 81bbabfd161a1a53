#!/usr/bin/env bash
# Expands a remote folder of 10,000 and one of 100,000 documents (half of
# them with working copies) in the remote tree and sorts each by every column,
# against the fake service over loopback: one whole process per size, in
# rounds of a b b a after one warm-up each. Prints each figure's growth from
# the small folder to the large one (the median of the pair-by-pair ratios
# with their range) beside the goal (bench/goals.tsv), the time of the
# service request alone, and the large folder's peak memory: the tree's own
# (two expansions and a sort by every column, measured by the driver before
# it lists the folder itself) beside its goal, and the whole process's, which
# also holds the second copy of the listing the "service request alone"
# rounds fetch and parse while the tree keeps its rows.
# Usage: [ROUNDS=2] bash bench/trees/run.sh [small documents] [large documents]
set -euo pipefail
cd "$(dirname "$0")/../.."
SMALL=${1:-10000}
LARGE=${2:-100000}
ROUNDS=${ROUNDS:-2}

source bench/common/bench.sh
bench_build ovt_tree_bench
BENCH="$BUILD/bench/trees/ovt_tree_bench"

bench_workdir ovt-tree-bench

# A world in $WORK/$1: one project, one documents folder of $1 documents;
# every second document gets a working copy, every fourth of them a changed
# one.
make_world() {
/usr/bin/python3 - "$WORK/$1" "$1" <<'PY'
import json, os, random, sys
work, count = sys.argv[1], int(sys.argv[2])
os.makedirs(work + "/world")
os.makedirs(work + "/temp/1/10")
random.seed(7)
docs = []
for i in range(count):
    name = "Document %05d %s.%s" % (random.randrange(100000), "abcdefghij"[i % 10],
                                     ["pdf", "docx", "dwg", "txt", "xlsx"][i % 5])
    size = random.randrange(1, 4096)
    docs.append({"ObjectType": "DOCUMENT", "ID": 100000 + i, "Name": name, "FolderID": 10,
                 "Description": "Description %d" % random.randrange(count), "Size": size,
                 "Uploaded": "20%02d-%02d-%02dT%02d:00:00Z" % (10 + i % 14, 1 + i % 12, 1 + i % 28, i % 24),
                 "RevisionNr": 1, "LastRevision": 1, "StatusID": 1})
    if i % 2 == 0:
        with open(work + "/temp/1/10/" + name, "wb") as f:
            f.write(b"x" * (size + (1 if i % 4 == 0 else 0)))
def route(path, query, items):
    return {"method": "GET", "path": path, "query": query, "body": {"Result": "OK", "Items": items}}
routes = [
    route("api/rest/Project", "", [{"ObjectType": "PROJECT", "ID": 1, "Name": "Bench", "NrChildren": 1,
                                    "Flags": {"Free": False}}]),
    route("api/rest/Folder", "p=1&nritems=true", [{"ObjectType": "FOLDER", "ID": 10, "Name": "Big",
          "Path": "Big", "Type": "DOCUMENTS", "ParentID": 0, "ProjectID": 1, "NrChildren": 0,
          "NrItems": count, "Access": {"VIEW": True, "DOWNLOAD": True}}]),
    route("api/rest/Folder", "p=1&parent=10&nritems=true", []),
    route("api/rest/Document", "f=10", docs),
]
with open(work + "/world/bench.json", "w") as f:
    json.dump(routes, f)
PY
}

# One fake service per size; the fake only takes bearer tokens it issued: it
# issues the bench's one.
FAKES=()
stop_fakes() { for pid in "${FAKES[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap 'stop_fakes; bench_cleanup' EXIT
for size in "$SMALL" "$LARGE"; do
  make_world "$size"
  bench_fake_service --world "$WORK/$size/world"
  FAKES+=("$SERVER_PID")
  SERVER_PID=""
  curl -s -X POST -H 'Content-Type: application/json' -d '{"access": "bench"}' \
    "http://127.0.0.1:$PORT/__fake/issue" > /dev/null
  declare "PORT_$size=$PORT"
done

# One whole process on the folder of $1 documents: its figures as name=value
# (milliseconds; the sorts as sort_<column>_<order>) and its peak memory.
tree_run() {
  local port_name="PORT_$1"
  BENCH_OUT="$WORK/tree.out" bench_measure env QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}" \
    "$BENCH" "http://127.0.0.1:${!port_name}/" 1 10 "$WORK/$1/temp" | tr '\n' ' '
  awk '
    /^service request alone/ { printf " request=%s", $4 }
    /^peak memory of the tree alone/ { printf " tree_peak_mb=%.1f", $7 * 1024 / 1e6 }
    /^expand in the tree/ { printf " expand=%s", $5 }
    /^sort by Local, states not cached/ { printf " sort_Local_uncached=%s", $7 }
    /^sort by .*two sorts and a paint/ {
      line = $0; sub(/^sort by /, "", line); sub(/Date Uploaded/, "Date", line)
      split(line, f); printf " sort_%s_%s=%s", f[1], f[2], f[3] }
    END { print "" }' "$WORK/tree.out"
}
tree_small() { tree_run "$SMALL"; }
tree_large() { tree_run "$LARGE"; }
bench_pairs trees "$ROUNDS" tree_small tree_large

echo "remote tree, $SMALL against $LARGE documents; whole processes, $ROUNDS rounds of a b b a"
echo "(ratio: the large folder's time / the small one's, pair by pair)"
bench_report trees.request "service request" trees "$SMALL" "$LARGE"
bench_report trees.expand "expand" trees "$SMALL" "$LARGE"
for figure in $(tr ' ' '\n' < "$WORK/trees.a" | sed -n 's/^\(sort_[^=]*\)=.*/\1/p' | sort -u); do
  bench_report trees.sort "${figure#sort_}" trees "$SMALL" "$LARGE" "$figure"
done
bench_report trees.peak "tree peak MB" trees "$SMALL" "$LARGE"
bench_report trees.process_peak "process peak MB" trees "$SMALL" "$LARGE"
