#!/usr/bin/env bash
# The long random-input run: the built program (build/, from scripts/test.sh
# or the default preset) on a private Xvfb with openbox, driven by the seeded
# monkey of tests/gui/monkey.sh.
#   scripts/monkey.sh [--windows] [ACTIONS [SEED [SCREEN]]]
# ACTIONS defaults to 5000, SEED to 1, SCREEN (WxHxD) to 1280x800x24. With
# MONKEY_BUSY=1 every core is kept busy meanwhile. --windows drives the
# Windows x86_64 build (build-win64, from scripts/test.sh or the
# windows-x64 preset) under wine64 instead; the probes still come from the
# Linux build. Prints the figures
# (actions, closes, crashes, hangs); exit code 0 when there was no crash,
# no hang and no lost frame.
set -uo pipefail
cd "$(dirname "$0")/.."
wine_build=""
if [[ ${1:-} == --windows ]]; then
  wine_build=$(realpath "${LORIMET_WINE_BUILD:-build-win64}")
  [[ -f $wine_build/lorimet.exe ]] || { echo "no $wine_build/lorimet.exe: build the windows-x64 preset first" >&2; exit 1; }
  shift
fi
source scripts/deps.sh
set -e
lorimet_install "${LORIMET_TEST_PACKAGES[@]}"
if [[ -n $wine_build ]]; then lorimet_install wine64; fi
set +e

build=$(realpath "${LORIMET_BUILD_DIR:-build}")
for f in lorimet platform/x11/lorimet_send_close tests/gui/gui_probe tests/gui/gui_send_input; do
  [[ -x $build/$f ]] || { echo "no $build/$f: build the default preset first" >&2; exit 1; }
done

lorimet_start_xvfb "${3:-1280x800x24}" || exit 1
trap 'kill ${busy_pids[@]:-} $wm_pid $xvfb_pid 2>/dev/null' EXIT
lorimet_start_wm || exit 1
if [[ ${MONKEY_BUSY:-0} == 1 ]]; then lorimet_busy_cores 86400; fi

LORIMET_WINE_BUILD=$wine_build LORIMET_EXE=$build/lorimet \
  LORIMET_SEND_CLOSE=$build/platform/x11/lorimet_send_close \
  LORIMET_PROBE=$build/tests/gui/gui_probe \
  LORIMET_SEND_INPUT=$build/tests/gui/gui_send_input \
  MONKEY_ACTIONS=${1:-5000} MONKEY_SEED=${2:-1} \
  bash tests/gui/monkey.sh
