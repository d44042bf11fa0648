# shellcheck shell=bash
# Sourced by the scripts that start Windows programs under Wine; test harness only.
# wine_run LOADER [ARG...]: one run through LOADER (wine64, or scripts/wine32.sh). Wine's server ends
# a few seconds after its last program; a program started in that instant loses its connection
# ("wine client error") before it has done anything, so that run is made once more. The run's
# standard error comes out after it (kept aside to look for that line); its status is returned.
# Safe under set -e: a failed run is a status to return, not the end of the script.
wine_run() {
  local err status=0
  err=$(mktemp)
  "$@" 2>"$err" || status=$?
  if grep -q '^wine client error' "$err"; then
    status=0
    "$@" 2>"$err" || status=$?
  fi
  cat "$err" >&2
  rm -f "$err"
  return "$status"
}
