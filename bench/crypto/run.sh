#!/usr/bin/env bash
# Encrypts and decrypts a 512 MiB file through the container and with
# `openssl enc -aes-256-cbc -nopad` on the same file in the same folder, and
# prints both throughputs, their ratio and each side's peak memory.
# Usage: bench/crypto/run.sh [folder]   (default: a new temporary folder; /dev/shm
# keeps disk write-back out of the figures)
# MIB (default 512) sets the file size, RUNS (default 5) the runs per tool;
# the best run of each counts.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

mib=${MIB:-512}
runs=${RUNS:-5}
if [ ! -x /usr/bin/time ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null
fi

source bench/common/bench.sh
bench_build zaltbench
tool="$root/$BUILD/bench/crypto/zaltbench"

if [ $# -ge 1 ]; then
  work=$(mktemp -d "$1/zaltbench.XXXXXX")
else
  work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT

export ZALTBENCH_KEY="benchmark key text"
key=$(printf '%s' "$ZALTBENCH_KEY" | sha256sum | cut -d' ' -f1)
iv=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')

head -c $((mib * 1024 * 1024)) /dev/urandom > "$work/data.bin"
cat "$work/data.bin" > /dev/null

# Runs a command after writing back what earlier runs left dirty, prints "<seconds> <peak KiB>".
measure() {
  local start end
  sync
  start=$(date +%s%N)
  /usr/bin/time -f "%M" -o "$work/mem" "$@" > /dev/null
  end=$(date +%s%N)
  echo "$(( end - start )) $(cat "$work/mem")"
}

best() { sort -n | head -1; }

declare -A ns mem
for op in enc dec; do
  for who in ours openssl; do
    : > "$work/$op-$who"
  done
done
ours_enc() { measure "$tool" encrypt "$work/data.bin" "$work/enc" >> "$work/enc-ours"; }
ours_dec() { measure "$tool" decrypt "$work/enc/data.bin.zlt" "$work/data.ours" >> "$work/dec-ours"; }
openssl_enc() {
  measure openssl enc -aes-256-cbc -nopad -K "$key" -iv "$iv" \
    -in "$work/data.bin" -out "$work/data.ossl" >> "$work/enc-openssl"
}
openssl_dec() {
  measure openssl enc -d -aes-256-cbc -nopad -K "$key" -iv "$iv" \
    -in "$work/data.ossl" -out "$work/data.ossl.out" >> "$work/dec-openssl"
}

# The tools take turns going first, so neither always meets the file system
# in the state the other left.
for ((i = 0; i < runs; i++)); do
  rm -rf "$work/enc" "$work/data.ours" "$work/data.ossl" "$work/data.ossl.out"
  if ((i % 2 == 0)); then
    ours_enc; openssl_enc; ours_dec; openssl_dec
  else
    openssl_enc; ours_enc; openssl_dec; ours_dec
  fi
done

cmp "$work/data.bin" "$work/data.ours"
cmp "$work/data.bin" "$work/data.ossl.out"

for op in enc dec; do
  for who in ours openssl; do
    read -r t m < <(best < "$work/$op-$who")
    ns[$op-$who]=$t
    mem[$op-$who]=$m
  done
done

mibs() { awk -v b=$((mib * 1024 * 1024)) -v t="$1" 'BEGIN { printf "%.0f", b / 1048576 / (t / 1e9) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", b / a }'; }

echo "file: $mib MiB in $work, best of $runs runs"
printf '%-8s %14s %14s %8s %16s %16s\n' "" "container" "openssl enc" "ratio" "container peak" "openssl peak"
for op in enc dec; do
  name=$([ $op = enc ] && echo encrypt || echo decrypt)
  printf '%-8s %9s MiB/s %9s MiB/s %8s %13s MB %13s MB\n' "$name" \
    "$(mibs "${ns[$op-ours]}")" "$(mibs "${ns[$op-openssl]}")" \
    "$(ratio "${ns[$op-ours]}" "${ns[$op-openssl]}")" \
    "$(awk -v k="${mem[$op-ours]}" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')" \
    "$(awk -v k="${mem[$op-openssl]}" 'BEGIN { printf "%.1f", k * 1024 / 1e6 }')"
done
