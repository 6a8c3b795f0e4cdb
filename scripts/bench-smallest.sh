#!/usr/bin/env bash
# bench-smallest.sh <benchmark program>: runs the smallest case of each of the program's benchmarks,
# briefly, and fails when the program does not exit cleanly (at exit too) or a case reports an error.
set -euo pipefail
program=$1
names=$("$program" --benchmark_list_tests 2>/dev/null)
# Per family (the name before the first '/'), the case whose numbers are smallest, in order.
filter=$(printf '%s\n' "$names" | awk -F/ '
  {
    family = $1; key = ""
    for (i = 2; i <= NF; i++) if ($i ~ /^[0-9]+$/) key = key sprintf("%020d", $i)
    if (!(family in best) || key < bestKey[family]) { best[family] = $0; bestKey[family] = key }
    if (!(family in seen)) { seen[family] = 1; order[++n] = family }
  }
  END {
    for (i = 1; i <= n; i++) {
      name = best[order[i]]; gsub(/[][().*+?^$|\\{}]/, "\\\\&", name)
      printf "%s^%s$", (i > 1 ? "|" : ""), name
    }
  }')
output=$(mktemp)
trap 'rm -f "$output"' EXIT
status=0
"$program" --benchmark_filter="$filter" --benchmark_min_time=0.01 2>&1 | tee "$output" || status=$?
if grep -q "ERROR OCCURRED" "$output"; then
  echo "bench-smallest: a case of $program reported an error" >&2
  exit 1
fi
exit "$status"
