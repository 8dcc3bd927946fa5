#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program's command line as a user meets it: exit codes, and what goes to which stream.
# Usage: run.sh PATH-TO-tolvamail
set -uo pipefail
program="$1"
failures=0

# expect NAME CODE STREAM PATTERN -- ARGS...: runs the program with ARGS, checks the exit code
# and that STREAM (out or err) holds PATTERN.
expect() {
  local name="$1" code="$2" stream="$3" pattern="$4"
  shift 5
  local out err status
  out=$(mktemp) err=$(mktemp)
  timeout 20 "$program" "$@" >"$out" 2>"$err"
  status=$?
  local text
  if [ "$stream" = out ]; then text=$(cat "$out"); else text=$(cat "$err"); fi
  if [ "$status" -ne "$code" ] || ! grep -q -- "$pattern" <<<"$text"; then
    echo "FAIL $name: exit $status (wanted $code); $stream was:"
    echo "$text"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
  rm -f "$out" "$err"
}

# Help and version need no display at all.
QT_QPA_PLATFORM=none-such expect "help" 0 out "Usage: tolvamail \[FILE\]" -- --help
QT_QPA_PLATFORM=none-such expect "short help" 0 out "Usage:" -- -h
QT_QPA_PLATFORM=none-such expect "version" 0 out "^tolvamail [0-9]" -- --version
export QT_QPA_PLATFORM=offscreen
expect "unknown option" 2 err "unknown option '--bogus'" -- --bogus
expect "two files" 2 err "one mail file at a time" -- a b
# Everything on the command line is read before a display is looked for; without one the
# program says so in one line and ends with 1.
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
expect "wrong option, no display" 2 err "unknown option '--bogus'" -- --bogus
expect "no display" 1 err "^tolvamail: no display to open" -- inbox
lines=$("$program" inbox 2>&1 | wc -l)
[ "$lines" -eq 1 ] || { echo "FAIL no display: $lines lines"; failures=$((failures + 1)); }
absent=77
while [ -e "/tmp/.X11-unix/X$absent" ] || [ -e "/tmp/.X$absent-lock" ]; do absent=$((absent + 1)); done
DISPLAY=:$absent expect "display not there" 1 err "^tolvamail: cannot open the display" -- inbox
expect "unknown window system" 1 err "^tolvamail: cannot open the display" -- -platform none-such inbox
[ "$failures" -eq 0 ]
