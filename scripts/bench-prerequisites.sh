#!/usr/bin/env bash
# What the benchmark (bench/run.sh) needs beyond scripts/setup.sh: 7-Zip for the Windows figure's
# archives, valgrind for the instruction counts, a deb-src entry so that the benchmark can fetch
# 7-Zip's source package into its build folder (Debian ships no Windows SFX module; the benchmark
# builds 7zS2 from that source), and the 32-bit x86 C and C++ libraries for the i686 Linux build
# that bench/crc_run.sh times natively (preset native32). The entry is a file of its own, the
# first stanza of the system's debian.sources with "Types: deb-src"; the system's own files are
# never edited. Does nothing when all is there. The benchmark itself changes nothing on the machine.
set -euo pipefail
. "$(dirname "$0")/lib.sh"

sfxrun_apt_install 7zip valgrind gcc-multilib g++-multilib

sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
list=/etc/apt/sources.list.d/sfxrun-deb-src.sources
system=/etc/apt/sources.list.d/debian.sources
if [ ! -e "$list" ]; then
  if [ ! -r "$system" ]; then
    echo "bench-prerequisites: no $system to take a deb-src entry from; the 7-Zip SFX rows will be left out" >&2
    exit 0
  fi
  awk 'BEGIN { RS = "" } NR == 1' "$system" | grep -v '^#' | sed 's/^Types:.*/Types: deb-src/' |
    $sudo tee "$list" >/dev/null
fi
# apt-get knows the source package once its lists were updated with the entry in place.
if ! apt-get source --print-uris 7zip >/dev/null 2>&1; then
  echo "bench-prerequisites: updating the package lists for $list" >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq
fi
