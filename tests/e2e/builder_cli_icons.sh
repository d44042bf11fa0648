#!/usr/bin/env bash
# Hostile --icon inputs: each is refused with a message (never an abort), and the builder's peak
# memory stays within 64 MiB on every one of them, the largest good PNG included.
# Usage: builder_cli_icons.sh PACK WINDOWS_STUB WORKDIR
# With PACK_RUNNER set (a wine loader), PACK is sfxrun-pack.exe and runs through it; the peak is then
# Wine's own and is not asserted.
set -u
HERE=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
. "$HERE/wine_run.sh"
PACK=$(realpath "$1") STUB=$(realpath "$2") WORK=$3
RUNNER=${PACK_RUNNER:-}
LIMIT_KB=65536
rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1
export LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=1700000000
python3 "$HERE/hostile_icons.py" || exit 1
printf 'MZ probe stand-in\n' > probe.exe
failures=0

# row NAME ICON STATUS STDERR-RE (EMPTY: none at all): packs with --icon ICON; the exit status, standard error and peak.
row() {
  local name=$1 icon=$2 want=$3 err_re=$4 bad=""
  # shellcheck disable=SC2086 # no runner on POSIX; the runner may carry arguments of its own
  wine_run /usr/bin/time -f '%M' -o peak.txt $RUNNER "$PACK" -q --stub "$STUB" --icon "$icon" -o "$name.exe" probe.exe 2>err.txt
  local got=$?
  local peak
  peak=$(tail -1 peak.txt)
  [ "$got" = "$want" ] || bad="exit status $got, wanted $want"
  if [ "$err_re" = EMPTY ]; then
    [ ! -s err.txt ] || bad="$bad; stderr not empty"
  else
    grep -Eq -- "$err_re" err.txt || bad="$bad; stderr does not match /$err_re/"
  fi
  [ "$want" = 0 ] || [ ! -e "$name.exe" ] || bad="$bad; an output was written"
  if [ -z "$RUNNER" ] && [ "$peak" -gt "$LIMIT_KB" ]; then bad="$bad; peak $peak KB over $LIMIT_KB KB"; fi
  if [ -n "$bad" ]; then
    echo "FAIL $name: $bad"
    sed 's/^/  stderr: /' err.txt | head -5
    failures=$((failures + 1))
  else
    echo "ok   $name (peak $peak KB)"
  fi
}

row png-inflates-256mib  png-bomb.png      1 'image data inflates beyond the picture it declares'
row png-4096-side        png-huge.png      1 'larger than 2048 pixels a side'
row png-chunk-claims-1gb png-chunk.png     1 'cannot be decoded'
row ico-64-share-16mb    ico-shared16.ico  1 'is 16001030 bytes; an icon file of at most 8388608 bytes'
row ico-64-share-4mb     ico-shared4.ico   1 'icon images 1 and 2 overlap in the file'
row ico-entry-2mb        ico-big-entry.ico 1 'icon image 1: it is 2270376 bytes, more than an image of 256 x 256'
row png-2048-good        png-2048.png      0 EMPTY
row ico-good             ico-good.ico      0 EMPTY

echo "$failures failure(s)"
[ "$failures" = 0 ]
