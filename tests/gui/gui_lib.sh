# Helpers of the GUI test scripts. Sourcing it makes the scratch folder
# `work` (its stderr.txt receives the program's debug lines) and the exit
# trap that ends the program started as `pid` and removes the folder. The
# menu helpers also read the main window's wx, wy and bar.

work=$(mktemp -d)
# LORIMET_WORK_OWNER: the user the program runs as, when another (it writes
# into the folder); LORIMET_RUNNER: the command, split at spaces, that
# starts it as that user.
if [[ -n ${LORIMET_WORK_OWNER:-} ]]; then
  chmod 0755 "$work"
  chown "$LORIMET_WORK_OWNER" "$work"
fi
[[ -n ${LORIMET_RUNNER:-} ]] && read -ra runner <<<"$LORIMET_RUNNER"
# The X class of the program's windows (under Wine, the executable's name).
window_class=${window_class:-'^Lorimet$'}
pid=""
cleanup() {
  if [[ -n $pid ]] && kill -0 "$pid" 2>/dev/null; then kill "$pid"; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "--- program output:" >&2
  cat "$work/stderr.txt" >&2 || true
  exit 1
}
# wait_for SECONDS COMMAND...: retries the command until it succeeds.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    ((SECONDS < deadline)) || return 1
    sleep 0.1
  done
}
# a * b / c rounded, as the dialog units are converted (positive values).
muldiv() { echo $(((2 * $1 * $2 + $3) / (2 * $3))); }
probe() { "$LORIMET_PROBE" "$@"; }
shot() { import -window root "$work/shot.png"; }
geometry() { # prints X Y W H of a window
  xwininfo -id "$1" | awk '/Absolute upper-left X/{x=$NF} /Absolute upper-left Y/{y=$NF} /Width:/{w=$NF} /Height:/{h=$NF} END{print x, y, w, h}'
}
visible_named() { xdotool search --onlyvisible --name "$1"; }
# count_lines PATTERN: debug lines of the program matching the pattern so far.
count_lines() { grep -c "$1" "$work/stderr.txt" || true; }
# more_lines PATTERN N: more than N such lines. A function, so that wait_for
# counts again on every try.
more_lines() { (($(count_lines "$1") > $2)); }

# open_popup LEFT RIGHT NAME: clicks a title, prints the popup's X Y W H ITEM_HEIGHT.
open_popup() {
  local before
  before=$(count_lines "^menu popup $3:")
  xdotool mousemove $((wx + ($1 + $2) / 2)) $((wy + bar / 2)) click 1
  wait_for 5 more_lines "^menu popup $3:" "$before" || fail "popup $3 did not open"
  grep "^menu popup $3:" "$work/stderr.txt" | tail -1 |
    sed -E 's/.*: ([0-9]+),([0-9]+) ([0-9]+)x([0-9]+), item height ([0-9]+).*/\1 \2 \3 \4 \5/'
}

# read_layout: sets ucx ucy (base units), cw ch (client size) and bar (menu
# bar height) from the program's layout line.
read_layout() {
  local layout
  layout=$(grep -m1 '^dialog 102:' "$work/stderr.txt") || fail "no layout line"
  read -r ucx ucy cw ch bar < <(sed -E 's/.*base units ([0-9]+)x([0-9]+), client ([0-9]+)x([0-9]+), menu bar ([0-9]+).*/\1 \2 \3 \4 \5/' <<<"$layout")
}
# read_menu: sets f_left f_right and h_left h_right, the extents of the titles 功能 and 帮助.
read_menu() {
  local menu
  menu=$(grep -m1 '^menu bar:' "$work/stderr.txt") || fail "no menu line"
  read -r f_left f_right < <(sed -E 's/.*功能 ([0-9]+)-([0-9]+).*/\1 \2/' <<<"$menu")
  read -r h_left h_right < <(sed -E 's/.*帮助 ([0-9]+)-([0-9]+).*/\1 \2/' <<<"$menu")
}

# --- the capture tests ---

