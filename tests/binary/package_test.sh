#!/usr/bin/env bash
# The Debian package as a sysop meets it: built by scripts/package (lintian-clean), installed
# with apt-get, the installed /usr/bin/quarn run on a scratch copy of the installed sample board
# from an empty environment and without a terminal, as cron runs it, printing through the
# private print queue; the archive, the log and the printout checked byte for byte. The
# installed documents are the repository's and their links hold where they are installed; the
# installed manual page renders without warnings, the installed systemd units pass
# systemd-analyze verify, the installed crontab line behaves as it says. A first night without a
# printer goes as the README's first screen says: its one command makes the PDF queue, and the
# listing lands in ~/PDF of the board's account under the name it gives. The example's rotation of
# the log waits while a run has the board, and rotates once it is let go. Then apt-get remove and
# purge leave nothing behind.
#
# Where a quarn package is installed already (a sysop's machine), that one stays as it is: the
# package is unpacked into a root of its own instead (dpkg-deb -x), the same checks are made on
# the files there, and the machine's own package is checked to be untouched at the end; so it is
# when QUARN_PACKAGE_OWN_ROOT=1 asks for that way.
#
#   package_test.sh SOURCE_DIR PRINT_CATCHER BANNER HOLD_LOCK
#
# It installs a package, so it needs root. Under CI or once scripts/setup has run, a missing
# prerequisite fails it; elsewhere it skips (status 77).
set -uo pipefail
src=${1:?source directory}
catcher=${2:?print-catcher}
banner=${3:?banner line}
hold_lock=${4:?hold-lock}
skip() {
  if [[ ${CI:-} == true || -e $src/.setup-done ]]; then echo "missing prerequisite: $1"; exit 1; fi
  echo "SKIP: $1"; exit 77
}
[[ $(id -u) == 0 ]] || skip "installing a package needs root"
for tool in apt-get dpkg-deb dpkg-shlibdeps lintian cpack cupsd man groff systemd-analyze setsid flock useradd usermod \
            pdftotext iconv logrotate; do
  command -v "$tool" >/dev/null || skip "$tool is not installed (scripts/setup installs it)"
done
# One package test at a time on this machine, whichever tree it runs from.
exec 9>/tmp/quarn-package-test.lock
flock 9
own_root=0
if dpkg-query -W -f='${Status}' quarn 2>/dev/null | grep -q ' installed$' || [[ ${QUARN_PACKAGE_OWN_ROOT:-} == 1 ]]; then
  own_root=1
fi

