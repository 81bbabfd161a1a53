#!/usr/bin/env bash
# Installs what is missing, builds the program (optimised) and starts it.
# OVT_JOBS sets the number of build jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${OVT_JOBS:-$(nproc)}
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target OrvaniVantuTransfer -j "$jobs"
exec ./build/OrvaniVantuTransfer "$@"
