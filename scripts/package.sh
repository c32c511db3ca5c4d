#!/usr/bin/env bash
# Builds the packages into build/packages: homeprep_<version>_<arch>.deb (the program and
# its man page), libvrnos-dev_<version>_<arch>.deb (the runtime layer for its clients)
# and homeprep-<version>-win64.zip (the Windows program and a short text).
set -euo pipefail
cd "$(dirname "$0")/.."
[ "${VRN_SETUP_DONE:-}" ] || scripts/setup.sh
out=$PWD/build/packages
rm -rf "$out" && mkdir -p "$out"
jobs=$(nproc)

for preset in package package-win32; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" >/dev/null
  (cd "build/$preset" && cpack -B "$out/cpack-$preset" >/dev/null)
  find "$out/cpack-$preset" -maxdepth 1 \( -name '*.deb' -o -name '*.zip' \) -exec mv {} "$out" \;
  rm -rf "$out/cpack-$preset"
done
ls "$out"
