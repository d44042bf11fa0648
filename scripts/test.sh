#!/usr/bin/env bash
# Builds every configuration and runs every test layer through ctest (the wine tests included).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib.sh
bash scripts/setup.sh

# The WebAssembly builder embeds the stubs of the three builds before it.
sfxrun_build_presets win32 win64 native wasm
ctest --preset native "$@"

# The same tests once more with AddressSanitizer and UBSan (no wine: the Windows images are not
# sanitised, and the image layer inspects release images only).
sfxrun_build_presets asan
ctest --preset asan "$@"

# The fuzz targets (clang, libFuzzer, ASan and UBSan), each for a bounded time over its seed corpus.
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_container_locate fuzz_builder_reader fuzz_szdd_decode fuzz_branding
ctest --preset fuzz -L fuzz "$@"
