#!/usr/bin/env bash
# Synch runs against the fake service (64-byte files unless said otherwise),
# each figure beside its goal from bench/goals.tsv:
#  - the first run of one folder of 1k, 2k, 4k and 8k files, both directions,
#    with the time per doubling (cost in proportion to the files);
#  - the no-change run of a chain of folders 1,000 deep against the same
#    folders side by side, one level deep (the cost of depth itself), and
#    against a chain 250 deep (cost in step with the depth: x4), each pair of
#    trees making the same requests per folder, in paired A B B A rounds
#    (their first runs beside them);
#  - the peak memory of a no-change run over 50,000 entries in one folder,
#    both directions;
#  - a second run of an upload synch with no changes over 10,000 files in 100
#    folders, small files (64 MiB in all, 6.7 KB each) and large ones (1 GiB
#    in all), side by side with sha1sum over the same files, whole processes:
#    the median of paired ratios (rounds a b b a after a warm-up of each) of
#    wall and of CPU time, and system calls per file under strace (beyond
#    sha1sum's), with the requests of the run (one listing per folder,
#    nothing per file).
#  - the peak memory of an upload synch run whose folder's subfolder list,
#    then its document listing, is a valid answer of 250 MiB, beside the
#    same run with a small one and the goal (that run's peak plus a share of
#    the answer's size).
# Usage: bash bench/synch/run.sh [folders] [files per folder] [total MiB]
# SYNCH_BENCH_MANY (default 50000) and SYNCH_BENCH_DEPTH (default 1000) change
# the sizes of the memory and depth figures, SYNCH_BENCH_SMALL_MIB (default
# 64) the small files' total, SYNCH_BENCH_LISTING_MIB (default 250) the large
# listings' size; SYNCH_BENCH_SCALE=0 leaves out the first-run, depth and
# memory figures (SYNCH_BENCH_SCALE=chain runs the depth figures alone),
# SYNCH_BENCH_LISTING_MIB=0 the large listings and SYNCH_BENCH_NOCHANGE=0 the
# no-change runs beside sha1sum, and
# SYNCH_BENCH_ROUNDS (default 3) the number of A B B A rounds of those and of
# the depth figures. With OLD=<source tree of an earlier commit>, its
# program is built there and its no-change runs are timed in the same rounds
# (a b c c b a), new/old lines beside the ratios to sha1sum.
set -euo pipefail
cd "$(dirname "$0")/../.."
FOLDERS=${1:-100}
FILES=${2:-100}
TOTAL_MIB=${3:-1024}
MANY=${SYNCH_BENCH_MANY:-50000}
DEPTH=${SYNCH_BENCH_DEPTH:-1000}
SMALL_MIB=${SYNCH_BENCH_SMALL_MIB:-64}
SCALE=${SYNCH_BENCH_SCALE:-1}
LISTING_MIB=${SYNCH_BENCH_LISTING_MIB:-250}
NOCHANGE=${SYNCH_BENCH_NOCHANGE:-1}
PY=/usr/bin/python3

source bench/common/bench.sh
bench_build OrvaniVantuTransfer ovt_synch_bench_settings
PROGRAM="$BUILD/OrvaniVantuTransfer"
bench_old_build OrvaniVantuTransfer
OLD_PROGRAM="$OLD_BUILD/OrvaniVantuTransfer"

# In memory when there is room for three copies of the files.
bench_workdir ovt-synch-bench $((TOTAL_MIB * 3))

# $FOLDERS folders of $FILES files, $1 MiB in all, under $WORK/up (made anew).
make_files() {
  rm -rf "$WORK/up"
  echo "making $((FOLDERS * FILES)) files in $FOLDERS folders, $1 MiB, under $WORK"
  $PY - "$WORK/up" "$FOLDERS" "$FILES" "$(($1 * 1024 * 1024 / (FOLDERS * FILES)))" <<'PYEOF'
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
}

