#!/usr/bin/env bash
# Runs a command with Node 18 and its npm (installed here by scripts/setup.sh) first on PATH, else
# skips (77). Usage: with_node18.sh COMMAND...
bin="$(dirname "$(realpath "$0")")/node_modules/.bin"
[ -x "$bin/node" ] || { echo "no Node 18 in $bin: run scripts/setup.sh"; exit 77; }
version=$("$bin/node" --version)
[ "${version%%.*}" = v18 ] || { echo "FAIL $bin/node is $version, not Node 18"; exit 1; }
echo "under Node $version"
PATH="$bin:$PATH" exec "$@"
