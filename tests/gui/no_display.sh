#!/usr/bin/env bash
# Without an X display the program says so in one line and exits non-zero,
# without crashing: DISPLAY unset, and DISPLAY naming no server.
set -euo pipefail
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for display in "" ":4711"; do
  set +e
  if [[ -z $display ]]; then
    env -u DISPLAY "$LORIMET_EXE" >"$work/out.txt" 2>"$work/err.txt"
  else
    DISPLAY=$display "$LORIMET_EXE" >"$work/out.txt" 2>"$work/err.txt"
  fi
  rc=$?
  set -e
  if ((rc == 0 || rc >= 128)); then
    echo "FAIL: DISPLAY='$display': exit code $rc (expected a plain error code)" >&2
    exit 1
  fi
  if [[ $(wc -l <"$work/err.txt") -ne 1 || -s $work/out.txt ]]; then
    echo "FAIL: DISPLAY='$display': expected one line on stderr, got:" >&2
    cat "$work/err.txt" "$work/out.txt" >&2
    exit 1
  fi
  echo "DISPLAY='$display': $(cat "$work/err.txt")"
done