# The fake service with one project and an empty upload folder.
bench_fake_service
URL="http://127.0.0.1:$PORT/"
control() { curl -s -X POST -H 'Content-Type: application/json' -d "$2" "${URL}__fake/$1"; }
control_file() { curl -s -X POST -H 'Content-Type: application/json' --data-binary "@$2" "${URL}__fake/$1"; }
control store '{"projects":[{"ID":101,"Name":"Bench"}],
  "folders":[{"ID":1003,"Name":"Up","ParentID":0,"ProjectID":101,"Path":"/Up"}],
  "documents":[],"statuses":[{"ID":1,"Name":"Draft","Sequence":1}],"admin":true,"keep":false}' >/dev/null

export HOME="$WORK/home" XDG_DATA_HOME="$WORK/data" XDG_CONFIG_HOME="$WORK/config"
export XDG_CACHE_HOME="$WORK/cache" XDG_RUNTIME_DIR="$WORK/runtime" QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
CONFIG="$XDG_DATA_HOME/Tobrin/TobrinTransfer"
mkdir -p "$CONFIG"
now() { date +%s.%N; }

# ---------------------------------------------------------------- scale
# A fresh store: folder 1003 "Up" empty, folder 1001 "Down" with $1 documents
# of 64 bytes ("up": none, and nothing uploaded is kept).
scale_store() {
  $PY - "$1" "${2:-}" > "$WORK/store.json" <<'PYEOF'
import json, sys
n, kind = int(sys.argv[1]), sys.argv[2]
folders = [{"ID": 1003, "Name": "Up", "ParentID": 0, "ProjectID": 101, "Path": "/Up"},
           {"ID": 1001, "Name": "Down", "ParentID": 0, "ProjectID": 101, "Path": "/Down"}]
documents = [{"ID": 300000 + i, "FolderID": 1001, "Name": "file%05d.txt" % i,
              "content": "%063d" % i} for i in range(n)]
print(json.dumps({"projects": [{"ID": 101, "Name": "Bench"}], "folders": folders,
                  "documents": documents, "statuses": [{"ID": 1, "Name": "Draft", "Sequence": 1}],
                  "admin": True, "keep": kind != "up"}))
PYEOF
  control_file store "$WORK/store.json" >/dev/null
}
# $1 folder with $2 files of 64 bytes.
scale_files() {
  $PY - "$1" "$2" <<'PYEOF'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
os.makedirs(root)
for i in range(n):
    with open(os.path.join(root, "file%05d.txt" % i), "w") as out:
        out.write("%063d" % i + "\n")
PYEOF
}
# Writes synch 1 for folder $1, remote folder $2, direction $3.
scale_settings() {
  rm -f "$CONFIG/TobrinTransfer.conf" "$CONFIG/synch_log.txt"
  "$BUILD/bench/synch/ovt_synch_bench_settings" "$CONFIG/TobrinTransfer.conf" "$URL" "$1" "$2" "$3"
}
# Runs synch 1; sets SECONDS_TAKEN and PEAK_MB (the process's peak memory).
scale_run() {
  local t0 t1
  control clear '{}' >/dev/null
  t0=$(now)
  /usr/bin/time -f %M -o "$WORK/peak" "$PROGRAM" id 1 ||
    { echo "run failed:"; grep ERROR "$CONFIG/synch_log.txt" | head -5; exit 1; }
  t1=$(now)
  SECONDS_TAKEN=$(echo "$t1 - $t0" | bc)
  PEAK_MB=$(awk '{printf "%.1f", $1 / 1024}' "$WORK/peak")
}

if [ "$SCALE" = chain ]; then
  LISTING_MIB=0 NOCHANGE=0
fi
if [ "$SCALE" != 0 ]; then
if [ "$SCALE" != chain ]; then
echo "first run of one folder, 64-byte files:"
printf '  %-9s %7s %10s %10s %8s\n' direction files seconds "x per 2x" "peak MB"
for direction in upload download; do
  previous=""
  for n in 1000 2000 4000 8000; do
    local_folder="$WORK/scale/$direction$n"
    if [ $direction = upload ]; then
      scale_store 0 up; scale_files "$local_folder" $n; scale_settings "$local_folder" 1003 master
    else
      scale_store $n; mkdir -p "$local_folder"; scale_settings "$local_folder" 1001 slave
    fi
    scale_run
    ratio="-"
    mark=""
    if [ -n "$previous" ]; then
      ratio=$(printf '%.2f' "$(echo "$SECONDS_TAKEN / $previous" | bc -l)")
      case $(bench_judge synch.doubling "$ratio") in *MISSED) mark="  MISSED" ;; esac
    fi
    printf '  %-9s %7d %10.3f %10s %8s%s\n' $direction $n "$SECONDS_TAKEN" "$ratio" "$PEAK_MB" "$mark"
    previous=$SECONDS_TAKEN
    rm -rf "$local_folder"
  done
