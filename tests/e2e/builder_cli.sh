#!/usr/bin/env bash
# Black-box tests of sfxrun-pack: exit status, stdout and stderr over a table of cases.
# Usage: builder_cli.sh PACK STUB DAMAGE WORKDIR [WINDOWS_STUB]
# WINDOWS_STUB, a real Windows stub, adds the rows that brand one; they are left out without it.
# With PACK_RUNNER set (the wine64 loader), PACK is sfxrun-pack.exe and runs through it: the same
# rows, less those about POSIX matters (modes, FIFOs, signals, terminals, names Windows forbids).
set -u
PACK=$(realpath "$1") STUB=$(realpath "$2") DAMAGE=$(realpath "$3") WORK=$4
WSTUB=${5:-}
[ -f "$WSTUB" ] && WSTUB=$(realpath "$WSTUB") || WSTUB=""
ICON_PNG=$(realpath "$(dirname "${BASH_SOURCE[0]}")/../../resources/icon/stub-256.png")
RUNNER=${PACK_RUNNER:-}
. "$(dirname "${BASH_SOURCE[0]}")/wine_run.sh"
# run_pack PROGRAM ARG...: one run of the builder, through the runner when there is one.
run_pack() {
  if [ -z "$RUNNER" ]; then "$@"; return; fi
  # shellcheck disable=SC2086 # the runner may carry arguments of its own
  wine_run $RUNNER "$@"
}
sfxpack() { run_pack "$PACK" "$@"; }
# posix_only check|expect NAME ...: a row that holds on a POSIX host only.
posix_only() {
  if [ -n "$RUNNER" ]; then echo "skip $2 (POSIX host only)"; else "$@"; fi
}
rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1
export LC_ALL=C.UTF-8
unset SOURCE_DATE_EPOCH
failures=0