picture_shown() {
  shot
  [[ $(probe pixel "$work/shot.png" $((sw - 1)) $((sh - 1))) == "$(probe pixel "$work/picture.png" $((sw - 1)) $((sh - 1)))" ]]
}
# screen_size: prints the X screen's width and height.
screen_size() { xdpyinfo | awk '/dimensions:/{split($2, a, "x"); print a[1], a[2]}'; }
# find_main_window: the started program's main dialog (win, wx, wy), its
# layout and menu variables, and the screen's size (sw, sh).
find_main_window() {
  wait_for 10 visible_named '^lorimet$' || fail "no visible window titled lorimet"
  win=$(visible_named '^lorimet$' | head -1)
  read -r wx wy _ _ < <(geometry "$win")
  read_layout
  read_menu
  read -r sw sh < <(screen_size)
}
# start_program: runs a copy of the program in $work (pid, win, wx, wy and
# the layout and menu variables set), then shows the test picture
# $work/picture.png on the root window (sw x sh, the screen's size), unless
# LORIMET_ROOT_PICTURE=0 (a compositor that shows a background of its
# own). The array `runner`, when set, is the command that starts it
# (another user).
start_program() {
  cp "$LORIMET_EXE" "$work/lorimet"
  launch_program
  find_main_window
  [[ ${LORIMET_ROOT_PICTURE:-1} == 0 ]] && return 0
  probe pattern "$work/picture.png" "$sw" "$sh"
  # Announced as the desktop's background, so a compositing manager paints it too.
  convert "$work/picture.png" "$work/picture.ppm"
  "$LORIMET_SEND_INPUT" root picture "$work/picture.ppm" || fail "cannot set the test picture"
  # A compositor on busy cores paints it a little later.
  wait_for 10 picture_shown || fail "the test picture is not on the root window"
}
# launch_program: the copy in $work started (pid), its debug lines in stderr.txt.
launch_program() {
  LORIMET_DEBUG=1 ${runner[@]+"${runner[@]}"} "$work/lorimet" 2>"$work/stderr.txt" &
  pid=$!
}
# click_control X Y: clicks the button of dialog 102 at (X, Y) dialog units (50 x 14 units).
click_control() {
  xdotool mousemove $((wx + $(muldiv $(($1 + 25)) "$ucx" 4))) $((wy + bar + $(muldiv $(($2 + 7)) "$ucy" 8))) click 1
}
# cue_on X Y: in the last shot, the focus cue's first dot (3 pixels in from
# the top-left corner, black, the pixel beside it not) on the button at
# (X, Y) dialog units.
cue_on() {
  local left top
  left=$((wx + $(muldiv "$1" "$ucx" 4)))
  top=$((wy + bar + $(muldiv "$2" "$ucy" 8)))
  [[ $(probe pixel "$work/shot.png" $((left + 3)) $((top + 3))) == "0 0 0" ]] &&
    [[ $(probe pixel "$work/shot.png" $((left + 4)) $((top + 3))) != "0 0 0" ]]
}
# cue_shown X Y: a new shot shows the focus cue on that button.
cue_shown() { shot && cue_on "$@"; }
# choose_item NAME INDEX: chooses item INDEX of the popup 功能 (NAME for messages).
choose_item() {
  local px py pw ph ih
  read -r px py pw ph ih < <(open_popup "$f_left" "$f_right" 功能)
  xdotool mousemove $((px + 30)) $((py + 2 + $2 * ih + ih / 2)) click 1
}
# box_window: the visible message box of the program (any window of ours
# but the main one and a full-screen overlay).
box_window() {
  local w x y ww wh
  for w in $(xdotool search --onlyvisible --class "$window_class" 2>/dev/null); do
    [[ $w == "$win" ]] && continue
    read -r x y ww wh < <(geometry "$w")
    ((ww == sw && wh == sh)) && continue
    echo "$w"
    return 0
  done
  return 1
}
# close_box WHAT: waits for a message box and closes it with Enter.
close_box() {
  wait_for 10 box_window || fail "no message box: $1"
  sleep 0.2
  xdotool key Return
  wait_for 5 no_box || fail "the box did not close: $1"
}
no_box() { ! box_window; }
overlay_window() {
  local w x y ww wh
  for w in $(xdotool search --onlyvisible --class "$window_class" 2>/dev/null); do
    read -r x y ww wh < <(geometry "$w")
    if ((x == 0 && y == 0 && ww == sw && wh == sh)); then
      echo "$w"
      return 0
    fi
  done
  return 1
}
main_shown() { xwininfo -id "$win" | grep -q IsViewable; }
# program_ended SECONDS WHY: the program ends within SECONDS (else the test
# fails with WHY); sets `status` to its exit status and clears pid.
program_ended() {
  local n
  for ((n = 0; n < $1 * 10; ++n)); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "$2"
  set +e
  wait "$pid"
  status=$?
  set -e
  pid=""
}
# right_click_closes: a right click ends the overlay once the last run has
# ended (it is ignored while one is active); true when it did.
right_click_closes() {
  local closed
  closed=$(count_lines '^overlay: closed')
  xdotool click 3
  wait_for 1 more_lines '^overlay: closed' "$closed"
}
# single_image X Y FROM_X FROM_Y TO_X TO_Y [SHOT]: the single-image button at
# (X, Y) dialog units, a drag on the overlay from one point to the other
# (SHOT: a screenshot of the overlay during the drag, after a detour past
# both ends; each step repaints only what it changed, so the overlay must
# then look exactly as after a repaint of the whole screen), and a right
# click; returns once the main dialog is back. The output files of earlier
# captures are removed first.
single_image() {
  rm -f "$work"/img/2*.png "$work"/img/2*.bmp "$work"/img/2*.jpg
  local opened runs
  opened=$(count_lines '^overlay: open')
  click_control "$1" "$2"
  wait_for 10 more_lines '^overlay: open' "$opened" || fail "no overlay opened"
  wait_for 5 overlay_window || fail "the overlay is not shown"
  main_shown && fail "the main dialog stays visible over the overlay"
  sleep 0.3
  runs=$(count_lines '^你选中了')
  xdotool mousemove "$3" "$4"
  sleep 0.1
  xdotool mousedown 1
  sleep 0.1
  xdotool mousemove $((($3 + $5) / 2)) $((($4 + $6) / 2))
  sleep 0.1
  if [[ -n ${7:-} ]]; then
    local step
    for step in "$(($5 + 60)) $(($6 + 40))" "$(($3 - 30)) $(($4 - 20))" "$(($3 + 7)) $(($6 - 9))"; do
      xdotool mousemove $step
      sleep 0.1
    done
  fi
  xdotool mousemove "$5" "$6"
  sleep 0.3
  # On busy cores a compositor shows the overlay's last paint a little later.
  if [[ -n ${7:-} ]]; then
    sleep 1
    import -window root "$7"
    # Every window exposed: the overlay repaints all of itself.
    xrefresh
    sleep 1
    import -window root "$work/overlay-whole.png"
    local off
    read -r off _ < <(probe diff "$7" "$work/overlay-whole.png" 0 0 0)
    ((off == 0)) || fail "after the drag steps $off pixels of the overlay differ from a whole repaint"
  fi
  xdotool mouseup 1
  wait_for 10 more_lines '^你选中了' "$runs" || fail "the release started no run"
  wait_for 10 right_click_closes || fail "the right button did not end the overlay"
  wait_for 5 main_shown || fail "the main dialog did not come back"
}
# output EXT: the one capture file of that extension in img/.
output() {
  local files=("$work"/img/2*."$1")
  ((${#files[@]} == 1)) && [[ -f ${files[0]} ]] || fail "expected one .$1 file in img/: ${files[*]}"
  echo "${files[0]}"
}

# --- the sequence helpers ---

# frames DIR EXT: the number of frames in a sequence folder.
frames() { find "$1" -maxdepth 1 -name "*.$2" | wc -l; }
# at_least_frames DIR EXT N: N frames or more (a function, counted on every try).
at_least_frames() { (($(frames "$1" "$2") >= $3)); }
# new_folder: the one sequence folder in img/.
new_folder() { find "$work/img" -mindepth 1 -maxdepth 1 -type d | head -1; }
has_folder() { [[ -n $(new_folder) ]]; }
# stop_with_menu: 停止或生成, and its box.
stop_with_menu() {
  choose_item 停止或生成 0
  close_box 停止或生成
}