done
printf '  (%s x per doubling; MISSED marks a step over it)\n' "$(bench_goal_text synch.doubling)"
fi

# ---------------------------------------------------------------- depth
# Three trees of one shape per folder: a chain of folders $DEPTH deep ("d"
# in "d"), the same $DEPTH folders side by side, and a chain a quarter as
# deep. Each of those folders holds one 64-byte file and an empty folder
# "e", so a walk makes the same requests whatever the shape (an upload lists
# the subfolders of a folder only where it has some locally; the runs print
# their requests). Made as local folders (upload) or as remote ones
# (download) under the top folders the sides synch.
depth_trees() {
  $PY - "$1" "$DEPTH" "$WORK/depth" "$WORK/store.json" <<'PYEOF'
import json, os, sys
direction, depth, root, store = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4]
# side: (local folder, remote top id, levels, chain or side by side)
sides = [("chain", 1001, depth, True), ("siblings", 1002, depth, False),
         ("quarter", 1004, depth // 4, True)]
folders = [{"ID": fid, "Name": name, "ParentID": 0, "ProjectID": 101, "Path": "/" + name}
           for name, fid, _, _ in sides]
documents = []
next_id = [20000]
def remote(parent, path, name):
    next_id[0] += 1
    folders.append({"ID": next_id[0], "Name": name, "ParentID": parent, "ProjectID": 101,
                    "Path": path + "/" + name})
    return next_id[0], path + "/" + name
for name, top, levels, chain in sides:
    local = os.path.join(root, direction + "-" + name)
    os.makedirs(local)
    if direction != "upload":
        continue
    d = local
    for level in range(levels):
        d = os.path.join(d if chain else local, "d" if chain else "d%05d" % level)
        os.makedirs(os.path.join(d, "e"))
        with open(os.path.join(d, "f.txt"), "w") as out:
            out.write("%063d" % level + "\n")
for name, top, levels, chain in sides:
    if direction == "upload":
        continue
    parent, path = top, "/" + name
    for level in range(levels):
        fid, fpath = remote(parent if chain else top, path if chain else "/" + name,
                            "d" if chain else "d%05d" % level)
        remote(fid, fpath, "e")
        documents.append({"ID": 300000 + next_id[0], "FolderID": fid, "Name": "f.txt",
                          "content": "%063d" % level})
        if chain:
            parent, path = fid, fpath
with open(store, "w") as out:
    json.dump({"projects": [{"ID": 101, "Name": "Bench"}], "folders": folders,
               "documents": documents, "statuses": [{"ID": 1, "Name": "Draft", "Sequence": 1}],
               "admin": True, "keep": direction != "upload"}, out)
PYEOF
  control_file store "$WORK/store.json" >/dev/null
}
# A run of synch 1 over the side $1 (chain, siblings or quarter) in the
# direction $DEPTH_DIRECTION, measured as a whole process.
depth_run() {
  local top
  case $1 in chain) top=1001 ;; siblings) top=1002 ;; *) top=1004 ;; esac
  scale_settings "$WORK/depth/$DEPTH_DIRECTION-$1" "$top" \
    "$([ "$DEPTH_DIRECTION" = upload ] && echo master || echo slave)"
  control clear '{}' >/dev/null
  bench_measure "$PROGRAM" id 1
}
depth_chain() { depth_run chain; }
depth_siblings() { depth_run siblings; }
depth_quarter() { depth_run quarter; }
# The requests the fake service saw since the last run started.
depth_requests() {
  control requests '{}' | $PY -c 'import json,sys; print(len(json.load(sys.stdin)["requests"]))'
}

rounds=${SYNCH_BENCH_ROUNDS:-3}
echo
echo "a chain of folders $DEPTH deep against the same folders side by side and a chain" \
  "$((DEPTH / 4)) deep, one 64-byte file and an empty folder in each (no-change runs," \
  "paired A B B A rounds, $rounds of them):"
