#!/usr/bin/env bash
# Quick start 2: build and run every test (native, ASan+UBSan, TSan, Win32 under Wine,
# fuzzing, the packages installed into a throw-away root). Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh || exit 1

presets=(${VRN_PRESETS:-native asan tsan win32})
jobs=$(nproc)

# A throw-away Wine prefix per run.
WINEPREFIX=$(mktemp -d /tmp/vrn-wine.XXXXXX)
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() { wineserver -k >/dev/null 2>&1; rm -rf "$WINEPREFIX"; }
trap cleanup EXIT

passed=0 failed=0 broken=()
for preset in "${presets[@]}"; do
  echo "=== $preset"
  if ! { cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" -j "$jobs"; }; then
    broken+=("$preset (build)"); failed=$((failed + 1)); continue
  fi
  if [ "$preset" = win32 ]; then
    # A persistent server: the prefix's services start once, from wineboot, and never
    # again from a test, whose output pipes they would inherit and hold open.
    wineserver -p
    wine64 wineboot --init >/dev/null 2>&1 || /usr/lib/wine/wine64 wineboot --init >/dev/null 2>&1
  fi
  log=$(mktemp)
  ctest --preset "$preset" -j "$jobs" 2>&1 | tee "$log"
  summary=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -1)
  rm -f "$log"
  if [ -z "$summary" ]; then
    broken+=("$preset (no test ran)"); failed=$((failed + 1)); continue
  fi
  total=$(sed -E 's/.* out of ([0-9]+).*/\1/' <<<"$summary")
  bad=$(sed -E 's/.*tests passed, ([0-9]+) tests failed.*/\1/' <<<"$summary")
  passed=$((passed + total - bad)); failed=$((failed + bad))
  ((bad)) && broken+=("$preset")
done

if [ -x scripts/fuzz.sh ] && [ -z "${VRN_PRESETS:-}" ]; then
  echo "=== fuzz"
  if scripts/fuzz.sh; then passed=$((passed + 1)); else failed=$((failed + 1)); broken+=(fuzz); fi
fi

if [ -z "${VRN_PRESETS:-}" ]; then
  echo "=== package"
  if VRN_SETUP_DONE=1 tests/package/check.sh; then passed=$((passed + 1)); else failed=$((failed + 1)); broken+=(package); fi
fi

((${#broken[@]})) && echo "failed in: ${broken[*]}"
echo "${passed} passed, ${failed} failed"
((failed == 0))
