#!/usr/bin/env bash
# Quick start 1: build homeprep natively and run it on this machine with its defaults.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target homeprep
exec build/native/homeprep "$@"
