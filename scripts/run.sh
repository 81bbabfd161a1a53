#!/usr/bin/env bash
# Installs what is missing, builds the program (optimised) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build --target OrvaniVantuTransfer
exec ./build/OrvaniVantuTransfer "$@"
