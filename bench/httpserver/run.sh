#!/usr/bin/env bash
# Benchmarks the HTTP server library against nginx (one worker) on loopback:
# keep-alive GETs of a small body with wrk, and a 256 MiB multipart upload
# with curl that each server keeps as a file (ours renames its temporary file
# into a folder, nginx's WebDAV PUT does the same with its body), both in one
# work folder (in memory when /dev/shm has room), in alternated rounds; and
# each server's peak memory after each part. Each part runs in rounds of a b b a
# after one warm-up of each server, and prints the median of the pair-by-pair
# ratios with their range beside the goal (bench/goals.tsv). Like with like:
# both servers answer the GET from memory (ours keeps the body, nginx returns
# the same bytes from its configuration: no file is opened per request), and
# both run on the same CPUs while wrk runs on others (taskset;
# BENCH_SERVER_CPUS and BENCH_WRK_CPUS change them). Needs nginx, wrk, curl
# and taskset (apt-get install -y nginx wrk curl util-linux).
#   bash bench/httpserver/run.sh [seconds] [connections] [rounds] [--no-upload]
set -euo pipefail
cd "$(dirname "$0")/../.."
seconds=${1:-10}
connections=${2:-50}
rounds=${3:-3}
mode=${4:-}
for tool in nginx wrk curl taskset; do
  command -v "$tool" >/dev/null || { echo "missing $tool (apt-get install -y nginx wrk curl util-linux)"; exit 1; }
done

# The servers on the first CPU, wrk's two threads on the next two: the load
# generator never takes a server's CPU. One CPU each is what nginx's one
# worker uses; the two servers never run at once.
cpus=$(nproc)
server_cpus=${BENCH_SERVER_CPUS:-0}
if [ "$cpus" -ge 3 ]; then wrk_default=1-2; elif [ "$cpus" -ge 2 ]; then wrk_default=1; else wrk_default=0; fi
wrk_cpus=${BENCH_WRK_CPUS:-$wrk_default}
[ "$cpus" -ge 2 ] || echo "(one CPU only: wrk and the servers share it)"

source bench/common/bench.sh
bench_build bench_httpserver
build=$BUILD

# The upload's body, the server's temporary file and the kept file.
bench_workdir ovt-httpserver-bench 1024
work=$WORK
server_pid=""
nginx_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

free_port() { /usr/bin/python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
ours_port=$(free_port)
nginx_port=$(free_port)

mkdir -p "$work/www/dav" "$work/tmp" "$work/ours/tmp" "$work/ours/kept"
head -c 128 /dev/zero | tr '\0' 'x' > "$work/www/small"
# nginx's workers run as another user when it is started as root: they read
# the small body and write the upload.
chmod 755 "$work" "$work/www"
chmod 644 "$work/www/small"
chmod 777 "$work/tmp" "$work/www/dav"

cat > "$work/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/tmp;
  proxy_temp_path $work/tmp;
  fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp;
  scgi_temp_path $work/tmp;
  keepalive_requests 1000000;
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
    # The same bytes as ours, from memory: no file opened, read and closed.
    location = /small { default_type text/plain; return 200 "$(cat "$work/www/small")"; }
    location /dav/ { dav_methods PUT; client_max_body_size 512m; }
  }
}
CONF
taskset -c "$server_cpus" nginx -c "$work/nginx.conf" -p "$work" &
nginx_pid=$!
TMPDIR="$work/ours/tmp" taskset -c "$server_cpus" "$build/bench/httpserver/bench_httpserver" \
  "$ours_port" "$work/www/small" "$work/ours/kept" >/dev/null &
server_pid=$!
for port in "$ours_port" "$nginx_port"; do
  for _ in $(seq 100); do
    curl -s -o /dev/null "http://127.0.0.1:$port/small" && break
    sleep 0.1
  done
  # A refusal would be measured as fast as an answer.
  cmp -s <(curl -s -f "http://127.0.0.1:$port/small") "$work/www/small" ||
    { echo "the server on port $port does not serve the small body" >&2; exit 1; }
done

