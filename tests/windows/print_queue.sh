#!/usr/bin/env bash
# quarn.exe printing under Wine through the print scheduler: Wine's spooler lists the private
# queue (scripts/private-print-queue) as the default printer, and the run's RAW document must
# reach print-catcher byte for byte, with no LPT1 device in the prefix to fall back on.
# Expects the prefix to be up (scripts/wine-env: wine_up), as scripts/test does.
set -euo pipefail
quarn=$(realpath "${1:?quarn.exe}")
catcher=${2:?print-catcher (a host build of tools/print_catcher.cc)}
source_dir=${3:?source directory}
. "$source_dir/scripts/wine-env"
wine_expect_up
[[ -x $catcher ]] || { echo "missing prerequisite: $catcher (scripts/build build)"; exit 1; }

work=$(mktemp -d /tmp/qwXXXXXX)
chmod 755 "$work"  # the scheduler's own user reaches its socket and spool
cleanup() { "$source_dir/scripts/private-print-queue" stop "$work/pq" || true; rm -rf "$work"; }
trap cleanup EXIT
"$source_dir/scripts/private-print-queue" start "$work/pq" "$catcher"
export CUPS_SERVER="$work/pq/cups.sock"
lpadmin -d quarn  # the scheduler's default is what Wine takes for the default printer
[[ ! -e $WINEPREFIX/dosdevices/lpt1 ]] || { echo "the prefix has an LPT1 device"; exit 1; }

failures=0
check() {  # check WHAT CONDITION...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}
rule() { local n=$1; local s=''; while ((n--)); do s+='='; done; printf '%s' "$s"; }

mkdir "$work/bbs"
cd "$work/bbs"
# Every byte value a report line may carry but CR, LF and the end-of-file mark passes unchanged.
printf 'Alice Able\r\nBob \x1b\x0c\x80\xff Baker\r\n\x1a' > QUARNU.REP
status=0
"$WINE64" "$quarn" </dev/null >stdout.bin 2>stderr.bin || status=$?
heading="New Registrants for $(date +%m-%d-%Y)"
printf "\r\n$heading\r\n$(rule ${#heading})\r\nAlice Able\r\nBob \x1b\x0c\x80\xff Baker\r\n" > want.bin
for _ in $(seq 600); do cmp -s "$work/pq/printed.bin" want.bin && break; sleep 0.1; done
check "exit status 0" test "$status" = 0
check "the printed bytes" cmp "$work/pq/printed.bin" want.bin
check "one job" test "$(wc -l < "$work/pq/printed.bin.jobs")" = 1
check "the report is gone" test ! -e QUARNU.REP
check "the log has no error" bash -c '! grep -q "^Error" PROCESS.LOG'

echo "$failures failure(s)"
[[ $failures == 0 ]]
