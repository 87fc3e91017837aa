#!/usr/bin/env bash
# A whole run of quarn.exe under Wine while another Windows program keeps the pending report
# open for writing longer than the run waits for it (10 seconds): the run ends with error 70
# in the log, after waiting the whole bound, and nothing is lost: the report keeps its lines and
# the writer's, no archive is made, nothing is taken. Apart from the board runs, so that the
# wait runs beside the other tests; the run stops before it prints, so no printer is set up.
set -euo pipefail
quarn=$(realpath "${1:?quarn.exe}")
hold=$(realpath "${2:?hold_file.exe}")
source_dir=${3:?source directory}
. "$source_dir/scripts/wine-env"
wine_expect_up

work=$(mktemp -d /tmp/qvXXXXXX)
cleanup() { [[ -n ${KEEP:-} ]] || rm -rf "$work"; }
trap cleanup EXIT
export CUPS_SERVER="$work/no-scheduler.sock"
mkdir "$work/long"
cd "$work/long"

failures=0
check() {  # check WHAT CONDITION...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

printf 'Gail Gray\r\n' > QUARNU.REP
# The writer holds the report until this script lets it go, after the run has ended.
"$WINE64" "$hold" writer 'QUARNU.REP' release 'Hank Hill' </dev/null >/dev/null 2>&1 &
holder=$!
for _ in $(seq 1200); do [[ -e QUARNU.REP.HLD ]] && break; sleep 0.05; done
check "the writer holds the report" test -e QUARNU.REP.HLD
rm -f QUARNU.REP.HLD
start=$(date +%s%N)
status=0
"$WINE64" "$quarn" </dev/null >stdout.bin 2>stderr.bin || status=$?
elapsed=$(( ($(date +%s%N) - start) / 1000000 ))
touch QUARNU.REP.GO
wait "$holder" || true
rm -f QUARNU.REP.GO
check "exit status 1, the failure logged" test "$status" = 1
check "waited the whole bound (${elapsed} ms)" test "$elapsed" -ge 9500
check "the log says error 70" grep -q "^Error  70  occurred <Aborted Process>" PROCESS.LOG
check "the report keeps its lines and the writer's" cmp -s QUARNU.REP <(printf 'Gail Gray\r\nHank Hill\r\n')
check "no archive" test ! -e NEWUSER.REP
check "nothing taken or journalled" test ! -e quarnu.rep.taken -a ! -e newuser.rep.journal
said() { grep -q '^quarn: error 70 (Permission denied) opening the pending report .*QUARNU.REP: ' stderr.bin &&
  test "$(wc -l < stderr.bin)" = 1 && test "$(tail -c 2 stderr.bin | od -An -c | tr -d ' ')" = '\r\n'; }
check "standard error: one line, ended by CR LF, that names the report" said || cat stderr.bin

echo "$failures failure(s)"
[[ $failures == 0 ]]
