#!/usr/bin/env bash
# A whole run of quarn.exe under Wine on a board whose disk fills, made for real (as root): a
# small tmpfs that the archive's gathered writes fill as they go out. The run ends with error 61
# (disk full) in the log, the archive is put back as it was and the report keeps its lines.
# (A disk found full only at the flush before the close, an ext4 image on a loop device whose
# backing tmpfs is taken up, let the flush succeed in about one run of ten under Wine; it is
# not made here.)
set -euo pipefail
quarn=$(realpath "${1:?quarn.exe}")
source_dir=${2:?source directory}
. "$source_dir/scripts/wine-env"
. "$source_dir/tests/support/missing.sh"  # under CI or once scripts/setup has run, a missing prerequisite fails
[[ -x $WINE64 ]] || missing wine64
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
# A report of 8000 registrations, 160 KB: more than the room left on the disk.
for ((i = 0; i < 8000; ++i)); do printf 'Registrant %08d\r\n' "$i"; done > "$work/report"
printf 'Old Timer\r\n' > "$work/archive"
printf '\r\nBegan new VIVUVE log 01-01-2026.\r\n================================\r\n' > "$work/log"
board() {  # board DIR: the report, an archive and a log there
  cp "$work/report" "$1/QUARNU.REP"
  cp "$work/archive" "$1/NEWUSER.REP"
  cp "$work/log" "$1/PROCESS.LOG"
}
run_and_check() {  # run_and_check WHAT DIR
  local what=$1 dir=$2 status=0 before=$failures
  (cd "$dir" && "$WINE64" "$quarn" </dev/null >"$work/stdout.bin" 2>"$work/stderr.bin") || status=$?
  check "$what: exit status 1, the failure logged" test "$status" = 1
  check "$what: standard error says disk full" grep -q '^quarn: error 61 (Disk full) ' "$work/stderr.bin"
  check "$what: the log says error 61" grep -q "^Error  61  occurred <Aborted Process>" "$dir/PROCESS.LOG"
  check "$what: the archive put back" cmp -s "$dir/NEWUSER.REP" "$work/archive"
  check "$what: the report keeps its lines" cmp -s "$dir/QUARNU.REP" "$work/report"
  check "$what: nothing taken or journalled" test ! -e "$dir/quarnu.rep.taken" -a ! -e "$dir/newuser.rep.journal"
  if ((failures > before)); then  # what the run left, for whoever reads the failure
    ls -l "$dir"
    tail -c 400 "$dir/PROCESS.LOG" | tr -d '\r'
  fi
}

# 1. A tmpfs with 64 KB left once the board is on it: the archive's writes go out in large
#    pieces, and the one that fills the disk is met as it goes out, after its requests were
#    answered.
mkdir "$work/small"
mount -t tmpfs -o size=1m,mode=0755 tmpfs "$work/small"
board "$work/small"
free=$(( $(stat -f -c '%a * %S' "$work/small") ))
head -c $((free - 64 * 1024)) /dev/zero > "$work/small/FILLER.BIN"
run_and_check "a disk that fills" "$work/small"

echo "$failures failure(s)"
[[ $failures == 0 ]]
