#!/usr/bin/env bash
# The long random-input run: the built program (build/, from scripts/test.sh
# or the default preset) on a private Xvfb with openbox, driven by the seeded
# monkey of tests/gui/monkey.sh.
#   scripts/monkey.sh [--windows | --wayland] [ACTIONS [SEED [SCREEN]]]
# ACTIONS defaults to 5000, SEED to 1, SCREEN (WxHxD) to 1280x800x24. With
# MONKEY_BUSY=1 every core is kept busy meanwhile. --windows drives the
# Windows x86_64 build (build-win64, from scripts/test.sh or the
# windows-x64 preset) under wine64 instead; the probes still come from the
# Linux build. --wayland runs the Linux program on the headless Wayland
# desktop of scripts/wayland-desktop.sh (sway with XWayland, a native
# window holding the keyboard at the start) instead, and afterwards asks
# the compositor for an answer and a picture. Prints the figures
# (actions, closes, crashes, hangs); exit code 0 when there was no crash,
# no hang and no lost frame (and, on Wayland, the compositor answered).
set -uo pipefail
cd "$(dirname "$0")/.."
wine_build=""
wayland=0
if [[ ${1:-} == --wayland ]]; then
  wayland=1
  shift
elif [[ ${1:-} == --windows ]]; then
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

monkey() {
  LORIMET_WINE_BUILD=$wine_build LORIMET_EXE=$build/lorimet \
    LORIMET_SEND_CLOSE=$build/platform/x11/lorimet_send_close \
    LORIMET_PROBE=$build/tests/gui/gui_probe \
    LORIMET_SEND_INPUT=$build/tests/gui/gui_send_input \
    MONKEY_ACTIONS=${1:-5000} MONKEY_SEED=${2:-1} \
    bash tests/gui/monkey.sh
}

if ((wayland)); then
  source scripts/wayland-desktop.sh
  lorimet_install "${LORIMET_WAYLAND_TEST_PACKAGES[@]}" || exit 1
  [[ -x $build/tests/wayland/wl_tool ]] || { echo "no $build/tests/wayland/wl_tool: build the default preset first" >&2; exit 1; }
  size=${3:-1280x800x24}
  lorimet_start_sway "${size%x*}" || exit 1
  folder=$(mktemp -d)
  chmod 0755 "$folder"
  chown "$wl_user" "$folder"
  trap 'kill ${busy_pids[@]:-} 2>/dev/null; lorimet_stop_sway; rm -rf "$folder"' EXIT
  if [[ ${MONKEY_BUSY:-0} == 1 ]]; then lorimet_busy_cores 86400; fi
  wl_run xhost +si:localuser:root >/dev/null
  export DISPLAY=$wl_x_display
  lorimet_plug_input "$build/tests/wayland/wl_tool" "$folder" || exit 1
  input move 10 10
  # A native window that has the keyboard when the program starts.
  wl_start env LANG=C.UTF-8 foot sh -c 'exec sleep 100000' >/dev/null 2>&1
  sleep 1
  wl_command env LORIMET_DEBUG=1
  LORIMET_RUNNER="${wl_cmd[*]}" LORIMET_WORK_OWNER=$wl_user LORIMET_ROOT_PICTURE=0 monkey "$@"
  status=$?
  # The compositor still answers and still draws.
  if wl_timeout 5 swaymsg -t get_version >/dev/null && wl_timeout 10 grim -t ppm "$folder/after.ppm"; then
    echo "the compositor answers and draws"
  else
    echo "PROBLEM: the compositor does not answer or draw after the run"
    status=1
  fi
  exit $status
fi

lorimet_start_xvfb "${3:-1280x800x24}" || exit 1
trap 'kill ${busy_pids[@]:-} $wm_pid $xvfb_pid 2>/dev/null' EXIT
lorimet_start_wm || exit 1
if [[ ${MONKEY_BUSY:-0} == 1 ]]; then lorimet_busy_cores 86400; fi
monkey "$@"
