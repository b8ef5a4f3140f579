#!/usr/bin/env bash
# Builds both Windows targets with the MinGW-w64 cross compilers (warnings
# are errors), checks the 32-bit executable (PE32 for i386, system DLLs
# only, under 3 MB), runs the unit tests built for x86_64 under wine64
# (ctest label "wine") and the GUI smoke check of the x86_64 lorimet.exe.
# The smoke check uses $DISPLAY when set, otherwise a private Xvfb. On the
# caller's desktop (DISPLAY set, a window manager on it, the Linux build in
# build/) the x86_64 build also gets a hurried hand of captures, the
# keys-only run of the main dialog, a short seeded random-input run, and the
# clipboard after single captures is read by an X client.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/deps.sh

LORIMET_WINDOWS_PACKAGES=(
  cmake ninja-build g++ googletest
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 wine64
  xvfb xauth xdotool x11-utils fonts-wqy-microhei xclip
)
lorimet_install "${LORIMET_WINDOWS_PACKAGES[@]}" || exit 1

jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
passed=0
failed=0


# Keeps going past a failed target, so the checks below still see everything
# that did build; the build itself still counts as failed.
build_preset() {
  cmake --preset "$1" >/dev/null && cmake --build --preset "$1" -j"$jobs" -- -k 0
}

# Only what every Windows installation has.
only_system_dlls() {
  local dll bad=0
  while read -r dll; do
    case "${dll,,}" in
      kernel32.dll|user32.dll|gdi32.dll|gdiplus.dll|shlwapi.dll|ole32.dll|oleaut32.dll|\
      advapi32.dll|shell32.dll|comctl32.dll|comdlg32.dll|msvcrt.dll) ;;
      *) echo "  imports $dll"; bad=1 ;;
    esac
  done < <(i686-w64-mingw32-objdump -p "$1" | sed -n 's/.*DLL Name: //p')
  return $bad
}

is_pe32_i386() {
  i686-w64-mingw32-objdump -f "$1" | grep -q 'file format pei-i386' &&
    i686-w64-mingw32-objdump -f "$1" | grep -q 'architecture: i386'
}

smaller_than_3mb() {
  local size
  size=$(stat -c %s "$1")
  echo "  $1: $size bytes"
  [ "$size" -lt $((3 * 1024 * 1024)) ]
}

echo "== Windows 32-bit build (windows-i686)"
check "windows-i686 build" build_preset windows-i686
exe32=build-win32/lorimet.exe
if [ -f "$exe32" ]; then
  check "lorimet.exe is a PE32 for i386" is_pe32_i386 "$exe32"
  check "lorimet.exe imports only system DLLs" only_system_dlls "$exe32"
  check "lorimet.exe is under 3 MB" smaller_than_3mb "$exe32"
else
  check "build-win32/lorimet.exe exists" false
fi

echo "== Windows 64-bit build (windows-x64)"
check "windows-x64 build" build_preset windows-x64

# Wine needs an X server for windows: the caller's, or a private one.
xvfb_pid=""
if [ -z "${DISPLAY:-}" ]; then
  lorimet_start_xvfb 1280x800x24 || exit 1
  trap '[ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null' EXIT
fi

echo "== unit tests and Win32 backend tests under wine64"
check "wine-labelled tests" ctest --test-dir build-win64 -L wine --output-on-failure

echo "== GUI smoke run under wine64"
check "lorimet.exe shows its main dialog under wine64" tests/wine/gui_smoke.sh build-win64

# The random hand of tests/gui/monkey.sh on the x86_64 build, seeded and
# short (scripts/monkey.sh --windows runs long ones). It needs the Linux
# build's probes and a window manager: only on the caller's desktop.
wine_monkey() {
  LORIMET_WINE_BUILD=build-win64 LORIMET_EXE=build/lorimet \
    LORIMET_SEND_CLOSE=build/platform/x11/lorimet_send_close \
    LORIMET_PROBE=build/tests/gui/gui_probe LORIMET_SEND_INPUT=build/tests/gui/gui_send_input \
    MONKEY_SEED=${WINE_MONKEY_SEED:-3} MONKEY_ACTIONS=${WINE_MONKEY_ACTIONS:-100} \
    bash tests/gui/monkey.sh
}
wine_keyboard() {
  LORIMET_WINE_BUILD=build-win64 LORIMET_EXE=build/lorimet \
    LORIMET_SEND_CLOSE=build/platform/x11/lorimet_send_close \
    LORIMET_PROBE=build/tests/gui/gui_probe LORIMET_SEND_INPUT=build/tests/gui/gui_send_input \
    bash tests/gui/keyboard.sh
}
wine_hand() {
  LORIMET_SEND_CLOSE=build/platform/x11/lorimet_send_close \
    LORIMET_PROBE=build/tests/gui/gui_probe LORIMET_SEND_INPUT=build/tests/gui/gui_send_input \
    tests/wine/hand.sh build-win64 1
}
wine_clipboard() {
  LORIMET_SEND_CLOSE=build/platform/x11/lorimet_send_close \
    LORIMET_PROBE=build/tests/gui/gui_probe LORIMET_SEND_INPUT=build/tests/gui/gui_send_input \
    tests/wine/clipboard.sh build-win64
}
if [ -z "$xvfb_pid" ] && [ -x build/tests/gui/gui_send_input ]; then
  echo "== the Windows build under wine64: a hurried hand of captures, then a seeded random hand"
  check "single captures over the dialog's place hold the desktop, and the program lives" wine_hand
  check "the dialog works by keys alone: Tab, Shift+Tab, Space, the F10 menu" wine_keyboard
  check "single captures are on the clipboard as DIB and PNG, read by an X client" wine_clipboard
  check "the Windows build survives a seeded random hand" wine_monkey
fi
if [ -n "$xvfb_pid" ]; then
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  xvfb_pid=""
fi

echo "== the Windows ZIP"
zip_holds_both_builds() {
  local zip listing
  zip=$(packaging/windows-zip.sh) || return 1
  listing=$(cmake -E tar tf "$zip") || return 1
  echo "  $zip: $(stat -c %s "$zip") bytes"
  grep -q '/32-bit/lorimet.exe$' <<<"$listing" && grep -q '/64-bit/lorimet.exe$' <<<"$listing" &&
    grep -q '/README.txt$' <<<"$listing" && grep -q '/LICENSE.txt$' <<<"$listing"
}
check "the ZIP holds both builds, the read-me and the licence" zip_holds_both_builds

echo
echo "windows: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
