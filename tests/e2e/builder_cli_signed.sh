#!/usr/bin/env bash
# A container for 64-bit Windows, signed afterwards with osslsigncode and a certificate made here,
# still lists, extracts and verifies like the unsigned one.
# Usage: builder_cli_signed.sh PACK WORKDIR   (environment: SFXRUN_WIN64_DIR, SFXRUN_WINDOWS_TESTS)
set -eu
SIGN=$(realpath "$(dirname "${BASH_SOURCE[0]}")/sign_container.sh")
PACK=$(realpath "$1") WORK=$2
stub="${SFXRUN_WIN64_DIR:-}/bin/sfxrun-stub64.exe"
if [ ! -f "$stub" ]; then
  if [ "${SFXRUN_WINDOWS_TESTS:-ON}" = OFF ]; then
    echo "skipped: $stub is not built and the Windows tests are off"
    exit 77
  fi
  echo "FAIL: $stub is not built" >&2
  exit 1
fi
rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK"
export SOURCE_DATE_EPOCH=1700000000
printf 'This is a test file. This is a test file. This is a test file.\n' > Readme.txt
head -c 5000 /dev/urandom > data.bin
printf 'MZ probe stand-in\n' > probe.exe

# The default --windows64 search must find the cross build on its own.
"$PACK" -q --windows64 -o plain.exe Readme.txt data.bin probe.exe
bash "$SIGN" plain.exe signed.exe
[ "$(stat -c %s signed.exe)" -gt "$(stat -c %s plain.exe)" ] || { echo "FAIL: signing added nothing"; exit 1; }

"$PACK" list plain.exe | sed 1d > plain.txt
"$PACK" list signed.exe | sed 1d > signed.txt
# Row 0 shows the stub's entry, which signing does not touch; every row must stay the same, and
# only the line about what follows the trailer tells the signature apart.
diff <(grep -v '^after the trailer:' plain.txt) <(grep -v '^after the trailer:' signed.txt) ||
  { echo "FAIL: list differs after signing"; exit 1; }
grep -Eq "^after the trailer: 0 bytes; room for 32486 more" plain.txt || { echo "FAIL: plain tail line"; exit 1; }
after=$(( $(stat -c %s signed.exe) - $(stat -c %s plain.exe) ))
grep -Eq "^after the trailer: $after bytes \(a code signature of [0-9]+ bytes\); room for $((32486 - after)) more" signed.txt ||
  { echo "FAIL: the signature is not shown after the trailer"; grep '^after' signed.txt; exit 1; }
grep -Eq '^ *3  probe\.exe +probe\.exe ' signed.txt || { echo "FAIL: program row missing"; exit 1; }
"$PACK" verify signed.exe | grep -q 'will run' || { echo "FAIL: verify refused the signed container"; exit 1; }
"$PACK" extract signed.exe out
cmp Readme.txt out/Readme.txt && cmp data.bin out/data.bin && cmp probe.exe out/probe.exe

# Grown by a program, a directory and a trailer inside its certificate table, the signature still
# verifies; verify refuses it and says why, as the launcher refuses to run it.
python3 - "$(dirname "$SIGN")" signed.exe tampered.exe fill.exe <<'EOF'
import sys
sys.path.insert(0, sys.argv[1])
from launcher_run import grow_certificate_table
data = open(sys.argv[2], "rb").read()
open(sys.argv[3], "wb").write(grow_certificate_table(data, b"MZ not the publisher's\n"))
open(sys.argv[4], "wb").write(data + b"\x1a" * 40000)
EOF
osslsigncode verify -CAfile cert.pem -in tampered.exe | grep -q 'Signature verification: ok' ||
  { echo "FAIL: premise: the grown table no longer verifies"; exit 1; }
if "$PACK" verify tampered.exe 2> tampered.err; then echo "FAIL: verify accepted the grown table"; exit 1; fi
grep -q 'after signing' tampered.err || { echo "FAIL: verify did not say why"; cat tampered.err; exit 1; }
if "$PACK" extract tampered.exe tampered-out 2>/dev/null; then echo "FAIL: extract read the grown table"; exit 1; fi
"$PACK" verify fill.exe | grep -q 'will run' || { echo "FAIL: verify refused 0x1A bytes after the table"; exit 1; }
echo "signed container lists, verifies and extracts; one grown after signing is refused"
