#!/usr/bin/env bash
# Installs, as root on Debian, whatever the build and the tests need and is missing,
# and the packages named as arguments (the benchmarks name theirs).
set -euo pipefail

packages=(
  g++ clang cmake ninja-build googletest libbenchmark-dev
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine64 wine
  libacl1-dev acl libclang-rt-14-dev strace
  cups-daemon cups-client
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
