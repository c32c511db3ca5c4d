#!/usr/bin/env bash
# homeprep start to exit against a shell script doing the same file-system work
# (mkdir -p, setfacl, rm -rf) in the same sandbox, alternating, several rounds in one
# run. Prints both totals, their ratio and homeprep's peak memory.
#   bench/bench_homeprep.sh [rounds]      (builds the "bench" preset first)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-200}

cmake --preset bench >/dev/null
cmake --build --preset bench --target homeprep >/dev/null
bin=$PWD/build/bench/homeprep

sandbox=$(mktemp -d /tmp/vrn-bench.XXXXXX)
trap 'rm -rf "$sandbox"' EXIT
shared=$sandbox/var/lib
mkdir -p "$shared"

# What homeprep does to the file system, as a user would script it.
script() {
  local company=$shared/vrn_norvo perm=u::rwx,g::rwx,g:users:rwx,m::rwx,o::rwx
  local new=0
  [ -d "$company" ] || new=1
  mkdir -p "$company"
  ((new)) && setfacl -m "$perm" -d -m "$perm" "$company"
  mkdir -p "$company/homeprep/homeprep" "$company/common" "$company/homeprep/common"
  rm -rf "$company/homeprep"
}

now() { date +%s%N; }
t_homeprep=0 t_script=0
for ((r = 0; r < rounds; r++)); do
  for turn in 0 1; do
    rm -rf "$shared/vrn_norvo"
    if (( (turn + r) % 2 == 0 )); then
      start=$(now); VRN_SYSROOT=$sandbox "$bin" 2>/dev/null; t_homeprep=$((t_homeprep + $(now) - start))
    else
      start=$(now); script; t_script=$((t_script + $(now) - start))
    fi
  done
done

rm -rf "$shared/vrn_norvo"
peak=$(VRN_SYSROOT=$sandbox /usr/bin/time -f %M "$bin" 2>&1 >/dev/null | tail -n 1)
awk -v h="$t_homeprep" -v s="$t_script" -v n="$rounds" -v kb="$peak" 'BEGIN {
  printf "%d rounds: homeprep %.2f ms/run, script %.2f ms/run, ratio %.3f; homeprep peak RSS %d KiB\n",
         n, h / n / 1e6, s / n / 1e6, h / s, kb }'
