#!/usr/bin/env bash
# The main job on the built-in example: pack examples/ into a container, run it, and say what happened;
# first as a Linux container, then as a Windows one under wine64, then for the product, the 32-bit
# Windows launcher, under the 32-bit Wine.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. scripts/lib.sh
bash scripts/setup.sh

say() { printf '\n== %s\n' "$*"; }

# What the run left: the program's own report names its folder; the temporary folder must be empty.
tell_outcome() {
  local output="$1" status="$2" temp="$3"
  echo "the work folder was $(tr -d '\r' < "$output" | sed -n 's/^  files beside me in \(.*\):$/\1/p')"
  echo "exit status: $status"
  local left
  left=$(ls -A "$temp")
  if [ -z "$left" ]; then
    echo "the work folder is gone: nothing is left in $temp"
  else
    echo "left in $temp: $left"
  fi
}

say "building"
sfxrun_build_presets win32 win64 native >/dev/null
bin=$root/build/native/bin
demo=$root/build/demo
rm -rf "$demo"
mkdir -p "$demo/tmp"

say "packing examples/ into a Linux container"
"$bin/sfxrun-pack" -o "$demo/hello-linux" examples/data.csv examples/readme.txt "$bin/sfxrun-example"
"$bin/sfxrun-pack" list "$demo/hello-linux"

say "running it (TMPDIR=$demo/tmp)"
set +e
(cd "$demo" && TMPDIR="$demo/tmp" ./hello-linux) | tee "$demo/linux-output.txt"
status=${PIPESTATUS[0]}
set -e
tell_outcome "$demo/linux-output.txt" "$status" "$demo/tmp"

say "packing the same example for Windows (x86_64) and running it under wine64"
win64=$root/build/win64/bin
"$bin/sfxrun-pack" --windows64 -o "$demo/hello-windows.exe" examples/data.csv examples/readme.txt "$win64/sfxrun-example.exe"
sfxrun_wine_env "$demo/wineprefix"
bash scripts/wine-prefix.sh "$WINEPREFIX"
# Wine takes TEMP from its registry, so the work folder lands in the prefix's own temporary folder.
wintmp="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
mkdir -p "$wintmp"
report="Z:$(echo "$demo/report.txt" | tr / '\\')"
set +e
(cd "$demo" && SFXRUN_EXAMPLE_REPORT="$report" /usr/lib/wine/wine64 ./hello-windows.exe)
status=$?
set -e
/usr/lib/wine/wineserver -w 2>/dev/null || true
touch "$demo/report.txt"
tr -d '\r' < "$demo/report.txt"
tell_outcome "$demo/report.txt" "$status" "$wintmp"

say "packing the same example for the product, 32-bit Windows (i686), and running it under the 32-bit Wine (qemu-user)"
win32=$root/build/win32/bin
"$bin/sfxrun-pack" --windows -o "$demo/hello-windows32.exe" examples/data.csv examples/readme.txt "$win32/sfxrun-example.exe"
export WINEPREFIX=$demo/wineprefix32
bash scripts/wine-prefix.sh "$WINEPREFIX" wine32
wintmp="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
mkdir -p "$wintmp"
report="Z:$(echo "$demo/report32.txt" | tr / '\\')"
set +e
(cd "$demo" && SFXRUN_EXAMPLE_REPORT="$report" "$root/scripts/wine32.sh" ./hello-windows32.exe)
status=$?
set -e
bash scripts/wine-prefix.sh "$WINEPREFIX" stop
touch "$demo/report32.txt"
tr -d '\r' < "$demo/report32.txt"
tell_outcome "$demo/report32.txt" "$status" "$wintmp"
