#!/usr/bin/env bash
# wine_run.sh LOADER PROGRAM [ARGS...]: runs a test program of the Windows build under Wine.
#
# The program marks that it has begun (support/started_mark.cc). A launch that ends in failure
# without that mark was ended by Wine before the program began: no test ran, and the program is
# started again, up to three launches in all. Each such false start is written to standard error
# and, when QUARN_WINE_FALSE_STARTS names a file, added to it, with Wine's own words, so that
# the stage can report it. A launch that left the mark keeps its status.
#
# Wine's own error messages are let through: they are all Wine says when it gives up on a process
# it has not finished starting. Two channels stay quiet: a headless desktop's (winediag, systray)
# say on every start of the desktop that it has no windows to show. A failure is followed by a
# line that gives the status and the time it took.
set -u
WINEDEBUG="${WINEDEBUG:+$WINEDEBUG,}err+all,err-winediag,err-systray"
export WINEDEBUG
scratch=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
mark=$scratch/started
export QUARN_TEST_STARTED="Z:${mark//\//\\}"
for attempt in 1 2 3; do
  rm -f "$mark"
  start=$(date +%s%N)
  # Standard output goes straight on; standard error goes on as it comes, and is kept for a
  # false start's record.
  { "$@" 2>&1 >&3 3>&- | tee "$scratch/stderr" >&2 3>&-; } 3>&1
  status=${PIPESTATUS[0]}
  took=$((($(date +%s%N) - start) / 1000000))
  if ((status != 0)); then echo "wine_run: $2 ended with status $status after $took ms" >&2; fi
  if ((status == 0)) || [[ -e $mark ]] || ((attempt == 3)); then exit "$status"; fi
  record="wine_run: false start $attempt of ${*:2}: Wine ended it with status $status after $took ms, before the program began"
  if [[ -s $scratch/stderr ]]; then record+=$'; Wine said:\n'$(sed 's/^/    /' "$scratch/stderr"); fi
  echo "$record; starting it again" >&2
  if [[ -n ${QUARN_WINE_FALSE_STARTS:-} ]]; then printf '%s\n' "$record" >> "$QUARN_WINE_FALSE_STARTS"; fi
done
