# Steps the bench scripts share; sourced from the repository root.

# A side that fails inside $(...) stops the script too.
shopt -s inherit_errexit

# Configures build-bench in Release with the drivers and builds the given
# targets; quiet unless the build fails. Every script configures it alike
# (the tests are configured for the metadata driver, which starts the test
# suite's fake service, but only the named targets are built), so running
# one script after another rebuilds nothing.
# OVT_JOBS sets the build's jobs (default: every core).
BUILD=build-bench
BENCH_CMAKE_OPTIONS=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DOVT_BENCH=ON -DBUILD_TESTING=ON
                     -DOVT_SANITIZE=OFF -DOVT_WERROR=OFF -DOVT_FUZZ=OFF)
bench_build() {
  local log
  log=$(mktemp)
  if ! { cmake -S . -B "$BUILD" "${BENCH_CMAKE_OPTIONS[@]}" &&
         cmake --build "$BUILD" -j "${OVT_JOBS:-$(nproc)}" --target "$@"; } >"$log" 2>&1; then
    tail -30 "$log"; rm -f "$log"; exit 1
  fi
  rm -f "$log"
}

# A second build to time beside this one: OLD names the source tree of an
# earlier commit (a git worktree of it), built in $OLD/build-bench alike.
# bench_old_build <targets> builds them there and sets $OLD_BUILD; without OLD
# it sets nothing and the scripts time no old side.
OLD_BUILD=""
bench_old_build() {
  [ -n "${OLD:-}" ] || return 0
  [ -d "$OLD" ] || { echo "OLD=$OLD is no folder" >&2; exit 1; }
  ( cd "$OLD" && bench_build "$@" )
  OLD_BUILD="$(cd "$OLD" && pwd)/$BUILD"
}
# The old side's function name when there is an old build, else nothing:
# bench_pairs' third side.
bench_old_side() { [ -z "$OLD_BUILD" ] || echo "$1"; }

# Makes the work folder $WORK named after $1, in memory when /dev/shm is
# writable (and has more than $2 MiB free, when given), so the disk doesn't
# decide the figures. On exit the server in $SERVER_PID is stopped and the
# folder removed.
SERVER_PID=""
bench_workdir() {
  local base=${TMPDIR:-/tmp}
  if [ -d /dev/shm ] && [ -w /dev/shm ] &&
     { [ -z "${2:-}" ] || [ "$(df -Pm /dev/shm | awk 'NR==2{print $4}')" -gt "$2" ]; }; then
    base=/dev/shm
  fi
  WORK=$(mktemp -d "$base/$1.XXXXXX")
  trap bench_cleanup EXIT
}
bench_cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  rm -rf "$WORK"
}

bench_free_port() {
  /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}

# Starts nginx with $1 worker processes on a free loopback port ($PORT), under
# $WORK/nginx; the server block's body comes on standard input. Returns once
# it answers.
bench_nginx() {
  PORT=$(bench_free_port)
  mkdir -p "$WORK/nginx"
  {
    cat <<CONF
daemon off;
worker_processes $1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  sendfile on;
  server {
    listen 127.0.0.1:$PORT;
CONF
    cat
    echo "  }"
    echo "}"
  } > "$WORK/nginx/nginx.conf"
  nginx -c "$WORK/nginx/nginx.conf" -p "$WORK/nginx" &
  SERVER_PID=$!
  for _ in $(seq 50); do
    curl -s -o /dev/null "http://127.0.0.1:$PORT/api/Logoff" && break
    sleep 0.1
  done
}

# Starts the fake service with the given options and sets $PORT from what it
# prints; its output goes to $WORK/fake.out and $WORK/fake.err.
bench_fake_service() {
  /usr/bin/python3 tests/fake/fake_service.py "$@" > "$WORK/fake.out" 2>"$WORK/fake.err" &
  SERVER_PID=$!
  for _ in $(seq 100); do grep -q '^PORT ' "$WORK/fake.out" 2>/dev/null && break; sleep 0.1; done
  PORT=$(awk '/^PORT /{print $2}' "$WORK/fake.out")
}

# Runs a command as a whole process, start-up and exit included, and prints
# "wall=<seconds> peak=<KiB> cpu=<seconds>": wall time around /usr/bin/time,
# peak resident memory (of the largest process, for a pipeline under bash -c)
# and user + system time from it; the CPU time varies less on a busy machine.
# The command's standard output goes to $BENCH_OUT (default /dev/null).
# Every side of a comparison is timed through this, so the ratios compare
# alike.
bench_measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M %U %S" -o "$WORK/bench-peak.txt" "$@" > "${BENCH_OUT:-/dev/null}"
  end=$(date +%s%N)
  tail -1 "$WORK/bench-peak.txt" |
    awk -v ns=$((end - start)) '{ printf "wall=%.4f peak=%d cpu=%.2f\n", ns / 1e9, $1, $2 + $3 }'
}

# bench_pairs <name> <rounds> <side a> <side b> [side c]
# Runs each side (a shell function printing one line of name=value figures,
# usually bench_measure's) once as a warm-up, then <rounds> rounds of
# a b b a, and keeps each side's lines in $WORK/<name>.a and $WORK/<name>.b:
# line i of one and line i of the other are a pair, each side having gone
# first as often as the other. With a third side (an old build's), the
# rounds are a b c c b a and its lines go to $WORK/<name>.c: each is paired
# with a's and b's of the same round. A side that fails stops the script.
bench_pairs() {
  local name=$1 rounds=$2 a=$3 b=$4 c=${5:-} round line side order="a b b a"
  "$a" > /dev/null
  "$b" > /dev/null
  [ -z "$c" ] || "$c" > /dev/null
  [ -z "$c" ] || order="a b c c b a"
  rm -f "$WORK/$name.c"
  : > "$WORK/$name.a"
  : > "$WORK/$name.b"
  for ((round = 0; round < rounds; round++)); do
    for side in $order; do
      case $side in
        a) line=$("$a") ;;
        b) line=$("$b") ;;
        c) line=$("$c") ;;
      esac
      echo "$line" >> "$WORK/$name.$side"
    done
  done
}

# bench_report <goal key> <label> <pairs name> <side a's name> <side b's name> [figure]
# Prints both sides' medians and the median of the pair-by-pair ratios with
# their range, beside the goal of that key in bench/goals.tsv (of the given
# figure, where one goal covers several).
# With an old side's runs ($WORK/<pairs name>.c), its figures follow as
# new/old ratios, pair by pair.
bench_report() {
  local old=()
  [ ! -s "$WORK/$3.c" ] || old=(--old "$WORK/$3.c")
  /usr/bin/python3 bench/common/pairs.py report "${old[@]}" "$1" "$2" "$WORK/$3.a" "$WORK/$3.b" "$4" "$5" ${6:+"$6"}
}
# The number of a goal, and its words ("goal: at most 2.20").
bench_goal() { /usr/bin/python3 bench/common/pairs.py goal "$1"; }
bench_goal_text() { /usr/bin/python3 bench/common/pairs.py goal-text "$1"; }
# The goal's words for a figure, with ", MISSED" when the figure misses it.
bench_judge() { /usr/bin/python3 bench/common/pairs.py judge "$1" "$2"; }
