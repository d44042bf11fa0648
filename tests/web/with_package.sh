#!/usr/bin/env bash
# Runs a command once the npm package is installed in SCRATCH (npm_package.sh), else skips (77).
# Usage: with_package.sh SCRATCH COMMAND...
scratch=$1
shift
[ -f "$scratch/node_modules/sfxrun-pack/package.json" ] || { echo "the npm package is not installed in $scratch"; exit 77; }
exec "$@"
