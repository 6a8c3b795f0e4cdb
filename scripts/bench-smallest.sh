#!/usr/bin/env bash
# bench-smallest.sh <benchmark program>: runs every case of the program (each variant) once, at
# the small sizes its fixtures take under TIRELO_BENCH_SMOKE=1, and fails when the program does
# not exit cleanly (at exit too), a case reports an error or a listed case did not run.
set -euo pipefail
program=$1
export TIRELO_BENCH_SMOKE=1
listed=$(mktemp)
output=$(mktemp)
results=$(mktemp)
trap 'rm -f "$listed" "$output" "$results"' EXIT
"$program" --benchmark_list_tests >"$listed"
status=0
# A minimum time of zero: one iteration of each case that does not fix its own count.
"$program" --benchmark_min_time=0 --benchmark_out="$results" --benchmark_out_format=json 2>&1 |
  tee "$output" || status=$?
if grep -q "ERROR OCCURRED" "$output"; then
  echo "bench-smallest: a case of $program reported an error" >&2
  exit 1
fi
if [ "$status" -ne 0 ]; then
  echo "bench-smallest: $program ended with status $status" >&2
  exit "$status"
fi
ran=$(sed -n 's/^ *"run_name": "\(.*\)",$/\1/p' "$results")
missing=$(grep -vxF -f <(printf '%s\n' "$ran") "$listed" || true)
if [ -n "$missing" ]; then
  printf 'bench-smallest: cases of %s that did not run:\n%s\n' "$program" "$missing" >&2
  exit 1
fi
