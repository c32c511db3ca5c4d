#!/usr/bin/env bash
# Builds the libFuzzer targets (the "fuzz" preset) and runs each for a while on a
# scratch copy of its seed corpus. Exits non-zero on any finding or build failure.
#   VRN_FUZZ_BUILD   build folder (default build/fuzz)
#   VRN_FUZZ_SECONDS run time per target (default 30)
set -uo pipefail
cd "$(dirname "$0")/.."

build=${VRN_FUZZ_BUILD:-build/fuzz}
seconds=${VRN_FUZZ_SECONDS:-30}
targets=(fuzz_cfgconst fuzz_xml fuzz_resstore fuzz_dispatch)

cmake --preset fuzz -B "$build" >/dev/null || exit 1
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}" || exit 1

work=$(mktemp -d /tmp/vrn-fuzz.XXXXXX)
trap 'rm -rf "$work"' EXIT

status=0
for target in "${targets[@]}"; do
  seeds=tests/fuzz/corpus/${target#fuzz_}
  dict=tests/fuzz/${target#fuzz_}.dict
  mkdir -p "$work/$target/corpus" "$work/$target/artifacts"
  [ -d "$seeds" ] && cp -r "$seeds/." "$work/$target/corpus/"
  args=(-max_total_time="$seconds" -max_len=70000 -timeout=10 -rss_limit_mb=2048
        -artifact_prefix="$work/$target/artifacts/" -print_final_stats=1)
  [ -f "$dict" ] && args+=(-dict="$dict")
  echo "=== $target (${seconds}s)"
  if ! "$build/tests/fuzz/$target" "${args[@]}" "$work/$target/corpus" >"$work/$target/log" 2>&1; then
    tail -n 60 "$work/$target/log"
    mkdir -p "$build/fuzz-findings"
    cp -r "$work/$target/artifacts/." "$build/fuzz-findings/" 2>/dev/null
    echo "$target: finding kept in $build/fuzz-findings"
    status=1
  else
    grep -E '^(stat::number_of_executed_units|Done)' "$work/$target/log" | tail -n 2
  fi
done
exit $status