work=$(mktemp -d)
chmod 0755 "$work"
queue=$work/queue
installed=0
# Where the package's files are: / once apt-get has installed it, else a root of its own.
root=
((own_root)) && root=$work/root
pdf_queue=$work/pdf-queue
cleanup() {
  "$src/scripts/private-print-queue" stop "$queue"
  "$src/scripts/private-print-queue" stop "$pdf_queue"
  if ((installed)); then dpkg --purge quarn >/dev/null 2>&1; fi
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
check() {  # check WHAT COMMAND...
  local what=$1; shift
  if "$@"; then echo "ok: $what"; else echo "FAILED: $what"; failures=$((failures + 1)); return 1; fi
}
same() { cmp -s "$1" "$2" || { echo "  $1 and $2 differ:"; diff <(od -c "$1") <(od -c "$2") | head -20; false; }; }
same_list() { cmp -s "$1" "$2" || { echo "  $1 and $2 differ:"; diff "$1" "$2" | head -20; false; }; }

# 1. The package: built, lintian-clean (scripts/package fails otherwise), carrying exactly these
#    files, with Depends worked out from the binary.
deb=$(cd "$src" && scripts/package "$work/build" 2>"$work/package.log" | tail -n 1)
if [[ ! -f $deb ]]; then echo "FAILED: scripts/package"; cat "$work/package.log"; exit 1; fi
echo "ok: $deb built; lintian: $(grep -c '^[EWIP]: ' "$work/package.log") tags"
dpkg-deb -c "$deb" | awk '{ print $6 }' | sed 's|^\./|/|; s|/$||' | grep -v '^$' | sort > "$work/contents"
cat > "$work/expected-contents" <<'LIST'
/usr
/usr/bin
/usr/bin/quarn
/usr/share
/usr/share/doc
/usr/share/doc/quarn
/usr/share/doc/quarn/CHANGELOG.md
/usr/share/doc/quarn/README.md
/usr/share/doc/quarn/changelog.gz
/usr/share/doc/quarn/copyright
/usr/share/doc/quarn/doc
/usr/share/doc/quarn/doc/developing.md
/usr/share/doc/quarn/doc/performance.md
/usr/share/doc/quarn/doc/reliability.md
/usr/share/doc/quarn/doc/windows.md
/usr/share/doc/quarn/examples
/usr/share/doc/quarn/examples/quarn.cron
/usr/share/doc/quarn/examples/quarn.logrotate
/usr/share/doc/quarn/examples/quarn.service
/usr/share/doc/quarn/examples/quarn.timer
/usr/share/doc/quarn/examples/sample-board
/usr/share/doc/quarn/examples/sample-board/newuser.rep
/usr/share/doc/quarn/examples/sample-board/process.log
/usr/share/doc/quarn/examples/sample-board/quarnu.rep
/usr/share/lintian
/usr/share/lintian/overrides
/usr/share/lintian/overrides/quarn
/usr/share/man
/usr/share/man/man1
/usr/share/man/man1/quarn.1.gz
LIST
check "the package holds the program, its manual page and its documents, and nothing else" \
  same_list "$work/expected-contents" "$work/contents"
depends=$(dpkg-deb -f "$deb" Depends)
computed() { [[ $depends == *libc6* && $depends == *libcups2* && $depends == *libtinfo6* ]]; }
check "Depends comes from the binary's libraries ($depends)" computed

known() { dpkg-query -W -f='${Status}' quarn 2>/dev/null | grep -Eq ' (installed|config-files)$'; }
# 2. Installed with apt-get, as a sysop would; or, beside a package installed already, unpacked
#    into a root of its own, the machine's package and everything else left as they were.
snapshot() {  # what the file system holds where a package can put files
  find /usr /etc /opt /var/lib/dpkg/info /var/lib/dpkg/alternatives -xdev -printf '%y %p\n' 2>/dev/null | sort
}
machine_package() {  # the installed package, its status and its files' bytes
  dpkg-query -W -f='${Version} ${Status}\n' quarn 2>/dev/null
  dpkg -L quarn 2>/dev/null | while read -r f; do [[ -f $f ]] && sha256sum "$f"; done
}
# The board's own account for the first night without a printer (3b below), made once and kept,
# as the other tests' accounts are, its home this run's; made before the machine is looked at,
# so that the looks before and after the package are alike.
pdf_user=quarnpdf
pdf_home=$work/pdf-home
if id "$pdf_user" >/dev/null 2>&1; then
  flock /tmp/quarn-test-accounts.lock usermod --home "$pdf_home" "$pdf_user" >/dev/null 2>&1
else
  flock /tmp/quarn-test-accounts.lock useradd --system --user-group --no-create-home --home-dir "$pdf_home" \
    --shell /usr/sbin/nologin "$pdf_user"
fi
[[ $(getent passwd "$pdf_user" | cut -d: -f6) == "$pdf_home" ]] || { echo "FAILED: the account $pdf_user"; exit 1; }
snapshot > "$work/before"
if ((own_root)); then
  machine_package > "$work/machine-before"
  mkdir "$root"
  dpkg-deb -x "$deb" "$root" || { echo "FAILED: dpkg-deb -x"; exit 1; }
  echo "ok: unpacked into a root of its own, $root; the machine's own quarn package, if any, stays as it is"
  check "the unpacked quarn tells its version" \
    test "$(env -i "$root/usr/bin/quarn" --version)" = "quarn $(dpkg-deb -f "$deb" Version)"
else
  if ! apt-get install -y -qq -o DPkg::Lock::Timeout=300 "$deb" >"$work/install.log" 2>&1; then
    echo "FAILED: apt-get install"; cat "$work/install.log"; exit 1
  fi
  installed=1
  check "apt-get installed it" known
  check "the installed quarn tells its version" \
    test "$(env -i /usr/bin/quarn --version)" = "quarn $(dpkg-query -W -f='${Version}' quarn)"
fi

# 3. The installed quarn on a scratch copy of the sample board: an empty environment but for the
#    printer, no terminal, standard input from /dev/null.
"$src/scripts/private-print-queue" start "$queue" "$catcher" >"$work/queue.log" 2>&1 ||
  { echo "FAILED: the private print queue did not start"; cat "$work/queue.log"; exit 1; }
# shellcheck disable=SC1091
. "$queue/env"
board=$work/board
mkdir "$board"
sample=$root/usr/share/doc/quarn/examples/sample-board
cp "$sample/quarnu.rep" "$sample/newuser.rep" "$sample/process.log" "$board/"
for f in quarnu.rep newuser.rep process.log; do
  check "the installed sample board's $f is the repository's" same "$src/sample/$f" "$sample/$f"
done
# The expectation below holds for these files: DOS lines of at most 80 columns, no 0x1A.
for f in quarnu.rep newuser.rep process.log; do
  if LC_ALL=C grep -q $'\x1a' "$board/$f" || [[ $(tail -c 2 "$board/$f" | od -An -tx1 | tr -d ' ') != 0d0a ]]; then
    echo "FAILED: sample/$f is not plain DOS text ending in CR LF"; exit 1
  fi
done
LC_ALL=C awk '{ sub(/\r$/, ""); if (length($0) > 80) bad = 1 } END { exit bad }' "$board/quarnu.rep" ||
  { echo "FAILED: sample/quarnu.rep has a line longer than 80 columns"; exit 1; }

run_cron_like() {  # run_cron_like COMMAND...: in the board, an empty environment, no terminal
  (cd "$board" && setsid -w env -i CUPS_SERVER="$CUPS_SERVER" PRINTER="$PRINTER" "$@" </dev/null >"$work/stdout" 2>&1)
}
rule() { printf '%*s' "$1" '' | tr ' ' '='; }
expect() {  # expect DATE: the bytes the run should leave, dated DATE
  local d=$1
  { cat "$src/sample/newuser.rep" "$src/sample/quarnu.rep"; } > "$work/expected-archive"
  { cat "$src/sample/process.log"; printf '\r\nNew User Registrants for %s were processed.\r\n%s\r\n' "$d" "$(rule 51)"; } \
    > "$work/expected-log"
  { printf '\r\nNew Registrants for %s\r\n%s\r\n' "$d" "$(rule 30)"; cat "$src/sample/quarnu.rep"; } > "$work/expected-printout"
}
before_date=$(date +%m-%d-%Y)
run_cron_like "$root/usr/bin/quarn"
status=$?
after_date=$(date +%m-%d-%Y)
for _ in $(seq 1200); do [[ -s "$queue/printed.bin.jobs" ]] && break; sleep 0.1; done
expect "$before_date"
[[ $after_date != "$before_date" ]] && ! cmp -s "$work/expected-log" "$board/process.log" && expect "$after_date"
check "exit status 0" test "$status" = 0
check "standard output is the banner alone" \
  test "$(od -An -tx1 "$work/stdout" | tr -d ' \n')" = \
       "$(printf '%s\r\n' "$banner" | od -An -tx1 | tr -d ' \n')"
check "the archive, byte for byte" same "$work/expected-archive" "$board/newuser.rep"
check "the log, byte for byte" same "$work/expected-log" "$board/process.log"
check "the printout, byte for byte" same "$work/expected-printout" "$queue/printed.bin"
check "one print job" test "$(wc -l < "$queue/printed.bin.jobs")" = 1
check "quarnu.rep was deleted" test ! -e "$board/quarnu.rep"
check "no other file in the board but the locks' files, kept for the next run" \
  test "$(cd "$board" && find . -mindepth 1 | sort | tr '\n' ' ')" = \
       "./newuser.rep ./newuser.rep.lock ./process.log ./quarnu.rep.lock "

# 3b. A first night without a printer, as the README's first screen sets it up: its one command,
#     run as it stands (as root), makes the PDF queue and the default destination on a print
#     scheduler of the test's own whose PDF backend writes where Debian's own setting has it,
#     ~/PDF of the job's user (scripts/private-print-queue pdf-home); then the installed quarn,
#     as cron runs it, on a board of the account's own. The listing lands in that account's
#     ~/PDF, one file named as the README says, and holds the heading and the report's lines.
"$src/scripts/private-print-queue" start "$pdf_queue" "$catcher" pdf-home >"$work/pdf-queue.log" 2>&1 ||
  { echo "FAILED: the private print queue did not start for the PDF queue"; cat "$work/pdf-queue.log"; exit 1; }
[[ ! -e $pdf_queue/pdf.missing ]] || skip "$(cat "$pdf_queue/pdf.missing")"
setup=$(sed -n 's/^    \(sudo lpadmin -p PDF .*\)$/\1/p' "$src/README.md")
check "the README's first screen gives one command for the PDF queue" test "$(grep -c . <<<"$setup")" = 1
sudo() { "$@"; }  # the test is root already
(export CUPS_SERVER=$pdf_queue/cups.sock && eval "$setup") >"$work/pdf-setup.log" 2>&1
check "that command makes the PDF queue the default destination" \
  bash -c "CUPS_SERVER='$pdf_queue/cups.sock' lpstat -d | grep -qx 'system default destination: PDF'" ||
  cat "$work/pdf-setup.log"
pdf_board=$work/pdf-board
mkdir "$pdf_home" "$pdf_board"
cp "$sample/quarnu.rep" "$sample/newuser.rep" "$sample/process.log" "$pdf_board/"
chown -R "$pdf_user:" "$pdf_home" "$pdf_board"
pdf_before=$(date +%m-%d-%Y)
# As root, from cron's empty environment: the run takes the board's account's identity.
(cd "$pdf_board" && setsid -w env -i CUPS_SERVER="$pdf_queue/cups.sock" "$root/usr/bin/quarn" </dev/null \
   >"$work/pdf.out" 2>"$work/pdf.err")
pdf_status=$?
pdf_after=$(date +%m-%d-%Y)
written() { [[ -z $(CUPS_SERVER=$pdf_queue/cups.sock lpstat -o 2>/dev/null) ]] && compgen -G "$pdf_home/PDF/*.pdf" >/dev/null; }
for _ in $(seq 1200); do written && break; sleep 0.1; done
check "a first night on the PDF queue: exit status 0" test "$pdf_status" = 0
check "a first night on the PDF queue: nothing on standard error" test ! -s "$work/pdf.err"
check "a first night on the PDF queue: the report is archived and gone" test ! -e "$pdf_board/quarnu.rep"
pdfs=$(cd "$pdf_home/PDF" 2>/dev/null && ls)
check "the listing is one PDF file in ~/PDF of the board's account" test "$(grep -c . <<<"$pdfs")" = 1
named() {
  local d
  for d in "$pdf_before" "$pdf_after"; do grep -Eqx "QUARN_${d}_[0-9a-f]{16}-job_[0-9]+\.pdf" <<<"$pdfs" && return; done
  false
}
check "its name is the job's title, _ for blanks, and the job's number: $pdfs" named
check "the file is the board's account's" test "$(stat -c %U "$pdf_home/PDF/$pdfs" 2>/dev/null)" = "$pdf_user"
text_lines() { tr -d '\f' | sed 's/^ *//; s/ *$//' | tr -s ' ' | grep -v '^$'; }
listing() {
  local d=${pdfs#QUARN_}
  d=${d%%_*}
  { printf 'New Registrants for %s\n%s\n' "$d" "$(rule 30)"; iconv -f CP437 -t UTF-8 "$src/sample/quarnu.rep" | tr -d '\r'; } |
    text_lines > "$work/pdf.expected"
  pdftotext -layout "$pdf_home/PDF/$pdfs" - 2>/dev/null | text_lines > "$work/pdf.txt"
  cmp -s "$work/pdf.expected" "$work/pdf.txt" || { diff "$work/pdf.expected" "$work/pdf.txt" | head -20; false; }
}
check "the PDF holds the heading and every line of the report, accents and all" listing

# 4. The installed crontab line, run as cron runs a command: /bin/sh, a bare environment, no
#    terminal. Quiet on a run that ends with status 0; the fatal report when it is 255.
# The one line that is neither a comment nor a variable, its board's directory made this board.
line=$(grep -Ev '^(#|[A-Za-z_]+=|$)' "$root/usr/share/doc/quarn/examples/quarn.cron")
cmd=$(awk '{ $1 = $2 = $3 = $4 = $5 = ""; sub(/^ +/, ""); print }' <<<"${line//\/srv\/bbs/$board}")
cmd=${cmd//\/usr\/bin\/quarn/$root/usr/bin/quarn}
one_job() { [[ $(wc -l <<<"$line") == 1 && $(awk '{ print NF }' <<<"$line") -gt 5 && $cmd == "cd $board && "* ]]; }
check "the crontab line: five time fields and a command in the board" one_job
cron_env=(SHELL=/bin/sh HOME=/root LOGNAME=root PATH=/usr/bin:/bin)
(cd "$board" && setsid -w env -i "${cron_env[@]}" CUPS_SERVER="$CUPS_SERVER" PRINTER="$PRINTER" /bin/sh -c "$cmd" \
   </dev/null >"$work/cron.out" 2>&1)
check "cron: a run that ends with status 0 prints nothing, so no mail" test ! -s "$work/cron.out"
check "cron: that run was made (no entries to process)" grep -q "No entries to process" "$board/process.log"
# A run that stops (no printer, where the machine has no parallel port either): status 1, the
# banner and the line that says why.
cp "$src/sample/quarnu.rep" "$board/"
if [[ ! -e /dev/lp0 ]]; then
  (cd "$board" && setsid -w env -i "${cron_env[@]}" CUPS_SERVER="$work/no-scheduler.sock" /bin/sh -c "$cmd" \
     </dev/null >"$work/cron.out" 2>&1)
  stopped_said() { grep -q '^quarn: error 68 (Device unavailable) printing the heading on ' "$work/cron.out" &&
    grep -q '^Running QUARN.EXE' "$work/cron.out"; }
  check "cron: status 1 mails the banner and the line that says why the run stopped" stopped_said
fi
chmod 0444 "$board/process.log"
(cd "$board" && setsid -w env -i "${cron_env[@]}" CUPS_SERVER="$CUPS_SERVER" PRINTER="$PRINTER" /bin/sh -c "$cmd" \
   </dev/null >"$work/cron.out" 2>&1)
reported() { grep -q 'Path/File access error in line 0 of module VIVUVE   at address ' "$work/cron.out" &&
  grep -q '^quarn: error 75 (Path/File access error) opening the log ' "$work/cron.out" &&
  ! grep -q 'Press any key' "$work/cron.out"; }
check "cron: status 255 lets the fatal report through, with no key wait" reported

# 4b. The log's rotation (quarn.logrotate, its board's directory made this board), by the command
#     that quarn.service gives for it, and quarn.cron the same; its state as if the log was last
#     rotated a year ago. While a run has the board (the hold-lock tool holds it as a run does) the
#     rotation waits, the log untouched; once the board is let go the log becomes process.log.1,
#     compressed, and the next run starts a new one.
examples=$root/usr/share/doc/quarn/examples
sed "s|^/srv/bbs/|$board/|" "$examples/quarn.logrotate" > "$work/logrotate.conf"
rotation=$(sed -n 's|^#ExecStartPre=-||p' "$examples/quarn.service")
cron_rotation=$(sed -n 's|^#15 3 \* \* \*  cd /srv/bbs && \(/usr/bin/flock .*\); out=.*$|\1|p' "$examples/quarn.cron")
same_command() {
  [[ -n $rotation && ${rotation/--state %S\/quarn\/logrotate.state/} == "${cron_rotation/--state \"\$HOME\/.quarn-logrotate.state\"/}" ]]
}
check "quarn.service and quarn.cron rotate the log by one command under the board's lock: $rotation" same_command
mkdir -p "$work/state/quarn"
rotation=${rotation//%S/$work/state}
rotation=${rotation//\/etc\/quarn\/logrotate.conf/$work/logrotate.conf}
printf 'logrotate state -- version 2\n"%s/process.log" %s\n' "$board" "$(date -d '1 year ago' +%Y-%-m-%-d-%-H:%-M:%-S)" \
  > "$work/state/quarn/logrotate.state"
chmod 0644 "$board/process.log"
cp "$board/process.log" "$work/log-before-rotation"
coproc HOLD { "$hold_lock" "$board/quarnu.rep.lock"; }
read -r held <&"${HOLD[0]}"
check "the board is held, as a run holds it" test "$held" = held
(cd "$board" && eval "$rotation") >"$work/rotation.out" 2>&1 &
rotating=$!
lock_inode=$(stat -c %i "$board/quarnu.rep.lock")
waiting() { grep -Eq -- "-> FLOCK +ADVISORY +WRITE +[0-9]+ +[0-9a-f]+:[0-9a-f]+:$lock_inode " /proc/locks; }
for _ in $(seq 600); do waiting && break; kill -0 "$rotating" 2>/dev/null || break; sleep 0.1; done
check "the rotation waits for the board" waiting
check "the log is untouched meanwhile" same "$work/log-before-rotation" "$board/process.log"
eval "exec ${HOLD[1]}>&-"
wait "$HOLD_PID"
wait "$rotating"
check "the rotation ends with status 0 once the board is let go" test $? = 0 || cat "$work/rotation.out"
gunzip -c "$board/process.log.1.gz" > "$work/rotated-log" 2>/dev/null
check "the log is now process.log.1.gz" same "$work/log-before-rotation" "$work/rotated-log"
check "and no process.log is left" test ! -e "$board/process.log"
cp "$src/sample/quarnu.rep" "$board/"
run_cron_like "$root/usr/bin/quarn"
check "the next run ends with status 0" test $? = 0
new_log() { head -c 20 "$board/process.log" | grep -q $'^\r\nBegan new VIVUVE log'; }
check "and starts a new log" new_log

# 5. The installed manual page, the installed documents, and the installed systemd units.
page=$root/usr/share/man/man1/quarn.1.gz
if ((own_root)); then
  check "man finds the unpacked page in its root" test "$(MANPATH=$root/usr/share/man man -w quarn 2>/dev/null)" = "$page"
else
  check "man finds the installed page" test "$(man -w quarn 2>/dev/null)" = /usr/share/man/man1/quarn.1.gz
fi
MANWIDTH=80 man --warnings -l "$page" >"$work/man.txt" 2>"$work/man.err"
check "the manual page renders without a warning" test ! -s "$work/man.err"
sections() {
  local s
  for s in NAME SYNOPSIS DESCRIPTION OPTIONS FILES ENVIRONMENT 'EXIT STATUS' DIAGNOSTICS EXAMPLES 'SEE ALSO'; do
    grep -qx "$s" "$work/man.txt" || { echo "  no section $s"; return 1; }
  done
}
check "the manual page has its sections" sections
zcat "$page" | groff -ww -z -man 2>"$work/groff.err"
check "groff -ww finds nothing to warn about" test ! -s "$work/groff.err"
# The installed documents: the repository's, byte for byte, with the layout that their links
# between them need.
docdir=$root/usr/share/doc/quarn
for f in README.md CHANGELOG.md $(cd "$src" && printf '%s\n' doc/*.md); do
  check "the installed $f is the repository's" same "$src/$f" "$docdir/$f"
done
check "every link between the installed documents resolves" "$src/tests/docs/doc_links.sh" "$docdir"
mkdir "$work/units" "$work/verified"
cp "$root/usr/share/doc/quarn/examples/quarn.service" "$root/usr/share/doc/quarn/examples/quarn.timer" "$work/units/"
# Verified as they stand where the package is installed; in a root of its own, with the unit's
# program and manual page those of that root.
cp "$work/units/"* "$work/verified/"
if ((own_root)); then sed -i "s|^ExecStart=/usr/bin/quarn|ExecStart=$root/usr/bin/quarn|" "$work/verified/quarn.service"; fi
MANPATH=$root/usr/share/man: systemd-analyze verify "$work/verified/quarn.service" "$work/verified/quarn.timer" \
  >"$work/verify.out" 2>&1
verified=$?
silent() { [[ $verified == 0 && ! -s $work/verify.out ]] || { cat "$work/verify.out"; false; }; }
check "systemd-analyze verify passes the service and the timer without a word" silent
# And with the log's rotation turned on.
sed -i 's/^#\(StateDirectory=\|ExecStartPre=\)/\1/' "$work/verified/quarn.service"
rotation_on() { grep -q '^StateDirectory=quarn$' "$work/verified/quarn.service" && grep -q '^ExecStartPre=' "$work/verified/quarn.service"; }
check "the service's rotation lines turn on by taking their # away" rotation_on
MANPATH=$root/usr/share/man: systemd-analyze verify "$work/verified/quarn.service" "$work/verified/quarn.timer" \
  >"$work/verify.out" 2>&1
verified=$?
check "systemd-analyze verify passes the service with the rotation turned on" silent
settings() {
  grep -q '^WorkingDirectory=/' "$work/units/quarn.service" && grep -q '^User=' "$work/units/quarn.service" &&
    grep -qx 'ExecStart=/usr/bin/quarn' "$work/units/quarn.service" &&
    grep -qx 'OnCalendar=\*-\*-\* 03:15:00' "$work/units/quarn.timer" && grep -qx 'Persistent=true' "$work/units/quarn.timer"
}
check "the units: the board's directory, its owner, every night at 03:15, persistent" settings

# 6. Removed, then purged: nothing is left behind. Beside a package installed already: that one
#    is as it was, and nothing else of the machine changed.
if ((own_root)); then
  machine_package > "$work/machine-after"
  check "the machine's own quarn package is as it was" same_list "$work/machine-before" "$work/machine-after"
  snapshot > "$work/after"
  check "nothing else of the machine changed" same_list "$work/before" "$work/after"
else
  apt-get remove -y -qq -o DPkg::Lock::Timeout=300 quarn >"$work/remove.log" 2>&1
  check "apt-get remove" test $? = 0 || cat "$work/remove.log"
  snapshot > "$work/after-remove"
  check "apt-get remove leaves nothing behind" same_list "$work/before" "$work/after-remove"
  # With no configuration files, the removal has already made dpkg forget the package; a purge is
  # only left to do when it has not.
  if known; then
    apt-get purge -y -qq -o DPkg::Lock::Timeout=300 quarn >"$work/purge.log" 2>&1
    check "apt-get purge" test $? = 0 || cat "$work/purge.log"
  fi
  installed=0
  snapshot > "$work/after-purge"
  check "apt-get purge leaves nothing behind either" same_list "$work/before" "$work/after-purge"
  unknown() { ! known; }
  check "dpkg knows the package no more" unknown
fi

if ((failures)); then echo "$failures failed"; exit 1; fi
echo "all package checks passed"
