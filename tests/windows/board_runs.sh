#!/usr/bin/env bash
# Whole runs of quarn.exe under Wine on scratch boards (host directories that Wine shows as
# Z:\...): the archive, the log, the printer's bytes (LPT1 made a host file in the Wine prefix)
# and the screen's bytes on standard output, each compared byte for byte; the share modes and
# the locks as another Windows program meets them (the report held open by a writer for less
# than the wait, the board's lock held by another run, an archive that several boards share kept
# open by another program or locked by another run), and --check meanwhile; the lock files,
# which only the board's writers may open; the report given back under the very name it was
# taken from; the padding after the report's end-of-file mark; the working files, which no 8.3
# alias reaches and which are trusted only as this user's own; and what --check says of a board
# against what the run then does. Expects the prefix to be up (scripts/wine-env: wine_up), as
# scripts/test does.
set -euo pipefail
quarn=$(realpath "${1:?quarn.exe}")
hold=$(realpath "${2:?hold_file.exe}")
source_dir=${3:?source directory}
hold_lock=$(realpath "${4:?hold-lock, built for the host}")
. "$source_dir/scripts/wine-env"
wine_expect_up

# Short 8.3 names all the way down, as a DOS board has them.
work=$(mktemp -d /tmp/qwXXXXXX)
chmod 755 "$work"  # an account that may only read the boards reaches them
lpt1="$WINEPREFIX/dosdevices/lpt1"
cleanup() {
  local disk
  for disk in "$work"/*/disk; do mountpoint -q "$disk" && umount -l "$disk"; done
  rm -f "$lpt1"
  [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT
export CUPS_SERVER="$work/no-scheduler.sock"  # no print queue: LPT1 is the device

failures=0
check() {  # check WHAT CONDITION...: a failure shows how the board's last run ended
  local what=$1; shift
  if "$@"; then echo "ok: $what"; return; fi
  echo "FAILED: $what"
  failures=$((failures + 1))
  if [[ -e stderr.bin ]]; then
    echo "  the last run here: exit status ${status:-?}; standard error:"
    sed 's/^/    /' stderr.bin | head -n 20
  fi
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
logged() { grep -q "^Error  $1  occurred <Aborted Process>" PROCESS.LOG; }  # logged NUMBER
no_error() { ! grep -q '^Error' PROCESS.LOG; }
windows_path() { printf 'Z:%s' "${1//\//\\}"; }  # windows_path HOST-PATH
short_name() {  # short_name FILE: the 8.3 alias Wine gives FILE of the current directory
  "$WINE64" "$hold" short "$1" 2>/dev/null | tr -d '\r'
}
look() { stat -c '%s %Y %i' "$1" 2>/dev/null || echo gone; }  # look PATH: what a file outside must keep
eventually() {  # eventually COMMAND...: polls until it succeeds; fails after two minutes
  local i
  for ((i = 0; i < 2400; ++i)); do "$@" && return 0; sleep 0.05; done
  return 1
}
# Whether process PID has the host file PATH open (a run waiting for the lock of that file has).
has_open() { local fd; for fd in /proc/"$1"/fd/*; do [[ $(readlink "$fd" 2>/dev/null) == "$2" ]] && return 0; done; return 1; }
as_reader() {  # as_reader COMMAND...: as an account that may only read the board (root only)
  setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
}
others_bits() { stat -c '%A' "$1" | cut -c8-10; }  # what a file lets accounts outside its owner and group do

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

# 4. Another run keeps the board (hold_file.exe holds its lock, quarnu.rep.lock beside the
#    report, as a run takes it): --check says so at once and takes nothing; a run waits, and is
#    seen waiting (it has the lock's file open) before the other lets go; then it does its work.
board wait
bytes 'Erin East\r\n' QUARNU.REP
"$WINE64" "$hold" lock "$(windows_path "$work/wait/QUARNU.REP")" release </dev/null >/dev/null 2>&1 &
holder=$!
eventually test -e QUARNU.REP.HLD || true
check "board kept by another run: it holds the board's lock" test -e QUARNU.REP.HLD
rm -f QUARNU.REP.HLD
run --check
unnamed='another program (the system does not say which)'
check "board kept by another run: --check says so" \
  grep -q "^lock:     a run would wait for $unnamed to let go of the board, up to 60 seconds; past that it ends in the fatal error report" stdout.bin
check "board kept by another run: --check's verdict" \
  grep -q "^A run would wait for $unnamed to let go of the board, up to 60 seconds, and then go through\." stdout.bin
check "board kept by another run: --check's exit status" test "$status" = 0
"$WINE64" "$quarn" </dev/null >stdout.bin 2>stderr.bin &
waiter=$!
check "board kept by another run: the run waits for it" eventually has_open "$waiter" "$work/wait/quarnu.rep.lock"
touch QUARNU.REP.GO
status=0
wait "$waiter" || status=$?
wait "$holder" || true
rm -f QUARNU.REP.GO
bytes 'Erin East\r\n' want.arc
check "board kept by another run: exit status 0" test "$status" = 0
check "board kept by another run: the archive" same NEWUSER.REP want.arc
check "board kept by another run: its lock's file stays, for the next run" test -f quarnu.rep.lock

# 4b. The lock files are for the board's writers alone: on a board that only its owner may write
#     (0755), with an archive that only its owner may write, neither the board's lock nor the
#     archive's lets any other account in, so that an account that may only read them can hold
#     neither and so holds up no run; on a board and an archive that every account may write,
#     the locks are every account's too. The grant follows what each lock guards (Wine keeps a
#     file's DACL as its host mode, giving the host group what the owner's entry gives, and the
#     Wine server's umask is cut from it: every account may read them then, and write them where
#     that umask lets). Root, to be the account that may only read.
for mode in 755 777; do
  board "grant$mode"
  chmod "$mode" .
  bytes 'Gil Grant\r\n' QUARNU.REP
  bytes 'Old Timer\r\n' NEWUSER.REP
  chmod "$([[ $mode == 755 ]] && echo 644 || echo 666)" NEWUSER.REP
  status=0
  "$WINE64" "$quarn" </dev/null >stdout.bin 2>stderr.bin || status=$?
  check "a board of mode $mode: exit status 0" test "$status" = 0
  for lock in quarnu.rep.lock newuser.rep.lock; do
    if [[ $mode == 755 ]]; then
      check "a board of mode $mode: $lock lets no other account in" test "$(others_bits "$lock")" = ---
    else
      check "a board of mode $mode: $lock is every account's to lock" test "$(others_bits "$lock")" != ---
    fi
  done
  if [[ $mode == 755 && $(id -u) == 0 ]]; then
    check "a reader cannot open the board's lock" bash -c "! setpriv --reuid=nobody --regid=nogroup --clear-groups -- cat quarnu.rep.lock 2>/dev/null"
    check "a reader cannot hold the board's lock" bash -c "! setpriv --reuid=nobody --regid=nogroup --clear-groups -- '$hold_lock' quarnu.rep.lock </dev/null >/dev/null 2>&1"
    check "a reader cannot hold the archive's lock" bash -c "! setpriv --reuid=nobody --regid=nogroup --clear-groups -- '$hold_lock' newuser.rep.lock </dev/null >/dev/null 2>&1"
    check "a reader may still read the board" as_reader cat NEWUSER.REP >/dev/null
  elif [[ $mode == 755 ]]; then
    echo "not root: no account that may only read the board"
  fi
done

# 4c. The report given back under the very name it was taken from: a run that stops after it took
#     the report (no printer: error 68 at the first print) gives "quarnu.rep", as a Linux writer
#     of a shared board made it, back as "quarnu.rep", never as QUARNU.REP beside it; the writer
#     adds to it, and the next run moves both lines from the one report.
board back
bytes 'Hana Hill\r\n' quarnu.rep
rm -f "$lpt1"  # no printer
run
check "report given back: exit status 1" test "$status" = 1
check "report given back: error 68" logged 68
check "report given back: under its own name alone" test "$(ls | grep -ix 'quarnu.rep')" = quarnu.rep
check "report given back: its lines" same quarnu.rep <(printf 'Hana Hill\r\n')
check "report given back: nothing taken or journalled" test ! -e quarnu.rep.taken -a ! -e newuser.rep.journal
printf 'Ike Irons\r\n' >> quarnu.rep
ln -sfn "$work/back.lpt" "$lpt1"
run
check "report given back: the next run, exit status 0" test "$status" = 0
check "report given back: both lines moved" same NEWUSER.REP <(printf 'Hana Hill\r\nIke Irons\r\n')
check "report given back: no report left" test -z "$(ls | grep -ix 'quarnu.rep')"

# 5. After the report's end-of-file mark, more marks and what DOS tools pad a file to its record
#    with (NUL, CR, LF, blanks, tabs) are no data: the report moves. Any other byte is data that
#    would never be read: the run stops with 62 before anything is printed, and the report stays.
padded=(
  'moves|\x1a\000\000\000' 'moves|\x1a\r\n' 'moves|\x1a  \t\x1a\x1a' 'moves|\x1a\r\n\000 \t\r\n\x1a'
  'stops|\x1aEF\r\n' 'stops|\x1a\000X'
)
n=0
for row in "${padded[@]}"; do
  n=$((n + 1))
  padding=${row#*|}
  board "pad$n"
  bytes "AB\r\nCD\r\n$padding" QUARNU.REP
  cp QUARNU.REP want.rep
  run
  what="after the mark $padding"
  if [[ ${row%%|*} == stops ]]; then
    check "$what: exit status 1" test "$status" = 1
    check "$what: error 62" logged 62
    check "$what: nothing printed" test ! -s "$work/pad$n.lpt"
    check "$what: the report stays" same QUARNU.REP want.rep
    check "$what: no line in the archive" test ! -s NEWUSER.REP
  else
    check "$what: exit status 0" test "$status" = 0
    bytes 'AB\r\nCD\r\n' want.arc
    bytes "\r\n$heading\r\n$(rule ${#heading})\r\nAB\r\nCD\r\n" want.lpt
    check "$what: no error" no_error
    check "$what: the archive" same NEWUSER.REP want.arc
    check "$what: the printer" same "$work/pad$n.lpt" want.lpt
    check "$what: the report is gone" test ! -e QUARNU.REP
  fi
done

# 6. A working file's 8.3 alias (Wine's hashes such as NEWU~CDA.JOU) given as the archive is
#    refused (75) for what it is: the working file, the archive and the report stay as they are.
for file in newuser.rep.journal quarnu.rep.taken quarnu.rep.lock; do
  board "alias-${file##*.}"
  bytes 'Jo Jones\r\n' QUARNU.REP
  bytes 'Old Timer\r\n' NEWUSER.REP
  bytes 'kept\r\n' "$file"
  cp "$file" want.kept
  alias=$(short_name "$file")
  check "$file: Windows gave it an alias ($alias)" test -n "$alias" -a "$alias" != "$file"
  run "$alias"
  check "$file by its alias: exit status 1" test "$status" = 1
  check "$file by its alias: error 75" logged 75
  check "$file by its alias: it stays as it was" same "$file" want.kept
  check "$file by its alias: the archive stays" cmp -s NEWUSER.REP <(printf 'Old Timer\r\n')
  check "$file by its alias: the report stays" cmp -s QUARNU.REP <(printf 'Jo Jones\r\n')
done

# 7. What another program, or another account, leaves under a working file's name is no working
#    file of QUARN's: what can hold no lines (a directory), and a journal of nobody who may write
#    the archive or that others may write, is removed, said on standard error, and the run goes
#    on; what cannot be removed without reaching something outside the board (a link, which Wine
#    follows even to delete it), or cannot be seen at all (a link to nothing, which Wine does not
#    show), stops the run with 75, the report where it was and the archive as it was. Nothing
#    outside the board changes or is made. An account of its own is root's to make files for;
#    without root the cases that need one are left out (the tests run as root under CI).
mkdir "$work/outside"
bytes 'root:x:0:0:root:/root:/bin/bash\r\n' "$work/outside/root.cfg"
outside_before=$(look "$work/outside/root.cfg")
untrusted=(  # what|goes or stops|the working file's name|how it is left
  "a directory under the journal's name|goes|newuser.rep.journal|mkdir newuser.rep.journal"
  "the journal's name a link to a file outside|stops|newuser.rep.journal|ln -s '$work/outside/root.cfg' newuser.rep.journal"
  "the journal's name a link to a file outside that is not there yet|stops|newuser.rep.journal|ln -s '$work/outside/made.cfg' newuser.rep.journal"
  "the journal a second name of a file outside|goes|newuser.rep.journal|ln '$work/outside/root.cfg' newuser.rep.journal"
  "a journal that everyone may write|goes|newuser.rep.journal|printf 'QUARN journal\\r\\n' > newuser.rep.journal && chmod 666 newuser.rep.journal"
  "a directory under the taken report's name|goes|quarnu.rep.taken|mkdir quarnu.rep.taken"
  "the taken report's name a link to a file outside|stops|quarnu.rep.taken|ln -s '$work/outside/root.cfg' quarnu.rep.taken"
)
if [[ $(id -u) == 0 ]]; then
  untrusted+=("a journal of another account's|goes|newuser.rep.journal|printf 'QUARN journal\\r\\n' > newuser.rep.journal && chown nobody newuser.rep.journal && chmod 600 newuser.rep.journal")
else
  echo "not root: no journal of another account's"
fi
n=0
for row in "${untrusted[@]}"; do
  n=$((n + 1))
  IFS='|' read -r what outcome file setup <<<"$row"
  board "trust$n"
  bytes 'Kim Kent\r\n' QUARNU.REP
  bytes 'Old Timer\r\n' NEWUSER.REP
  eval "$setup"
  run
  if [[ $outcome == goes ]]; then
    check "$what: exit status 0" test "$status" = 0
    check "$what: no error" no_error
    check "$what: it is removed" test ! -e "$file" -a ! -L "$file"
    check "$what: and said" grep -q "^quarn: removed .*$file, which no run of QUARN made (" stderr.bin
    check "$what: the report moves" cmp -s NEWUSER.REP <(printf 'Old Timer\r\nKim Kent\r\n')
    check "$what: the report is gone" test ! -e QUARNU.REP
  else
    check "$what: exit status 1" test "$status" = 1
    check "$what: error 75" logged 75
    check "$what: it stays" test -L "$file"
    check "$what: the report stays" cmp -s QUARNU.REP <(printf 'Kim Kent\r\n')
    check "$what: the archive stays" cmp -s NEWUSER.REP <(printf 'Old Timer\r\n')
    check "$what: nothing printed" test ! -s "$work/trust$n.lpt"
  fi
  check "$what: the file outside stays" test "$(look "$work/outside/root.cfg")" = "$outside_before"
  check "$what: nothing is made outside" test ! -e "$work/outside/made.cfg"
done

# 8. An archive that two boards share (..\S\NEW.REP: 13 bytes at most), kept open by another
#    program (one that shares no writing) until a second after this run started: this run waits
#    for it, and then appends after what that program added.
mkdir "$work/s"
bytes 'Old Timer\r\n' "$work/s/NEW.REP"
board sharer
bytes 'Ivy Ives\r\n' QUARNU.REP
"$WINE64" "$hold" writer "$(windows_path "$work/s/NEW.REP")" release 'Held Line' </dev/null >/dev/null 2>&1 &
holder=$!
eventually test -e "$work/s/NEW.REP.HLD" || true
check "shared archive kept open by another program: it holds the archive" test -e "$work/s/NEW.REP.HLD"
rm -f "$work/s/NEW.REP.HLD"
start=$(date +%s%N)
(sleep 1 && touch "$work/s/NEW.REP.GO") &
run '..\S\NEW.REP'
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
wait "$holder" || true
rm -f "$work/s/NEW.REP.GO"
check "shared archive kept open by another program: exit status 0" test "$status" = 0
check "shared archive kept open by another program: waited (${elapsed} ms)" test "$elapsed" -ge 1000
check "shared archive kept open by another program: no error" no_error
check "shared archive kept open by another program: appended after its line" \
  cmp -s "$work/s/NEW.REP" <(printf 'Old Timer\r\nHeld Line\r\nIvy Ives\r\n')
check "shared archive kept open by another program: the report is gone" test ! -e QUARNU.REP

# 8b. The same archive kept by a run of another board (hold_file.exe holds the archive's lock,
#     new.rep.lock beside it, as a run takes it): this run is seen waiting for it (it has the
#     lock's file open) before the other lets go, and then appends.
board sharer2
bytes 'Jay Jones\r\n' QUARNU.REP
"$WINE64" "$hold" archive-lock "$(windows_path "$work/s/NEW.REP")" release </dev/null >/dev/null 2>&1 &
holder=$!
eventually test -e "$work/s/NEW.REP.HLD" || true
check "shared archive kept by another run: it holds the archive's lock" test -e "$work/s/NEW.REP.HLD"
rm -f "$work/s/NEW.REP.HLD"
"$WINE64" "$quarn" '..\S\NEW.REP' </dev/null >stdout.bin 2>stderr.bin &
waiter=$!
check "shared archive kept by another run: the run waits for it" eventually has_open "$waiter" "$work/s/new.rep.lock"
touch "$work/s/NEW.REP.GO"
status=0
wait "$waiter" || status=$?
wait "$holder" || true
rm -f "$work/s/NEW.REP.GO"
check "shared archive kept by another run: exit status 0" test "$status" = 0
check "shared archive kept by another run: no error" no_error
check "shared archive kept by another run: appended" \
  cmp -s "$work/s/NEW.REP" <(printf 'Old Timer\r\nHeld Line\r\nIvy Ives\r\nJay Jones\r\n')

# 9. Two runs at once on two boards that share an archive: each ends well, and the archive has
#    every line of both, each once, one run's lines after the other's. They print to a printer
#    that takes anything (LPT1 is one device, which a run keeps to itself until it ends).
mkdir "$work/c"
bytes 'Old Timer\r\n' "$work/c/NEW.REP"
for node in 1 2; do
  mkdir "$work/node$node"
  for i in $(seq 3000); do printf 'Node %s caller %04d\r\n' "$node" "$i"; done > "$work/node$node/QUARNU.REP"
done
ln -sfn /dev/null "$lpt1"
pids=()
for node in 1 2; do
  (cd "$work/node$node" && exec "$WINE64" "$quarn" '..\C\NEW.REP' </dev/null >stdout.bin 2>stderr.bin) &
  pids+=($!)
done
statuses=""
for pid in "${pids[@]}"; do s=0; wait "$pid" || s=$?; statuses+="$s "; done
check "two boards at once: both exit 0 ($statuses)" test "$statuses" = "0 0 "
for node in 1 2; do
  check "two boards at once: node $node logged no error" bash -c "! grep -q '^Error' '$work/node$node/PROCESS.LOG'"
  check "two boards at once: node $node's report is gone" test ! -e "$work/node$node/QUARNU.REP"
done
node_lines() { for i in $(seq 3000); do printf 'Node %s caller %04d\r\n' "$1" "$i"; done; }
{ printf 'Old Timer\r\n'; node_lines 1; node_lines 2; } > "$work/one-two.arc"
{ printf 'Old Timer\r\n'; node_lines 2; node_lines 1; } > "$work/two-one.arc"
check "two boards at once: every line once, one run after the other" \
  bash -c "cmp -s '$work/c/NEW.REP' '$work/one-two.arc' || cmp -s '$work/c/NEW.REP' '$work/two-one.arc'"

# 10. --version answers on standard output alone, its line ending as Windows text does.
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
said() { grep -q '^quarn: error 62 (Input past end of file) looking past the pending report.s end-of-file mark .*QUARNU.REP: data after its end-of-file mark, which would never be read' stderr.bin &&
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
check "--check without a printer: why" grep -q '^A run would stop: error 68 (Device unavailable) printing the heading on ' stdout.bin
rm -f stdout.bin stderr.bin
check "the options touched nothing" test "$(ls -l --time-style=full-iso)" = "$before"

# 11. What --check says is what a run then does, board state by board state: "A run would stop: X"
#     where the run ends with exit status 1 and says "quarn: X" on standard error; "A run would end
#     in the fatal error report: X" where it ends with 255 and says the same line; a verdict that it
#     goes through where it ends with 0. Each board starts ready: a report, an archive, a log and a
#     printer. The full disk is a small tmpfs below the board, filled (root, to mount it); a board
#     directory that its account may not write is made only for an account that is not root (the
#     host lets root write it all the same).
verdicts=(  # what|the run's exit status|the archive's name|how the board is left
  'a ready board|0||:'
  'no pending report|0||rm QUARNU.REP'
  'no printer|1||rm -f "$lpt1"'
  'a read-only archive|1||chmod 0444 NEWUSER.REP'
  'an archive in a missing directory|1|nodir\new.rep|:'
  "a plus sign in the archive's name|1|new+.rep|:"
  'a read-only log|255||chmod 0444 PROCESS.LOG'
  "lines after the end-of-file mark|1||printf 'Ann Able\r\n\x1aLate Lou\r\n' > QUARNU.REP"
)
if [[ $(id -u) == 0 ]]; then
  verdicts+=('a full disk|1|disk\new.rep|mkdir disk && mount -t tmpfs -o size=64k,mode=0755 tmpfs disk && { head -c 1M /dev/zero > disk/FILLER.BIN 2>/dev/null; test "$(stat -f -c %a disk)" = 0; }')
else
  verdicts+=('a board its account may not write|255||chmod 0555 .')
  echo "not root: no full disk"
fi
# What each says goes beside the boards, which may not take it.
says_what_it_does() {  # says_what_it_does STATUS: --check's verdict against what the run said
  local verdict said
  verdict=$(tail -n 1 "$work/check.out" | tr -d '\r')
  said=$(tr -d '\r' < "$work/run.err")
  case $1 in
    0) [[ $checked == 0 && $verdict == "A run would go through"* ]] ;;
    1) [[ $checked == 1 && $verdict == "A run would stop: "* ]] && grep -Fxq "quarn: ${verdict#A run would stop: }" <<<"$said" ;;
    *) [[ $checked == 1 && $verdict == "A run would end in the fatal error report: "* ]] &&
      grep -Fxq "quarn: ${verdict#A run would end in the fatal error report: }" <<<"$said" ;;
  esac || { echo "  --check ($checked): $verdict"; echo "  the run ($status): $said"; false; }
}
n=0
for row in "${verdicts[@]}"; do
  n=$((n + 1))
  IFS='|' read -r what want archive setup <<<"$row"
  board "verdict$n"
  bytes 'Ann Able\r\n' QUARNU.REP
  bytes 'Old Timer\r\n' NEWUSER.REP
  bytes "$log_began" PROCESS.LOG
  check "$what: the board is made so" eval "$setup"
  args=()
  [[ -z $archive ]] || args=("$archive")
  checked=0
  "$WINE64" "$quarn" --check "${args[@]}" </dev/null >"$work/check.out" 2>/dev/null || checked=$?
  status=0
  "$WINE64" "$quarn" "${args[@]}" </dev/null >/dev/null 2>"$work/run.err" || status=$?
  check "$what: exit status $want" test "$status" = "$want"
  check "$what: --check says what the run does" says_what_it_does "$status"
  mountpoint -q disk 2>/dev/null && umount disk
  chmod 0755 .
done

echo "$failures failure(s)"
[[ $failures == 0 ]]
