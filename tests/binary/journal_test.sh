#!/usr/bin/env bash
# quarn writing to a real system journal, as the systemd unit has it: a journald of the test's
# own, in a mount namespace of its own (its sockets and its journal in memory, on a /run of its
# own, and its settings mounted over the machine's journald.conf there only: nothing of the
# machine's changes), the run's standard output and error connected to it by systemd-cat, and
# JOURNAL_STREAM naming that stream's device and inode as systemd names it for a service. A good
# night and a fatal error report reach the journal as text, every message the line that a
# console shows; a file that the run's output is redirected to meanwhile keeps CR LF. Needs root.
#
#   journal_test.sh QUARN SOURCE_DIR BANNER
set -euo pipefail
quarn=${1:?quarn binary}
source_dir=${2:?source directory}
banner=${3:?banner line}
. "$source_dir/tests/support/missing.sh"
journald=/lib/systemd/systemd-journald
if [[ ${QUARN_JOURNAL_INSIDE:-} != 1 ]]; then
  [[ $(id -u) == 0 ]] || missing "a journal of the test's own needs root (a mount namespace)"
  [[ -x $journald ]] || missing "systemd-journald is not installed (systemd; scripts/setup installs it)"
  for tool in unshare systemd-cat journalctl mount stat; do
    command -v "$tool" >/dev/null || missing "$tool is not installed (scripts/setup installs it)"
  done
  QUARN_JOURNAL_INSIDE=1 exec unshare --mount --propagation private "$0" "$@"
fi

# In the namespace: a /run of its own, and the journal's settings: in memory, nothing passed on
# to the machine's kernel log, console or syslog, and no message held back by a rate limit.
work=$(mktemp -d)
journald_pid=
cleanup() {
  if [[ -n $journald_pid ]]; then kill "$journald_pid" 2>/dev/null || true; wait "$journald_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
mount -t tmpfs tmpfs /run
cat > "$work/journald.conf" <<'CONF'
[Journal]
Storage=volatile
ReadKMsg=no
ForwardToSyslog=no
ForwardToKMsg=no
ForwardToConsole=no
ForwardToWall=no
RateLimitIntervalSec=0
CONF
[[ -e /etc/systemd/journald.conf ]] || { echo "FAILED: no /etc/systemd/journald.conf to mount the settings over"; exit 1; }
mount --bind "$work/journald.conf" /etc/systemd/journald.conf
"$journald" </dev/null >"$work/journald.out" 2>&1 &
journald_pid=$!
# Every wait polls its condition for up to two minutes, however busy the machine.
eventually() {  # eventually COMMAND...: until it succeeds
  for _ in $(seq 1200); do "$@" && return 0; sleep 0.1; done
  return 1
}
eventually test -S /run/systemd/journal/stdout ||
  { echo "FAILED: the journal did not start"; cat "$work/journald.out"; exit 1; }

failures=0
check() {  # check WHAT COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
board=$work/bbs
mkdir "$board"
# run TAG [REDIRECT]: quarn in the board as the unit runs it, its output on the journal's stream
# and JOURNAL_STREAM naming that stream; REDIRECT (a file) sends both of its streams there
# instead, the variable left as it is, as a unit's shell command would.
run() {
  local tag=$1 to=${2:-}
  # shellcheck disable=SC2016
  systemd-cat -t "$tag" env -i PATH=/usr/bin:/bin CUPS_SERVER="$work/no-scheduler.sock" sh -c '
    JOURNAL_STREAM=$(stat -L -c %d:%i "/proc/$$/fd/1")
    export JOURNAL_STREAM
    cd "$1" || exit 120
    if [ -n "$3" ]; then exec "$2" >"$3" 2>&1; fi
    exec "$2"' sh "$board" "$quarn" "$to" </dev/null || true
}
# The messages of one tag, once the journal has as many as expected.
messages() { journalctl -D /run/log/journal -q -o cat -t "$1" 2>/dev/null | grep -a . || true; }
has_messages() { [[ $(messages "$1" | wc -l) -ge $2 ]]; }
# A message kept as binary data shows in the export format as a bare field name.
all_text() { ! journalctl -D /run/log/journal -q -o export -t "$1" | grep -aqx 'MESSAGE'; }

# The reference: the same run with both streams in one file, which keeps CR LF. Its lines, CR LF
# made LF and empty lines left out, are the messages the journal must hold, in that order.
expect_from() {  # expect_from FILE: the lines a console shows, as the journal keeps them
  LC_ALL=C sed 's/\r$//' "$1" | grep -a .
}
crlf_only() {  # every line of FILE ends in CR LF, or is standard error's (no CR at all)
  LC_ALL=C awk '/\r$/ || !/\r/ { next } { bad = 1 } END { exit bad }' "$1" && LC_ALL=C grep -aq $'\r$' "$1"
}

# 1. A good night: no entries to process; the banner alone.
run quarn-good-file "$work/good.out"
check "a good night redirected to a file: the banner, ended by CR LF" \
  test "$(od -An -tx1 "$work/good.out" | tr -d ' \n')" = "$(printf '%s\r\n' "$banner" | od -An -tx1 | tr -d ' \n')"
rm -f "$board/process.log"
run quarn-good
check "a good night: its message reaches the journal" eventually has_messages quarn-good 1
check "a good night: kept as text" all_text quarn-good
check "a good night: the message is the banner" test "$(messages quarn-good)" = "$banner"

# 2. A fatal error report (a read-only log): the banner, the report, and their lines on standard
#    error.
printf 'kept\r\n' > "$board/process.log"
chmod 0444 "$board/process.log"
printf 'Alice Able\r\n' > "$board/quarnu.rep"
run quarn-fatal-file "$work/fatal.out"
expect_from "$work/fatal.out" > "$work/fatal.expected"
check "a fatal report redirected to a file: its lines end in CR LF" crlf_only "$work/fatal.out"
check "a fatal report redirected to a file: the report is there" \
  grep -aq '^Path/File access error in line 0 of module VIVUVE   at address ' "$work/fatal.out"
run quarn-fatal
n=$(grep -c . "$work/fatal.expected")
check "a fatal report: its $n messages reach the journal" eventually has_messages quarn-fatal "$n"
check "a fatal report: kept as text" all_text quarn-fatal
messages quarn-fatal > "$work/fatal.journal"
same_lines() { cmp -s "$work/fatal.expected" "$work/fatal.journal" || { diff "$work/fatal.expected" "$work/fatal.journal"; false; }; }
check "a fatal report: the messages are the lines a console shows, in order" same_lines

if ((failures)); then echo "$failures failed"; exit 1; fi
echo "all journal checks passed"
