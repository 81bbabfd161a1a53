#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each for a bounded time,
# starting from the saved corpus. New inputs go to a scratch folder; pass
# --save to merge the interesting ones back into fuzz/corpus/.
# OVT_FUZZ_JOBS runs that many targets side by side (default 1).
#   bash fuzz/run.sh [seconds-per-target] [--save]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
save=${2:-}
jobs=${OVT_FUZZ_JOBS:-1}
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOVT_FUZZ=ON -DOVT_SANITIZE=ON >/dev/null
cmake --build "$build" --target fuzz_request_parser fuzz_request_parser_direct fuzz_gzip fuzz_xlsx_reader \
  fuzz_json_readers
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fuzz_one() {
  local target=$1
  local corpus=fuzz/corpus/${target%_direct} # the direct parser target shares the socket-fed one's corpus
  local max_len=8192
  [ "$target" = xlsx_reader ] && max_len=65536 # whole small workbooks
  mkdir -p "$scratch/$target" "$build/artifacts/$target"
  echo "== fuzz_$target for ${seconds}s"
  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  LSAN_OPTIONS=suppressions=$PWD/fuzz/lsan.supp \
  QT_QPA_PLATFORM=offscreen "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len="$max_len" \
    -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$build/artifacts/$target/" "$scratch/$target" "$corpus" \
    2>&1 | grep -E "^(#[0-9]+ +(INITED|DONE)|INFO: seed corpus|stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY)" \
    || true
  if [ "$save" = "--save" ]; then
    "$build/fuzz/fuzz_$target" -merge=1 "$corpus" "$scratch/$target" >/dev/null 2>&1
  fi
}

targets=(request_parser request_parser_direct gzip xlsx_reader json_readers)
running=0
for target in "${targets[@]}"; do
  if [ "$jobs" -le 1 ]; then
    fuzz_one "$target"
    continue
  fi
  fuzz_one "$target" >"$scratch/$target.log" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
if [ "$jobs" -gt 1 ]; then
  for target in "${targets[@]}"; do cat "$scratch/$target.log"; done
fi

status=0
for target in "${targets[@]}"; do
  if [ -n "$(find "$build/artifacts/$target" -name 'crash-*' -o -name 'leak-*' \
        -o -name 'timeout-*' -o -name 'oom-*')" ]; then
    echo "!! findings saved in $build/artifacts/$target/"
    status=1
  fi
done
exit $status
