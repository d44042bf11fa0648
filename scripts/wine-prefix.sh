#!/usr/bin/env bash
# Makes a fresh wine prefix for one test run, with the relay trace limited to MessageBoxA so tests
# can read every message box's text, caption and style.
# Usage: wine-prefix.sh PREFIX            a 64-bit prefix for wine64 (WINE64 names the loader)
#        wine-prefix.sh PREFIX wine32     a 32-bit prefix for scripts/wine32.sh, its server kept warm
#        wine-prefix.sh PREFIX stop       stops the server of PREFIX and every program in it
set -euo pipefail
prefix="$1"
kind="${2:-wine64}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$(dirname "$0")/lib.sh"
sfxrun_wine_env "$prefix"
wineserver="${WINESERVER:-/usr/lib/wine/wineserver}"

case "$kind" in
  wine64)
    rm -rf "$prefix"
    mkdir -p "$prefix"
    wine64="${WINE64:-/usr/lib/wine/wine64}"
    "$wine64" wineboot -i >/dev/null 2>&1 || true
    "$wine64" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d 'user32.MessageBoxA' /f >/dev/null 2>&1
    wineserver -w 2>/dev/null || /usr/lib/wine/wineserver -w 2>/dev/null || true
    test -f "$prefix/system.reg"
    ;;
  wine32)
    wine32="${WINE32:-$here/wine32.sh}"
    # A server left by an interrupted run would hold the old prefix's files.
    "$wineserver" -k 2>/dev/null || true
    rm -rf "$prefix"
    mkdir -p "$prefix"
    # Every 32-bit Wine process starts under qemu, a cold one in seconds: a persistent server keeps
    # Wine's own services running between the tests, so the cold start is paid here once. The
    # server makes the registry, so it must know the prefix is a 32-bit one.
    WINEARCH=win32 "$wineserver" -p </dev/null >/dev/null 2>&1
    # The services started now outlive this script: their output goes nowhere, or they would hold
    # the test runner's pipes open. wineboot also starts the desktop that message boxes need, so
    # no test starts a long-lived process of its own.
    # Menu entries for the host are of no use here, and each process costs seconds.
    WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d" "$wine32" wineboot -i </dev/null >/dev/null 2>&1
    "$wine32" reg add 'HKCU\Software\Wine\Debug' /v RelayInclude /t REG_SZ /d 'user32.MessageBoxA' /f \
      </dev/null >/dev/null 2>&1
    "$wine32" reg query 'HKCU\Software\Wine\Debug' /v RelayInclude </dev/null 2>/dev/null | grep -q MessageBoxA
    ;;
  stop)
    "$wineserver" -k 2>/dev/null || true
    ;;
  *)
    echo "wine-prefix.sh: unknown kind $kind (wine64, wine32 or stop)" >&2
    exit 2
    ;;
esac
