#!/usr/bin/env bash
# Every benchmark from one command: installs the bench-only packages when missing (as
# root on Debian), builds the "bench" preset and prints one line per figure with its
# ratio (project / anchor; CPU time, median of several rounds in one run).
#   scripts/bench.sh [--with-64]     (--with-64 adds the 64 MB first XML load)
# Benchmarks are never part of the test command.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh libpugixml-dev

cmake --preset bench >/dev/null
cmake --build --preset bench -j "$(nproc)" >/dev/null
bin=build/bench/bench

echo "=== XML (pugixml in place, minimal mode)"
"$bin/bench_xml" 5 "$@"
echo "=== XML dispatch (hand-written walk with the navigation calls)"
"$bin/bench_dispatch" 7
echo "=== tracked allocation (malloc/free)"
"$bin/bench_mem" 7
echo "=== formatting (snprintf)"
"$bin/bench_format" 7
echo "=== log lines (open-append-close loop; ratio = log time / loop time)"
"$bin/bench_coslog" 20000
echo "=== recursive delete (rm -rf)"
"$bin/bench_delete" 3 300 50
echo "=== timer drift (n-th callback against n x period, wall)"
"$bin/bench_timer" 10
echo "=== wake-up latency (condition variable between threads, pipes between processes; wall)"
"$bin/bench_sync" 7 20000
echo "=== homeprep (shell script, wall)"
bench/bench_homeprep.sh 50
