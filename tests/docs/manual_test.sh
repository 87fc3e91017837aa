#!/usr/bin/env bash
# The manual page as man shows it: no warning from groff or man, every section there; that it
# says what the program does, taken from the program's own sources: every error number the
# program can log, the working files, the board's lock and its bounds, the signals, the exit
# statuses and the options; and that the texts that the manual page, the README, the documents
# under doc/ and the examples share say the same: the crontab line and the timer's time, the
# units' settings, the sample board that is installed, the Windows command (doc/windows.md), the
# usage that points to the page, and the documents that SEE ALSO names, each there and linked
# from the README. Whether the links between the documents hold is tests/docs/doc_links.sh's check.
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
  for v in PRINTER LPDEST CUPS_SERVER TERM TZ JOURNAL_STREAM; do grep -Eq "^       ([A-Z_]+, )*$v(,|[[:space:]]|\$)" "$work/man.txt" || { echo "  $v"; return 1; }; done
}
check "ENVIRONMENT names PRINTER, LPDEST, CUPS_SERVER, TERM, TZ and JOURNAL_STREAM" variables
see_also() { grep -A3 '^SEE ALSO' "$work/man.txt" | tr -s ' \n' ' ' | grep -q 'lp(1), lpoptions(1),.*cron(8),.*systemd.timer(5)'; }
check "SEE ALSO names lp(1), lpoptions(1), cron(8) and systemd.timer(5)" see_also

# The crontab line of the example, word for word in the README and on the page.
line=$(grep -Ev '^(#|[A-Za-z_]+=|$)' "$src/examples/quarn.cron")
flat() { tr -s ' ' <<<"$1"; }
in_readme() { grep -qF -- "$(flat "$line")" <(tr -s ' ' <"$src/README.md"); }
on_page() { grep -qF -- "$(flat "$line")" <(tr -s ' ' <"$work/man.txt"); }
check "the crontab line is the same in the README" in_readme
check "the crontab line is the same on the manual page" on_page
# The command that makes the PDF queue for a first night without a printer, the same in the
# README (one line) and on the page (EXAMPLES, where it is broken over two).
pdf_command() { sed -n 's/^    \(sudo lpadmin -p PDF .*\)$/\1/p' "$src/README.md"; }
pdf_on_page() {
  local readme page
  readme=$(pdf_command | tr -s ' ')
  page=$(grep -A1 '^ *sudo lpadmin -p PDF ' "$work/man.txt" | sed 's/\\$//' | tr -s ' \n' ' ' | sed 's/^ *//; s/ *$//')
  [[ -n $readme && $readme == "$page" ]] || { echo "  README: $readme"; echo "  page:   $page"; false; }
}
check "the PDF queue's command is the same in the README and on the manual page" pdf_on_page
for setting in Type=oneshot ExecStart=/usr/bin/quarn; do
  check "the service's $setting" grep -qx "$setting" "$src/examples/quarn.service"
done
check "the usage points to the manual page" bash -c "'$quarn' --help | grep -q 'quarn(1)'"
check "the usage names --check" bash -c "'$quarn' --help | grep -q -- '--check'"

# The page's sections as text: the lines from a heading to the next one.
section() { awk -v s="$1" '/^[A-Z][A-Z ]*$/ { on = ($0 == s); next } on' "$work/man.txt"; }
section DIAGNOSTICS >"$work/diagnostics.txt"
section 'EXIT STATUS' >"$work/exit.txt"
section OPTIONS >"$work/options.txt"
section FILES >"$work/files.txt"
flat_page=$(tr -s ' \n' ' ' <"$work/man.txt")