# check NAME STATUS STDOUT STDERR -- COMMAND...: STDOUT and STDERR are extended regular expressions
# that must match somewhere, ANY for no check, EMPTY for no output at all.
check() {
  local name=$1 want=$2 out_re=$3 err_re=$4
  shift 5
  "$@" >out.txt 2>err.txt
  local got=$?
  local bad=""
  [ "$got" = "$want" ] || bad="exit status $got, wanted $want"
  for stream in out err; do
    local re=$out_re
    [ $stream = err ] && re=$err_re
    if [ "$re" = EMPTY ]; then
      [ -s $stream.txt ] && bad="$bad; std$stream not empty"
    elif [ "$re" != ANY ]; then
      grep -Eq -- "$re" $stream.txt || bad="$bad; std$stream does not match /$re/"
    fi
  done
  if [ -n "$bad" ]; then
    echo "FAIL $name: $bad"
    sed 's/^/  stdout: /' out.txt | head -20
    sed 's/^/  stderr: /' err.txt | head -20
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# expect NAME CONDITION...: a plain shell test after a case.
expect() {
  local name=$1
  shift
  if "$@"; then echo "ok   $name"; else echo "FAIL $name"; failures=$((failures + 1)); fi
}

mkdir in
printf 'This is a test file. This is a test file. This is a test file. This is a test file.\n' > in/Readme.txt
: > in/empty.dat
head -c 3000 /dev/urandom > in/noise.bin
printf '#!/bin/sh\necho "probe ran from $(dirname "$0")"\nls "$(dirname "$0")"\n' > in/probe.sh
cp in/Readme.txt in/README.TXT 2>/dev/null
# pe_stub FILE MACHINE: the smallest image that passes for a PE stub: an MZ header whose e_lfanew
# points at the PE signature and the machine field (\x4c\x01 x86, \x64\x86 x86-64), and the mark
# every stub carries.
pe_stub() {
  { printf 'MZ'; head -c 58 /dev/zero; printf '\x40\0\0\0PE\0\0'; printf "$2"; head -c 200 /dev/zero
    printf 'sfxrun-stub:launcher-image/1'; } > "$1"
}
pe_stub fake.exe '\x4c\x01'
pe_stub fake64.exe '\x64\x86'
printf 'MZ but no PE signature anywhere, as a DOS program or a text file might begin\n' > mz-only.exe
printf 'x\n' > 表示.txt
printf 'x\n' > ソフト.dll
printf 'x\n' > "in/bad:name"
cp in/probe.sh probe.exe
export SOURCE_DATE_EPOCH=1700000000

# Usage and information.
check version            0 '^sfxrun-pack 4\.9\.0$' EMPTY -- sfxpack --version
check help               0 'usage: sfxrun-pack.*-o OUT' EMPTY -- sfxpack --help
check help-exit-statuses 0 '2 wrong usage' EMPTY -- sfxpack -h
check no-arguments       2 EMPTY 'usage:' -- sfxpack
check unknown-option     2 EMPTY "unknown option '--frobnicate'" -- sfxpack --frobnicate -o x in/probe.sh
check no-output          2 EMPTY 'no output' -- sfxpack in/probe.sh
check no-program         2 EMPTY 'no files given' -- sfxpack -o x.bin
check output-needs-value 2 EMPTY '-o needs' -- sfxpack in/probe.sh -o
check unknown-codepage   2 EMPTY "unknown code page '12345'" -- sfxpack --codepage 12345 --windows -o x in/probe.sh
check codepage-posix     2 EMPTY 'Windows stubs only' -- sfxpack --stub "$STUB" --codepage 932 -o x in/probe.sh
check both-windows       2 EMPTY 'exclude' -- sfxpack --windows --windows64 -o x in/probe.sh
check help-command       0 'Packs files and a program' EMPTY -- sfxpack help
check help-for-command   0 'Extracts every member' EMPTY -- sfxpack help extract
check help-unknown-topic 2 EMPTY 'help takes one of' -- sfxpack help frobnicate
check help-after-list    0 'Lists a container' EMPTY -- sfxpack list --help
check help-after-verify  0 'Checks everything' EMPTY -- sfxpack verify out.bin -h
check help-after-extract 0 'Extracts every member' EMPTY -- sfxpack extract --help
check help-after-pack    0 'Packs files and a program' EMPTY -- sfxpack pack -o x --help
check pack-word-alone    2 EMPTY 'nothing to pack' -- sfxpack pack
check list-operands      2 EMPTY 'one container' -- sfxpack list
check extract-operands   2 EMPTY 'a container and a folder' -- sfxpack extract a.bin
expect usage-writes-nothing test ! -e x -a ! -e x.bin
# A refusal says what is wrong and points to the help in one line; a mistyped command is named.
check unknown-command 2 EMPTY "^sfxrun-pack: unknown command 'lst'; the commands are pack, list, extract, verify and help$" -- sfxpack lst x
expect refusal-is-two-lines test "$(wc -l < err.txt)" = 2 -a "$(tail -n 1 err.txt)" = "Try 'sfxrun-pack --help', or 'sfxrun-pack help COMMAND'."
check unknown-codepage-two-lines 2 EMPTY "^Try 'sfxrun-pack --help'" -- sfxpack list --codepage 12345 x
expect codepage-refusal-is-two-lines test "$(wc -l < err.txt)" = 2
check help-help 0 'The commands: pack .*list' EMPTY -- sfxpack help --help
check help-help-word 0 'The commands: pack' EMPTY -- sfxpack help help
check help-help-short 0 'The commands: pack' EMPTY -- sfxpack help -h
check help-pack 0 'Packs files and a program' EMPTY -- sfxpack help pack
check help-after-extract-force 0 'never replaced unless --force' EMPTY -- sfxpack extract --help
check existing-name-is-no-command 2 EMPTY "no output given" -- sfxpack in

# Packing, and reading back what was packed.
check pack 0 '^out\.bin: 4 members \(1 compressed\), [0-9]+ bytes in, [0-9]+ bytes out, ratio [0-9.]+%' EMPTY -- \
  sfxpack --stub "$STUB" -o out.bin in/Readme.txt in/empty.dat in/noise.bin in/probe.sh
posix_only expect pack-keeps-execute-bit test "$(stat -c %a out.bin)" = 755
check quiet 0 EMPTY EMPTY -- sfxpack --quiet --stub "$STUB" -o quiet.bin in/Readme.txt in/empty.dat in/noise.bin in/probe.sh
expect deterministic cmp -s out.bin quiet.bin
check pack-command-word 0 EMPTY EMPTY -- sfxpack pack -q --stub "$STUB" -o word.bin in/Readme.txt in/empty.dat in/noise.bin in/probe.sh
expect pack-command-word-same cmp -s out.bin word.bin
check list 0 '^ *1  readme\.tx_ +Readme\.txt +[0-9]+ +84  2023-11-14T22:13:20Z  compressed$' EMPTY -- sfxpack list out.bin
check list-stub-row 0 "^ *0  $(basename "$STUB") .* stub$" EMPTY -- sfxpack list out.bin
check list-stored 0 '^ *2  empty\.dat +empty\.dat +0 +0  .* stored$' EMPTY -- sfxpack list out.bin
check verify 0 'the launcher will run it: 4 members' EMPTY -- sfxpack verify out.bin
check extract 0 EMPTY EMPTY -- sfxpack extract out.bin ex
expect extract-bytes cmp -s ex/Readme.txt in/Readme.txt
expect extract-noise cmp -s ex/noise.bin in/noise.bin
expect extract-empty test -f ex/empty.dat -a ! -s ex/empty.dat
expect extract-stamp test "$(stat -c %Y ex/probe.sh)" = 1700000000
expect extract-no-stored-copies test ! -e ex/readme.tx_ -a "$(ls -A ex | wc -l)" = 4
posix_only expect extract-program-executable test "$(stat -c %a ex/probe.sh)" = 744 -a "$(stat -c %a ex/Readme.txt)" = 644

touch -d '2001-02-03 04:05:06 UTC' in/probe.sh
SOURCE_DATE_EPOCH= check mtime-stamps 0 ANY EMPTY -- sfxpack -q --stub "$STUB" -o mtime.bin in/probe.sh
check mtime-listed 0 '2001-02-03T04:05:06Z  stored$' EMPTY -- sfxpack list mtime.bin
check store-option 0 '0 compressed' EMPTY -- sfxpack --store --stub "$STUB" -o store.bin in/Readme.txt in/probe.sh
check store-listed 0 '^ *1  Readme\.txt +Readme\.txt .* stored$' EMPTY -- sfxpack list store.bin

# Progress: only on a terminal, and never with --quiet. script(1) gives the program a terminal;
# --store keeps the large member quick.
if command -v script >/dev/null && [ -z "$RUNNER" ]; then
  head -c 9000000 /dev/zero > in/large.bin
  check progress-on-terminal 0 'packing 1/2 large\.bin  [0-9.]+ [KMG]?i?B of 8\.6 MiB +[0-9]+%  [0-9.]+ [KMG]?i?B/s' ANY -- \
    script -qec "'$PACK' --store --stub '$STUB' -o progress.bin in/large.bin in/probe.sh" /dev/null
  check progress-compressing 0 'packing 1/2 large\.bin  .* of 8\.6 MiB' ANY -- \
    script -qec "'$PACK' --stub '$STUB' -o progress-c.bin in/large.bin in/probe.sh" /dev/null
  check progress-extract 0 'extracting 1/2 large\.bin  .* of 8\.6 MiB' ANY -- \
    script -qec "'$PACK' extract progress.bin progress-x" /dev/null
  check progress-extract-quiet 0 EMPTY ANY -- script -qec "'$PACK' extract -q progress.bin progress-q" /dev/null
  check progress-extract-not-on-pipe 0 EMPTY EMPTY -- sfxpack extract progress.bin progress-p
  check progress-quiet 0 EMPTY ANY -- script -qec "'$PACK' -q --store --stub '$STUB' -o progress.bin in/large.bin in/probe.sh" /dev/null
  check progress-not-on-pipe 0 ANY EMPTY -- sfxpack --store --stub "$STUB" -o progress.bin in/large.bin in/probe.sh
  rm -rf in/large.bin progress.bin progress-c.bin progress-[xqp]
fi

# Refusals: a message, a failure status, and no output file.
check missing-file 1 EMPTY "cannot read 'in/nothing'" -- sfxpack --stub "$STUB" -o r1.bin in/nothing in/probe.sh
[ -n "$RUNNER" ] || mkfifo pipe-member
posix_only check fifo-member 1 EMPTY "'pipe-member': not a regular file" -- sfxpack --stub "$STUB" -o r2.bin pipe-member in/probe.sh
check case-collision 1 EMPTY 'letter case is ignored' -- \
  sfxpack --stub "$STUB" -o r3.bin in/Readme.txt in/README.TXT in/probe.sh
posix_only check not-plain-name 1 EMPTY "'bad:name' is not a plain file name" -- sfxpack --stub "$STUB" -o r4.bin "in/bad:name"
SOURCE_DATE_EPOCH=4000000000 check stamp-too-late 1 EMPTY 'time stamp 2096-10-02 07:06:40 UTC lies outside .*2038-01-19' -- \
  sfxpack --stub "$STUB" -o r5.bin in/probe.sh
SOURCE_DATE_EPOCH=soon check bad-epoch 1 EMPTY 'SOURCE_DATE_EPOCH' -- sfxpack --stub "$STUB" -o r6.bin in/probe.sh
mkdir many && for i in $(seq 1 256); do : > many/m$i; done
check too-many-members 1 EMPTY 'at most 255' -- sfxpack --stub "$STUB" -o r7.bin many/*
check stub-is-container 1 EMPTY 'already carries' -- sfxpack --stub out.bin -o r8.bin in/probe.sh
check missing-stub 1 EMPTY "cannot read 'no-stub'" -- sfxpack --stub no-stub -o r9.bin in/probe.sh
check output-folder-missing 1 EMPTY 'cannot create' -- sfxpack --stub "$STUB" -o nowhere/r10.bin in/probe.sh
expect refusals-write-nothing test -z "$(ls -A | grep -E '^r[0-9]+\.bin|sfxrun-pack\.')"
expect nothing-left-in-folder test -z "$(ls -A nowhere 2>/dev/null)"

# Never the user's own file: the output may not be an input or the stub, however it is spelled.
mkdir keep && cp in/Readme.txt keep/notes.txt && cp "$STUB" keep/mystub
ln -s notes.txt keep/soft-link.txt && ln keep/notes.txt keep/hard-link.txt
cp -a keep keep.orig
while read -r name output stub want; do
  check "$name" 1 EMPTY "output '$output' is the same file as the $want" -- \
    sfxpack --stub "$stub" -o "$output" keep/notes.txt in/probe.sh
done <<CASES
out-is-input           keep/notes.txt          $STUB        input 'keep/notes.txt'
out-is-input-dotted    keep/./notes.txt        $STUB        input 'keep/notes.txt'
out-is-input-symlink   keep/soft-link.txt      $STUB        input 'keep/notes.txt'
out-is-input-hardlink  keep/hard-link.txt      $STUB        input 'keep/notes.txt'
out-is-stub            keep/mystub             keep/mystub  stub 'keep/mystub'
out-is-program         in/probe.sh             $STUB        input 'in/probe.sh'
CASES
expect same-file-refusals-write-nothing diff -r keep keep.orig
expect same-file-refusals-leave-no-temporary test -z "$(ls -A keep in | grep sfxrun-pack)"

# A stub must be a launcher image, of the kind --windows or --windows64 names.
check stub-text 1 EMPTY "stub 'in/Readme.txt' is neither an ELF executable nor a Windows PE image.*MZ header and a PE signature" -- \
  sfxpack --stub in/Readme.txt -o s1.bin in/probe.sh
check stub-mz-without-pe 1 EMPTY "stub 'mz-only.exe' is neither" -- sfxpack --stub mz-only.exe -o s2.bin probe.exe
check stub-windows64-matches 0 ANY EMPTY -- sfxpack -q --windows64 --stub fake64.exe -o s3.exe probe.exe
check stub-windows-matches 0 ANY EMPTY -- sfxpack -q --windows --stub fake.exe -o s4.exe probe.exe
check stub-windows64-mismatch 1 EMPTY "--windows64 names a 64-bit Windows image .* 'fake\.exe' is a 32-bit Windows image" -- \
  sfxpack --windows64 --stub fake.exe -o s5.exe probe.exe
check stub-windows-not-elf 1 EMPTY "--windows names a 32-bit Windows image .* is an ELF executable" -- \
  sfxpack --windows --stub "$STUB" -o s6.exe probe.exe
expect stub-refusals-write-nothing test ! -e s1.bin -a ! -e s2.bin -a ! -e s5.exe -a ! -e s6.exe

# Without --windows, --windows64 or --stub the program chooses the stub. A copy of sfxrun-pack
# beside stand-in stubs shows which one it took, on every builder.
# The npm package carries its stubs inside the module, so it is run as it is.
if [ "${PACK##*.}" = mjs ]; then
  kitpack() { sfxpack "$@"; }
else
  mkdir kit && cp "$PACK" kit/ && cp fake.exe kit/sfxrun-stub.exe && cp fake64.exe kit/sfxrun-stub64.exe && cp "$STUB" kit/sfxrun-stub
  kitpack() { run_pack "kit/$(basename "$PACK")" "$@"; }
fi
# pe_program FILE MACHINE: the same image without the mark, as any other program is.
pe_program() { pe_stub "$1" "$2" && head -c -28 "$1" > "$1.tmp" && mv "$1.tmp" "$1"; }
pe_program prog32.exe '\x4c\x01' && pe_program prog64.exe '\x64\x86' && pe_program progarm.exe '\x64\xaa'
cp /bin/true elfprog && printf '@echo off\r\nprog32.exe\r\n' > start.bat
while read -r name program want err; do
  out=EMPTY
  [ "$want" = 0 ] && out="$err" && err=EMPTY
  check "$name" "$want" "$out" "$err" -- kitpack -o "auto-$name.exe" in/Readme.txt "$program"
done <<'CASES'
program-pe32-takes-product  prog32.exe    0 stub sfxrun-stub\.exe \(32-bit Windows, chosen by the program\)$
program-pe64-takes-win64    prog64.exe    0 stub sfxrun-stub64\.exe \(64-bit Windows, chosen by the program\)$
program-elf-takes-posix     elfprog       0 stub sfxrun-stub \(POSIX, chosen by the program\)$
program-script-takes-posix  in/probe.sh   0 stub sfxrun-stub \(POSIX, chosen by the program\)$
program-document-needs-target in/noise.bin 2 the program 'in/noise\.bin' is a file of no executable kind, which does not say which stub starts it: give --windows \(32-bit Windows\), --windows64 or --stub PATH$
program-batch-needs-target  start.bat     2 the program 'start\.bat' is a text file \(no #! line\), which does not say
program-arm64-needs-target  progarm.exe   2 'progarm\.exe' is a Windows program for neither x86 nor x86-64, which does not say
program-dos-needs-target    mz-only.exe   2 'mz-only\.exe' is a DOS program \(an MZ header without a PE signature\)
CASES
check list-stub-kind-win64 0 '^stub: 64-bit Windows$' EMPTY -- sfxpack list auto-program-pe64-takes-win64.exe
check list-stub-kind-posix 0 '^stub: POSIX$' EMPTY -- sfxpack list out.bin
check windows-option-elf-program 1 EMPTY "^sfxrun-pack: --windows names the 32-bit Windows stub, but the program 'elfprog' is an ELF executable, which Windows cannot start" -- \
  kitpack --windows -o c1.exe in/Readme.txt elfprog
check posix-stub-windows-program 1 EMPTY "the stub '.*' is the POSIX stub, which starts only an ELF executable or a script beginning with #!, but the program 'prog64\.exe' is a 64-bit Windows program \(PE32\+, x86-64\)" -- \
  kitpack --stub "$STUB" -o c2.bin prog64.exe
check windows64-option-pe32-program 0 'stub sfxrun-stub64\.exe \(64-bit Windows, named by the option\)' EMPTY -- \
  kitpack --windows64 -o c3.exe prog32.exe
check codepage-follows-program 0 ANY EMPTY -- kitpack -q --codepage 932 -o c4.exe 表示.txt prog32.exe
check stub-not-ours 1 EMPTY "stub 'elfprog' is an ELF executable .* but not an sfxrun launcher stub" -- sfxpack --stub elfprog -o c5.bin in/probe.sh
check stub-pe-not-ours 1 EMPTY "stub 'prog32\.exe' is a 32-bit Windows image .* not an sfxrun launcher stub" -- sfxpack --stub prog32.exe -o c6.exe probe.exe
check windows-output-without-exe 0 ANY "warning: the container 'c7' is for Windows but its name does not end in \.exe; Windows will not start it by double-click" -- \
  kitpack -q -o c7 prog32.exe
check windows-output-com 0 ANY EMPTY -- kitpack -q -o c8.COM prog32.exe
expect contradictions-write-nothing test ! -e c1.exe -a ! -e c2.bin -a ! -e c5.bin -a ! -e c6.exe

# Branding a real Windows stub: the product's own version numbers and texts, and a PNG icon made
# into 32-bit images.
if [ -n "$WSTUB" ]; then
  check brand-versions 0 ANY EMPTY -- sfxpack -q --stub "$WSTUB" --file-version 1.2.3.4 --product-version 2.5 \
    --version-string ProductName=Exämple -o ver.exe prog32.exe
  check list-fixed-versions 0 '^version: file 1\.2\.3\.4, product 2\.5\.0\.0$' EMPTY -- sfxpack list ver.exe
  expect list-version-texts-follow grep -q '^ProductVersion: 2\.5\.0\.0$' out.txt
  check brand-version-texts 0 ANY EMPTY -- sfxpack -q --stub "$WSTUB" --file-version=3.0 \
    --version-string 'FileVersion=3.0 (beta)' --version-string ProductVersion=2026 -o ver2.exe prog32.exe
  check list-version-text-given-wins 0 '^FileVersion: 3\.0 \(beta\)$' EMPTY -- sfxpack list ver2.exe
  expect list-product-text-alone grep -q '^version: file 3\.0\.0\.0, product 4\.9\.0\.0$' out.txt
  sfxpack -q --stub "$WSTUB" -o plainw.exe prog32.exe
  check list-own-version 0 '^version: file 4\.9\.0\.0, product 4\.9\.0\.0$' EMPTY -- sfxpack list plainw.exe
  check brand-png-icon 0 ANY EMPTY -- sfxpack -q --stub "$WSTUB" --icon "$ICON_PNG" -o icon.exe prog32.exe
  check list-png-icon-true-colour 0 '^icon: 16x16 32-bit, 24x24 32-bit, 32x32 32-bit, 48x48 32-bit, 256x256 PNG$' EMPTY -- \
    sfxpack list icon.exe
  printf '<?xml version="1.0"?>\n<svg xmlns="http://www.w3.org/2000/svg"/>\n' > logo.svg
  check icon-svg-named 1 EMPTY "the icon file is an SVG drawing; accepted are an \.ico file .* or a PNG image" -- \
    sfxpack --stub "$WSTUB" --icon logo.svg -o icon2.exe prog32.exe
  cp "$ICON_PNG" renamed.ico && printf 'JFIF' | dd of=renamed.ico bs=1 conv=notrunc 2>/dev/null
  check icon-renamed-named 1 EMPTY "the icon file is of no image kind known here \(it begins with the bytes 4A 46 49 46\)" -- \
    sfxpack --stub "$WSTUB" --icon renamed.ico -o icon3.exe prog32.exe
fi
check version-number-refused 2 EMPTY "^sfxrun-pack: --file-version takes one to four numbers of 0 to 65535 joined by dots, such as 1\.2\.3\.4; got '1\.2\.3\.4\.5'$" -- \
  sfxpack --windows --file-version 1.2.3.4.5 -o v.exe prog32.exe
check version-part-too-large 2 EMPTY "--product-version takes .*got '70000'" -- sfxpack --product-version 70000 -o v.exe prog32.exe
check version-on-posix-stub 1 EMPTY 'brand Windows stubs only' -- sfxpack --stub "$STUB" --file-version 1.0 -o v.bin in/probe.sh

# Ctrl-\ leaves no hidden temporary behind, as Ctrl-C does. The pack is stopped while it writes.
if [ -z "$RUNNER" ]; then
  mkdir sig && head -c 40000000 /dev/urandom > sig/big.bin
  (ulimit -c 0; exec "$PACK" -q --stub "$STUB" -o sig/out.bin sig/big.bin in/probe.sh 2>/dev/null) &
  packer=$!
  for _ in $(seq 200); do ls -A sig | grep -q sfxrun-pack && break; sleep 0.05; done
  kill -QUIT $packer 2>/dev/null
  wait $packer 2>/dev/null
  status=$?
  expect sigquit-status test $status = 131
  expect sigquit-cleans-up test -z "$(ls -A sig | grep -v '^big\.bin$')"
  rm -rf sig
fi

# Extract never replaces a file that is already there unless --force is given: every name is
# looked at first, the first in the way is named, and nothing at all is written.
mkdir edited && echo 'my own settings' > edited/Readme.txt
check extract-keeps-existing 1 EMPTY "^sfxrun-pack: 'edited/Readme\.txt' already exists; nothing extracted: give --force to replace what is there" -- \
  sfxpack extract out.bin edited
expect extract-refusal-writes-nothing test "$(ls -A edited)" = Readme.txt -a "$(cat edited/Readme.txt)" = 'my own settings'
check extract-counts-the-rest 1 EMPTY "'ex/Readme\.txt' already exists \(and 3 more files\)" -- sfxpack extract out.bin ex
check extract-force 0 EMPTY EMPTY -- sfxpack extract -f out.bin edited
expect extract-force-replaces cmp -s edited/Readme.txt in/Readme.txt
mkdir dangling && ln -s nowhere dangling/Readme.txt
posix_only check extract-dangling-link-in-way 1 EMPTY "'dangling/Readme\.txt' already exists" -- sfxpack extract out.bin dangling

# Leftovers of a pack that was killed outright: the next pack to the same folder removes those
# whose maker has ended and leaves a live one and anything not named like them.
mkdir left
printf 'old' > left/.sfxrun-pack.notes
if [ -z "$RUNNER" ]; then
  printf 'x' > left/.sfxrun-pack.Ab12Cd
  leftover_re="removed 'left/\.sfxrun-pack\.Ab12Cd' \(1 bytes\), left by an interrupted sfxrun-pack"
  command -v flock >/dev/null && { printf 'live' > left/.sfxrun-pack.Live01; flock left/.sfxrun-pack.Live01 sleep 60 & locker=$!; }
  sleep 0.2
else
  printf 'x' > left/.sfxrun-pack.4294967290-17
  leftover_re="removed 'left/\.sfxrun-pack\.4294967290-17' \(1 bytes\), left by an interrupted sfxrun-pack"
fi
# The npm package cannot tell a live pack from an ended one (no locks, no process table), so it
# removes none and says nothing.
if [ "${PACK##*.}" = mjs ]; then
  check pack-keeps-leftover-it-cannot-judge 0 ANY EMPTY -- sfxpack -q --stub "$STUB" -o left/out.bin in/probe.sh
else
  check pack-removes-leftover 0 ANY "$leftover_re" -- sfxpack -q --stub "$STUB" -o left/out.bin in/probe.sh
  expect leftover-gone test -z "$(ls -A left | grep -E '\.sfxrun-pack\.(Ab12Cd|4294967290-17)$')"
fi
expect other-names-kept test -f left/.sfxrun-pack.notes
if [ -z "$RUNNER" ] && [ -n "${locker:-}" ]; then
  expect live-temporary-kept test -f left/.sfxrun-pack.Live01
  kill "$locker" 2>/dev/null; wait "$locker" 2>/dev/null
fi
if [ -z "$RUNNER" ]; then
  mkdir killed && head -c 40000000 /dev/urandom > killed/big.bin
  "$PACK" -q --stub "$STUB" -o killed/out.bin killed/big.bin in/probe.sh 2>/dev/null &
  packer=$!
  for _ in $(seq 200); do ls -A killed | grep -q sfxrun-pack && break; sleep 0.05; done
  kill -KILL $packer 2>/dev/null; wait $packer 2>/dev/null
  expect killed-pack-leaves-temporary test -n "$(ls -A killed | grep '^\.sfxrun-pack\.')"
  check next-pack-removes-it 0 ANY "removed 'killed/\.sfxrun-pack\.[A-Za-z0-9]{6}' \([0-9]+ bytes\)" -- \
    sfxpack -q --stub "$STUB" -o killed/out.bin in/probe.sh
  expect killed-leftover-gone test "$(ls -A killed | sort | tr '\n' ' ')" = "big.bin out.bin "
  rm -rf killed
fi

# Folders: the regular files directly inside, in byte order of their names; the program last.
mkdir -p set/sub2 set2 dup-a dup-b
printf 'z\n' > set/Zeta.txt && printf 'a\n' > set/alpha.txt && printf 'b\n' > set/beta.txt
cp in/probe.sh set2/run.sh && printf 'c\n' > set2/config.txt
printf 'one\n' > dup-a/data.csv && printf 'two\n' > dup-b/data.csv && printf 'three\n' > dup-b/Data.csv
check folder-nested 1 EMPTY "'set/sub2' is a folder inside 'set'; a container is flat" -- \
  sfxpack --stub "$STUB" -o f1.bin set in/probe.sh
rmdir set/sub2
check folder-expanded 0 ANY EMPTY -- sfxpack -q --stub "$STUB" -o f2.bin set in/probe.sh
sfxpack list f2.bin | awk 'NR > 2 && $1 ~ /^[0-9]+$/ { print $3 }' > f2-order.txt
expect folder-byte-order test "$(tr '\n' ' ' < f2-order.txt)" = "Zeta.txt alpha.txt beta.txt probe.sh "
check folder-last-needs-program 2 EMPTY "'set2' is a folder.*add --program NAME" -- sfxpack --stub "$STUB" -o f3.bin set2
check program-option 0 ANY EMPTY -- sfxpack -q --stub "$STUB" --program run.sh -o f4.bin set2 set
check program-placed-last 0 '^ *5  run\.sh ' EMPTY -- sfxpack list f4.bin
check program-not-a-member 1 EMPTY "--program 'nope\.sh' names none of the files" -- \
  sfxpack --stub "$STUB" --program nope.sh -o f5.bin set2
check same-name-two-folders 1 EMPTY "^sfxrun-pack: 'dup-a/data\.csv' and 'dup-b/data\.csv' would both be stored as 'data\.csv'$" -- \
  sfxpack --stub "$STUB" -o f6.bin dup-a/data.csv dup-b/data.csv in/probe.sh
check same-name-from-folders 1 EMPTY "'dup-a/data\.csv' and 'dup-b/data\.csv' would both" -- \
  sfxpack --stub "$STUB" --program probe.sh -o f7.bin dup-a dup-b in/probe.sh
check names-differ-in-case 1 EMPTY "'Data\.csv' and 'data\.csv' name the same file when letter case is ignored" -- \
  sfxpack --stub "$STUB" -o f8.bin dup-b/Data.csv dup-a/data.csv in/probe.sh
expect folder-refusals-write-nothing test ! -e f1.bin -a ! -e f3.bin -a ! -e f5.bin -a ! -e f6.bin -a ! -e f7.bin -a ! -e f8.bin

# A program the launcher cannot start: refused for the POSIX stub, a warning for the Windows ones.
check program-not-executable 1 EMPTY "the stub '.*' is the POSIX stub, which starts only an ELF executable or a script beginning with #!, but the program 'in/Readme\.txt' is a text file" -- \
  sfxpack --stub "$STUB" -o p1.bin in/probe.sh in/Readme.txt
expect program-refusal-writes-nothing test ! -e p1.bin
check program-elf 0 ANY EMPTY -- sfxpack -q --stub "$STUB" -o p2.bin in/Readme.txt "$STUB"
for program in probe.exe run.COM setup.msi go.bat go.cmd; do
  [ -e "$program" ] || cp in/probe.sh "$program"
  check "windows-program-$program" 0 ANY EMPTY -- sfxpack -q --stub fake.exe -o p3.exe "$program"
done
check windows-program-document 0 ANY "warning: the program 'in/Readme\.txt' has no extension Windows starts directly" -- \
  sfxpack -q --stub fake.exe -o p4.exe in/probe.sh in/Readme.txt
check verify-windows-document 0 'will run' "warning: 'p4\.exe' entry 2: the program 'Readme\.txt' has no extension" -- \
  sfxpack verify p4.exe
# A container made elsewhere whose program is not one: the stored program's #! overwritten.
# A script saved with Windows line ends never starts: its interpreter's name would end in CR.
printf '#!/bin/sh\r\necho crlf\r\n' > crlf.sh
check pack-crlf-interpreter-line 0 ANY "warning: the program 'crlf\.sh' is a script whose #! line ends in a carriage return" -- \
  sfxpack -q --stub "$STUB" -o crlf.bin in/Readme.txt crlf.sh
check verify-crlf-interpreter-line 0 'will run' "warning: 'crlf\.bin' entry 2: the program 'crlf\.sh' is a script whose #! line ends in a carriage return" -- \
  sfxpack verify crlf.bin
sfxpack -q --store --stub "$STUB" -o p5.bin in/Readme.txt in/probe.sh
"$DAMAGE" p5.bin norecord
printf 'xx' | dd of=p5.bin bs=1 seek=$(( $(stat -c %s "$STUB") + $(stat -c %s in/Readme.txt) )) conv=notrunc 2>/dev/null
check verify-program-not-executable 1 EMPTY "'p5\.bin' entry 2: the program 'probe\.sh' is neither an ELF executable" -- \
  sfxpack verify p5.bin

# Names for Windows stubs: code pages.
check windows-needs-codepage 1 EMPTY "'表示\.txt' is not ASCII.*--codepage" -- sfxpack --stub fake.exe -o w0.exe 表示.txt
posix_only check windows-device-name 1 EMPTY "'CON' is a Windows device name; rename the file" -- sfxpack --stub fake.exe -o w1.exe in/empty.dat "$(printf 'CON' > CON; echo CON)"
check windows-cp932 0 ANY EMPTY -- sfxpack --stub fake.exe --codepage 932 -o w932.exe 表示.txt ソフト.dll probe.exe
check windows-not-in-cp1252 1 EMPTY 'cannot be written in code page 1252' -- \
  sfxpack --stub fake.exe --codepage 1252 -o w1252.exe 表示.txt in/probe.sh
check list-cp932 0 '^ *1  表示\.txt +表示\.txt ' EMPTY -- sfxpack list --codepage 932 w932.exe
# The record names the code page: list, verify and extract read the names right without --codepage.
check list-recorded-codepage 0 'code page: 932' EMPTY -- sfxpack list w932.exe
expect list-recorded-names grep -Eq '^ *1  表示\.txt +表示\.txt ' out.txt
check verify-recorded-codepage 0 'will run.*every checksum holds' EMPTY -- sfxpack verify w932.exe
check extract-recorded-codepage 0 EMPTY EMPTY -- sfxpack extract w932.exe jr
expect extract-recorded-names test -f jr/表示.txt -a -f jr/ソフト.dll
# Without a record (another writer's container) the names are bytes unless --codepage is given.
cp w932.exe w932old.exe && "$DAMAGE" w932old.exe norecord
check list-raw-bytes 0 '\\x95\\\\\\x8E\\xA6\.txt' EMPTY -- sfxpack list w932old.exe
expect list-no-record grep -q '^record: none' out.txt
check verify-cp932 0 'will run' EMPTY -- sfxpack verify --codepage 932 w932.exe
expect verify-cp932-says-where grep -q "^w932\.exe: its names are in code page 932, so it runs only where Windows' ANSI code page is 932" out.txt
# Bytes shaped like UTF-8 that are not (an overlong form, a surrogate) reach the terminal as \xNN
# like any other byte that is not UTF-8, and the columns after them stay in line.
if [ -z "$RUNNER" ]; then
  mkdir malformed_utf8_names
  printf x > "malformed_utf8_names/$(printf 'over\340\200\200long')"
  printf x > "malformed_utf8_names/$(printf 'sur\355\240\200rogate')"
  sfxpack -q --stub "$STUB" -o malformed8.bin malformed_utf8_names in/probe.sh
fi
posix_only check list-malformed-utf8-overlong 0 '^ *1  over\\xE0\\x80\\x80long +over\\xE0\\x80\\x80long  ' EMPTY -- \
  sfxpack list malformed8.bin
posix_only check list-malformed-utf8-surrogate 0 '^ *2  sur\\xED\\xA0\\x80rogate  sur\\xED\\xA0\\x80rogate  ' EMPTY -- \
  sfxpack list malformed8.bin
check verify-bytewise 1 EMPTY 'entry 1: its stored name is not a plain file name' -- sfxpack verify w932old.exe
check extract-cp932 0 EMPTY EMPTY -- sfxpack extract --codepage=932 w932.exe jx
expect extract-cp932-names test -f jx/表示.txt -a -f jx/ソフト.dll -a -f jx/probe.exe
posix_only expect extract-windows-program-as-is test "$(stat -c %a jx/probe.exe)" = 644
check windows-device-port0 1 EMPTY 'device name' -- sfxpack --stub fake.exe -o w2.exe "$(printf x > com0.txt; echo com0.txt)"

# A lone lead byte (日本 then 0x83 before the full stop): refused by the code page's rule, by every
# double-byte rule when no code page is given, accepted where 0x83 is a character of its own.
sfxpack -q --stub fake.exe -o wascii.exe in/Readme.txt probe.exe
check verify-ascii-no-code-page-note 0 'will run' EMPTY -- sfxpack verify --codepage 932 wascii.exe
expect verify-ascii-no-note test "$(wc -l < out.txt)" = 1
cp wascii.exe wlead.exe && "$DAMAGE" wlead.exe norecord && "$DAMAGE" wlead.exe name 2 "$(printf '\223\372\226{\203.x.exe')"
check verify-lone-lead-cp932 1 EMPTY 'entry 2: its stored name is not a plain file name' -- \
  sfxpack verify --codepage 932 wlead.exe
check verify-lone-lead-any 1 EMPTY 'entry 2: .*no second byte completes in code pages 932, 936, 949, 950' -- \
  sfxpack verify wlead.exe
expect verify-hint-after-a-name-fault grep -q 'need --codepage N' err.txt
check verify-lone-lead-cp1252 0 'will run' EMPTY -- sfxpack verify --codepage 1252 wlead.exe
# The code-page hint follows name faults only; a fault is told once.
cp wascii.exe wdata.exe && "$DAMAGE" wdata.exe offset 2 -5
check verify-data-fault 1 EMPTY 'entry 2: its data does not lie inside the file' -- sfxpack verify wdata.exe
expect verify-no-hint-without-a-name-fault test -z "$(grep -e '--codepage' err.txt)"
sfxpack -q --store --stub fake.exe -o wdup.exe in/Readme.txt in/noise.bin probe.exe
"$DAMAGE" wdup.exe name 2 README.TXT
check verify-collision 1 EMPTY "entry 2: its name 'README\.TXT' names the same file as a name of entry 1" -- \
  sfxpack verify wdup.exe
expect verify-collision-told-once test "$(grep -c 'names the same file' err.txt)" = 1

# A launch path Windows cannot start (64-character temporary folder + 130 + 1 + 134 = 329):
# pack and verify warn and still succeed; a POSIX container has no such limit.
long=$(printf 'p%.0s' $(seq 1 130)).exe
cp in/probe.sh "$long"
check pack-long-launch-path 0 ANY 'warning: .*launch path would be 329 characters.* 259 ' -- \
  sfxpack -q --stub fake.exe -o wlong.exe in/Readme.txt "$long"
check verify-long-launch-path 0 'will run' 'warning: .*329 characters.* 259 ' -- sfxpack verify wlong.exe
check pack-long-launch-path-posix 0 ANY EMPTY -- sfxpack -q --stub "$STUB" -o plong.bin in/Readme.txt "$long"
# Every member's path counts, not only the program's: 64 + "probe" + 1 + 190 = 260.
longm=$(printf 'r%.0s' $(seq 1 186)).txt
cp in/Readme.txt "$longm"
check pack-long-member-path 0 ANY "warning: member 'r+\.txt': its path in the work folder would be 260 characters.* 259 " -- \
  sfxpack -q --stub fake.exe -o wlongm.exe "$longm" in/noise.bin probe.exe
expect pack-long-member-path-once test "$(grep -c 'warning:' err.txt)" = 1
check verify-long-member-path 0 'will run' "warning: .*member 'r+\.txt'.* 260 characters.* 259 " -- sfxpack verify wlongm.exe

# Damaged containers.
dmg() { cp out.bin "$1" && "$DAMAGE" "$@"; }
dmg d1.bin cut 100
check trailer-cut 1 EMPTY 'too near the end' -- sfxpack verify d1.bin
check list-trailer-cut 1 EMPTY 'too near the end' -- sfxpack list d1.bin
dmg d2.bin count 257
check count-too-large 1 EMPTY 'above 256' -- sfxpack verify d2.bin
dmg d3.bin length 1 -3
check stream-cut 1 EMPTY "entry 1: its SZDD stream does not decode" -- sfxpack verify d3.bin
check extract-stream-cut 1 EMPTY "entry 1: its SZDD stream does not decode" -- sfxpack extract d3.bin dx3
expect extract-skips-damaged test ! -e dx3/Readme.txt -a -f dx3/probe.sh
# A changed byte inside a stored member: only the record's checksum tells.
pos=$(( $(stat -c %s "$STUB") + 10 ))
cp store.bin d12.bin && printf 'X' | dd of=d12.bin bs=1 seek=$pos conv=notrunc 2>/dev/null
check verify-checksum 1 EMPTY "'d12\.bin' entry 1: its stored bytes do not match the checksum" -- sfxpack verify d12.bin
check extract-checksum 1 EMPTY "entry 1: its stored bytes do not match the checksum.*not written" -- \
  sfxpack extract d12.bin dx12
expect extract-checksum-skips-member test ! -e dx12/Readme.txt -a -f dx12/probe.sh
"$DAMAGE" d12.bin norecord
check verify-without-record 0 'carries no record of checksums' EMPTY -- sfxpack verify d12.bin
dmg d4.bin offset 3 -5
check data-outside 1 EMPTY 'entry 3: its data does not lie inside the file' -- sfxpack verify d4.bin
dmg d5.bin fill 32487
check fill-beyond-bound 1 EMPTY "'d5\.bin': not an sfxrun container \(no trailer found near its end\)" -- sfxpack verify d5.bin
dmg d6.bin fill 32486
check fill-within-bound 0 'will run' EMPTY -- sfxpack verify d6.bin
check list-room-after-fill 0 "^after the trailer: 32486 bytes \(no code signature\); room for 0 more within the launcher's bound of 32486$" EMPTY -- sfxpack list d6.bin
check list-room-plain 0 "^after the trailer: 0 bytes; room for 32486 more" EMPTY -- sfxpack list out.bin
cp out.bin d11.bin && head -c 40000 /dev/zero >> d11.bin
check verify-trailer-beyond-bound 1 EMPTY "'d11\.bin': not an sfxrun container \(no trailer found near its end\); a trailer lies 40264 bytes before the end, 7514 bytes further back than the launcher searches \(32750\)" -- \
  sfxpack verify d11.bin
check list-trailer-beyond-bound 1 EMPTY "a trailer lies 40264 bytes before the end, 7514 bytes further back .* at most 32486 bytes may follow the trailer, and 40000 do" -- \
  sfxpack list d11.bin
dmg d7.bin count 1
check only-stub 1 EMPTY 'directory would begin|no program' -- sfxpack verify d7.bin
printf 'not a container' > d8.bin
check not-a-container 1 EMPTY 'not an sfxrun container' -- sfxpack verify d8.bin
check verify-missing 1 EMPTY "cannot read 'd9.bin'" -- sfxpack verify d9.bin
dmg d10.bin name 4 '../escaped'
mkdir -p dx10
check extract-traversal 1 EMPTY 'entry 4: its stored name is not a plain file name' -- sfxpack extract d10.bin dx10
expect traversal-stays-inside test ! -e escaped -a ! -e dx10/../escaped
mkdir dx11 && echo keep > outside.txt && ln -s ../outside.txt dx11/Readme.txt
check extract-over-link-refused 1 EMPTY "'dx11/Readme\.txt' already exists; nothing extracted" -- sfxpack extract out.bin dx11
check extract-over-link-forced 0 EMPTY EMPTY -- sfxpack extract --force out.bin dx11
expect link-target-untouched test "$(cat outside.txt)" = keep -a ! -L dx11/Readme.txt

# extract never writes over the container it reads: a member named like it, in the folder that holds it.
# (Names changed by hand: the record is cleared first, as a hand edit by another tool would leave it.)
dmg self.bin norecord && "$DAMAGE" self.bin name 2 self.bin
mkdir -p selfx && cp self.bin selfx/self.bin
check extract-over-its-container-unforced 1 EMPTY "'selfx/self.bin' already exists; nothing extracted" -- \
  sfxpack extract selfx/self.bin selfx
check extract-over-its-container 1 EMPTY "entry 2: 'selfx/self.bin' is the container being read; not written over it" -- \
  sfxpack extract --force selfx/self.bin selfx
expect container-kept cmp -s self.bin selfx/self.bin
expect other-members-extracted test -f selfx/Readme.txt -a -f selfx/probe.sh
posix_only check extract-over-its-container-by-link 1 EMPTY 'is the container being read' -- \
  sh -c 'ln -sf "$PWD/selfx/self.bin" linked.bin && "$0" extract --force linked.bin selfx' "$PACK"
posix_only expect container-kept-by-link cmp -s self.bin selfx/self.bin

# Members sharing stored bytes: verify tells the total and warns; extract weighs the total against
# the output folder's free space before it writes anything.
dmg share.bin norecord && "$DAMAGE" share.bin share 2 3
check verify-shared-bytes 0 'will run it: 4 members, program last; [0-9]+ bytes expanded' \
  'warning: .*members 2 and 3 share stored bytes: the [0-9]+-byte container expands to [0-9]+ bytes' -- sfxpack verify share.bin
head -c 8000000 /dev/zero > zeros.dat
check pack-zeros 0 ANY EMPTY -- sfxpack -q --stub "$STUB" -o zeros.bin zeros.dat in/probe.sh
mkdir -p small
if [ -z "$RUNNER" ] && mount -t tmpfs -o size=1m tmpfs small 2>/dev/null; then
  check extract-beyond-free-space 1 EMPTY "expands to 80[0-9]{5} bytes, but 'small' has [0-9]+ bytes free; nothing extracted" -- \
    sfxpack extract zeros.bin small
  expect nothing-extracted-beyond-free-space test -z "$(ls -A small)"
  umount small
else
  echo "skip extract-beyond-free-space (no small tmpfs here)"
fi

# A name that would drive the terminal is escaped in every message that quotes it.
dmg esc.bin name 2 "$(printf 'x\033]0;owned\007.txt')"
mkdir -p escx/"$(printf 'x\033]0;owned\007.txt')"
check extract-error-escapes-name 1 EMPTY 'x\\x1B\]0;owned\\x07\.txt' -- sfxpack extract esc.bin escx
expect no-raw-escape-in-messages sh -c '! grep -q "$(printf "\033")" err.txt'

# The real POSIX stub runs what sfxrun-pack made.
if [ "$(head -c 4 "$STUB" | od -An -c | tr -d ' ')" = '177ELF' ]; then
  mkdir -p tmp
  chmod +x out.bin
  TMPDIR=$PWD/tmp check container-runs 0 'probe ran from .*/tmp/probe' ANY -- ./out.bin
  expect work-folder-removed test -z "$(ls -A tmp)"
  # UTF-8 names end to end: the work folder is named after the program, every member beside it.
  cp in/probe.sh 起動
  check pack-utf8 0 ANY EMPTY -- sfxpack -q --stub "$STUB" -o utf8.bin 表示.txt ソフト.dll 起動
  # Windows has no execute bit to give; the POSIX builder's is checked above.
  [ -z "$RUNNER" ] || chmod +x utf8.bin
  TMPDIR=$PWD/tmp check utf8-runs 0 'probe ran from .*/tmp/起動$' ANY -- ./utf8.bin
  cp out.txt seen.txt
  expect utf8-members-seen grep -qx 'ソフト.dll' seen.txt
  expect utf8-members-seen-too grep -qx '表示.txt' seen.txt
  expect utf8-folder-removed test -z "$(ls -A tmp)"
fi

echo "$failures failure(s)"
[ "$failures" = 0 ]
