#!/usr/bin/env bash
# Starts one 32-bit Windows program under the 32-bit Wine that scripts/setup-wine32.sh prepares
# (i386 Wine under qemu-user, the native wineserver) and exits with the program's status.
# Usage: wine32.sh PROGRAM [ARGUMENT...]; SFXRUN_WINE32_PREFIX, else WINEPREFIX, names a prefix made
# with WINEARCH=win32 (the first lets a script that also runs wine64 keep its 64-bit WINEPREFIX)
# (default ~/.wine32); SFXRUN_WINE32_HOME where the set-up put its root (default /opt/sfxrun-wine32).
set -euo pipefail
root="${SFXRUN_WINE32_HOME:-/opt/sfxrun-wine32}/root"
if [ ! -x "$root/usr/lib/wine/wine" ]; then
  echo "wine32: no 32-bit Wine in $root: run scripts/setup-wine32.sh as root first" >&2
  exit 125
fi
# qemu redirects the guest's file opens into the root but not stat(), which fontconfig checks
# first: it needs the root named as well.
export QEMU_LD_PREFIX="$root" FONTCONFIG_SYSROOT="$root"
# The 32-bit package has no server of its own; the host's, of the same Wine version, serves it.
export WINESERVER="${WINESERVER:-/usr/lib/wine/wineserver}"
export WINEARCH=win32 WINEPREFIX="${SFXRUN_WINE32_PREFIX:-${WINEPREFIX:-$HOME/.wine32}}"
exec "$root/usr/lib/wine/wine" "$@"
