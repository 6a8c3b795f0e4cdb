#!/usr/bin/env bash
# fuzz.sh TARGET|all [SECONDS] [libFuzzer options...]: builds the libFuzzer targets of fuzz/ with
# clang in build/fuzz (ASan and UBSan), writes their seed corpora with the program's own encoders,
# and runs TARGET (or every target side by side) for SECONDS each (20 by default). A crashing
# input is kept in build/fuzz/crashes; the script then fails.
set -euo pipefail
cd "$(dirname "$0")/.."
targets=(json base64 records sealedbox header backup weblink freetext spreadsheet sqlite)
which=${1:?"usage: fuzz.sh TARGET|all [SECONDS] (targets: ${targets[*]})"}
seconds=${2:-20}
shift $(($# < 2 ? $# : 2))
if [ "$which" != all ]; then
  [[ " ${targets[*]} " == *" $which "* ]] || { echo "unknown target $which (${targets[*]})" >&2; exit 2; }
  targets=("$which")
fi

bash scripts/setup.sh
dir=build/fuzz
mkdir -p "$dir"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTIRELO_FUZZ=ON -DTIRELO_SANITIZE=ON -DTIRELO_BUILD_TESTS=OFF -DTIRELO_BUILD_BENCH=OFF \
  > "$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
cmake --build "$dir" --target fuzz --parallel "$(nproc)"

# Seeds are made afresh on every run; what the fuzzers find stays in corpus/ between runs.
rm -rf "$dir/seeds" "$dir/logs"
mkdir -p "$dir/seeds" "$dir/corpus" "$dir/crashes" "$dir/logs"
"$dir/fuzz/fuzz_seeds" "$dir/seeds"

dictionary() {
  case $1 in
    json | records | sealedbox | header | backup) echo fuzz/dicts/json.dict ;;
    *) echo "fuzz/dicts/$1.dict" ;;
  esac
}

run() {
  local target=$1 seconds=$2
  shift 2
  local max_len=4096
  [ "$target" = sqlite ] && max_len=131072
  mkdir -p "$dir/corpus/$target" "$dir/seeds/$target"
  # A shared machine can stall for seconds: only a far longer run counts as a hang.
  if "$dir/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=120 -rss_limit_mb=2048 -max_len="$max_len" \
    -dict="$(dictionary "$target")" -artifact_prefix="$dir/crashes/$target-" -print_final_stats=1 "$@" \
    "$dir/corpus/$target" "$dir/seeds/$target" > "$dir/logs/$target.log" 2>&1; then
    echo "fuzz $target: no crash ($(grep -ho 'stat::number_of_executed_units: *[0-9]*' "$dir/logs/$target.log" | grep -o '[0-9]*$') runs)"
  else
    echo "fuzz $target: CRASH, see $dir/logs/$target.log"
    grep -h -m3 -E 'ERROR|SUMMARY|property broken|Test unit written' "$dir/logs/$target.log" | sed 's/^/    /'
    return 1
  fi
}
export -f run dictionary
export dir
# Scratch files (stores, safety copies) in memory when possible: the disk's syncs would set the pace.
scratch=$(mktemp -d "$( [ -d /dev/shm ] && echo /dev/shm || echo "${TMPDIR:-/tmp}")/tirelo-fuzz.XXXXXX")
trap 'rm -rf "$scratch"' EXIT
export TMPDIR=$scratch
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1

status=0
printf '%s\n' "${targets[@]}" | xargs -P "${#targets[@]}" -I{} bash -c 'run "$@"' _ {} "$seconds" "$@" || status=1
exit $status
