#!/usr/bin/env bash
# quarn.exe in a real console under Wine: Wine gives a program a console only in a terminal, so
# the run is started under tmux, from a batch file that first fills the console (with a last line
# that does not end). The Console API must leave the banner on line 1, lines 2 to 24 blank, the
# last line as it was and the cursor at the start of line 2. The run stops at its first print
# (no printer): its line on standard error goes to a file, so that the screen shows the banner
# alone.
# Expects the prefix to be up (scripts/wine-env: wine_up), as scripts/test does.
set -euo pipefail
quarn=$(realpath "${1:?quarn.exe}")
source_dir=${2:?source directory}
. "$source_dir/scripts/wine-env"
wine_expect_up
command -v tmux >/dev/null || { echo "missing prerequisite: tmux"; exit 1; }

work=$(mktemp -d /tmp/qwXXXXXX)
socket="$work/tmux.sock"
cleanup() { tmux -S "$socket" kill-server 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
failures=0
check() {  # check WHAT CONDITION...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
screen() { tmux -S "$socket" capture-pane -p -t quarn; }

mkdir "$work/bbs"
printf 'Alice Able\r\n' > "$work/bbs/QUARNU.REP"
wquarn="Z:${quarn//\//\\}"
printf '@for /L %%%%i in (1,1,30) do @echo old screen line %%%%i\r\n@<nul set /p =LAST\r\n@%s 2>STDERR.TXT\r\n@echo exit=%%errorlevel%%> STATUS\r\n' \
  "$wquarn" > "$work/bbs/RUN.BAT"
tmux -S "$socket" new-session -d -s quarn -x 80 -y 25 -c "$work/bbs" \
  "CUPS_SERVER=$work/none.sock $WINE64 cmd /c RUN.BAT; sleep 60"
for _ in $(seq 600); do [[ -e $work/bbs/STATUS ]] && break; sleep 0.1; done
shown=$(screen)
check "the run ended" test -e "$work/bbs/STATUS"
notice=$(sed -n 's/.*kMakersNotice = "\([^"]*\)".*/\1/p' "$source_dir/src/run/sysop_contact.h")
check "the banner is line 1" test "$(sed -n 1p <<<"$shown")" = "Running QUARN.EXE Version 1.0 $notice"
check "lines 2 to 24 are cleared" test -z "$(sed -n 2,24p <<<"$shown" | tr -d ' ')"
last=$(sed -n 25p <<<"$shown")
check "the last line keeps what it showed" test "${last#*LAST}" != "$last"
check "the cursor is at the start of line 2" test "$(tmux -S "$socket" display -p -t quarn '#{cursor_x},#{cursor_y}')" = "0,1"
check "the run stopped: exit status 1" grep -q '^exit=1' "$work/bbs/STATUS"
check "and said why on standard error" grep -q '^quarn: error 68 (Device unavailable) printing the heading' "$work/bbs/STDERR.TXT"

echo "$failures failure(s)"
[[ $failures == 0 ]]
