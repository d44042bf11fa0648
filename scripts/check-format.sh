#!/usr/bin/env bash
# Checks every C and C++ file in git against .clang-format with Debian's clang-format (installed by
# scripts/setup.sh); names each file that differs and fails when one does. Changes no file: to see
# what would change in one, run `clang-format FILE | diff FILE -`.
set -euo pipefail
cd "$(dirname "$0")/.."
format="${CLANG_FORMAT:-clang-format}"
if ! command -v "$format" >/dev/null; then
  echo "check-format: $format is missing (bash scripts/setup.sh installs it)" >&2
  exit 2
fi

mapfile -t files < <(git ls-files -- '*.c' '*.cpp' '*.h')
differ=0
for file in "${files[@]}"; do
  if ! "$format" --style=file --dry-run -Werror "$file" >/dev/null 2>&1; then
    echo "$file"
    differ=$((differ + 1))
  fi
done
if [ "$differ" -gt 0 ]; then
  echo "check-format: $differ of ${#files[@]} files differ from .clang-format ($("$format" --version))" >&2
  exit 1
fi
echo "check-format: all ${#files[@]} files match .clang-format" >&2
