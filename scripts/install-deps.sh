#!/usr/bin/env bash
# Installs the Debian 12 packages the program and its tests need. Run as root.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache lld
  qtbase5-dev qtbase5-dev-tools libqt5svg5-dev
  libcurl4-openssl-dev libssl-dev openssl zlib1g-dev
  libeasyloggingpp-dev libquazip5-dev
)
if [ "${1:-}" = "--tests" ]; then
  packages+=(python3 python3-cryptography-vectors gzip clang-format)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
