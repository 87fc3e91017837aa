#!/usr/bin/env bash
# Whole runs of quarn.exe under Wine on scratch boards (host directories that Wine shows as
# Z:\...): the archive, the log, the printer's bytes (LPT1 made a host file in the Wine prefix)
# and the screen's bytes on standard output, each compared byte for byte; and the share modes
# as another Windows program meets them (the report held open by a writer for less than the
# wait, the board kept by another run). Expects the prefix to be up (scripts/wine-env: wine_up), as scripts/test does.
set -euo pipefail
quarn=$(realpath "${1:?quarn.exe}")
hold=$(realpath "${2:?hold_file.exe}")
source_dir=${3:?source directory}
. "$source_dir/scripts/wine-env"
wine_expect_up

# Short 8.3 names all the way down, as a DOS board has them.
work=$(mktemp -d /tmp/qwXXXXXX)
lpt1="$WINEPREFIX/dosdevices/lpt1"
cleanup() { rm -f "$lpt1"; [[ -n ${KEEP:-} ]] || rm -rf "$work"; }
trap cleanup EXIT
export CUPS_SERVER="$work/no-scheduler.sock"  # no print queue: LPT1 is the device

failures=0
check() {  # check WHAT CONDITION...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
same() { cmp -s "$1" "$2"; }
bytes() { printf "$1" > "$2"; }
rule() { local n=$1; local s=''; while ((n--)); do s+='='; done; printf '%s' "$s"; }

today=$(date +%m-%d-%Y)
heading="New Registrants for $today"
log_began="\r\nBegan new VIVUVE log $today.\r\n$(rule 32)\r\n"
log_run="\r\nNew User Registrants for $today were processed.\r\n$(rule 51)\r\n"
# The maker's notice as the sysop sets it in sysop_contact.h.
notice=$(sed -n 's/.*kMakersNotice = "\([^"]*\)".*/\1/p' "$source_dir/src/run/sysop_contact.h")
banner="Running QUARN.EXE Version 1.0 $notice\r\n"

board() {  # board NAME: a fresh board directory, the current one afterwards
  mkdir "$work/$1"
  cd "$work/$1"
  : > "$work/$1.lpt"
  ln -sfn "$work/$1.lpt" "$lpt1"
}
run() {  # run ARGS...: quarn.exe on the current board; its exit status in $status
  status=0
  "$WINE64" "$quarn" "$@" </dev/null >stdout.bin 2>stderr.bin || status=$?
}

# 1. A new board: the report's lines go to the archive, under the heading to the printer; the
#    log is begun; the report is gone; the banner is the screen's only line.
board new
bytes 'Alice Able\r\nBob Baker\r\n\x1a' QUARNU.REP
run
bytes 'Alice Able\r\nBob Baker\r\n' want.arc
bytes "\r\n$heading\r\n$(rule ${#heading})\r\nAlice Able\r\nBob Baker\r\n" want.lpt
bytes "$log_began$log_run" want.log
bytes "$banner" want.out
check "new board: exit status 0" test "$status" = 0
check "new board: the archive" same NEWUSER.REP want.arc
check "new board: the printer" same "$work/new.lpt" want.lpt
check "new board: the log" same PROCESS.LOG want.log
check "new board: the screen" same stdout.bin want.out
check "new board: nothing on standard error" test ! -s stderr.bin
check "new board: the report is gone" test ! -e QUARNU.REP

# 2. An archive named on the command line, lower case, that exists: the lines go after its own;
#    the log that exists gets the run added.
board named
bytes 'Old Timer\r\n' OTHER.REP
bytes "$log_began" PROCESS.LOG
bytes 'Carol Cole\r\n' QUARNU.REP
run other.rep
bytes 'Old Timer\r\nCarol Cole\r\n' want.arc
bytes "$log_began$log_run" want.log
check "named archive: exit status 0" test "$status" = 0
check "named archive: appended" same OTHER.REP want.arc
check "named archive: the log" same PROCESS.LOG want.log
check "named archive: no NEWUSER.REP" test ! -e NEWUSER.REP
check "named archive: the report is gone" test ! -e QUARNU.REP

# 3. The logon program has the report open for writing until a second after the run started,
#    and adds a line before it lets go: the run meets a sharing violation, waits for the writer
#    as on Linux (up to 10 seconds), then moves every line, the writer's own among them.
board writer
bytes 'Dave Dunn\r\n' QUARNU.REP
"$WINE64" "$hold" writer 'QUARNU.REP' release 'Fay Field' </dev/null >/dev/null 2>&1 &
holder=$!
for _ in $(seq 1200); do [[ -e QUARNU.REP.HLD ]] && break; sleep 0.05; done
check "report held by a writer: the writer holds it" test -e QUARNU.REP.HLD
rm -f QUARNU.REP.HLD
start=$(date +%s%N)
(sleep 1 && touch QUARNU.REP.GO) &
run
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
wait "$holder" || true
rm -f QUARNU.REP.GO
bytes 'Dave Dunn\r\nFay Field\r\n' want.arc
bytes "\r\n$heading\r\n$(rule ${#heading})\r\nDave Dunn\r\nFay Field\r\n" want.lpt
bytes "$log_began$log_run" want.log
check "report held by a writer: exit status 0" test "$status" = 0
check "report held by a writer: waited (${elapsed} ms)" test "$elapsed" -ge 1000
check "report held by a writer: every line in the archive" same NEWUSER.REP want.arc
check "report held by a writer: every line printed" same "$work/writer.lpt" want.lpt
check "report held by a writer: the log" same PROCESS.LOG want.log
check "report held by a writer: the report is gone" test ! -e QUARNU.REP

# 4. Another run keeps the board until a second after this one started: this run waits for it,
#    then does its work.
board wait
bytes 'Erin East\r\n' QUARNU.REP
"$WINE64" "$hold" board "Z:${work//\//\\}\\wait" release </dev/null >/dev/null 2>&1 &
holder=$!
for _ in $(seq 1200); do [[ -e "$work/wait.HLD" ]] && break; sleep 0.05; done
check "board kept by another run: it holds the board" test -e "$work/wait.HLD"
start=$(date +%s%N)
(sleep 1 && touch "$work/wait.GO") &
run
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
wait "$holder" || true
rm -f "$work/wait.GO"
bytes 'Erin East\r\n' want.arc
check "board kept by another run: exit status 0" test "$status" = 0
check "board kept by another run: waited (${elapsed} ms)" test "$elapsed" -ge 1000
check "board kept by another run: the archive" same NEWUSER.REP want.arc

# 5. --version answers on standard output alone, its line ending as Windows text does.
board info
run --version
bytes 'quarn 1.0\r\n' want.out
check "--version: exit status 0" test "$status" = 0
check "--version: the text" same stdout.bin want.out
check "--version: nothing else on the board" test "$(ls)" = "$(printf 'stderr.bin\nstdout.bin\nwant.out')"

# 6. A run that stops: a report with lines after its end-of-file mark. Exit status 1, the log says
#    why, and so does one line on standard error, ended by CR LF; the archive stays as it was.
board stop
bytes 'Gus Green\r\n\x1aLate Lou\r\n' QUARNU.REP
bytes 'Old Timer\r\n' NEWUSER.REP
run
check "a stopped run: exit status 1" test "$status" = 1
check "a stopped run: the log says why" grep -q '^Error  62  occurred <Aborted Process>' PROCESS.LOG
check "a stopped run: the archive as it was" same NEWUSER.REP <(printf 'Old Timer\r\n')
said() { grep -q '^quarn: error 62 (Input past end of file) reading the pending report to its end .*QUARNU.REP: more than end-of-file marks after its end-of-file mark' stderr.bin &&
  test "$(wc -l < stderr.bin)" = 1 && test "$(tail -c 2 stderr.bin | od -An -c | tr -d ' ')" = '\r\n'; }
check "a stopped run: one line on standard error" said || cat stderr.bin
check "a stopped run: the report stays" test -e QUARNU.REP

# 7. The options as on Linux: a usage error touches nothing; --check says what a run would do and
#    touches nothing, and its verdict is its exit status.
board opts
bytes 'Hal Hope\r\n' QUARNU.REP
before=$(ls -l --time-style=full-iso)
run -n
check "-n: a usage error, exit status 2" test "$status" = 2
check "-n: the usage on standard error" grep -q '^quarn: unknown option -n' stderr.bin
check "-n: nothing on standard output" test ! -s stdout.bin
run --check
check "--check on a ready board: exit status 0" test "$status" = 0
check "--check: the verdict" grep -q '^A run would go through\.' stdout.bin
check "--check: the report's lines" grep -q '^report:   .*QUARNU.REP: 10 bytes, 1 line to move' stdout.bin
check "--check: nothing on standard error" test ! -s stderr.bin
rm -f "$lpt1"  # no printer
run --check
check "--check without a printer: exit status 1" test "$status" = 1
check "--check without a printer: why" grep -q '^A run would stop: error 68 (Device unavailable) at the first print' stdout.bin
rm -f stdout.bin stderr.bin
check "the options touched nothing" test "$(ls -l --time-style=full-iso)" = "$before"

echo "$failures failure(s)"
[[ $failures == 0 ]]
