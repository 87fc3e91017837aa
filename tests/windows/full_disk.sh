#!/usr/bin/env bash
# Whole runs of quarn.exe under Wine on a board whose disk is full, made for real (as root): a
# small tmpfs, with too little room left for the journal and the report's lines, which the run
# finds before it makes the journal; and with room for them as the run counts them (the report's
# bytes) but not for the archive's lines, which the archive's gathered writes fill as they go
# out. Either run ends with error 61 (disk full) in the log, the archive is put back as it was
# and the report keeps its lines. (A disk found full only at the flush before the close, an ext4
# image on a loop device whose backing tmpfs is taken up, let the flush succeed in about one run
# of ten under Wine; it is not made here.)
set -euo pipefail
quarn=$(realpath "${1:?quarn.exe}")
source_dir=${2:?source directory}
. "$source_dir/scripts/wine-env"
. "$source_dir/tests/support/missing.sh"  # under CI or once scripts/setup has run, a missing prerequisite fails
[[ -x $WINE64_LOADER ]] || missing wine64
[[ -d $WINEPREFIX/dosdevices ]] || { echo "the Wine prefix $WINEPREFIX is not up: scripts/wine-env, then wine_up"; exit 1; }
((EUID == 0)) || missing "root, to mount the disk that fills"

work=$(mktemp -d /tmp/qfXXXXXX)
lpt1="$WINEPREFIX/dosdevices/lpt1"
cleanup() {
  cd /
  rm -f "$lpt1"
  mountpoint -q "$work/small" && umount -l "$work/small"
  [[ -n ${KEEP:-} ]] || rm -rf "$work"
}
trap cleanup EXIT
export CUPS_SERVER="$work/no-scheduler.sock"  # no print queue: LPT1 is the device
: > "$work/printer.lpt"
ln -sfn "$work/printer.lpt" "$lpt1"

failures=0
check() {  # check WHAT CONDITION...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
# Reports of 8000 registrations, 160 KB, their lines ended by CR LF, or by CR alone (which the
# archive's lines end by CR LF, a byte more each).
for ((i = 0; i < 8000; ++i)); do printf 'Registrant %08d\r\n' "$i"; done > "$work/report"
for ((i = 0; i < 8000; ++i)); do printf 'Registrant %08d\r' "$i"; done > "$work/cr-report"
printf 'Old Timer\r\n' > "$work/archive"
printf '\r\nBegan new VIVUVE log 01-01-2026.\r\n================================\r\n' > "$work/log"
board() {  # board DIR REPORT: that report, an archive and a log there
  cp "$2" "$1/QUARNU.REP"
  cp "$work/archive" "$1/NEWUSER.REP"
  cp "$work/log" "$1/PROCESS.LOG"
}
run_and_check() {  # run_and_check WHAT DIR REPORT WHERE: WHERE, what standard error says after "disk full"
  local what=$1 dir=$2 report=$3 where=$4 status=0 before=$failures
  (cd "$dir" && "$WINE64" "$quarn" </dev/null >"$work/stdout.bin" 2>"$work/stderr.bin") || status=$?
  check "$what: exit status 1, the failure logged" test "$status" = 1
  check "$what: standard error says disk full" grep -q "^quarn: error 61 (Disk full) $where" "$work/stderr.bin"
  check "$what: the log says error 61" grep -q "^Error  61  occurred <Aborted Process>" "$dir/PROCESS.LOG"
  check "$what: the archive put back" cmp -s "$dir/NEWUSER.REP" "$work/archive"
  check "$what: the report keeps its lines" cmp -s "$dir/QUARNU.REP" "$report"
  check "$what: nothing taken or journalled" test ! -e "$dir/quarnu.rep.taken" -a ! -e "$dir/newuser.rep.journal"
  if ((failures > before)); then  # what the run left, for whoever reads the failure
    ls -l "$dir"
    tr -d '\r' < "$work/stderr.bin"
    tail -c 400 "$dir/PROCESS.LOG" | tr -d '\r'
  fi
}
# fill DIR BYTES: a filler on DIR's tmpfs that leaves BYTES free, and that they are free
fill() {
  head -c $(($(stat -f -c '%a * %S' "$1") - $2)) /dev/zero > "$1/FILLER.BIN"
  test "$(($(stat -f -c '%a * %S' "$1")))" = "$2"
}
in_blocks() { echo $(((($1) + block - 1) / block * block)); }  # in_blocks BYTES: in the tmpfs's blocks

# 1. A tmpfs with 64 KB left once the board is on it, less than the journal (1 KiB) and the
#    report's lines take: the run finds that before it makes the journal, and stops there.
mkdir "$work/small"
mount -t tmpfs -o size=1m,mode=0755 tmpfs "$work/small"
block=$(stat -f -c %S "$work/small")
board "$work/small" "$work/report"
check "a disk too full for the journal and the lines: 64 KB left" fill "$work/small" $((64 * 1024))
run_and_check "a disk too full for the journal and the lines" "$work/small" "$work/report" \
  "making the archive's journal .*: its disk has 65536 bytes left, and the journal and the report's lines need "
umount "$work/small"

# 2. Just the room for the journal and the report's bytes, as the run counts them before it
#    makes the journal, but not for the archive's lines, a byte longer each: the archive's writes
#    go out in large pieces, and the one that fills the disk is met as it goes out, after its
#    requests were answered.
mount -t tmpfs -o size=1m,mode=0755 tmpfs "$work/small"
board "$work/small" "$work/cr-report"
room=$(($(in_blocks 1024) + $(in_blocks "$(stat -c %s "$work/cr-report")")))
check "a disk that fills as the archive's lines go out: room for the journal and the report ($room bytes)" \
  fill "$work/small" "$room"
run_and_check "a disk that fills as the archive's lines go out" "$work/small" "$work/cr-report" \
  "\(moving the lines\|closing\) .*NEWUSER.REP"

echo "$failures failure(s)"
[[ $failures == 0 ]]
