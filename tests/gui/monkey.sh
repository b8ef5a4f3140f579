#!/usr/bin/env bash
# A seeded random hand on the real program: clicks on the buttons and menus,
# Escape, Enter, Space, Alt+F4, Tab and Shift+Tab round the buttons, Space
# on the button with the focus, the menu by keys (F10 or a lone Alt, arrows,
# Enter or Escape), left and right clicks anywhere, drags, drags from
# the last selection's edge (handle drags), Escape and right presses in the
# middle of a drag, pauses that let sequences run and stops land. After each
# step the program must live (or have ended normally after a close, when it
# is started again) and its loops must answer a ping; whenever it has ended,
# and at the end, every sequence folder must hold its frames 0..n without a
# gap, every file must decode and no GIF's frame folder may be left behind
# a GIF. Prints actions, restarts, crashes and hangs; fails on any crash or
# hang. MONKEY_SEED (default 1) and MONKEY_ACTIONS (default 150) choose the
# run; MONKEY_REPORT names a file that receives the summary line;
# MONKEY_SHOTS a folder that keeps a picture of the screen when the program
# does not end; MONKEY_TRACE=1 prints each action with what it opened
# (overlays, popups, boxes) and started (runs); SIGUSR1 ends a run early, with the same checks and summary.
# Needs DISPLAY (with a window manager for the desktop's behaviour),
# xdotool, xwininfo, xprop, xdpyinfo, ImageMagick; LORIMET_EXE,
# LORIMET_PROBE and LORIMET_SEND_INPUT come from ctest or scripts/monkey.sh.
set -uo pipefail
: "${DISPLAY:?DISPLAY must name an X server}"

seed=${MONKEY_SEED:-1}
actions=${MONKEY_ACTIONS:-150}
hang_ms=${MONKEY_HANG_MS:-30000}  # a GIF of a large region may take a while on busy cores
RANDOM=$seed

source "$(dirname "$0")/gui_lib.sh"
# LORIMET_WINE_BUILD names a Windows x86_64 build folder: its lorimet.exe
# is driven under wine64 instead of the Linux program.
if [[ -n ${LORIMET_WINE_BUILD:-} ]]; then
  source "$(dirname "$0")/../wine/wine_lib.sh"
  wine_prepare "$(realpath "$LORIMET_WINE_BUILD")" || exit 1
fi
set +e

restarts=0 crashes=0 hangs=0 problems=0 done_actions=0 checked_frames=0 checked_gifs=0 checked_images=0
note() { echo "monkey[$seed] #$done_actions: $*"; }
problem() {
  note "PROBLEM: $*"
  problems=$((problems + 1))
  cp "$work/stderr.txt" "$work/stderr-problem-$problems.txt" 2>/dev/null
}

# Pixel positions of the menu items, read once from the program's layout.
learn_menus() {
  local try
  for try in 1 2 3 4 5; do
    fpx="" hpx=""
    read -r fpx fpy _ _ fih < <(open_popup "$f_left" "$f_right" 功能 2>/dev/null)
    xdotool key Escape
    sleep 0.3
    read -r hpx hpy _ _ hih < <(open_popup "$h_left" "$h_right" 帮助 2>/dev/null)
    xdotool key Escape
    sleep 0.3
    [[ -n $fpx && -n $hpx ]] && return 0
  done
  fail "the menus did not open"
}

# launch: the program again; the picture stays on the root window and the
# layout stays the same, so only the first start sets them up.
launch() {
  if [[ -n ${LORIMET_WINE_BUILD:-} ]]; then
    : >"$work/stderr.txt"
    overlay_seen=-1 overlay_id=""
    wine_start >"$work/why.txt" || fail "the Windows build did not start: $(cat "$work/why.txt")"
    if [[ -z ${fpx:-} ]]; then
      read -r sw sh < <(screen_size)
      learn_menus
    fi
  elif [[ -z ${fpx:-} ]]; then
    start_program
    learn_menus
  else
    launch_program
    overlay_seen=-1 overlay_id=""
    wait_for 10 visible_named '^lorimet$' || fail "no visible window titled lorimet after a restart"
    win=$(visible_named '^lorimet$' | head -1)
    read -r wx wy _ _ < <(geometry "$win")
  fi
  last_left=0 last_top=0 last_right=0 last_bottom=0
}

