# A headless Wayland desktop for the tests: sway (pixman, no input devices)
# with XWayland, run as an unprivileged user, since sway refuses root and
# XWayland admits only the user it runs as. Sourced like deps.sh.
#
#   lorimet_start_sway [WxH] [SCALE] [PICTURE]
#                                     starts it; sets sway_pid, wl_user,
#                                     wl_runtime, WAYLAND_DISPLAY, SWAYSOCK
#                                     and wl_x_display (XWayland's DISPLAY)
#   lorimet_plug_input TOOL FOLDER    a pointer and a keyboard for the seat
#                                     (TOOL: the tests' wl_tool); `input STEP`
#                                     drives them
#   lorimet_start_portal              a session bus with the desktop portal
#   wl_run CMD...                     runs CMD as that user inside the desktop
#   wl_timeout SECONDS CMD...         the same, ended after SECONDS
#   wl_start CMD...                   the same in the background (wl_pid)
#   lorimet_stop_sway                 ends it and removes its runtime folder
#
# The output's background is PICTURE (centred), or one made with structure
# everywhere so an offset or a scale shows, drawn by the compositor's
# background client: the native surface of known content.

wl_user=${LORIMET_WL_USER:-lorimet-wl}

lorimet_wl_account() {
  id "$wl_user" >/dev/null 2>&1 && return 0
  useradd --system --create-home --home-dir "/var/lib/$wl_user" --shell /usr/sbin/nologin "$wl_user"
}

# wl_command CMD...: sets the array wl_cmd to CMD run as the desktop's user
# inside the desktop. setpriv, not runuser: it runs the command in its own
# process, so a signal to its pid reaches the command.
wl_command() {
  local vars=(PATH=/usr/local/bin:/usr/bin:/bin HOME="$(getent passwd "$wl_user" | cut -d: -f6)"
              XDG_RUNTIME_DIR="$wl_runtime")
  # Unset rather than empty: sway takes an empty SWAYSOCK as its path.
  [[ -n ${WAYLAND_DISPLAY:-} ]] && vars+=(WAYLAND_DISPLAY="$WAYLAND_DISPLAY")
  [[ -n ${SWAYSOCK:-} ]] && vars+=(SWAYSOCK="$SWAYSOCK")
  [[ -n ${wl_x_display:-} ]] && vars+=(DISPLAY="$wl_x_display")
  [[ -n ${wl_bus:-} ]] && vars+=(DBUS_SESSION_BUS_ADDRESS="$wl_bus" XDG_CURRENT_DESKTOP=sway)
  wl_cmd=(setpriv --reuid="$wl_user" --regid="$wl_user" --init-groups
          env -i "${vars[@]}" ${wl_env[@]+"${wl_env[@]}"} "$@")
}
wl_run() {
  wl_command "$@"
  "${wl_cmd[@]}"
}
# wl_timeout SECONDS CMD...: wl_run, ended after SECONDS (status 124 then).
wl_timeout() {
  local seconds=$1
  shift
  wl_command "$@"
  timeout "$seconds" "${wl_cmd[@]}"
}
# wl_start CMD...: wl_run in the background; wl_pid is the command's own pid.
# Its standard input is the caller's (a background command's would be
# /dev/null).
wl_start() {
  wl_command "$@"
  "${wl_cmd[@]}" <&0 &
  wl_pid=$!
}

lorimet_start_sway() {
  local size=${1:-1920x1080} scale=${2:-1} n
  lorimet_wl_account || { echo "cannot create the user $wl_user" >&2; return 1; }
  wl_runtime=$(mktemp -d /tmp/lorimet-wl.XXXXXX)
  chown "$wl_user" "$wl_runtime"
  chmod 0700 "$wl_runtime"
  local background=$wl_runtime/background.png
  if [[ -n ${3:-} ]]; then
    cp "$3" "$background"
  else
    # Colour clouds under a one-pixel chequer: nearby pixels differ.
    convert -seed 23 -size "$size" plasma:red-blue \( -size "$size" pattern:gray50 \) \
      -compose overlay -composite "PNG24:$background"
  fi
  chown "$wl_user" "$background"
  cat >"$wl_runtime/config" <<CONFIG
output HEADLESS-1 mode $size scale $scale position 0 0 bg $background center #202020
xwayland force
default_border none
focus_follows_mouse no
exec echo \$SWAYSOCK \$DISPLAY >$wl_runtime/x-display.part && mv $wl_runtime/x-display.part $wl_runtime/x-display
CONFIG
  chown "$wl_user" "$wl_runtime/config"
  WAYLAND_DISPLAY="" SWAYSOCK="" wl_x_display=""
  wl_env=(WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman)
  wl_start sway --config "$wl_runtime/config" >"$wl_runtime/sway.log" 2>&1
  sway_pid=$wl_pid
  wl_env=()
  for n in $(seq 100); do
    [[ -s $wl_runtime/x-display ]] && break
    kill -0 "$sway_pid" 2>/dev/null || break
    sleep 0.1
  done
  if [[ ! -s $wl_runtime/x-display ]]; then
    echo "sway did not start:" >&2
    tail -20 "$wl_runtime/sway.log" >&2
    kill "$sway_pid" 2>/dev/null || true
    return 1
  fi
  WAYLAND_DISPLAY=$(cd "$wl_runtime" && ls wayland-* | grep -v lock | head -1)
  read -r SWAYSOCK wl_x_display <"$wl_runtime/x-display"
  # The background client draws a moment after the start.
  for n in $(seq 50); do
    wl_run swaymsg -t get_tree 2>/dev/null | grep -q '"HEADLESS-1"' && pgrep -u "$wl_user" -x swaybg >/dev/null && break
    sleep 0.1
  done
  sleep 0.5
  for n in $(seq 50); do
    if wl_run xdpyinfo >/dev/null 2>&1; then
      # XWayland ends with its last client, and a new one started for the
      # next client takes a while: one client stays for the desktop's life.
      wl_start xprop -root -spy >/dev/null 2>&1
      return 0
    fi
    sleep 0.1
  done
  echo "XWayland did not answer on $wl_x_display" >&2
  return 1
}

