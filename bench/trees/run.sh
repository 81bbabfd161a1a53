#!/usr/bin/env bash
# Expands a remote folder of 10,000 documents (half of them with working
# copies) in the remote tree and sorts it by each column, against the fake
# service over loopback; prints each figure beside the time of the service
# request alone, and the process's peak memory.
# Usage: bash bench/trees/run.sh [documents]
set -euo pipefail
cd "$(dirname "$0")/../.."
COUNT=${1:-10000}

source bench/common/bench.sh
bench_build ovt_tree_bench
BENCH="$BUILD/bench/trees/ovt_tree_bench"

bench_workdir ovt-tree-bench

# The world: one project, one documents folder of COUNT documents; every
# second document gets a working copy, every fourth of them a changed one.
/usr/bin/python3 - "$WORK" "$COUNT" <<'PY'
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

bench_fake_service --world "$WORK/world"
# The fake only takes bearer tokens it issued: it issues the bench's one.
curl -s -X POST -H 'Content-Type: application/json' -d '{"access": "bench"}' \
  "http://127.0.0.1:$PORT/__fake/issue" > /dev/null

QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} /usr/bin/time -f %M -o "$WORK/peak.txt" \
  "$BENCH" "http://127.0.0.1:$PORT/" 1 10 "$WORK/temp"
# The request alone is timed inside the same process, so there is one peak.
echo "peak memory of the process (tree, sorting and the request alone): $(tail -1 "$WORK/peak.txt") KiB"
