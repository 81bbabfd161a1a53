# Steps the bench scripts share; sourced from the repository root.

# Configures build-bench in Release with the drivers and builds the given
# targets; quiet unless the build fails. Every script configures it alike
# (the tests are configured for the metadata driver, which starts the test
# suite's fake service, but only the named targets are built), so running
# one script after another rebuilds nothing.
BUILD=build-bench
BENCH_CMAKE_OPTIONS=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DOVT_BENCH=ON -DBUILD_TESTING=ON
                     -DOVT_SANITIZE=OFF -DOVT_WERROR=OFF -DOVT_FUZZ=OFF)
bench_build() {
  local log
  log=$(mktemp)
  if ! { cmake -S . -B "$BUILD" "${BENCH_CMAKE_OPTIONS[@]}" &&
         cmake --build "$BUILD" -j4 --target "$@"; } >"$log" 2>&1; then
    tail -30 "$log"; rm -f "$log"; exit 1
  fi
  rm -f "$log"
}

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
# "<seconds> <peak KiB> <CPU seconds>": wall time around /usr/bin/time, peak
# resident memory (of the largest process, for a pipeline under bash -c) and
# user + system time from it; the CPU time varies less on a busy machine. The
# command's standard output goes to $BENCH_OUT (default /dev/null). Every
# side of a comparison is timed through this, so the ratios compare alike.
bench_measure() {
  local start end
  start=$(date +%s%N)
  /usr/bin/time -f "%M %U %S" -o "$WORK/bench-peak.txt" "$@" > "${BENCH_OUT:-/dev/null}"
  end=$(date +%s%N)
  tail -1 "$WORK/bench-peak.txt" |
    awk -v ns=$((end - start)) '{ printf "%.4f %d %.2f\n", ns / 1e9, $1, $2 + $3 }'
}

# Reads bench_measure's lines (one per round) and prints
# "<shortest s> <median s> <largest peak KiB> <least CPU s>".
bench_summary() {
  /usr/bin/python3 -c '
import statistics, sys
rows = [l.split() for l in sys.stdin if l.strip()]
times = [float(r[0]) for r in rows]
print(min(times), statistics.median(times), max(int(r[1]) for r in rows),
      min(float(r[2]) for r in rows))'
}
