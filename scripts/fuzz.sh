#!/usr/bin/env bash
# Builds the libFuzzer targets (preset "fuzz": clang, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs them.
#
#   scripts/fuzz.sh [--time SECONDS | --runs N] [--short] [--no-build] [TARGET...]
#
# --time: seconds per target (default 600); --runs: executions per target.
# Targets run one after another, in the order given (default: all). The
# corpus of each grows in build-fuzz/corpus/TARGET, starting from the seeds
# made by tests/fuzz/make_seeds.sh; a crash, leak or hang is written to
# build-fuzz/crashes/ and fails the run. --short is the test script's run:
# 6 seconds each from the seeds alone, with a fixed random seed. --no-build
# runs what is built (for several runs side by side).
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

limit=(-max_total_time=600)
short=0
build=1
targets=()
while [ $# -gt 0 ]; do
  case $1 in
    --time) limit=(-max_total_time="$2"); shift 2 ;;
    --runs) limit=(-runs="$2"); shift 2 ;;
    --short) short=1; limit=(-max_total_time=6 -seed=1); shift ;;
    --no-build) build=0; shift ;;
    -h|--help) sed -n '2,14p' "$0"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_bmp fuzz_png_jpeg fuzz_load fuzz_gif_roundtrip fuzz_gif_large)

if [ $build -eq 1 ]; then
  lorimet_install "${LORIMET_BUILD_PACKAGES[@]}" "${LORIMET_FUZZ_PACKAGES[@]}" imagemagick || exit 1
  { cmake --preset fuzz >/dev/null && cmake --build --preset fuzz -j"$(nproc)"; } || exit 1
fi

seeds=$(mktemp -d)
trap 'rm -rf "$seeds"' EXIT
tests/fuzz/make_seeds.sh "$seeds" || exit 1
mkdir -p build-fuzz/crashes

status=0
for target in "${targets[@]}"; do
  seed_dir=$seeds/${target#fuzz_}
  if [ $short -eq 1 ]; then
    corpus=$(mktemp -d -p "$seeds")
  else
    corpus=build-fuzz/corpus/$target
    mkdir -p "$corpus"
  fi
  log=$(mktemp -p "$seeds")
  # Leaks count as findings; a single input running over 120 s is a hang (a
  # picture near the size limit takes seconds under the sanitizers, and a
  # starved process on a busy machine many times that).
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
    build-fuzz/tests/fuzz/"$target" "${limit[@]}" -timeout=120 -rss_limit_mb=2560 \
    -malloc_limit_mb=2048 -print_final_stats=1 -artifact_prefix=build-fuzz/crashes/"$target"- \
    "$corpus" "$seed_dir" >"$log" 2>&1
  rc=$?
  runs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+)/\1/p' "$log" | tail -1)
  secs=$(sed -nE 's/^Done [0-9]+ runs in ([0-9]+) second.*/\1/p' "$log" | tail -1)
  if [ $rc -eq 0 ]; then
    echo "$target: ${runs:-?} executions in ${secs:-?} s, no finding"
  else
    echo "$target: FAILED (exit $rc) after ${runs:-?} executions" >&2
    grep -E 'ERROR|SUMMARY|runtime error|Test unit written|round trip' "$log" | head -20 >&2
    status=1
  fi
done
exit $status
