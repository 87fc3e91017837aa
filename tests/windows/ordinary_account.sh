#!/usr/bin/env bash
# The Windows build's whole-binary tests again, as an ordinary account runs a board's programs:
# as root (under CI), as an account of the test's own, made with useradd once and kept, as the
# Linux tests' accounts are; otherwise as the user who runs it. Either way with a home and a
# Wine prefix of its own in the build directory (made on first use and kept, as the build's own
# prefix is) and a Wine server of its own. Twice:
#
# - in the prefix as Wine makes it;
# - with the prefix's mount manager left out (WINEDLLOVERRIDES=mountmgr.sys=d), as where it
#   cannot read the volumes: Wine then lists no drive (GetLogicalDrives answers none) and reads
#   no volume's label or serial number (GetVolumeInformationW fails with error 1, and cmd's
#   dir with it), while each drive's files are reached as ever. While QUARN took only a listed
#   drive for one, every run there ended in 255 with "there is no such drive here".
#
# The fault-injecting suite (quarn_windows_tests.exe) and the full disk (root only) are not run
# again here.
#
#   ordinary_account.sh QUARN_EXE HOLD_FILE_EXE PRINT_CATCHER SOURCE_DIR HOLD_LOCK
set -uo pipefail
quarn=$(realpath "${1:?quarn.exe}")
hold=$(realpath "${2:?hold_file.exe}")
catcher=${3:?print-catcher (a host build of tools/print_catcher.cc)}
source_dir=$(realpath "${4:?source directory}")
hold_lock=$(realpath "${5:?hold-lock (a host build of tools/hold_lock.cc)}")
missing() { echo "missing prerequisite: $1"; exit 1; }
[[ -x /usr/lib/wine/wine64 ]] || missing "wine64 (scripts/setup installs it)"
[[ -x $catcher ]] || missing "$catcher (scripts/build build)"
home=$(dirname "$quarn")/ordinary-account
as_account=()
if [[ $(id -u) == 0 ]]; then
  command -v useradd >/dev/null || missing "useradd (passwd)"
  command -v setpriv >/dev/null || missing "setpriv (util-linux)"
  account=quarnwine
  # As the other tests make their accounts: one at a time on this machine.
  if ! id "$account" >/dev/null 2>&1; then
    flock /tmp/quarn-test-accounts.lock useradd --system --user-group --no-create-home --home-dir /nonexistent \
      --shell /usr/sbin/nologin "$account" || missing "an account of the test's own (useradd $account)"
  fi
  mkdir -p "$home"
  chown "$account:" "$home"
  as_account=(setpriv --reuid="$account" --regid="$account" --init-groups)
else
  account=$(id -un)
  mkdir -p "$home"
fi
# Everything the tests read must be the account's to read: the build and the sources.
for path in "$quarn" "$hold" "$catcher" "$hold_lock" "$source_dir/tests/windows/board_runs.sh" "$source_dir/scripts/wine64"; do
  "${as_account[@]}" test -r "$path" || missing "$path readable by $account"
done
echo "as $account ($(id -u "$account")), the Wine prefix $home/wine-prefix"

failures=0
# setup NAME OVERRIDES VOLUMES: every whole-binary test under a Wine server of the account's own,
# started with those DLL overrides added to the tests' own, once the set-up is checked to be what
# it is said to be: VOLUMES "read", drives listed and each volume's label and serial read;
# "unread", no drive listed and no label or serial read.
setup() {
  local name=$1 overrides=$2 volumes=$3
  echo "== $name"
  "${as_account[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin SHELL=/bin/sh HOME="$home" LANG=C.UTF-8 \
    WINEPREFIX="$home/wine-prefix" CUPS_SERVER=/nonexistent/cups.sock EXTRA_OVERRIDES="$overrides" VOLUMES="$volumes" \
    bash -c '
      . "$1/scripts/wine-env"
      [[ -z $EXTRA_OVERRIDES ]] || export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;$EXTRA_OVERRIDES"
      trap wine_down EXIT
      wine_up
      seen=$("$WINE64" "$3" volumes 2>/dev/null | tr -d "\r")
      if [[ $VOLUMES == read ]]; then
        want=$(printf "C: label and serial\nZ: label and serial")
        [[ $seen != "drives 00000000"* && ${seen#*$'"'"'\n'"'"'} == "$want" ]]
      else
        [[ $seen == "drives 00000000"* && $seen != *"label and serial"* ]]
      fi || { echo "FAILED: the set-up is not what it is said to be:"; echo "$seen"; exit 1; }
      echo "ok: the set-up: $(tr "\n" " " <<<"$seen")"
      status=0
      tests=$1/tests/windows
      "$tests/board_runs.sh" "$2" "$3" "$1" "$5" || status=1
      "$tests/writer_wait.sh" "$2" "$3" "$1" || status=1
      "$tests/print_queue.sh" "$2" "$4" "$1" || status=1
      "$tests/console.sh" "$2" "$1" || status=1
      exit "$status"' sh "$source_dir" "$quarn" "$hold" "$catcher" "$hold_lock" 2>&1 | sed "s/^/[$name] /"
  local status=${PIPESTATUS[0]}
  ((status == 0)) || { echo "FAILED: $name"; failures=$((failures + 1)); }
}
setup "the prefix as Wine makes it" "" read
setup "without the mount manager: no drive listed, no volume's label or serial" "mountmgr.sys=d" unread

if ((failures)); then echo "$failures set-up(s) failed"; exit 1; fi
echo "every whole-binary test passed as $account, in both set-ups"
