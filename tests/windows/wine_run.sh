#!/bin/sh
# wine_run.sh LOADER PROGRAM [ARGS...]: runs a test program of the Windows build under Wine. A
# program that ends in failure is followed by a line that says with what status and after how
# long, so that a failure which Wine ends before the program has said anything still tells how
# it ended. Wine's own error messages are let through: a normal run has none, and Wine says
# nothing else when it gives up on a process it has not finished starting.
WINEDEBUG="${WINEDEBUG:+$WINEDEBUG,}err+all"
export WINEDEBUG
start=$(date +%s%N)
"$@"
status=$?
if [ "$status" -ne 0 ]; then
  echo "wine_run: $2 ended with status $status after $((($(date +%s%N) - start) / 1000000)) ms" >&2
fi
exit "$status"