for DEPTH_DIRECTION in upload download; do
  rm -rf "$WORK/depth"
  depth_trees "$DEPTH_DIRECTION"
  for side in chain siblings quarter; do
    line=$(depth_run "$side")
    printf '  %-9s %-8s first run: %s\n' "$DEPTH_DIRECTION" "$side" "$line"
  done
  for side in chain siblings quarter; do
    depth_run "$side" > /dev/null
    printf '  %-9s %-8s requests of a no-change run: %s\n' "$DEPTH_DIRECTION" "$side" "$(depth_requests)"
  done
  bench_pairs depth-siblings "$rounds" depth_chain depth_siblings
  bench_report synch.depth "  $DEPTH_DIRECTION" depth-siblings "$DEPTH deep" "side by side"
  bench_pairs depth-quarter "$rounds" depth_chain depth_quarter
  bench_report synch.depth_growth "  $DEPTH_DIRECTION" depth-quarter "$DEPTH deep" "$((DEPTH / 4)) deep"
done
rm -rf "$WORK/depth"

if [ "$SCALE" != chain ]; then
echo
echo "no-change run over $MANY entries in one folder:"
for direction in upload download; do
  local_folder="$WORK/scale/many-$direction"
  if [ $direction = upload ]; then
    scale_store 0 up; scale_files "$local_folder" "$MANY"; scale_settings "$local_folder" 1003 master
  else
    scale_store "$MANY"; mkdir -p "$local_folder"; scale_settings "$local_folder" 1001 slave
  fi
  scale_run
  first=$SECONDS_TAKEN
  scale_run
  printf '  %-9s first run %8.3f s, no-change run %8.3f s, peak %s MB (%s)\n' \
    $direction "$first" "$SECONDS_TAKEN" "$PEAK_MB" "$(bench_judge synch.many_peak "$PEAK_MB")"
  rm -rf "$local_folder"
done
fi
rm -rf "$WORK/scale"
echo
fi

# ------------------------------------------------------- large listings
# A listing answer of $2 MiB of kind $1 ("folders" or "documents") in
# $WORK/listing.json: items of 128 KiB each, every one valid and of the kind
# the synch reads, with a field it doesn't keep filling it out.
listing_file() {
  $PY - "$1" "$2" "$WORK/listing.json" <<'PYEOF'
import json, sys
kind, mib, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
item_size = 128 * 1024
count = max(1, mib * 1024 * 1024 // item_size)
with open(path, "w") as out:
    out.write('{"Result":"OK","Items":[')
    for i in range(count):
        if kind == "folders":
            item = {"ObjectType": "Folder", "ID": 500000 + i, "Name": "remote%06d" % i,
                    "ParentID": 1003, "ProjectID": 101, "Path": "/Up/remote%06d" % i,
                    "Type": "documents"}
        else:
            item = {"ObjectType": "Document", "ID": 600000 + i, "Name": "remote%06d.txt" % i,
                    "FolderID": 1003, "RevisionID": 700000 + i, "RevisionNr": 1, "Size": 64,
                    "Uploaded": "2026-01-01T00:00:00Z"}
        text = json.dumps(item, separators=(",", ":"))
        notes = max(0, item_size - len(text) - 12)
        out.write(("," if i else "") + text[:-1] + ',"Notes":"' + "n" * notes + '"}')
    out.write("]}")
PYEOF
}
# The upload synch of a folder holding one file and one subfolder, its remote
# folder's listing of kind $1 scripted as $2 MiB; sets PEAK_MB.
listing_run() {
  local query path
  if [ "$1" = folders ]; then
    path=api/rest/Folder query="p=0&parent=1003&nritems=true"
  else
    path=api/rest/Document query="f=1003"
  fi
  listing_file "$1" "$2"
  control store '{"projects":[{"ID":101,"Name":"Bench"}],
    "folders":[{"ID":1003,"Name":"Up","ParentID":0,"ProjectID":101,"Path":"/Up"}],
    "documents":[],"statuses":[{"ID":1,"Name":"Draft","Sequence":1}],"admin":true,"keep":false}' >/dev/null
  control script "{\"path\":\"$path\",\"query\":\"$query\",\"method\":\"GET\",\"count\":-1,
    \"answer\":{\"file\":{\"path\":\"$WORK/listing.json\"}}}" >/dev/null
  rm -rf "$WORK/listing"
  mkdir -p "$WORK/listing/Sub"
  echo one > "$WORK/listing/a.txt"
  echo two > "$WORK/listing/Sub/b.txt"
  scale_settings "$WORK/listing" 1003 master
  scale_run
  control reset '{}' >/dev/null
  rm -rf "$WORK/listing" "$WORK/listing.json"
}
if [ "$LISTING_MIB" != 0 ]; then
  echo "peak memory of an upload synch run with one large listing answer:"
  for kind in folders documents; do
    listing_run $kind 1
    small=$PEAK_MB
    listing_run $kind "$LISTING_MIB"
    label="subfolder list"
    [ $kind = documents ] && label="document listing"
    bound=$(echo "$small + $(bench_goal synch.listing) * $LISTING_MIB" | bc -l)
    mark=""
    [ "$(echo "$PEAK_MB > $bound" | bc -l)" = 1 ] && mark=", MISSED"
    printf '  %-16s of %4d MiB: peak %7.1f MiB, with a 1-MiB one %6.1f MiB (goal: under %.1f%s)\n' \
      "$label" "$LISTING_MIB" "$PEAK_MB" "$small" "$bound" "$mark"
  done
  echo
