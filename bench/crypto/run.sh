#!/usr/bin/env bash
# Encrypts and decrypts a 512 MiB file through the container and with
# `openssl enc -aes-256-cbc -nopad` on the same file in the same folder,
# whole process against whole process in rounds of a b b a after one warm-up
# each, and prints each side's median throughput, the median of the
# pair-by-pair ratios with their range beside the goal (bench/goals.tsv), the
# CPU times and each side's peak memory.
# Usage: bench/crypto/run.sh [folder]   (default: a new temporary folder; /dev/shm
# keeps disk write-back out of the figures)
# MIB (default 512) sets the file size, ROUNDS (default 3) the rounds. With
# OLD=<source tree of an earlier commit>, its zaltbench is built there and
# timed in the same rounds (a b c c b a), a new/old line beside each ratio.
set -euo pipefail
cd "$(dirname "$0")/../.."
root=$(pwd)

mib=${MIB:-512}
rounds=${ROUNDS:-3}
if [ ! -x /usr/bin/time ]; then
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq time >/dev/null
fi

source bench/common/bench.sh
bench_build zaltbench
tool="$root/$BUILD/bench/crypto/zaltbench"
bench_old_build zaltbench
old_tool="$OLD_BUILD/bench/crypto/zaltbench"

if [ $# -ge 1 ]; then
  work=$(mktemp -d "$1/zaltbench.XXXXXX")
else
  work=$(mktemp -d)
fi
trap 'rm -rf "$work"' EXIT
WORK=$work

export ZALTBENCH_KEY="benchmark key text"
key=$(printf '%s' "$ZALTBENCH_KEY" | sha256sum | cut -d' ' -f1)
iv=$(head -c 16 /dev/urandom | od -An -tx1 | tr -d ' \n')

head -c $((mib * 1024 * 1024)) /dev/urandom > "$work/data.bin"
cat "$work/data.bin" > /dev/null

# Each side writes back what earlier runs left dirty before it starts.
ours_enc() {
  rm -rf "$work/enc"
  sync
  bench_measure "$tool" encrypt "$work/data.bin" "$work/enc"
}
openssl_enc() {
  rm -f "$work/data.ossl"
  sync
  bench_measure openssl enc -aes-256-cbc -nopad -K "$key" -iv "$iv" -in "$work/data.bin" -out "$work/data.ossl"
}
old_enc() {
  rm -rf "$work/enc.old"
  sync
  bench_measure "$old_tool" encrypt "$work/data.bin" "$work/enc.old"
}
ours_dec() {
  rm -f "$work/data.ours"
  sync
  bench_measure "$tool" decrypt "$work/enc/data.bin.zlt" "$work/data.ours"
}
old_dec() {
  rm -f "$work/data.old"
  sync
  bench_measure "$old_tool" decrypt "$work/enc/data.bin.zlt" "$work/data.old"
}
openssl_dec() {
  rm -f "$work/data.ossl.out"
  sync
  bench_measure openssl enc -d -aes-256-cbc -nopad -K "$key" -iv "$iv" \
    -in "$work/data.ossl" -out "$work/data.ossl.out"
}

bench_pairs encrypt "$rounds" ours_enc openssl_enc "$(bench_old_side old_enc)"
bench_pairs decrypt "$rounds" ours_dec openssl_dec "$(bench_old_side old_dec)"
cmp "$work/data.bin" "$work/data.ours"
cmp "$work/data.bin" "$work/data.ossl.out"
[ -z "$OLD_BUILD" ] || cmp "$work/data.bin" "$work/data.old"

echo "file: $mib MiB in $work; whole processes, $rounds rounds of a b b a"
echo "(ratio: openssl's time / the container's, pair by pair; above 1, the container is faster)"
[ -z "$OLD_BUILD" ] || echo "(new/old: the old build's ($OLD) time / the new one's; above 1, the new is faster)"
bench_report crypto.encrypt encrypt encrypt container openssl
bench_report crypto.decrypt decrypt decrypt container openssl
bench_report crypto.peak "peak MB" encrypt container openssl
bench_report crypto.peak "" decrypt container openssl
