# The stages of scripts/test, and how they run: sourced by it. `stage NAME COMMAND...` runs a
# stage in turn and notes its wall and processor time; `beside KEY NICENESS NAME COMMAND...`
# starts one that runs beside the stages in turn, on the time they leave a core idle, its output
# kept aside; `joined KEY WHERE` waits for it, shows that output and fails as it failed. At the
# end every stage still beside is stopped, but one marked to finish ($beside/KEY/finish), which is
# waited for (an install is never cut short).
log=$(mktemp)
stage_times=()
clock=$(mktemp)
beside=$(mktemp -d)  # the stages that run beside the others: for each, its output, pid, lock and result
stop_tree() {  # stop_tree PID: ends PID and every process below it
  local child
  for child in $(pgrep -P "$1"); do stop_tree "$child"; done
  kill "$1" 2>/dev/null || true
}
stop_beside() {  # at the end: one marked to finish is waited for (an install is never cut short)
  local dir
  for dir in "$beside"/*/; do
    if [[ -e $dir/finish ]]; then
      flock "$dir/running" true
    elif [[ -s $dir/pid ]]; then
      stop_tree "$(cat "$dir/pid")"
    fi
  done
}
trap 'stop_beside; rm -rf "$log" "$clock" "$beside"' EXIT
# The processor time of this script's finished children so far, in seconds; `times` is asked in
# this shell itself (a command substitution's subshell has no children of its own).
cpu_seconds() { tail -n 1 "$clock" | awk '{ split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%d", u[1] * 60 + u[2] + s[1] * 60 + s[2] }'; }
note_stage() { stage_times+=("$(printf '  %-34s %5d s  (%s)' "$1" "$2" "$3")"); }  # NAME SECONDS WHAT
last_name= last_seconds=
stage() {  # stage NAME COMMAND...: runs COMMAND and notes how long it took
  local t0=$SECONDS c0
  last_name=$1
  shift
  times >"$clock"
  c0=$(cpu_seconds)
  "$@"
  times >"$clock"
  last_seconds=$((SECONDS - t0))
  note_stage "$last_name" "$last_seconds" "processor time $(($(cpu_seconds) - c0)) s"
}
# A stage can run beside the others, on the time they leave a core idle: `beside` starts it, its
# output kept aside, and `joined` waits for it, shows that output and fails as it failed. It runs
# detached from this shell, which would otherwise count its processor time in whichever stage
# was under way when it ended; it notes its own, and holds a lock on its running file for as long
# as it runs.
beside() {  # beside KEY NICENESS NAME COMMAND...
  local dir=$beside/$1 niceness=$2
  mkdir "$dir"
  echo "$3" >"$dir/name"
  shift 3
  exec 8>"$dir/running"
  flock 8
  ( (
    echo "$BASHPID" >"$dir/pid"
    renice -n "$niceness" -p "$BASHPID" >/dev/null
    t0=$SECONDS rc=0
    "$@" || rc=$?
    times >"$dir/times"
    clock=$dir/times
    echo "$rc $((SECONDS - t0)) $(cpu_seconds)" >"$dir/result"
  ) </dev/null >"$dir/output" 2>&1 & )
  exec 8>&-
}
joined() {  # joined KEY WHERE: WHERE says what it ran beside
  local dir=$beside/$1 rc seconds cpu
  flock "$dir/running" true
  cat "$dir/output"
  [[ -s $dir/result ]] || { echo "$(cat "$dir/name") ended before it could tell how"; exit 1; }
  read -r rc seconds cpu <"$dir/result"
  ((rc == 0)) || exit "$rc"
  note_stage "$(cat "$dir/name")" "$seconds" "processor time $cpu s; $2"
  rm -f "$dir/pid"
}