fi

# ------------------------------------------------- no changes vs sha1sum
# The second run of an upload synch of $WORK/up, made with $1 MiB, against
# sha1sum over the same files, whole processes.
no_change_vs_sha1sum() {
  make_files "$1"
  control store '{"projects":[{"ID":101,"Name":"Bench"}],
    "folders":[{"ID":1003,"Name":"Up","ParentID":0,"ProjectID":101,"Path":"/Up"}],
    "documents":[],"statuses":[{"ID":1,"Name":"Draft","Sequence":1}],"admin":true,"keep":false}' >/dev/null
  rm -f "$CONFIG/TobrinTransfer.conf" "$CONFIG/synch_log.txt"
  "$BUILD/bench/synch/ovt_synch_bench_settings" "$CONFIG/TobrinTransfer.conf" "$URL" "$WORK/up" 1003
  echo "first run (uploads everything, not timed as the figure)..."
  local t0 t1
  t0=$(now)
  "$PROGRAM" id 1 || { echo "first run failed:"; tail -5 "$CONFIG/synch_log.txt"; exit 1; }
  t1=$(now)
  echo "  first run: $(echo "$t1 - $t0" | bc) s"

  # Paired rounds a b b a (a: the synch run, b: sha1sum), each side warmed
  # up once first; each pair's ratio of wall and of CPU time (user + system,
  # children included).
  local rounds=${SYNCH_BENCH_ROUNDS:-3}
  timed_sha1sum() {
    bench_measure bash -c \
      'find "$1" -type f ! -name .property -print0 | xargs -0 sha1sum >/dev/null' _ "$WORK/up"
  }
  timed_synch() {
    control clear '{}' >/dev/null
    bench_measure "$PROGRAM" id 1 ||
      { echo "second run failed:" >&2; tail -5 "$CONFIG/synch_log.txt" >&2; exit 1; }
  }
  timed_old() {
    control clear '{}' >/dev/null
    bench_measure "$OLD_PROGRAM" id 1 ||
      { echo "old build's run failed:" >&2; tail -5 "$CONFIG/synch_log.txt" >&2; exit 1; }
  }
  bench_pairs nochange "$rounds" timed_synch timed_sha1sum "$(bench_old_side timed_old)"
  local summary
  summary=$($PY - "$WORK/nochange.a" "$WORK/nochange.b" "$WORK/nochange.c" <<'PYEOF'
import os, statistics, sys
sys.path.insert(0, "bench/common")
import pairs
ours, sha1sum = pairs.read_runs(sys.argv[1]), pairs.read_runs(sys.argv[2])
old = pairs.read_runs(sys.argv[3]) if os.path.exists(sys.argv[3]) else None
def figure(label, goal):
    ratios = pairs.ratios(ours, sha1sum, goal.figure, goal.ratio)
    print("  %-9s sha1sum median %7.3f s, synch run median %7.3f s, ratio %5.2f x "
          "(range %.2f-%.2f, %d pairs; %s)"
          % (label, statistics.median(r[goal.figure] for r in sha1sum),
             statistics.median(r[goal.figure] for r in ours), statistics.median(ratios),
             min(ratios), max(ratios), len(ratios), goal.judged(statistics.median(ratios))))
    if old:
        # The old build's time over the new one's: above 1, the new is faster.
        print("  %-9s %s" % ("", pairs.old_lines(ours, old, goal.figure, "new")[0].strip()))
figure("wall:", pairs.goal("synch.nochange"))
figure("CPU:", pairs.goal("synch.nochange_cpu"))
PYEOF
)

  local requests
  requests=$(control requests '{}' | $PY -c 'import json,sys
reqs=json.load(sys.stdin)["requests"]
kinds={}
for r in reqs:
    key=r["method"]+" "+r["target"].split("?")[0]
    kinds[key]=kinds.get(key,0)+1
print(len(reqs))
for k,v in sorted(kinds.items()): print("    %6d  %s" % (v,k))')
  echo
  echo "second run, no changes, $((FOLDERS * FILES)) files in $FOLDERS folders, $1 MiB" \
    "(paired A B B A rounds, $rounds of them):"
  echo "$summary"

  # System calls of each side, from one more run of each under strace.
  if ! command -v strace >/dev/null; then
    echo "  installing strace..."
    sudo -n apt-get install -y -qq strace >/dev/null 2>&1 || apt-get install -y -qq strace >/dev/null 2>&1 || true
  fi
  if command -v strace >/dev/null; then
    local files=$((FOLDERS * FILES)) sha_calls ours_calls
    strace -f -c -o "$WORK/strace.sha" bash -c \
      'find "$1" -type f ! -name .property -print0 | xargs -0 sha1sum >/dev/null' _ "$WORK/up"
    control clear '{}' >/dev/null
    strace -f -c -o "$WORK/strace.ours" "$PROGRAM" id 1 ||
      { echo "strace run failed:"; tail -5 "$CONFIG/synch_log.txt"; exit 1; }
    sha_calls=$(awk '$NF == "total" { print $4 }' "$WORK/strace.sha")
    ours_calls=$(awk '$NF == "total" { print $4 }' "$WORK/strace.ours")
    local calls_bound calls_mark=""
    calls_bound=$(echo "$sha_calls / $files + $(bench_goal synch.syscalls)" | bc -l)
    [ "$(echo "$ours_calls / $files > $calls_bound" | bc -l)" = 1 ] && calls_mark=", MISSED"
    printf '  system calls per file: synch run %.2f, sha1sum %.2f (goal: at most %.2f%s)\n' \
      "$(echo "$ours_calls / $files" | bc -l)" "$(echo "$sha_calls / $files" | bc -l)" \
      "$calls_bound" "$calls_mark"
    echo "  the synch run's most frequent system calls:"
    grep -E '^ *[0-9]' "$WORK/strace.ours" | grep -v ' total$' | sort -k4 -n -r | head -8 |
      awk '{ printf "    %8d  %s\n", $4, $NF }'
  else
    echo "  system calls per file: strace could not be installed"
  fi
  echo "  requests of the last timed run: $(echo "$requests" | head -1)"
  echo "$requests" | tail -n +2

  # Peak memory of each side, from one more untimed run of each under
  # /usr/bin/time (sha1sum's side: the largest process of the pipeline).
  /usr/bin/time -f %M -o "$WORK/peak.sha" bash -c \
    'find "$1" -type f ! -name .property -print0 | xargs -0 sha1sum >/dev/null' _ "$WORK/up"
  /usr/bin/time -f %M -o "$WORK/peak.ours" "$PROGRAM" id 1 ||
    { echo "peak memory run failed:"; tail -5 "$CONFIG/synch_log.txt"; exit 1; }
  echo "  peak memory: synch run $(tail -1 "$WORK/peak.ours") KiB, sha1sum side $(tail -1 "$WORK/peak.sha") KiB"
  rm -rf "$WORK/up"
}

if [ "$NOCHANGE" != 0 ]; then
no_change_vs_sha1sum "$SMALL_MIB"
echo
no_change_vs_sha1sum "$TOTAL_MIB"
fi
