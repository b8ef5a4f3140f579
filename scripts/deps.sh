# Installs the Debian packages named in the arguments that are missing.
# Sourced by run.sh and test.sh; uses sudo when not root.
lorimet_install() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' || missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  echo "Installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building the tool needs.
LORIMET_BUILD_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libpng-dev libjpeg62-turbo-dev libdeflate-dev
  libx11-dev libxext-dev libxrender-dev libxft-dev libxcursor-dev libfontconfig-dev
  libwayland-dev wayland-protocols libdbus-1-dev
  fonts-wqy-microhei
)

# What the tests need on top.
LORIMET_TEST_PACKAGES=(
  libgtest-dev libgif-dev python3-pil
  xvfb xauth xdotool imagemagick x11-utils x11-xserver-utils
  openbox xcompmgr gdb xclip
)

# The headless Wayland compositor the Wayland tests run on (sway with
# XWayland, grim as the yardstick picture, xkbcomp for the test keyboard's
# keymap, foot as a native window, wayland-info to read the compositor's
# outputs, wl-paste as a native client reading the clipboard), and the
# desktop portal on a session bus of its own (the gtk backend supplies the
# access interface without which the Screenshot interface is not offered).
LORIMET_WAYLAND_TEST_PACKAGES=(
  sway xwayland grim x11-xkb-utils wayland-utils dbus foot wl-clipboard
  xdg-desktop-portal xdg-desktop-portal-wlr xdg-desktop-portal-gtk pipewire
)

# What the fuzz targets need: clang with libFuzzer and the sanitizers.
LORIMET_FUZZ_PACKAGES=(clang libclang-rt-14-dev)

# Starts a private Xvfb on a display nobody uses (the server picks it) with
# the screen given as WxHxD; sets DISPLAY and xvfb_pid. Other runs of the
# tests on the same machine get displays of their own.
lorimet_start_xvfb() {
  local numfile
  numfile=$(mktemp)
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp 3>"$numfile" >/tmp/lorimet-xvfb.$$.log 2>&1 &
  xvfb_pid=$!
  local n
  for n in $(seq 100); do
    [ -s "$numfile" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(tr -dc 0-9 <"$numfile")"
  rm -f "$numfile"
  for n in $(seq 50); do
    xdpyinfo >/dev/null 2>&1 && return 0
    sleep 0.1
  done
  echo "Xvfb did not start" >&2
  return 1
}

# Starts openbox on $DISPLAY, as a user's desktop has a reparenting window
# manager; sets wm_pid. Returns once it manages windows.
lorimet_start_wm() {
  local n try log=/tmp/lorimet-openbox.$$.$DISPLAY.log
  # Seen once on a loaded machine: openbox gone before it managed the
  # screen. It gets a second start.
  for try in 1 2; do
    openbox --sm-disable >"$log" 2>&1 &
    wm_pid=$!
    for n in $(seq 100); do
      xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id' && return 0
      kill -0 "$wm_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill "$wm_pid" 2>/dev/null || true
    wait "$wm_pid" 2>/dev/null || true
  done
  echo "openbox did not start on $DISPLAY:" >&2
  cat "$log" >&2
  return 1
}

# Starts a compositing manager on $DISPLAY; sets cm_pid.
lorimet_start_compositor() {
  xcompmgr >/tmp/lorimet-xcompmgr.$$.log 2>&1 &
  cm_pid=$!
  sleep 0.5
  kill -0 "$cm_pid" 2>/dev/null || { echo "xcompmgr did not start" >&2; return 1; }
}

# Keeps every core busy for at most $1 seconds in the background (bounded
# even if nobody stops it); sets busy_pids.
lorimet_busy_cores() {
  busy_pids=()
  local n
  for n in $(seq "$(nproc)"); do
    timeout "$1" bash -c 'while :; do :; done' &
    busy_pids+=($!)
  done
}

# check NAME COMMAND...: runs the command, prints "ok: NAME" or
# "FAILED: NAME" and counts it in the caller's `passed` and `failed`.
check() {  # check NAME COMMAND...: runs the command, counts and reports it
  local name=$1
  shift
  if "$@"; then
    echo "ok: $name"
    passed=$((passed + 1))
  else
    echo "FAILED: $name"
    failed=$((failed + 1))
  fi
}
