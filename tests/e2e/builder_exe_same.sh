#!/usr/bin/env bash
# sfxrun-pack on Linux and sfxrun-pack.exe under wine64 make the same container, byte for byte, from
# the same inputs and SOURCE_DATE_EPOCH, for every stub kind, stored and compressed; they list,
# verify and extract it alike; and a container the .exe made runs under wine64 (the probe, its
# program, sees its members beside it). Run by ctest inside the shared wine prefix.
# Usage: builder_exe_same.sh PACK PACK_EXE POSIX_STUB WORKDIR
#        (environment: WINE64, WINEPREFIX, SFXRUN_WIN32_DIR, SFXRUN_WIN64_DIR; PACK_RUNNER, when
#        set, runs PACK_EXE instead of wine64, and the main road is left to the wine64 run)
set -u
. "$(dirname "${BASH_SOURCE[0]}")/wine_run.sh"
PACK=$(realpath "$1") EXE=$(realpath "$2") POSIX_STUB=$(realpath "$3") WORK=$4
RUNNER=${PACK_RUNNER:-$WINE64}
rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1
export SOURCE_DATE_EPOCH=1700000000
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

mkdir in
# Text that compresses, noise that does not, an empty file, names that need code page 932 on Windows.
for i in $(seq 1 400); do echo "line $i of a file that compresses well, line $i"; done > in/Readme.txt
head -c 300000 /dev/urandom > in/noise.bin
: > in/empty.dat
printf 'hyouji\n' > in/表示.txt
cp "$SFXRUN_WIN64_DIR/bin/e2e-probe.exe" in/起動.exe
printf '#!/bin/sh\necho ran\n' > in/run.sh

# kind stub-option codepage-option program
while read -r kind stub codepage program; do
  [ "$codepage" = - ] && codepage=""
  for store in "" --store; do
    name="$kind${store:+-stored}"
    mkdir -p "linux/$name" "windows/$name"
    args=(-q $store --stub "$stub" $codepage -o out.exe ../../in/Readme.txt ../../in/noise.bin ../../in/empty.dat
          ../../in/表示.txt "../../in/$program")
    (cd "linux/$name" && "$PACK" "${args[@]}") || fail "$name: the Linux builder failed"
    (cd "windows/$name" && wine_run "$RUNNER" "$EXE" "${args[@]}") || fail "$name: sfxrun-pack.exe failed"
    cmp "linux/$name/out.exe" "windows/$name/out.exe" || fail "$name: the containers differ"
    for command in list verify; do
      (cd "linux/$name" && "$PACK" $command $codepage out.exe > $command.out 2>&1)
      (cd "windows/$name" && "$RUNNER" "$EXE" $command $codepage out.exe > $command.out 2>&1)
      diff "linux/$name/$command.out" "windows/$name/$command.out" || fail "$name: $command prints otherwise"
    done
    (cd "linux/$name" && "$PACK" extract $codepage out.exe x > extract.out 2>&1)
    (cd "windows/$name" && "$RUNNER" "$EXE" extract $codepage out.exe x > extract.out 2>&1)
    diff "linux/$name/extract.out" "windows/$name/extract.out" || fail "$name: extract prints otherwise"
    diff -r "linux/$name/x" "windows/$name/x" >/dev/null || fail "$name: extract places other files"
    cmp -s "windows/$name/x/表示.txt" in/表示.txt || fail "$name: 表示.txt did not come back whole"
    echo "ok   $name"
  done
done <<KINDS
posix   $POSIX_STUB                              -               run.sh
win32   $SFXRUN_WIN32_DIR/bin/sfxrun-stub.exe    --codepage=932  起動.exe
win64   $SFXRUN_WIN64_DIR/bin/sfxrun-stub64.exe  --codepage=932  起動.exe
KINDS

