#!/usr/bin/env bash
# The stored whole run with the container's record and without it, side by side in one call: one
# container of SIZE MB of incompressible data and a program that exits at once, packed --store, and
# the same bytes with the record cleared (as an older sfxrun-pack wrote it), so the only difference
# is the checksums the launcher takes in its copy and the space check. bench/crc/pairs.py runs the
# two in turn (with, without, without, with, ...) and prints the ratio pair by pair; quote the
# median.
# Usage: bench/crc_run.sh [--size MB] [--runs N] [--only posix|i686|wine64|wine32|wine32-native]...
# Needs the native build, and for the Windows rows the win64 and win32 builds (the stubs and
# e2e-probe.exe, which exits at once when no report is asked for). The i686 row builds the preset
# native32 (gcc-multilib, g++-multilib: scripts/bench-prerequisites.sh): the POSIX stub compiled
# as the product is, run natively on this processor, and the checksum alone timed there by
# crc_speed (each fold width the processor has, and the tables). The row wine32-native runs the
# product itself under the 32-bit Wine without qemu (root, libc6-i386; see run_wine32_natively).
# It runs only when named by --only, since it changes a system setting for a while. No test calls
# the bench.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
size=250
runs=5
only=()
while [ $# -gt 0 ]; do
  case "$1" in
    --size) size=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    --only) only+=("$2"); shift 2 ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done
wanted() { [ ${#only[@]} = 0 ] || [[ " ${only[*]} " == *" $1 "* ]]; }

pack=$root/build/native/bin/sfxrun-pack
work=$(mktemp -d /tmp/sfxrun-crc-run.XXXXXX)
trap 'rm -rf "$work"' EXIT
head -c $((size << 20)) /dev/urandom > "$work/data.bin"

# The record's 32 bytes at trailer offset 32 and every entry's 8 reserved bytes, zeroed. Both
# files are written here the same way, in one write: how a file was written (the builder's pieces
# or one write) changes how the page cache holds it, and reading it back then differs by 10-15 ms
# of system time per 250 MB on ext4, more than the checksum itself.
strip_record() {
  python3 - "$1" "$2" <<'PY'
import struct, sys
data = bytearray(open(sys.argv[1], "rb").read())
open(sys.argv[1], "wb").write(data)
trailer = len(data) - 264
count = struct.unpack_from("<i", data, trailer + 256)[0]
data[trailer + 17:trailer + 256] = bytes(239)
for i in range(count):
    base = trailer - (count - i) * 536
    data[base + 528:base + 536] = bytes(8)
open(sys.argv[2], "wb").write(data)
PY
  chmod +x "$2"
}

# row NAME STUB PROGRAM RUNNER...: packs, clears the record in a copy, times both.
row() {
  local name=$1 stub=$2 program=$3
  shift 3
  local dir=$work/$name
  mkdir -p "$dir/temp"
  cp "$program" "$dir/$(basename "$program")"
  "$pack" -q --store --stub "$stub" -o "$dir/with.exe" "$work/data.bin" "$dir/$(basename "$program")"
  chmod +x "$dir/with.exe"
  [ -z "${before_strip:-}" ] || "$before_strip" "$dir/with.exe"
  strip_record "$dir/with.exe" "$dir/without.exe"
  echo "== $name: ${size} MB stored, with the record (A) and without it (B)"
  TMPDIR=$dir/temp python3 "$root/bench/crc/pairs.py" "$runs" "$@" "$dir/with.exe" --vs "$@" "$dir/without.exe"
}

# A binfmt_misc entry that hands i386 programs to qemu-i386 (scripts/setup-wine32.sh registers one)
# would time the emulator, not the processor. The entry matches only a zero e_ident padding, which
# the kernel's own ELF loader ignores: one byte set there keeps the program on the processor.
run_natively() {
  printf '\001' | dd of="$1" bs=1 seek=15 conv=notrunc status=none
}

if wanted posix; then
  printf '#!/bin/sh\nexit 0\n' > "$work/run-me"
  chmod +x "$work/run-me"
  row posix "$root/build/native/bin/sfxrun-stub" "$work/run-me"
fi
if wanted i686; then
  cmake --preset native32 >/dev/null
  cmake --build --preset native32 >/dev/null
  speed=$work/crc_speed
  cp "$root/build/native32/bin/crc_speed" "$speed"
  run_natively "$speed"
  for bits in 512 256 128; do
    echo "== i686: the checksum alone, folds of at most $bits bits"
    "$speed" 64 9 "$bits"
  done
  printf '#!/bin/sh\nexit 0\n' > "$work/run-me"
  chmod +x "$work/run-me"
  before_strip=run_natively row i686 "$root/build/native32/bin/sfxrun-stub" "$work/run-me"
fi
# A wine server kept up between runs, so that neither side pays for starting one.
[ -x /usr/lib/wine/wineserver ] && /usr/lib/wine/wineserver -p 60 || true
if wanted wine64 && [ -x /usr/lib/wine/wine64 ]; then
  cp "$root/build/win64/bin/e2e-probe.exe" "$work/run-me.exe"
  WINEDEBUG=-all row wine64 "$root/build/win64/bin/sfxrun-stub64.exe" "$work/run-me.exe" /usr/lib/wine/wine64
fi
if wanted wine32 && [ -x "$root/scripts/wine32.sh" ]; then
  cp "$root/build/win32/bin/e2e-probe.exe" "$work/run-me.exe"
  WINEDEBUG=-all row wine32 "$root/build/win32/bin/sfxrun-stub.exe" "$work/run-me.exe" bash "$root/scripts/wine32.sh"
fi
# The product under the 32-bit Wine on the processor itself. The kernel runs i386 code, but the
# binfmt_misc entry of scripts/setup-wine32.sh hands every i386 program (Wine re-executes its own
# preloader) to qemu: the row turns the entry off for its own runs and back on at exit, so run
# nothing else under the 32-bit Wine meanwhile. Wine's root supplies the libraries, the host's
# libc6-i386 the dynamic loader.
if [[ " ${only[*]} " == *" wine32-native "* ]]; then
  entry=/proc/sys/fs/binfmt_misc/sfxrun-i386
  home=${SFXRUN_WINE32_HOME:-/opt/sfxrun-wine32}/root
  if [ ! -e /lib/ld-linux.so.2 ] || [ ! -x "$home/usr/lib/wine/wine" ]; then
    echo "== wine32-native: skipped (needs libc6-i386 and scripts/setup-wine32.sh)"
  else
    if [ -e "$entry" ] && grep -q '^enabled' "$entry"; then
      [ -w "$entry" ] || { echo "== wine32-native: skipped (turning $entry off needs root)"; exit 0; }
      echo 0 > "$entry"
      trap 'echo 1 > "'"$entry"'"; rm -rf "$work"' EXIT
    fi
    cp "$root/build/win32/bin/e2e-probe.exe" "$work/run-me.exe"
    WINEDEBUG=-all WINEARCH=win32 WINEPREFIX=${SFXRUN_WINE32_PREFIX:-$HOME/.wine32} \
      WINESERVER=/usr/lib/wine/wineserver \
      LD_LIBRARY_PATH=$home/usr/lib/i386-linux-gnu:$home/lib/i386-linux-gnu \
      row wine32-native "$root/build/win32/bin/sfxrun-stub.exe" "$work/run-me.exe" "$home/usr/lib/wine/wine"
  fi
fi
