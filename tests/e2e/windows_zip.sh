#!/usr/bin/env bash
# The zip for Windows users: made by cpack from the x86_64 build, it holds the builder, the three
# stubs, the licence and the docs; the builder unpacked from it finds every stub by itself, in
# ..\lib\sfxrun\ and beside itself, and what it makes verifies.
# Usage: windows_zip.sh VERSION WORKDIR   (environment: WINE64, WINEPREFIX, SFXRUN_WIN64_DIR)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/wine_run.sh"
VERSION=$1 WORK=$2
rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

(cd "$SFXRUN_WIN64_DIR" && cpack -G ZIP -B "$OLDPWD" >cpack.log 2>&1) || { echo "FAIL: cpack"; exit 1; }
zip=sfxrun-$VERSION-win64.zip
[ -f "$zip" ] || { echo "FAIL: no $zip"; ls; exit 1; }
unzip -q "$zip" && top=sfxrun-$VERSION-win64
for file in bin/sfxrun-pack.exe lib/sfxrun/sfxrun-stub.exe lib/sfxrun/sfxrun-stub64.exe lib/sfxrun/sfxrun-stub \
            LICENSE README.md docs/usage.md docs/format.md docs/design.md docs/reliability.md docs/performance.md \
            docs/images/damaged-box.png bench/results/scale-full.png examples/cmake-project/CMakeLists.txt; do
  [ -f "$top/$file" ] || fail "the zip lacks $file"
done

printf 'hello\n' > hello.txt
printf '#!/bin/sh\necho hi\n' > run.sh
cp "$SFXRUN_WIN64_DIR/bin/e2e-probe.exe" probe.exe
mkdir flat && cp "$top/bin/sfxrun-pack.exe" "$top"/lib/sfxrun/* flat/
# where option program stub-row
while read -r where option program stub; do
  pack=$top/bin/sfxrun-pack.exe
  [ "$where" = beside ] && pack=flat/sfxrun-pack.exe
  out=$where-${option:2}.exe
  [ "$option" = --posix ] && option=""
  if wine_run "$WINE64" "$pack" -q $option -o "$out" hello.txt "$program" &&
     wine_run "$WINE64" "$pack" list "$out" | grep -Eq "^0  $stub " && wine_run "$WINE64" "$pack" verify "$out" >/dev/null; then
    echo "ok   $where ${option:-default stub}"
  else
    fail "$where ${option:-default stub}: the stub $stub was not found or the container does not verify"
  fi
done <<CASES
lib     --windows64  probe.exe  sfxrun-stub64\\.exe
lib     --windows    probe.exe  sfxrun-stub\\.exe
lib     --posix      run.sh     sfxrun-stub
beside  --windows64  probe.exe  sfxrun-stub64\\.exe
beside  --windows    probe.exe  sfxrun-stub\\.exe
CASES

echo "$failures failure(s)"
[ "$failures" = 0 ]
