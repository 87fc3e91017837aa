#!/usr/bin/env bash
# wine_run.sh starts a test program again only when Wine ended the launch before the program
# began: the real program marks its beginning under Wine, and a stand-in loader plays the launches
# that Wine ends early, the programs that fail after they began, and a start that never comes.
# Expects the prefix to be up (scripts/wine-env: wine_up), as scripts/test does.
set -euo pipefail
wine_run=$(realpath "${1:?wine_run.sh}")
program=$(realpath "${2:?quarn_windows_tests.exe}")
source_dir=${3:?source directory}
. "$source_dir/scripts/wine-env"
wine_expect_up

work=$(mktemp -d /tmp/qsXXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check WHAT CONDITION...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); fi
}

# The real program, under Wine, leaves the mark before it does anything else.
QUARN_TEST_STARTED="Z:${work//\//\\}\\mark" CUPS_SERVER="$work/none.sock" \
  "$WINE64" "$program" --gtest_filter=None.none >/dev/null 2>&1
check "the program under Wine marks that it began" test -e "$work/mark"

# The stand-in: its first FALSE launches end as Wine's false starts do (a status, Wine's words,
# no mark); the next leaves the mark, prints and ends with STATUS.
cat >"$work/loader" <<'LOADER'
#!/usr/bin/env bash
n=$(($(cat "$COUNT") + 1))
echo "$n" >"$COUNT"
if ((n <= FALSE)); then echo "0024:err:module:import_dll failed, launch $n" >&2; exit 53; fi
mark=${QUARN_TEST_STARTED#Z:}
: >"${mark//\\//}"
echo "the tests ran"
exit "$STATUS"
LOADER
chmod +x "$work/loader"

# FALSE STATUS -> the wrapper's status, the launches, the false starts recorded
while read -r false status want_status want_launches want_recorded; do
  what="$false false start(s), then status $status"
  echo 0 >"$work/count"
  : >"$work/recorded"
  got=0
  COUNT=$work/count FALSE=$false STATUS=$status QUARN_WINE_FALSE_STARTS=$work/recorded \
    "$wine_run" "$work/loader" PROGRAM.EXE --gtest_filter=X >"$work/out" 2>"$work/err" || got=$?
  check "$what: status $want_status" test "$got" = "$want_status"
  check "$what: $want_launches launch(es)" test "$(cat "$work/count")" = "$want_launches"
  check "$what: $want_recorded false start(s) recorded" \
    test "$(grep -c '^wine_run: false start' "$work/recorded")" = "$want_recorded"
  if ((want_recorded > 0)); then
    check "$what: the record names the program and the status" \
      grep -q "PROGRAM.EXE --gtest_filter=X: Wine ended it with status 53" "$work/recorded"
    check "$what: Wine's words are kept" grep -q "err:module:import_dll failed, launch 1" "$work/recorded"
  fi
  if ((want_launches > false)); then
    check "$what: the program's output goes through" grep -qx "the tests ran" "$work/out"
  fi
done <<'CASES'
0 0 0 1 0
0 1 1 1 0
1 0 0 2 1
2 1 1 3 2
3 0 53 3 2
CASES

echo "$failures failure(s)"
[[ $failures == 0 ]]