# Every error number that the program raises (the constants of src/channels/error.h that the
# program uses, besides the catalogue, which names them all for their texts) has its entry in DIAGNOSTICS: a line that begins with the number, alone or in a
# list ("71, 72").
numbers() {
  local name n missing=0
  while read -r name n; do
    grep -rqw --include='*.cc' --include='*.h' --exclude=catalogue.cc "err::$name" "$src/src" || continue
    grep -Eq "^ {7,}([0-9]+, )*$n(,|[[:space:]]|\$)" "$work/diagnostics.txt" || { echo "  error $n ($name)"; missing=1; }
  done < <(sed -nE 's/^inline constexpr std::uint16_t ([a-z_]+) = ([0-9]+);.*/\1 \2/p' "$src/src/channels/error.h")
  ((missing == 0))
}
check "DIAGNOSTICS has every error number the program can log" numbers
# The working files under the names the program gives them.
working_files() {
  local name missing=0 names=$src/src/platform/working_names.h
  suffix() { sed -nE "s/.*$1 = \"([^\"]+)\".*/\\1/p" "$names"; }
  for name in quarnu.rep$(suffix kTakenSuffix) quarnu.rep$(suffix kLockSuffix) newuser.rep$(suffix kJournalSuffix) \
              newuser.rep$(suffix kLockSuffix); do
    grep -Eq "^       $name\$" "$work/files.txt" || { echo "  $name"; missing=1; }
  done
  ((missing == 0))
}
check "FILES names the working files: the report taken, the journal, the locks" working_files
# The bounds of the waits, as the services' defaults set them.
bounds() {
  local ms missing=0 found=0
  for ms in $(sed -nE 's/.*k(Board|Writer)Wait\{([0-9]+)\}.*/\2/p' "$src/src/platform/waits.h"); do
    found=$((found + 1))
    grep -q "up to $((ms / 1000)) seconds" <<<"$flat_page" || { echo "  $((ms / 1000)) seconds"; missing=1; }
  done
  ((found == 2)) || { echo "  the waits' bounds were not found in src/platform/waits.h"; missing=1; }
  ((missing == 0))
}
check "the board's lock and its bounds (the board wait, the writer wait)" bounds
signals() {
  grep -q 'SIGTERM and SIGHUP' <<<"$flat_page" && grep -q 'Run Stopped <Aborted Process>' "$work/diagnostics.txt"
}
check "the signals and the Run Stopped entry" signals
statuses() {
  local n
  for n in 0 1 2 255; do grep -Eq "^       $n( |\$)" "$work/exit.txt" || { echo "  exit status $n"; return 1; }; done
}
check "EXIT STATUS: 0, 1, 2 and 255" statuses
options() {
  local o
  for o in --check --help --version --; do grep -Eq -- "^       $o( |\$)" "$work/options.txt" || { echo "  $o"; return 1; }; done
  grep -q 'exit status 2' <(tr -s ' \n' ' ' <"$work/options.txt")
}
check "OPTIONS: --check, --help, --version, -- and the usage error" options
no_banner() { tr -s ' \n' ' ' <"$work/diagnostics.txt" | grep -q 'Bad Output File <Aborted Process> date\. The archive name is longer than 13 bytes; nothing was moved, and nothing is shown on the screen, not even the banner'; }
check "Bad Output File shows no banner" no_banner
# The timer fires when the crontab line does.
same_time() {
  local minute hour
  read -r minute hour _ <<<"$line"
  grep -qx "OnCalendar=\*-\*-\* $(printf '%02d:%02d:00' "$hour" "$minute")" "$src/examples/quarn.timer"
}
check "the timer's time is the crontab line's" same_time
board() {
  grep -q 'sample/quarnu.rep sample/newuser.rep sample/process.log' "$src/cmake/packaging.cmake" &&
    grep -q 'examples/sample-board' "$src/cmake/packaging.cmake" && grep -q 'sample\\-board/' "$page"
}
check "the sample board is installed among the examples, and the page says so" board
# The Windows build is run as Debian 12 names Wine, wherever a document tells how.
windows() {
  grep -q 'WINEDEBUG=-all wine build-windows/quarn.exe' "$src/doc/windows.md" &&
    ! grep -Eq '(^|[` ])wine64 [^`]*quarn' "$src/README.md" "$src/CHANGELOG.md" "$src"/doc/*.md
}
check "doc/windows.md runs quarn.exe with Debian 12's wine, and no document with wine64" windows
# The documents that SEE ALSO names are there, under those names, and the README points to each.
documents() {
  local name missing=0
  for name in README.md doc/reliability.md doc/performance.md doc/windows.md doc/developing.md CHANGELOG.md; do
    [[ -f $src/$name ]] || { echo "  no $name"; missing=1; }
    section 'SEE ALSO' | tr -s ' \n' ' ' | grep -qF "$name" || { echo "  SEE ALSO does not name $name"; missing=1; }
    [[ $name == README.md ]] || grep -qF "]($name)" "$src/README.md" || { echo "  the README does not link $name"; missing=1; }
  done
  ((missing == 0))
}
check "SEE ALSO names the documents, and the README links each" documents

if ((failures)); then echo "$failures failed"; exit 1; fi
echo "all manual page checks passed"
