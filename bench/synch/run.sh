#!/usr/bin/env bash
# A second run of an upload synch with no changes, over 10,000 files in 100
# folders (1 GiB in all), against the fake service, side by side with sha1sum
# over the same files. Prints both times, their ratio and the requests of the
# run (one listing per folder, nothing per file).
# Usage: bash bench/synch/run.sh [folders] [files per folder] [total MiB]
set -euo pipefail
cd "$(dirname "$0")/../.."
FOLDERS=${1:-100}
FILES=${2:-100}
TOTAL_MIB=${3:-1024}
PY=/usr/bin/python3

source bench/common/bench.sh
bench_build OrvaniVantuTransfer ovt_synch_bench_settings
PROGRAM="$BUILD/OrvaniVantuTransfer"

# In memory when there is room for three copies of the files.
bench_workdir ovt-synch-bench $((TOTAL_MIB * 3))

echo "making $((FOLDERS * FILES)) files in $FOLDERS folders, $TOTAL_MIB MiB, under $WORK"
SIZE=$((TOTAL_MIB * 1024 * 1024 / (FOLDERS * FILES)))
$PY - "$WORK/up" "$FOLDERS" "$FILES" "$SIZE" <<'PYEOF'
import os, sys
root, folders, files, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
block = os.urandom(1 << 20)
n = 0
for f in range(folders):
    d = os.path.join(root, "folder%03d" % f)
    os.makedirs(d)
    for i in range(files):
        n += 1
        start = (n * 7919) % (len(block) - size) if size < len(block) else 0
        with open(os.path.join(d, "file%04d.bin" % i), "wb") as out:
            out.write(n.to_bytes(8, "little") + block[start:start + size - 8])
PYEOF

# The fake service with one project and an empty upload folder.
bench_fake_service
URL="http://127.0.0.1:$PORT/"
control() { curl -s -X POST -H 'Content-Type: application/json' -d "$2" "${URL}__fake/$1"; }
control store '{"projects":[{"ID":101,"Name":"Bench"}],
  "folders":[{"ID":1003,"Name":"Up","ParentID":0,"ProjectID":101,"Path":"/Up"}],
  "documents":[],"statuses":[{"ID":1,"Name":"Draft","Sequence":1}],"admin":true,"keep":false}' >/dev/null

export HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config"
export XDG_CACHE_HOME="$WORK/cache" XDG_RUNTIME_DIR="$WORK/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
CONFIG="$XDG_DATA_HOME/Tobrin/TobrinTransfer"
mkdir -p "$CONFIG"
"$BUILD/bench/synch/ovt_synch_bench_settings" "$CONFIG/TobrinTransfer.conf" "$URL" "$WORK/up" 1003

now() { date +%s.%N; }
echo "first run (uploads everything, not timed as the figure)..."
t0=$(now)
"$PROGRAM" id 1 || { echo "first run failed:"; tail -5 "$CONFIG/synch_log.txt"; exit 1; }
t1=$(now)
echo "  first run: $(echo "$t1 - $t0" | bc) s"

best_ours=""
best_sha=""
for round in 1 2 3; do
  t0=$(now)
  find "$WORK/up" -type f ! -name .property -print0 | xargs -0 sha1sum >/dev/null
  t1=$(now)
  control clear '{}' >/dev/null
  "$PROGRAM" id 1 || { echo "second run failed:"; tail -5 "$CONFIG/synch_log.txt"; exit 1; }
  t2=$(now)
  sha=$(echo "$t1 - $t0" | bc)
  ours=$(echo "$t2 - $t1" | bc)
  [ -z "$best_sha" ] || [ "$(echo "$sha < $best_sha" | bc)" = 1 ] && best_sha=$sha
  [ -z "$best_ours" ] || [ "$(echo "$ours < $best_ours" | bc)" = 1 ] && best_ours=$ours
done

REQUESTS=$(control requests '{}' | $PY -c 'import json,sys
reqs=json.load(sys.stdin)["requests"]
kinds={}
for r in reqs:
    key=r["method"]+" "+r["target"].split("?")[0]
    kinds[key]=kinds.get(key,0)+1
print(len(reqs))
for k,v in sorted(kinds.items()): print("    %6d  %s" % (v,k))')
echo
echo "second run, no changes, $((FOLDERS * FILES)) files in $FOLDERS folders, $TOTAL_MIB MiB (best of 3):"
printf '  sha1sum over the files:  %8.3f s\n' "$best_sha"
printf '  synch run (whole program): %6.3f s\n' "$best_ours"
printf '  ratio:                   %8.2f x (goal: at most 1.5)\n' "$(echo "$best_ours / $best_sha" | bc -l)"
echo "  requests of the last run: $(echo "$REQUESTS" | head -1)"
echo "$REQUESTS" | tail -n +2


# Peak memory of each side, from one more untimed run of each under
# /usr/bin/time (sha1sum's side: the largest process of the pipeline).
/usr/bin/time -f %M -o "$WORK/peak.sha" bash -c \
  'find "$1" -type f ! -name .property -print0 | xargs -0 sha1sum >/dev/null' _ "$WORK/up"
/usr/bin/time -f %M -o "$WORK/peak.ours" "$PROGRAM" id 1 ||
  { echo "peak memory run failed:"; tail -5 "$CONFIG/synch_log.txt"; exit 1; }
echo "  peak memory: synch run $(tail -1 "$WORK/peak.ours") KiB, sha1sum side $(tail -1 "$WORK/peak.sha") KiB"