# A path past Windows' old 260-character limit, for inputs, output and extraction alike (relative:
# a working folder cannot be that long).
deep=$(printf 'folder-%.0s' $(seq 1 13))a/$(printf 'deeper-%.0s' $(seq 1 13))b/$(printf 'deepest-%.0s' $(seq 1 13))c
mkdir -p "$deep" && cp in/Readme.txt in/表示.txt "$deep/"
length=$(( ${#PWD} + 1 + ${#deep} ))
if wine_run "$RUNNER" "$EXE" -q --stub "$POSIX_STUB" -o "$deep/out.bin" "$deep/Readme.txt" "$deep/表示.txt" in/run.sh &&
   wine_run "$RUNNER" "$EXE" extract -q "$deep/out.bin" "$deep/x" &&
   cmp -s "$deep/x/Readme.txt" in/Readme.txt && cmp -s "$deep/x/表示.txt" in/表示.txt; then
  echo "ok   long-paths ($length characters)"
else
  fail "long-paths: packing or extracting at $length characters"
fi

# The main road: the x86_64 container sfxrun-pack.exe made starts its program, which sees the
# other members under their names.
if [ -n "${PACK_RUNNER:-}" ]; then
  echo "$failures failure(s)"
  [ "$failures" = 0 ]
  exit
fi
# On a console (Wine makes one of a terminal, in code page 437 under C.UTF-8): the names come out
# whole on standard output and error alike, and the progress line shows.
console() { LC_ALL=C.UTF-8 script -qec "$*" /dev/null 2>&1 | tr -d '\r'; }
console "'$WINE64' '$EXE' list --codepage=932 windows/win64/out.exe" | grep -aq '4  表示\.txt  *表示\.txt ' ||
  fail "console-list: the name did not reach the console whole"
console "'$WINE64' '$EXE' --windows64 -o never.exe in/表示.txt" | grep -aq "name '表示\.txt' is not ASCII" ||
  fail "console-message: the name did not reach the console whole"
head -c 9000000 /dev/zero > large.bin
console "'$WINE64' '$EXE' --store --stub '$POSIX_STUB' -o progress.bin large.bin in/run.sh" |
  grep -aq 'packing 1/2 large\.bin  .* of 8\.6 MiB' || fail "console-progress: no progress line"
[ $failures = 0 ] && echo "ok   console"

# Ctrl-C on the console while the output is being written: the temporary file goes, nothing
# appears, and the status is a failure. The console's input stays open until the builder has
# reported (script hangs up its terminal at end of input, which would end the run another way),
# and the shell in the console traps SIGINT so that it lives to write the status down.
mkdir ctrl-c && head -c 30000000 /dev/urandom | base64 > ctrl-c/big.txt
rm -f ctrl-c.status
(for _ in $(seq 400); do ls -A ctrl-c | grep -q '^\.sfxrun-pack' && break; sleep 0.05; done
 sleep 0.3; printf '\003'
 for _ in $(seq 1200); do [ -s ctrl-c.status ] && break; sleep 0.05; done) |
  console "trap true INT; '$WINE64' '$EXE' -q --stub '$POSIX_STUB' -o ctrl-c/out.bin ctrl-c/big.txt in/run.sh; echo \$? > ctrl-c.status" >/dev/null
status=$(cat ctrl-c.status 2>/dev/null)
if [ -n "$status" ] && [ "$status" != 0 ] && [ -z "$(ls -A ctrl-c | grep -v '^big\.txt$')" ]; then
  echo "ok   ctrl-c (status $status)"
else
  fail "ctrl-c: status '$status', left behind: $(ls -A ctrl-c | grep -v '^big\.txt$' | tr '\n' ' ')"
fi
rm -rf ctrl-c

cd windows/win64
report="Z:$(realpath .)/report.txt"
status=0
wine_run env SFXRUN_PROBE_REPORT="${report//\//\\}" LC_ALL=ja_JP.UTF-8 \
  LOCPATH="${SFXRUN_LOCPATH:-/usr/local/share/sfxrun-locale}" "$WINE64" out.exe 2>/dev/null || status=$?
wineserver -w 2>/dev/null || true
[ "$status" = 0 ] || fail "main-road: the container exited with $status"
iconv -f CP932 -t UTF-8 report.txt > report-utf8.txt 2>/dev/null
for want in '^file	Readme\.txt	' '^file	noise\.bin	300000	' '^file	表示\.txt	7	' '^file	起動\.exe	'; do
  grep -Eq "$want" report-utf8.txt || { fail "main-road: the probe did not report /$want/"; cat report-utf8.txt; }
done
[ $failures = 0 ] && echo "ok   main-road"

echo "$failures failure(s)"
[ "$failures" = 0 ]
