#!/usr/bin/env bash
# Whole runs of quarn.exe under Wine on boards whose disk fills, made for real (as root): a
# small tmpfs that the archive's gathered writes fill as they go out, and a disk that finds
# itself full only when the written bytes are flushed at the close (an ext4 image on a loop
# device whose backing tmpfs is taken up). Either way the run ends with error 61 (disk full) in
# the log, the archive is put back as it was and the report keeps its lines.
set -euo pipefail
quarn=$(realpath "${1:?quarn.exe}")
source_dir=${2:?source directory}
. "$source_dir/scripts/wine-env"
missing() {  # under CI or once scripts/setup has run, a missing prerequisite fails the test
  if [[ ${CI:-} == true || -e $source_dir/.setup-done ]]; then echo "missing prerequisite: $1"; exit 1; fi
  echo "SKIP: missing prerequisite: $1"; exit 77
}
[[ -x $WINE64 ]] || missing wine64
[[ -d $WINEPREFIX/dosdevices ]] || { echo "the Wine prefix $WINEPREFIX is not up: scripts/wine-env, then wine_up"; exit 1; }
((EUID == 0)) || missing "root, to mount the disks that fill"
command -v mkfs.ext4 >/dev/null || missing "mkfs.ext4 (e2fsprogs)"

work=$(mktemp -d /tmp/qfXXXXXX)
lpt1="$WINEPREFIX/dosdevices/lpt1"
cleanup() {
  cd /
  rm -f "$lpt1"
  for m in "$work/late" "$work/backing" "$work/small"; do mountpoint -q "$m" && umount -l "$m"; done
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
# A report of 8000 registrations, 160 KB: more than the room left on either disk.
for ((i = 0; i < 8000; ++i)); do printf 'Registrant %08d\r\n' "$i"; done > "$work/report"
printf 'Old Timer\r\n' > "$work/archive"
printf '\r\nBegan new VIVUVE log 01-01-2026.\r\n================================\r\n' > "$work/log"
board() {  # board DIR: the report, an archive and a log there
  cp "$work/report" "$1/QUARNU.REP"
  cp "$work/archive" "$1/NEWUSER.REP"
  cp "$work/log" "$1/PROCESS.LOG"
}
run_and_check() {  # run_and_check WHAT DIR
  local what=$1 dir=$2 status=0
  (cd "$dir" && "$WINE64" "$quarn" </dev/null >"$work/stdout.bin" 2>"$work/stderr.bin") || status=$?
  check "$what: exit status 0, the failure logged" test "$status" = 0
  check "$what: the log says error 61" grep -q "^Error  61  occurred <Aborted Process>" "$dir/PROCESS.LOG"
  check "$what: the archive put back" cmp -s "$dir/NEWUSER.REP" "$work/archive"
  check "$what: the report keeps its lines" cmp -s "$dir/QUARNU.REP" "$work/report"
  check "$what: no journal left" test ! -e "$dir/QUARNU.JNL" -a ! -e "$dir/QUARNU.RUN"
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

# 2. A disk that takes every write and turns out full at the flush before the close.
mkdir "$work/backing" "$work/late"
mount -t tmpfs -o size=8m,mode=0700 tmpfs "$work/backing"
truncate -s 64m "$work/backing/disk.img"
mkfs.ext4 -q -F -O ^has_journal -E nodiscard,lazy_itable_init=1 "$work/backing/disk.img"
mount -o loop "$work/backing/disk.img" "$work/late"
board "$work/late"
sync -f "$work/late"
head -c $(( $(stat -f -c '%a * %S' "$work/backing") )) /dev/zero > "$work/backing/filler" 2>/dev/null || true
run_and_check "a disk found full at the flush" "$work/late"

echo "$failures failure(s)"
[[ $failures == 0 ]]
