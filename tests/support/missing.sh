# Sourced by the shell tests once source_dir is set. `missing WHAT` ends the test for a missing
# prerequisite: under CI, or once scripts/setup has run in this checkout, it fails it (the machine
# is meant to have it); elsewhere it skips it (exit status 77, which ctest reports as skipped),
# with the reason.
missing() {
  if [[ ${CI:-} == true || -e $source_dir/.setup-done ]]; then echo "missing prerequisite: $1"; exit 1; fi
  echo "SKIP: missing prerequisite: $1"; exit 77
}
