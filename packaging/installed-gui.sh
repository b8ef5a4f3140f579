#!/usr/bin/env bash
# The installed program, started with the command of its installed desktop
# entry in a fresh home on the X server in $DISPLAY:
# - on a session that looks like Wayland it shows its notice before the
#   main dialog, and the dialog follows once the notice is closed;
# - a PNG captured through the overlay lands in ~/Pictures/lorimet, and
#   nothing is written beside the program in /usr/bin;
# - with a user-dirs.dirs naming another pictures folder, that one is used.
set -euo pipefail
: "${DISPLAY:?DISPLAY must name an X server}"
source "$(dirname "$0")/../tests/gui/gui_lib.sh"

entry=/usr/share/applications/org.lorimet.Lorimet.desktop
command=$(sed -n 's/^Exec=//p' "$entry" | head -1)
[[ -n $command ]] || fail "no Exec line in $entry"
read -r sw sh < <(xdpyinfo | awk '/dimensions:/{split($2, a, "x"); print a[1], a[2]}')
home=$work/home

# run_entry [VAR=VALUE...]: starts the entry's command in a clean
# environment with the fresh home (pid set).
run_entry() {
  rm -rf "$home"
  mkdir -p "$home"
  env -i PATH=/usr/bin:/bin DISPLAY="$DISPLAY" ${XAUTHORITY:+XAUTHORITY="$XAUTHORITY"} HOME="$home" \
    LORIMET_DEBUG=1 "$@" $command 2>"$work/stderr.txt" &
  pid=$!
}
stop_program() {
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  pid=""
}
# expect_output_folder FOLDER: the program reports it as its output folder.
expect_output_folder() {
  wait_for 10 grep -q '^output folder:' "$work/stderr.txt" || fail "no output folder line"
  local said
  said=$(sed -n 's/^output folder: //p' "$work/stderr.txt" | head -1)
  [[ $said == "$1" ]] || fail "output folder $said, expected $1"
  [[ -d $1 ]] || fail "$1 was not made"
}

# A Wayland session: the notice first, then the dialog.
run_entry WAYLAND_DISPLAY=wayland-test XDG_SESSION_TYPE=wayland
wait_for 10 visible_named '^lorimet$' || fail "no notice on a Wayland session"
grep -q 'Wayland session' "$work/stderr.txt" || fail "no Wayland line on stderr"
(($(count_lines '^dialog 102:') == 0)) || fail "the main dialog came before the notice"
if [[ -n ${LORIMET_GUI_SHOTS:-} ]]; then import -window root "$LORIMET_GUI_SHOTS/wayland.png"; fi
sleep 0.3
xdotool key Return
wait_for 10 more_lines '^dialog 102:' 0 || fail "no main dialog after the notice"
stop_program
echo "Wayland: notice first, then the main dialog"

# A capture into ~/Pictures/lorimet.
run_entry
wait_for 10 visible_named '^lorimet$' || fail "no visible window titled lorimet"
win=$(visible_named '^lorimet$' | head -1)
read -r wx wy _ _ < <(geometry "$win")
read_layout
expect_output_folder "$home/Pictures/lorimet"
single_image 64 4 296 196 700 500
pngs=("$home"/Pictures/lorimet/2*.png)
((${#pngs[@]} == 1)) && [[ -f ${pngs[0]} ]] || fail "expected one PNG in ~/Pictures/lorimet: ${pngs[*]}"
size=$(identify -format '%wx%h' "${pngs[0]}")
[[ $size == 400x300 ]] || fail "the PNG is $size, not the 400x300 selected"
[[ ! -e /usr/bin/img ]] || fail "/usr/bin/img was made"
stop_program
echo "capture: ${pngs[0]#"$home"/} ($size)"

# The pictures folder of user-dirs.dirs.
mkdir -p "$work/dirs/.config"
printf 'XDG_PICTURES_DIR="$HOME/Bilder"\n' >"$work/dirs/.config/user-dirs.dirs"
run_entry XDG_CONFIG_HOME="$work/dirs/.config"
expect_output_folder "$home/Bilder/lorimet"
stop_program
echo "user-dirs.dirs: ~/Bilder/lorimet"
