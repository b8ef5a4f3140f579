#!/usr/bin/env bash
# Builds every target and runs every test: unit tests (also under
# AddressSanitizer and ThreadSanitizer), a short seeded run of each fuzz
# target, the GUI tests on a private X server with a window manager, the main
# flows again with a compositor and every core busy, a short seeded
# random-input run, captures on a headless Wayland compositor, the Debian
# package, and the Windows builds under Wine.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh
set -e
lorimet_install "${LORIMET_BUILD_PACKAGES[@]}" "${LORIMET_TEST_PACKAGES[@]}"
set +e

# The programs under test run on private X servers; a Wayland session
# around the tests must not make them show their Wayland notice.
unset WAYLAND_DISPLAY XDG_SESSION_TYPE

jobs=$(nproc)
passed=0
failed=0
status=0
# What failed, named again at the end with the last lines it printed: a
# log's tail is often all that is read.
failures=()
excerpts=$(mktemp)
trap 'rm -f "$excerpts"' EXIT

# excerpt_ctest LOG: the output of each failed test (ctest run one test
# at a time, --output-on-failure), its last 25 lines.
excerpt_ctest() {
  awk '
    function flush() { if (n) { print "--- " head; for (i = (n > 25 ? n - 24 : 1); i <= n; i++) print buf[i] } n = 0; on = 0 }
    /^ *Start +[0-9]+:/ || /^[0-9]+% tests passed/ { flush() }
    on { buf[++n] = $0 }
    /Test +#[0-9]+: .*\*\*\*/ { flush(); on = 1; head = $0 }
    END { flush() }' "$1" >>"$excerpts"
}

# excerpt_counted LOG: the 15 lines before each "FAILED:" line.
excerpt_counted() {
  awk '{ buf[NR % 16] = $0 } /^FAILED: / { print "--- " $0; for (i = NR - 15; i < NR; i++) if (i > 0) print buf[i % 16] }' \
    "$1" >>"$excerpts"
}

# Runs ctest with the given arguments and adds its counts to the totals.
run_ctest() {
  local log
  log=$(mktemp)
  ctest --output-on-failure "$@" 2>&1 | tee "$log"
  local line
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    local total fail
    fail=$(echo "$line" | sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/')
    total=$(echo "$line" | sed -E 's/.* failed out of ([0-9]+).*/\1/')
    passed=$((passed + total - fail))
    failed=$((failed + fail))
    [ "$fail" -eq 0 ] || status=1
  elif ! grep -q 'No tests were found' "$log"; then
    status=1
    failures+=("ctest $* (no summary)")
  fi
  # ctest lists its failures as "  N - NAME (Failed)" under a heading.
  mapfile -t -O "${#failures[@]}" failures \
    < <(sed -n '/^The following tests FAILED:/,/^$/s/^[[:space:]]*[0-9]\+ - //p' "$log")
  excerpt_ctest "$log"
  rm -f "$log"
}

# run_counted NAME SCRIPT: runs a script that ends with the line
# "NAME: N passed, M failed" and adds its counts to the totals.
run_counted() {
  local log line
  log=$(mktemp)
  "$2" 2>&1 | tee "$log"
  [ "${PIPESTATUS[0]}" -eq 0 ] || status=1
  line=$(grep -E "^$1: [0-9]+ passed, [0-9]+ failed" "$log" | tail -n 1)
  if [ -n "$line" ]; then
    passed=$((passed + $(echo "$line" | sed -E 's/^[a-z]+: ([0-9]+) passed.*/\1/')))
    failed=$((failed + $(echo "$line" | sed -E 's/.* ([0-9]+) failed.*/\1/')))
  else
    status=1
    failures+=("$1 (no summary)")
  fi
  mapfile -t -O "${#failures[@]}" failures < <(sed -n "s/^FAILED: /$1: /p" "$log")
  excerpt_counted "$log"
  rm -f "$log"
}

build() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j"$jobs"
}

echo "== release build and unit tests"
build default || exit 1
run_ctest --test-dir build -L unit

echo "== AddressSanitizer build and unit tests"
build asan || exit 1
run_ctest --test-dir build-asan -L unit -E Long

echo "== ThreadSanitizer build: the hand-off, the pool, the worker, the overlay thread, the main dialog (its first opening's set-up), the GIF encoder, its parts and its two passes"
build tsan || exit 1
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_ctest --test-dir build-tsan -L unit -R 'ThreadPool|Handoff|Worker|OverlayThread|TrovikDlg|GifEncoder|PartRunner|GifPlan' -E Long

echo "== Fuzz targets under AddressSanitizer and UndefinedBehaviorSanitizer, a short seeded run each"
lorimet_install "${LORIMET_FUZZ_PACKAGES[@]}" || exit 1
if scripts/fuzz.sh --short; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
  failures+=("fuzz targets, short seeded run")
fi

echo "== Wayland: captures on a headless compositor (sway with XWayland)"
lorimet_install "${LORIMET_WAYLAND_TEST_PACKAGES[@]}" || exit 1
wayland_tests() {
  LORIMET_EXE=$PWD/build/lorimet LORIMET_PROBE=$PWD/build/tests/gui/gui_probe \
    LORIMET_WL_TOOL=$PWD/build/tests/wayland/wl_tool bash tests/wayland/wayland.sh
}
run_counted wayland wayland_tests
echo "== a short seeded random-input run on the Wayland desktop (scripts/monkey.sh --wayland runs long ones)"
if scripts/monkey.sh --wayland 60 1; then
  passed=$((passed + 1))
else
  failed=$((failed + 1))
  status=1
  failures+=("random input on the Wayland desktop")
fi

echo "== GUI tests on a private X server with a window manager"
lorimet_start_xvfb 1920x1080x24 || exit 1
display=$DISPLAY
trap 'kill ${busy_pids[@]:-} ${cm_pid:-} ${wm_pid:-} $xvfb_pid 2>/dev/null; rm -f "$excerpts"' EXIT
lorimet_start_wm || exit 1
DISPLAY=$display run_ctest --test-dir build -L gui

echo "== the main flows again with a compositor and every core busy"
lorimet_start_compositor || exit 1
lorimet_busy_cores 900
DISPLAY=$display run_ctest --test-dir build -L gui -R 'single_capture|sequence_capture|desktop|clipboard'
kill "${busy_pids[@]}" 2>/dev/null
busy_pids=()

echo "== a short seeded random-input run (scripts/monkey.sh runs long ones)"
DISPLAY=$display MONKEY_SEED=1 MONKEY_ACTIONS=120 run_ctest --test-dir build -L monkey
kill $cm_pid 2>/dev/null

echo "== Debian package: build, install, validate, run the installed program"
DISPLAY=$display run_counted package packaging/test-package.sh

echo "== Windows builds, and their tests under Wine"
DISPLAY=$display run_counted windows scripts/test-windows.sh

kill $wm_pid $xvfb_pid 2>/dev/null
wait $xvfb_pid 2>/dev/null

echo
if [ -s "$excerpts" ]; then
  echo "== what the failed tests printed last"
  cat "$excerpts"
  echo
fi
for name in "${failures[@]}"; do
  echo "failed: $name"
done
echo "$passed passed, $failed failed"
exit $status
