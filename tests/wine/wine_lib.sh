# Helpers for driving the Windows build under wine64 with the GUI test
# helpers (source tests/gui/gui_lib.sh first): a prefix of the build's own,
# the program started as a user would start it, its debug lines in
# $work/stderr.txt (LORIMET_DEBUG), and a crash told apart from a normal
# end, with Wine's backtrace kept.

# wine_prepare BUILD: the prefix (made once, crash dialogs off so a crash
# prints its backtrace and ends the process) and a copy of BUILD/lorimet.exe
# in $work; sets wine and wineserver.
wine_prepare() {
  window_class='^lorimet\.exe$'
  wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
  wineserver=$(dirname "$(readlink -f "$wine")")/wineserver
  [[ -x $wineserver ]] || wineserver=$(command -v wineserver || echo wineserver)
  export WINEPREFIX="$1/wineprefix" WINEDEBUG=-all,err+seh WINEDLLOVERRIDES="mscoree,mshtml="
  [[ -x $wine && -f $1/lorimet.exe ]] || { echo "need $wine and $1/lorimet.exe" >&2; return 1; }
  if [[ ! -f $WINEPREFIX/.lorimet-ready ]]; then
    "$wine" wineboot -i >/dev/null 2>&1
    "$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f >/dev/null 2>&1
    "$wineserver" -w
    touch "$WINEPREFIX/.lorimet-ready"
  fi
  cp "$1/lorimet.exe" "$work/lorimet.exe"
  # A map file beside a debug build names the functions of a backtrace.
  if [[ -f $1/lorimet.map ]]; then cp "$1/lorimet.map" "$work/"; fi
}

# wine_start: the program, its main window (win, wx, wy) and its layout.
wine_start() {
  (cd "$work" && LORIMET_DEBUG=1 exec "$wine" lorimet.exe) 2>>"$work/stderr.txt" &
  pid=$!
  wait_for 60 visible_named '^lorimet$' || { echo "no visible window titled lorimet"; return 1; }
  wait_for 10 grep -q '^menu bar:' "$work/stderr.txt" || { echo "no menu line"; return 1; }
  win=$(visible_named '^lorimet$' | head -1)
  # The window manager may still be placing it: wait for a steady place.
  local was="" now n
  for n in $(seq 20); do
    now=$(geometry "$win")
    [[ $now == "$was" ]] && break
    was=$now
    sleep 0.3
  done
  read -r wx wy _ _ <<<"$now"
  # Wine drops a click that comes before the new window's loop runs.
  "$LORIMET_SEND_INPUT" "$win" ping 20000 || { echo "the main window does not answer"; return 1; }
  read_layout
  read_menu
}

# wine_alive: the program runs and its main window's loop answers.
wine_alive() {
  kill -0 "$pid" 2>/dev/null || { echo "the program has ended"; wine_crash_lines; return 1; }
  "$LORIMET_SEND_INPUT" "$win" ping 20000 || { echo "the main window did not answer"; return 1; }
}

# wine_close: a close request, and a normal end within 20 s.
wine_close() {
  "$LORIMET_SEND_CLOSE" "$win" 2>/dev/null
  local n
  for n in $(seq 200); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$pid" 2>/dev/null; then
    echo "the program did not end after a close request"
    return 1
  fi
  wait "$pid"
  local rc=$?
  ((rc == 0)) || { echo "the program ended with status $rc"; wine_crash_lines; return 1; }
}

wine_crash_lines() {
  grep -E 'Unhandled|page fault|exception|^=>|^  [0-9]+ 0x' "$work/stderr.txt" | head -40
}

# wine_report: what a failed run leaves to look at.
wine_report() {
  echo "--- program output (tail)"
  grep -v '^menu popup' "$work/stderr.txt" | tail -60
}

# wine_stop: ends whatever still runs in the prefix.
wine_stop() {
  "$wineserver" -k 2>/dev/null
  [[ -n ${pid:-} ]] && wait "$pid" 2>/dev/null
  pid=""
}