# The machine may be shared: besides the rate, each server's own CPU time per
# request (user + system, from /proc) shows its cost independent of the load.
cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }
nginx_worker=$(pgrep -P "$nginx_pid" | head -n1)
tick_us=$((1000000 / $(getconf CLK_TCK)))

# Peak resident memory so far (VmHWM) of our server and of nginx's worker
# (its master only reads the configuration and starts the worker).
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
print_peaks() {
  echo "peak memory httpserver $(peak_kib "$server_pid") KiB, nginx worker $(peak_kib "$nginx_worker") KiB (master $(peak_kib "$nginx_pid") KiB)"
}

wrk_run() { # url pid -> "rps=<requests/s> mbs=<MB/s> cpu_us=<CPU us per request>"
  local before after
  before=$(cpu_ticks "$2")
  taskset -c "$wrk_cpus" wrk -t2 -c"$connections" -d"${seconds}s" "$1" > "$work/wrk.out"
  after=$(cpu_ticks "$2")
  awk -v ticks=$((after - before)) -v tick="$tick_us" '
    /requests in/ {n=$1} /Requests\/sec/ {r=$2}
    /Transfer\/sec/ {t=$2; u=t; sub(/[0-9.]+/, "", u); v=t+0;
      if (u=="KB") v/=1024; if (u=="GB") v*=1024; m=v}
    END {printf "rps=%.0f mbs=%.2f cpu_us=%.1f\n", r, m, n ? ticks * tick / n : 0}' "$work/wrk.out"
}
get_ours() { wrk_run "http://127.0.0.1:$ours_port/small" "$server_pid"; }
get_nginx() { wrk_run "http://127.0.0.1:$nginx_port/small" "$nginx_worker"; }

echo "== keep-alive GET of a 128-byte body from memory: wrk -t2 -c$connections -d${seconds}s on CPUs $wrk_cpus, servers on CPUs $server_cpus, $rounds rounds of a b b a"
bench_pairs get "$rounds" get_ours get_nginx
echo "(ratio: the library's requests per second / nginx's; CPU per request: the library's / nginx's)"
bench_report httpserver.get requests/s get httpserver nginx
bench_report httpserver.get_cpu "CPU/request" get httpserver nginx
print_peaks
[ "$mode" = "--no-upload" ] && exit 0

echo "== 256 MiB multipart upload with curl, kept as a file, $rounds rounds of a b b a, in $(dirname "$work")"
boundary=benchBoundary7f3a
{
  printf -- '--%s\r\nContent-Disposition: form-data; name="file"; filename="big.bin"\r\nContent-Type: application/octet-stream\r\n\r\n' "$boundary"
  head -c $((256 * 1024 * 1024)) /dev/urandom
  printf -- '\r\n--%s--\r\n' "$boundary"
} > "$work/upload.body"
body_bytes=$(stat -c %s "$work/upload.body")
upload() { # method url -> "wall=<seconds of the whole request, answer included>"
  printf 'wall='
  curl -s -f -o "$work/answer" -w '%{time_total}\n' -X "$1" --data-binary @"$work/upload.body" \
    -H "Content-Type: multipart/form-data; boundary=$boundary" -H "Expect:" "$2"
}
ours_upload() {
  upload POST "http://127.0.0.1:$ours_port/upload"
  [ "$(stat -c %s "$work/ours/kept/upload.bin")" = $((256 * 1024 * 1024)) ] || { echo "httpserver kept no file" >&2; exit 1; }
  rm -f "$work/ours/kept/upload.bin"
}
nginx_upload() {
  upload PUT "http://127.0.0.1:$nginx_port/dav/upload.body"
  [ "$(stat -c %s "$work/www/dav/upload.body")" = "$body_bytes" ] || { echo "nginx kept no file" >&2; exit 1; }
  rm -f "$work/www/dav/upload.body"
}
bench_pairs upload "$rounds" ours_upload nginx_upload
echo "(ratio: nginx's time / the library's; above 1, the library is faster)"
bench_report httpserver.upload "256 MiB" upload httpserver nginx
print_peaks
