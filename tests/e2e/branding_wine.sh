#!/usr/bin/env bash
# Branding a Windows container with sfxrun-pack --icon and --version-string, proven by outside readers:
# wrestool and icotool see the icon group, the system's own calls under wine read the strings and
# count the icons, the branded container still runs, and still runs once signed with osslsigncode.
# Usage: branding_wine.sh PACK STUB BIN LOADER WORKDIR [PROBE]
#   STUB    the Windows stub to brand (either kind)
#   BIN     the folder of branding-probe.exe and e2e-probe.exe (run through $WINE64)
#   LOADER  the wine loader that runs containers made from STUB, or "none" to leave out the runs
set -u
. "$(dirname "${BASH_SOURCE[0]}")/wine_run.sh"
SIGN=$(realpath "$(dirname "${BASH_SOURCE[0]}")/sign_container.sh")
PACK=$(realpath "$1") STUB=$(realpath "$2") BIN=$(realpath "$3") LOADER=$4 WORK=$5
# The program packed into the containers must run under LOADER: the i686 one for the 32-bit Wine.
PROBE=$(realpath "${6:-$BIN/e2e-probe.exe}")
rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1
export LC_ALL=C.UTF-8 SOURCE_DATE_EPOCH=1700000000
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
pass() { echo "ok   $*"; }

# Artwork of the test's own: larger than 256 pixels so it is resampled, with transparent corners.
convert -size 300x300 xc:none -fill '#1b7f5f' -draw 'circle 150,150 150,10' -fill '#f2c230' \
  -draw 'polygon 150,40 180,120 265,120 195,170 222,255 150,205 78,255 105,170 35,120 120,120' \
  -strip -define png:exclude-chunks=date,time PNG32:art.png || exit 1
convert art.png -define icon:auto-resize=256,48,32,16 own.ico || exit 1
printf 'This is a test file.\n' > Readme.txt
cp "$PROBE" probe.exe
cat > strings.txt <<'TEXT'
CompanyName=Exämple Wërks Ltd
FileDescription=Exämple installer
InternalName=setup
LegalCopyright=© 2026 Exämple Wërks
OriginalFilename=setup.exe
ProductName=Exämple 製品
TEXT
brand=()
while IFS= read -r line; do brand+=(--version-string "$line"); done < strings.txt

"$PACK" -q --stub "$STUB" --icon art.png "${brand[@]}" -o branded.exe Readme.txt probe.exe || fail "packing with --icon art.png"
"$PACK" -q --stub "$STUB" --icon art.png "${brand[@]}" -o again.exe Readme.txt probe.exe
cmp -s branded.exe again.exe && pass "the same inputs give the same bytes" || fail "two packs differ"

# The launcher's layout: five images, ids 1 to 5, and group 128, all Japanese.
wrestool -l branded.exe > resources.txt
for want in 'type=3 --name=1 --language=1041' 'type=3 --name=5 --language=1041' 'type=14 --name=128 --language=1041'; do
  grep -q -- "--$want " resources.txt || fail "wrestool does not list $want"
done
[ "$(grep -c -- '--type=3 ' resources.txt)" = 5 ] || fail "not five icon images"
wrestool -x -t14 -n128 branded.exe -o group.ico && icotool -l group.ico > layout.txt
cat > layout-want.txt <<'TEXT'
--icon --index=1 --width=16 --height=16 --bit-depth=32 --palette-size=0
--icon --index=2 --width=24 --height=24 --bit-depth=32 --palette-size=0
--icon --index=3 --width=32 --height=32 --bit-depth=32 --palette-size=0
--icon --index=4 --width=48 --height=48 --bit-depth=32 --palette-size=0
--icon --index=5 --width=256 --height=256 --bit-depth=32 --palette-size=0
TEXT
diff layout-want.txt layout.txt && pass "the PNG became 32-bit images at 16, 24, 32, 48 and the 256 PNG" || fail "icon layout"

# An .ico is taken image for image. wrestool writes a few bytes past the rebuilt file's end, so the
# comparison covers the input's length.
"$PACK" -q --stub "$STUB" --icon own.ico -o ico.exe probe.exe || fail "packing with --icon own.ico"
wrestool -x -t14 -n128 ico.exe -o ico-group.ico
cmp -n "$(stat -c %s own.ico)" own.ico ico-group.ico && pass "wrestool extracts the .ico as given" ||
  fail "the extracted icon differs from own.ico"

# Setting a key to the text it has rewrites the section but leaves every resource as windres made it.
"$PACK" -q --stub "$STUB" -o plain.exe probe.exe
own_name=$("$PACK" list plain.exe | sed -n 's/^OriginalFilename: //p')
"$PACK" -q --stub "$STUB" --version-string "OriginalFilename=$own_name" -o same.exe probe.exe
same=yes
for type in 3 6 14 16 24 255; do
  cmp -s <(wrestool -x -R -t$type "$STUB") <(wrestool -x -R -t$type same.exe) || same="no (type $type differs)"
