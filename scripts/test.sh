#!/usr/bin/env bash
# Installs what is missing, builds every test with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them all through CTest, headless. The
# benchmark drivers are built too and each runs once at a tiny size.
# The build keeps Qt's and the standard assertions: only the Debug
# configuration leaves out QT_NO_DEBUG (Qt's CMake files) and NDEBUG, so it is
# Debug with the optimisation of an ordinary build. Its debug information is
# line tables only: what a sanitizer report or a backtrace needs, at a third
# less compile time and much smaller objects and links than full -g. Each
# target's files are compiled in batches (OVT_UNITY): a clean build parses
# Qt's headers once a batch instead of once a file.
# OVT_JOBS sets the number of build and test jobs (default: all cores).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${OVT_JOBS:-$(nproc)}
bash scripts/install-deps.sh --tests
cmake -S . -B build-tests -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  "-DCMAKE_C_FLAGS_DEBUG=-g1 -O1" \
  "-DCMAKE_CXX_FLAGS_DEBUG=-g1 -O1" -DBUILD_TESTING=ON \
  -DOVT_SANITIZE=ON -DOVT_WERROR=ON -DOVT_BENCH=ON -DOVT_UNITY=ON
cmake --build build-tests -j "$jobs"
cd build-tests
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs"
