#!/usr/bin/env bash
# Makes the pictures of the message boxes that the 64-bit Windows launcher shows under Wine, drawn on
# a virtual X screen in code page 932 with a Japanese font, into docs/images/:
#   damaged-box.png              the stub alone, carrying no container
#   damaged-box-not-japanese.png the same box in a locale whose code page has no Japanese
#   no-space-box.png             a temporary folder on a volume with less than 10 MiB free
#   cannot-create-box.png        a temporary folder that does not exist
# Run by hand (as root, or with sudo for mount) after building the win64 and native presets;
# installs the X and font packages it needs itself.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
stub=${1:-$root/build/win64/bin/sfxrun-stub64.exe}
out=${2:-$root/docs/images/damaged-box.png}
pack=${SFXRUN_PACK:-$root/build/native/bin/sfxrun-pack}
program=${SFXRUN_PROGRAM:-$root/build/win64/bin/sfxrun-example.exe}
wine64=${WINE64:-/usr/lib/wine/wine64}
wineserver=${WINESERVER:-/usr/lib/wine/wineserver}
locpath=${SFXRUN_LOCPATH:-/usr/local/share/sfxrun-locale}

[ -f "$stub" ] || { echo "screenshot: $stub is missing; build the win64 preset first" >&2; exit 1; }
[ -x "$pack" ] || { echo "screenshot: $pack is missing; build the native preset first" >&2; exit 1; }
[ -f "$program" ] || { echo "screenshot: $program is missing; build the win64 preset first" >&2; exit 1; }

. scripts/lib.sh
sfxrun_apt_install xvfb xdotool fonts-ipafont-gothic fonts-wine imagemagick xauth
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO=sudo
bash scripts/setup.sh

work=$(mktemp -d /tmp/sfxrun-shot.XXXXXX)
xvfb_pid=""
wine_pid=""
small=""
cleanup() {
  [ -n "$wine_pid" ] && kill "$wine_pid" 2>/dev/null || true
  WINEPREFIX="$work/prefix" "$wineserver" -k 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  [ -n "$small" ] && $SUDO umount "$small" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# A display number nobody holds, so a running X server is never touched.
display=""
for n in $(seq 91 120); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then display=":$n"; break; fi
done
[ -n "$display" ] || { echo "screenshot: no free X display between :91 and :120" >&2; exit 1; }
Xvfb "$display" -screen 0 1024x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# Wine picks the ANSI code page from the locale: ja_JP gives 932, so LoadStringA hands out Shift JIS.
# Set through env(1) for the children only: this shell has no such locale of its own.
ja=(env "LOCPATH=$locpath" LC_ALL=ja_JP.UTF-8 LANG=ja_JP.UTF-8)
sfxrun_wine_env "$work/prefix"
"${ja[@]}" WINE64="$wine64" bash scripts/wine-prefix.sh "$WINEPREFIX"
# No window manager runs on the virtual screen: with unmanaged windows Wine draws the title bar and
# the frame itself, so the caption (the launcher's path) is in the picture.
"${ja[@]}" "$wine64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null 2>&1
"$wineserver" -w
# This Wine looks for its own fonts only in the prefix; the caption buttons are drawn with Marlett.
mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
cp /usr/share/wine/fonts/marlett.ttf "$WINEPREFIX/drive_c/windows/Fonts/"

# The stub alone, without a container after it, from a short path: the box's caption is that path.
cp "$stub" "$WINEPREFIX/drive_c/sfxrun-stub64.exe"
# A real container, for the boxes that come after the container is found.
SOURCE_DATE_EPOCH=1700000000 "$pack" -q --stub "$stub" -o "$WINEPREFIX/drive_c/hello.exe" \
  "$root/examples/data.csv" "$program"

# use_temp WINDOWS_PATH: the temporary folder Wine hands to the programs it starts (TEMP and TMP come
# from the prefix's registry, not from this shell).
use_temp() {
  local name
  for name in TEMP TMP; do
    "${ja[@]}" "$wine64" reg add 'HKCU\Environment' /v "$name" /t REG_SZ /d "$1" /f >/dev/null 2>&1
  done
  "$wineserver" -w
}

# shoot OUT LC_ALL PROGRAM STATUS: runs PROGRAM (a name in C:\) in that locale, takes the picture of
# its box, dismisses it, and checks that the launcher ended with STATUS.
shoot() {
  local shot=$1 locale=$2 exe=$3 expected=$4 window="" status
  (cd "$WINEPREFIX/drive_c" && exec env "LOCPATH=$locpath" "LC_ALL=$locale" "LANG=$locale" \
     "$wine64" "C:\\$exe") &
  wine_pid=$!
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name "${exe//./\\.}" 2>/dev/null | head -n 1 || true)
    [ -n "$window" ] && break
    sleep 0.1
  done
  [ -n "$window" ] || { echo "screenshot: no message box appeared" >&2; exit 1; }
  sleep 1  # Wine draws the text and the icon after the window appears
  eval "$(xdotool getwindowgeometry --shell "$window")"
  # Wine draws the frame itself, so the window's geometry holds the whole box; a few pixels of the
  # desktop around it keep the edge visible.
  local pad=6
  mkdir -p "$(dirname "$shot")"
  import -window root -crop "$((WIDTH + 2 * pad))x$((HEIGHT + 2 * pad))+$((X - pad))+$((Y - pad))" +repage \
    -strip "$shot"
  # Dismissing the box ends the launcher; its exit status tells which step failed.
  xdotool key Return
  set +e
  wait "$wine_pid"
  status=$?
  set -e
  wine_pid=""
  "$wineserver" -w
  echo "screenshot: wrote $shot (${WIDTH}x${HEIGHT} box, $locale); the launcher ended with status $status"
  [ "$status" -eq "$expected" ] || { echo "screenshot: expected exit status $expected" >&2; exit 1; }
}

images=$(dirname "$out")
shoot "$out" ja_JP.UTF-8 sfxrun-stub64.exe 5
# The same box where the ANSI code page is not Japanese: the texts cannot be shown there.
shoot "${out%.png}-not-japanese.png" C.UTF-8 sfxrun-stub64.exe 5

# Less than 10 MiB free: the launcher measures the volume of the temporary folder's drive, so the
# folder is the root of a drive of its own, a 4 MiB tmpfs. Checked before the container is read.
small=$work/small
mkdir -p "$small"
$SUDO mount -t tmpfs -o size=4m tmpfs "$small"
ln -s "$small" "$WINEPREFIX/dosdevices/t:"
use_temp 'T:\'
shoot "$images/no-space-box.png" ja_JP.UTF-8 sfxrun-stub64.exe 3

# A temporary folder that does not exist: the container is found, but its work folder cannot be made.
use_temp 'C:\no-such-folder'
shoot "$images/cannot-create-box.png" ja_JP.UTF-8 hello.exe 6