# verify_outputs: the files of a program that has ended.
verify_outputs() {
  local dir f n ext max size
  for dir in "$work"/img/*/; do
    [[ -d $dir ]] || continue
    # Two starts within one second share a folder: each format's frames
    # count from 00000 on their own.
    for ext in bmp png jpg; do
      n=0 max=-1
      for f in "$dir"*."$ext"; do
        [[ -f $f ]] || continue
        local base=${f##*/}
        [[ $base =~ ^([0-9]{5})\.$ext$ ]] || { problem "stray file $f"; continue; }
        ((10#${BASH_REMATCH[1]} > max)) && max=$((10#${BASH_REMATCH[1]}))
        n=$((n + 1))
        size=$(probe size "$f" 2>&1) || problem "frame does not decode: $f: $size"
        checked_frames=$((checked_frames + 1))
      done
      ((n == max + 1)) || problem "folder ${dir%/} holds $n .$ext frames numbered up to $max: one lost"
    done
  done
  for f in "$work"/img/*.gif; do
    [[ -f $f ]] || continue
    size=$(probe gif "$f" 2>&1) || problem "GIF does not decode: $size"
    checked_gifs=$((checked_gifs + 1))
  done
  for f in "$work"/img/*.bmp "$work"/img/*.png "$work"/img/*.jpg; do
    [[ -f $f ]] || continue
    size=$(probe size "$f" 2>&1) || problem "image does not decode: $f: $size"
    checked_images=$((checked_images + 1))
  done
  # Verified output goes, so a long run does not fill the disk.
  rm -rf "$work"/img/*
}

# ended: the program has gone; tells a normal close from a crash, checks the
# files and starts it again.
ended() {
  wait "$pid" 2>/dev/null
  local rc=$?
  pid=""
  # Wine ends a crashed program with its own status, or after its debugger.
  if ((rc == 0)) && ! grep -q 'Unhandled' "$work/stderr.txt"; then
    restarts=$((restarts + 1))
  else
    crashes=$((crashes + 1))
    problem "the program ended with status $rc after: $last_action"
  fi
  verify_outputs
  launch
}

# alive: the program lives and its loops answer; restarts it after a close.
alive() {
  if ! kill -0 "$pid" 2>/dev/null; then
    ended
    return
  fi
  # A close in progress (the shutdown's join and 3-second wait) answers no more.
  local target
  current_overlay
  for target in "$win" $overlay_id; do
    if ! "$LORIMET_SEND_INPUT" "$target" ping "$hang_ms" 2>/dev/null; then
      kill -0 "$pid" 2>/dev/null || { ended; return; }
      # A window gone between the look and the ping is no hang.
      xwininfo -id "$target" >/dev/null 2>&1 || continue
      hangs=$((hangs + 1))
      problem "window $target did not answer within $hang_ms ms after: $last_action"
      kill -9 "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      pid=""
      verify_outputs
      launch
      return
    fi
  done
}

# current_overlay: sets overlay_id to the open overlay's window, found once
# per opening (the program's debug lines tell whether one is open), or empty.
overlay_seen=-1 overlay_id=""
current_overlay() {
  local opened closed
  opened=$(count_lines '^overlay: open')
  closed=$(count_lines '^overlay: closed')
  if ((opened <= closed)); then
    overlay_id=""
  elif ((opened != overlay_seen)) || [[ -z $overlay_id ]]; then
    overlay_id=$(overlay_window) && overlay_seen=$opened
  fi
}

r() { echo $((RANDOM % $1)); }
# maybe_focus: every other time, the dialog is given the keyboard first, as
# a user does before typing at it (a click elsewhere may have taken it; an
# open box takes it back): by the desktop (a task bar's way; sway does not
# grant it) or by a click on the empty end of the menu bar.
maybe_focus() {
  last_action=""
  case $(r 4) in
    0)
      last_action="focus, "
      xdotool windowactivate "$win" 2>/dev/null || xdotool windowfocus "$win" 2>/dev/null
      ;;
    1)
      last_action="click on the bar, "
      xdotool mousemove $((wx + h_right + 12)) $((wy + bar / 2)) click 1
      ;;
    *) return 0 ;;
  esac
  sleep 0.2
}
point() { echo $(($(r "$sw"))) $(($(r "$sh"))); }
remember() { last_left=$1 last_top=$2 last_right=$3 last_bottom=$4; }

buttons=("8 4" "64 4" "121 4" "8 24" "64 24" "121 24" "8 44" "64 44" "121 44")
dialog_keys=(Tab shift+Tab space F10 alt)
arrows=(Left Right Up Down)
act() {
  local roll x y x2 y2 k
  roll=$(r 100)
  current_overlay
  if [[ -n $overlay_id ]]; then
    # On the overlay: drags, handle drags, clicks and keys; a right click ends it.
    if ((roll < 20)); then
      read -r x y < <(point)
      read -r x2 y2 < <(point)
      last_action="drag $x $y -> $x2 $y2"
      xdotool mousemove "$x" "$y" mousedown 1 mousemove $(((x + x2) / 2)) $(((y + y2) / 2)) mousemove "$x2" "$y2" mouseup 1
      remember $((x + 4)) $((y + 4)) "$x2" "$y2"
    elif ((roll < 50)); then
      # From a corner or an edge of the last selection: a handle drag when
      # the overlay still shows it; sometimes cancelled half-way.
      case $(r 4) in
        0) x=$last_left y=$last_top ;;
        1) x=$last_right y=$last_bottom ;;
        2) x=$(((last_left + last_right) / 2)) y=$last_top ;;
        3) x=$last_right y=$(((last_top + last_bottom) / 2)) ;;
      esac
      read -r x2 y2 < <(point)
      case $(r 3) in
        0)
          last_action="handle drag $x $y -> $x2 $y2"
          xdotool mousemove "$x" "$y" mousedown 1 mousemove $(((x + x2) / 2)) $(((y + y2) / 2)) mousemove "$x2" "$y2" mouseup 1
          ;;
        1)
          last_action="handle drag $x $y, Escape, release at $x2 $y2"
          xdotool mousemove "$x" "$y" mousedown 1 mousemove $(((x + x2) / 2)) $(((y + y2) / 2)) key Escape mousemove "$x2" "$y2" mouseup 1
          ;;
        2)
          last_action="handle drag $x $y, right press, release at $x2 $y2"
          xdotool mousemove "$x" "$y" mousedown 1 mousemove $(((x + x2) / 2)) $(((y + y2) / 2)) mousedown 3 mouseup 3 mousemove "$x2" "$y2" mouseup 1
          ;;
      esac
    elif ((roll < 60)); then
      read -r x y < <(point)
      last_action="left click $x $y"
      xdotool mousemove "$x" "$y" click 1
      remember "$x" "$y" $((x + 4)) $((y + 4))
    elif ((roll < 70)); then
      last_action="Escape on the overlay"
      xdotool key Escape
    elif ((roll < 73)); then
      last_action="Enter on the overlay"
      xdotool key Return
    elif ((roll < 74)); then
      last_action="Alt+F4 on the overlay"
      xdotool key alt+F4
    elif ((roll < 77)); then
      # The dialog's keys, typed where the overlay has the keyboard.
      k=$(r ${#dialog_keys[@]})
      last_action="${dialog_keys[$k]} on the overlay"
      xdotool key "${dialog_keys[$k]}"
    else
      read -r x y < <(point)
      last_action="right click $x $y"
      xdotool mousemove "$x" "$y" click 3
    fi
  elif ((roll < 30)); then
    k=$(r 9)
    last_action="button ${buttons[$k]}"
    click_control ${buttons[$k]}
  elif ((roll < 48)); then
    k=$(r 2)
    last_action="menu 功能 item $k"
    xdotool mousemove $((wx + (f_left + f_right) / 2)) $((wy + bar / 2)) click 1
    sleep 0.15
    xdotool mousemove $((fpx + 30)) $((fpy + 2 + k * fih + fih / 2)) click 1
  elif ((roll < 50)); then
    k=$(r 2)
    last_action="menu 帮助 item $k"
    xdotool mousemove $((wx + (h_left + h_right) / 2)) $((wy + bar / 2)) click 1
    sleep 0.15
    xdotool mousemove $((hpx + 30)) $((hpy + 2 + k * hih + hih / 2)) click 1
  elif ((roll < 58)); then
    # Keys where the focus is: a box, a menu, or the dialog (which they close).
    if box_window >/dev/null || (($(r 5) == 0)); then
      case $(r 7) in
        0 | 1 | 2) last_action="Escape"; xdotool key Escape ;;
        3 | 4) last_action="Enter"; xdotool key Return ;;
        5) last_action="Space"; xdotool key space ;;
        6) last_action="Alt+F4"; xdotool key alt+F4 ;;
      esac
    else
      last_action="Escape on an open menu"
      xdotool mousemove $((wx + (f_left + f_right) / 2)) $((wy + bar / 2)) click 1 sleep 0.15 key Escape
    fi
  elif ((roll < 66)); then
    read -r x y < <(point)
    last_action="click on the desktop $x $y"
    xdotool mousemove "$x" "$y" click $((1 + 2 * $(r 2)))
  elif ((roll < 67)); then
    last_action="close request"
    "$LORIMET_SEND_CLOSE" "$win" 2>/dev/null
  elif ((roll < 85)); then
    k=$(r 12)
    last_action="pause $((k * 100)) ms"
    sleep "$((k / 10)).$((k % 10))"
    return
  elif ((roll < 89)); then
    # The focus cue round the buttons: one to three Tabs or Shift+Tabs.
    maybe_focus
    last_action+="keys"
    for ((k = 1 + $(r 3); k > 0; --k)); do
      case $(r 2) in
        0) last_action+=" Tab"; xdotool key Tab ;;
        1) last_action+=" Shift+Tab"; xdotool key shift+Tab ;;
      esac
    done
  elif ((roll < 93)); then
    # Space presses the button with the focus: a capture, a sequence or a
    # GIF from the keyboard (or closes a box that has it).
    maybe_focus
    last_action+="Space"
    xdotool key space
  elif ((roll < 97)); then
    # The menu by keys: F10 or a lone Alt, a few arrows, then Enter, Escape
    # or nothing (the menu stays open for the next action).
    maybe_focus
    case $(r 2) in
      0) last_action+="F10"; xdotool key F10 ;;
      1) last_action+="lone Alt"; xdotool key alt ;;
    esac
    for ((k = $(r 4); k > 0; --k)); do
      x=${arrows[$(r 4)]}
      sleep "0.$(r 3)"
      last_action+=" $x"
      xdotool key "$x"
    done
    sleep "0.$(r 3)"
    case $(r 5) in
      0 | 1) last_action+=" Enter"; xdotool key Return ;;
      2 | 3) last_action+=" Escape"; xdotool key Escape ;;
      4) last_action+=" (left open)" ;;
    esac
  else
    last_action="nothing"
  fi
  sleep "0.0$(r 10)"
}

# SIGUSR1 ends a long run early: the end below still closes, checks and
# reports. A progress line every 100 actions.
stop_requested=0
trap 'stop_requested=1' USR1
launch
start_time=$SECONDS
ran=0
trace() { echo "$(count_lines '^overlay: open') $(count_lines '^menu popup') $(count_lines '^你选中了')"; }
for ((done_actions = 1; done_actions <= actions && !stop_requested; ++done_actions)); do
  if [[ ${MONKEY_TRACE:-0} == 1 ]]; then
    read -r o0 m0 s0 < <(trace)
    act
    read -r o1 m1 s1 < <(trace)
    note "$last_action: +$((o1 - o0)) overlays, +$((m1 - m0)) popups, +$((s1 - s0)) runs$(box_window >/dev/null && echo ', a box')"
  else
    act
  fi
  alive
  ran=$done_actions
  ((ran % 100 == 0)) && note "progress: $restarts closes and restarts, $crashes crashes, $hangs hangs, $problems problems in $((SECONDS - start_time)) s"
done
actions=$ran
done_actions=$ran

# The end: close the program as a user would (Escape on the dialog and its
# boxes until it goes), then check what it left.
if [[ -n $pid ]]; then
  deadline=$((SECONDS + 60))
  while kill -0 "$pid" 2>/dev/null && ((SECONDS < deadline)); do
    # Escape ends a menu (ours, or the desktop's that a right click on it
    # opened, which would take the next click), an overlay, or a box that
    # has the keyboard.
    xdotool key Escape
    sleep 0.3
    # A box: its OK button, as a user would (the keyboard may be elsewhere).
    if box=$(box_window); then
      read -r bx by bw bh < <(geometry "$box")
      xdotool mousemove $((bx + bw - 55)) $((by + bh - 24)) click 1
      sleep 0.3
    fi
    # A right click ends an open overlay; elsewhere it would open the
    # desktop's menu.
    current_overlay
    if [[ -n $overlay_id ]]; then
      xdotool mousemove $((sw / 2)) $((sh / 2)) click 3 2>/dev/null
      sleep 0.3
    fi
    "$LORIMET_SEND_CLOSE" "$win" 2>/dev/null
    sleep 1
  done
  if kill -0 "$pid" 2>/dev/null; then
    hangs=$((hangs + 1))
    problem "the program did not end after close requests; its windows: $(for w in $(xdotool search --onlyvisible --class "$window_class"); do xwininfo -id "$w" | grep -E 'Width|Height' | tr -s ' \n' ' '; done)"
    # What the desktop shows: the focus, the stacking (bottom first), and a
    # picture when MONKEY_SHOTS names a folder to keep it in.
    note "focus: $(xdotool getwindowfocus 2>&1); stacking: $(xprop -root _NET_CLIENT_LIST_STACKING 2>&1 | cut -d'#' -f2); dialog $win, box ${box:-none}"
    for w in $(xdotool search --class "$window_class" 2>/dev/null); do
      note "window $w: $(xwininfo -id "$w" | grep -E 'Absolute|Width|Height|Map State' | tr -s ' \n' ' ')"
    done
    [[ -n ${MONKEY_SHOTS:-} ]] && import -window root "$MONKEY_SHOTS/hang-$seed-$problems.png"
    # Where each thread stands, for whoever looks into it.
    if command -v gdb >/dev/null; then
      gdb -p "$pid" -batch -ex "thread apply all bt" >"$work/stacks-problem-$problems.txt" 2>&1
    fi
    kill -9 "$pid"
  fi
  wait "$pid" 2>/dev/null
  rc=$?
  pid=""
  ((rc == 0 || rc == 137)) || { crashes=$((crashes + 1)); problem "ended with status $rc at the end"; }
  grep -q 'Unhandled' "$work/stderr.txt" && { crashes=$((crashes + 1)); problem "crashed at the end"; }
  verify_outputs
fi

[[ -n ${LORIMET_WINE_BUILD:-} ]] && wine_stop
# A long run that left nothing to check never reached the program's
# captures (its clicks went elsewhere), whatever else it counted.
if ((done_actions >= 500 && checked_frames + checked_gifs + checked_images == 0)); then
  problem "$done_actions actions made no file to check"
fi
summary="monkey seed $seed: $actions actions in $((SECONDS - start_time)) s, $restarts normal closes and restarts, $crashes crashes, $hangs hangs, $problems problems; $checked_frames frames, $checked_gifs GIFs and $checked_images images checked"
echo "$summary"
[[ -n ${MONKEY_REPORT:-} ]] && echo "$summary" >>"$MONKEY_REPORT"
for f in "$work"/stderr-problem-*.txt; do
  [[ -f $f ]] || continue
  echo "--- $f (tail)"
  tail -20 "$f"
done
for f in "$work"/stacks-problem-*.txt; do
  [[ -f $f ]] || continue
  echo "--- $f (threads)"
  grep -E '^(Thread|#)' "$f" | head -200
done
((problems == 0))