# A headless seat has no pointer or keyboard of its own: this plugs in a
# virtual one each for the desktop's life (with XWayland's keymap), driven
# through a pipe in FOLDER (`input STEP`, see wl_tool). Needs DISPLAY on
# XWayland with root admitted; sets wl_input_pid.
lorimet_plug_input() {
  local tool=$1 folder=$2 sw sh
  read -r sw sh < <(xdpyinfo | awk '/dimensions:/{split($2, a, "x"); print a[1], a[2]}')
  xkbcomp -xkb "$DISPLAY" "$folder/keymap.xkb" 2>/dev/null || return 1
  mkfifo "$folder/input"
  chown "$wl_user" "$folder/input" "$folder/keymap.xkb"
  # Read and write: opening the pipe waits for no one.
  exec {wl_input_fd}<>"$folder/input"
  wl_start "$tool" input "$sw" "$sh" "$folder/keymap.xkb" <"$folder/input"
  wl_input_pid=$wl_pid
}
input() { echo "$*" >&"$wl_input_fd"; }

# Starts a session bus for the desktop's user; the desktop portal and its
# wlroots and gtk backends start on it when first called (the gtk one
# supplies the access interface without which the portal offers no
# Screenshot). Sets wl_bus and wl_bus_pid; wl_run then passes the bus on.
lorimet_start_portal() {
  local out
  out=$(wl_run dbus-daemon --session --fork --print-address=1 --print-pid=1) || return 1
  wl_bus=$(sed -n 1p <<<"$out")
  wl_bus_pid=$(sed -n 2p <<<"$out")
  [[ -n $wl_bus && -n $wl_bus_pid ]] || return 1
  # The wlroots backend will not start without a PipeWire daemon (its
  # screen cast part needs one), Screenshot included.
  wl_start pipewire >"$wl_runtime/pipewire.log" 2>&1
  local n
  for n in $(seq 50); do
    [[ -S $wl_runtime/pipewire-0 ]] && break
    sleep 0.1
  done
  wl_pipewire_pid=$wl_pid
  # Ready once the portal, started by this question, offers Screenshot.
  for n in $(seq 40); do
    wl_run dbus-send --session --print-reply --dest=org.freedesktop.portal.Desktop \
      /org/freedesktop/portal/desktop org.freedesktop.DBus.Properties.Get \
      string:org.freedesktop.portal.Screenshot string:version >/dev/null 2>&1 && return 0
    sleep 0.5
  done
  echo "the desktop portal offers no Screenshot" >&2
  return 1
}

lorimet_stop_sway() {
  if [[ -n ${wl_input_pid:-} ]]; then
    kill "$wl_input_pid" 2>/dev/null
    wl_input_pid=""
  fi
  if [[ -n ${wl_bus_pid:-} ]]; then
    # The portal's services end with their bus.
    kill "$wl_bus_pid" ${wl_pipewire_pid:-} 2>/dev/null || true
    wl_bus="" wl_bus_pid="" wl_pipewire_pid=""
  fi
  [[ -n ${sway_pid:-} ]] || return 0
  wl_run swaymsg exit >/dev/null 2>&1 || kill "$sway_pid" 2>/dev/null || true
  wait "$sway_pid" 2>/dev/null || true
  sway_pid=""
  # LORIMET_WL_LOGS names a folder that keeps each desktop's logs.
  if [[ -n ${LORIMET_WL_LOGS:-} ]]; then
    mkdir -p "$LORIMET_WL_LOGS"
    cp "$wl_runtime"/*.log "$LORIMET_WL_LOGS/" 2>/dev/null
    local f
    for f in "$LORIMET_WL_LOGS"/*.log; do [[ $f == *.[0-9]*.log ]] || mv "$f" "${f%.log}.$(date +%s%N).log"; done
  fi
  rm -rf "$wl_runtime"
}