done
[ "$same" = yes ] && pass "an unchanged text leaves every resource byte as it was" || fail "resources changed: $same"

# The system's readers: GetFileVersionInfoW, VerQueryValueW, ExtractIconExW.
wine_run "$WINE64" "$BIN/branding-probe.exe" branded.exe strings.txt 5 > properties.txt 2>&1 &&
  pass "the system reads the six strings, the versions and the icon" || { fail "branding-probe"; cat properties.txt; }
"$PACK" list branded.exe > list.txt
grep -q '^icon: 16x16 32-bit, 24x24 32-bit, 32x32 32-bit, 48x48 32-bit, 256x256 PNG$' list.txt &&
  grep -q '^ProductName: Exämple 製品$' list.txt && pass "list shows the branding" || { fail "list"; cat list.txt; }

# The product's own version: the numbers in the fixed info, as the system reads them, and the texts.
"$PACK" -q --stub "$STUB" --file-version 1.2.3.4 --product-version 2.5 -o versioned.exe probe.exe ||
  fail "packing with --file-version and --product-version"
wine_run "$WINE64" "$BIN/branding-probe.exe" versioned.exe strings.txt 5 > versioned.txt 2>&1
tr -d '\r' < versioned.txt | grep -q '^file version 1\.2\.3\.4, product version 2\.5\.0\.0$' &&
  pass "the system reads the file and product versions given" || { fail "versions"; cat versioned.txt; }
"$PACK" list versioned.exe > versioned-list.txt
grep -q '^FileVersion: 1\.2\.3\.4$' versioned-list.txt && grep -q '^ProductVersion: 2\.5\.0\.0$' versioned-list.txt &&
  pass "the version texts follow the numbers" || { fail "version texts"; cat versioned-list.txt; }

bash "$SIGN" branded.exe signed.exe &&
  osslsigncode verify -CAfile cert.pem -in signed.exe > verify.txt 2>&1 && pass "osslsigncode signs and verifies" ||
  { fail "signing the branded container"; tail -5 verify.txt; }

# run NAME FILE: the container starts its probe, which sees the other member beside it.
run() {
  local status=0
  rm -f report.txt
  wine_run env SFXRUN_PROBE_REPORT="Z:$(realpath .)/report.txt" "$LOADER" "$2" 2>/dev/null || status=$?
  wineserver -w 2>/dev/null || true
  if [ "$status" = 0 ] && grep -qP '^file\tReadme\.txt\t21\t' report.txt; then pass "$1 runs"; else
    fail "$1 exited with $status"; cat report.txt 2>/dev/null; fi
}
if [ "$LOADER" != none ]; then
  run "the branded container" branded.exe
  run "the signed branded container" signed.exe
fi

# refuse NAME STATUS PATTERN -- ARGS...: sfxrun-pack fails with STATUS and says PATTERN on stderr.
refuse() {
  local name=$1 want=$2 pattern=$3 status=0
  shift 4
  "$PACK" -q "$@" -o refused.exe probe.exe 2> err.txt || status=$?
  if [ "$status" = "$want" ] && grep -Eq -- "$pattern" err.txt && [ ! -e refused.exe ]; then pass "$name refused"; else
    fail "$name: exit $status"; cat err.txt; fi
}
# A real ELF stub: a mere script is refused before branding is considered.
cp "$(dirname "$PACK")/sfxrun-stub" posix-stub 2>/dev/null || cp /bin/true posix-stub
bash "$SIGN" "$STUB" signed-stub.exe || fail "signing the stub"
long=$(head -c 40000 /dev/zero | tr '\0' x)
refuse "a POSIX stub" 1 "Windows stubs only" -- --stub posix-stub --icon art.png
refuse "a stub carrying a container" 1 "already carries a container" -- --stub branded.exe --icon art.png
refuse "a signed stub" 1 "the image is signed; brand the unsigned stub" -- --stub signed-stub.exe --version-string ProductName=x
refuse "an unknown key" 2 "CompanyName, FileDescription, FileVersion, InternalName, LegalCopyright, OriginalFilename, ProductName, ProductVersion" \
  -- --stub "$STUB" --version-string Comments=x
refuse "a value too long for the block" 1 "too long.*CompanyName, FileDescription" -- --stub "$STUB" \
  --version-string "CompanyName=$long" --version-string "ProductName=$long"
head -c 1000 art.png > cut.png
refuse "a cut PNG" 1 "cannot be decoded" -- --stub "$STUB" --icon cut.png
convert -size 200x200 xc:red small.png
refuse "a PNG under 256 pixels" 1 "at least 256x256" -- --stub "$STUB" --icon small.png
printf '<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256"/>\n' > logo.svg
refuse "an SVG icon" 1 "the icon file is an SVG drawing; accepted are an \.ico file" -- --stub "$STUB" --icon logo.svg

echo "$failures failure(s)"
[ "$failures" = 0 ]
