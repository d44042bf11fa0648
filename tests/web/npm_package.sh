#!/usr/bin/env bash
# The npm package as a user gets it: the tarball installed into a scratch folder, its sfxrun-pack
# run through npx, the stubs inside it those of this build, and its module's API (api.mjs).
# Usage: npm_package.sh TARBALL NATIVE_PACK WIN32_BIN WIN64_BIN WORKDIR
# Exits 77 (skipped) when the WebAssembly build has not been made (cmake --build --preset wasm).
set -u
TARBALL=$1 PACK=$(realpath "$2") WIN32_BIN=$3 WIN64_BIN=$4 WORK=$5
HERE=$(dirname "$(realpath "$0")")
if [ ! -f "$TARBALL" ]; then
  echo "no npm package at $TARBALL: build the wasm preset first"
  exit 77
fi
TARBALL=$(realpath "$TARBALL") WIN32_BIN=$(realpath "$WIN32_BIN") WIN64_BIN=$(realpath "$WIN64_BIN")
rm -rf "$WORK" && mkdir -p "$WORK" && cd "$WORK" || exit 1
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# No dependencies, so the install needs no registry.
npm install --offline --no-audit --no-fund --silent "$TARBALL" || { echo "FAIL npm install"; exit 1; }
version=$(npx --no-install sfxrun-pack --version)
[ "$version" = "sfxrun-pack $("$PACK" --version | cut -d' ' -f2)" ] && echo "ok   npx sfxrun-pack --version" ||
  fail "npx sfxrun-pack --version said '$version'"

# Each target without --stub packs the stub built into the module: the same bytes as the native
# program's container from the same build's stub files, and those files are its first bytes.
mkdir in && printf 'text\n' > in/a.txt && printf '#!/bin/sh\necho ran\n' > in/run.sh && cp in/run.sh in/run.exe
touch -d @1700000000 in/*
while read -r flag stub program; do
  [ "$flag" = - ] && flag=""
  name=${flag:---posix}
  npx --no-install sfxrun-pack -q --store $flag -o "npm$name.bin" in/a.txt "in/$program" || fail "$name: npx failed"
  "$PACK" -q --store $flag -o "native$name.bin" in/a.txt "in/$program" || fail "$name: the native program failed"
  cmp "npm$name.bin" "native$name.bin" || fail "$name: the containers differ"
  head -c "$(stat -c %s "$stub")" "npm$name.bin" | cmp -s - "$stub" || fail "$name: the stub inside is not $stub"
  echo "ok   stub$name"
done <<ROWS
-            $(dirname "$PACK")/sfxrun-stub  run.sh
--windows    $WIN32_BIN/sfxrun-stub.exe      run.exe
--windows64  $WIN64_BIN/sfxrun-stub64.exe    run.exe
ROWS

node "$HERE/api.mjs" node_modules/sfxrun-pack "$PACK" api || fail "api"
echo "$failures failure(s)"
[ "$failures" = 0 ]
