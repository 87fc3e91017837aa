#!/usr/bin/env bash
# The manual page as man shows it: no warning from groff or man, every section there; and the
# texts that the manual page, the README and the examples share say the same: the crontab line,
# the units' settings, and the usage that points to the page.
#
#   manual_test.sh SOURCE_DIR QUARN
set -uo pipefail
src=${1:?source directory}
quarn=${2:?quarn binary}
for tool in groff man; do
  if ! command -v "$tool" >/dev/null; then
    [[ ${CI:-} == true || -e $src/.setup-done ]] && { echo "missing prerequisite: $tool is not installed"; exit 1; }
    echo "SKIP: $tool is not installed (scripts/setup installs it)"; exit 77
  fi
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
check() {  # check WHAT COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); return 1; fi
}
page=$src/doc/quarn.1

groff -ww -z -man "$page" >"$work/groff.out" 2>&1
check "groff -ww finds nothing to warn about" test ! -s "$work/groff.out" || cat "$work/groff.out"
MANWIDTH=80 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err"
check "man -l renders it without a warning" test ! -s "$work/man.err" || cat "$work/man.err"
sections() {
  local s
  for s in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT 'EXIT STATUS' DIAGNOSTICS EXAMPLES 'SEE ALSO'; do
    grep -qx "$s" "$work/man.txt" || { echo "  no section $s"; return 1; }
  done
}
check "every section is there" sections
variables() {
  local v
  for v in PRINTER LPDEST CUPS_SERVER TERM TZ; do grep -Eq "^       ([A-Z_]+, )*$v(,|[[:space:]]|\$)" "$work/man.txt" || { echo "  $v"; return 1; }; done
}
check "ENVIRONMENT names PRINTER, LPDEST, CUPS_SERVER, TERM and TZ" variables
see_also() { grep -A3 '^SEE ALSO' "$work/man.txt" | tr -s ' \n' ' ' | grep -q 'lp(1), lpoptions(1),.*cron(8),.*systemd.timer(5)'; }
check "SEE ALSO names lp(1), lpoptions(1), cron(8) and systemd.timer(5)" see_also

# The crontab line of the example, word for word in the README and on the page.
line=$(grep -Ev '^(#|[A-Za-z_]+=|$)' "$src/examples/quarn.cron")
flat() { tr -s ' ' <<<"$1"; }
in_readme() { grep -qF -- "$(flat "$line")" <(tr -s ' ' <"$src/README.md"); }
on_page() { grep -qF -- "$(flat "$line")" <(tr -s ' ' <"$work/man.txt"); }
check "the crontab line is the same in the README" in_readme
check "the crontab line is the same on the manual page" on_page
for setting in Type=oneshot ExecStart=/usr/bin/quarn; do
  check "the service's $setting" grep -qx "$setting" "$src/examples/quarn.service"
done
check "the usage points to the manual page" bash -c "'$quarn' --help | grep -q 'quarn(1)'"

if ((failures)); then echo "$failures failed"; exit 1; fi
echo "all manual page checks passed"
