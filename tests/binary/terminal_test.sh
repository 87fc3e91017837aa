#!/usr/bin/env bash
# quarn in a real terminal, under tmux: the screen cleared but for its last line, the banner on
# line 1, and the fatal error report's key wait as a user meets it (a key typed before the
# prompt does not answer it; the next one does; exit status 255). Also TERM=dumb and no terminal
# at all: not one escape byte.
set -euo pipefail
quarn=${1:?quarn binary}
source_dir=${2:?source directory}
banner=${3:?banner line}
hold_lock=${4:?hold-lock tool}
# A missing tool fails the test under CI or once scripts/setup has run here; elsewhere it is a
# skip, with the reason.
. "$source_dir/tests/support/missing.sh"
command -v tmux >/dev/null || missing "tmux is not installed"
command -v script >/dev/null || missing "script (bsdutils) is not installed"

work=$(mktemp -d)
# Each part has a tmux server of its own: a server told to end may still be ending, and refuse
# the next part's session, when that part begins.
socket="$work/tmux-1.sock"
cleanup() {
  local s
  for s in "$work"/tmux-*.sock; do tmux -S "$s" kill-server 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
bbs="$work/bbs"
mkdir -p "$bbs"
failures=0
check() {  # check WHAT CONDITION...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
screen() { tmux -S "$socket" capture-pane -p -t quarn; }
# Each wait polls its condition for up to a minute, however busy the machine.
eventually() {  # eventually COMMAND...: until it succeeds
  for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
  return 1
}
shows() { screen | grep -qF -- "$1"; }
wait_for() { eventually shows "$1"; }  # wait_for TEXT: until the screen shows it
ended() { [[ -e "$work/status" ]]; }
# The board kept by this script, as by another run: a lock on the board's lock file held by
# hold-lock for as long as descriptor 4 stays open (closing it lets go).
hold_board() {
  rm -f "$work/held"
  exec 4> >("$hold_lock" "$bbs/quarnu.rep.lock" >"$work/held")
  eventually grep -qx held "$work/held" || { echo "FAILED: the board could not be held"; exit 1; }
}
# Whether the run in the pane is blocked reading its terminal (standard input), as it is while it
# waits for a key that has not come.
read_call=$(case $(uname -m) in x86_64) echo 0 ;; aarch64 | riscv64 | loongarch64) echo 63 ;; *) echo unknown ;; esac)
[[ $read_call != unknown ]] || missing "the number of the read system call on $(uname -m)"
reading_the_terminal() {
  local shell pid
  shell=$(tmux -S "$socket" display -p -t quarn '#{pane_pid}')
  pid=$(pgrep -P "$shell" | head -n 1)
  [[ -n $pid ]] || return 1
  local task
  for task in /proc/"$pid"/task/*; do  # whichever of its threads runs the run
    [[ $(cut -d' ' -f1,2 "$task/syscall" 2>/dev/null) == "$read_call 0x0" ]] && return 0
  done
  return 1
}

# 1. The screen, and the key wait. The board is kept by this script, as by another run, so the
#    run waits after its banner until the script lets go: keys typed meanwhile come before the
#    prompt. The log is a named pipe, which the run cannot append to.
mkfifo "$bbs/process.log"
hold_board
cat > "$work/session" <<SESSION
cd "$bbs"
for i in \$(seq 24); do echo "old screen line \$i"; done
printf 'LAST LINE STAYS'
TERM=xterm "$quarn"
echo "exit=\$?" > "$work/status"
sleep 60
SESSION
tmux -S "$socket" new-session -d -s quarn -x 80 -y 25 "bash $work/session" 4>&-
check "banner on line 1" wait_for "Running QUARN.EXE Version 1.0"
shown=$(screen)
check "the banner is line 1" test "$(sed -n 1p <<<"$shown")" = "$banner"
check "lines 2 to 24 are cleared" test -z "$(sed -n 2,24p <<<"$shown" | tr -d ' ')"
check "the last line keeps what it showed" test "$(sed -n 25p <<<"$shown")" = "LAST LINE STAYS"
check "the cursor is at the start of line 2" test "$(tmux -S "$socket" display -p -t quarn '#{cursor_x},#{cursor_y}')" = "0,1"
tmux -S "$socket" send-keys -t quarn "q"          # typed before the prompt
check "the early key reached the terminal (its echo)" eventually bash -c "tmux -S '$socket' capture-pane -p -t quarn | sed -n 2p | grep -qx q"
exec 4>&-                                       # the run goes on, and fails inside its dispatch
check "the fatal report" wait_for "Bad record number in line 0 of module VIVUVE   at address "
check "the prompt" wait_for "Press any key to return to system"
# Had the early key answered the prompt, the run would not be reading the terminal for one.
check "a key typed before the prompt did not answer it" eventually reading_the_terminal
check "the run had not ended" bash -c "! test -e '$work/status'"
tmux -S "$socket" send-keys -t quarn "x"
eventually ended || true
check "a key answers the prompt; exit status 255" test "$(cat "$work/status" 2>/dev/null)" = "exit=255"
check "the key was not echoed" bash -c "! tmux -S '$socket' capture-pane -p -t quarn | grep -q 'systemx'"
tmux -S "$socket" kill-server 2>/dev/null || true

# 1b. A stop asked for (SIGTERM: a shutdown, a closed session) ends the key wait as a key would.
socket="$work/tmux-1b.sock"
rm -f "$work/status"
hold_board
tmux -S "$socket" new-session -d -s quarn -x 80 -y 25 "bash $work/session" 4>&-
check "stop: banner" wait_for "Running QUARN.EXE Version 1.0"
exec 4>&-
check "stop: the prompt" wait_for "Press any key to return to system"
check "stop: the run waits for a key" eventually reading_the_terminal
pkill -TERM -P "$(tmux -S "$socket" display -p -t quarn '#{pane_pid}')"
eventually ended || true
check "stop: the wait ends without a key; exit status 255" test "$(cat "$work/status" 2>/dev/null)" = "exit=255"
tmux -S "$socket" kill-server 2>/dev/null || true

# 2. TERM=dumb in a terminal: nothing is cleared and no escape byte is written.
socket="$work/tmux-2.sock"
rm -f "$bbs/process.log" "$work/status"
cat > "$work/session" <<SESSION
cd "$bbs"
TERM=dumb script -q -c "$quarn" "$work/typescript" >/dev/null
echo "exit=\$?" > "$work/status"
sleep 60
SESSION
tmux -S "$socket" new-session -d -s quarn -x 80 -y 25 "bash $work/session"
eventually ended || true
check "TERM=dumb: no escape bytes" bash -c "! grep -q $'\x1b' '$work/typescript'"
check "TERM=dumb: the banner" grep -q "Running QUARN.EXE" "$work/typescript"
tmux -S "$socket" kill-server 2>/dev/null || true

# 3. No terminal at all.
(cd "$bbs" && setsid "$quarn" </dev/null >"$work/out" 2>&1) || true
check "no terminal: no escape bytes" bash -c "! grep -q $'\x1b' '$work/out'"
check "no terminal: the banner and CR LF" test "$(od -An -tx1 "$work/out" | tr -d ' \n')" = \
  "$(printf '%s\r\n' "$banner" | od -An -tx1 | tr -d ' \n')"

if ((failures)); then echo "$failures failed"; exit 1; fi
echo "all terminal checks passed"
