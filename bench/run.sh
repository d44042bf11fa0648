#!/usr/bin/env bash
# The one benchmark command: builds release binaries in a folder of its own and runs every figure
# side by side with the peers (the package bench/sidebyside/, run as a folder); no test or CI step
# calls it. Options: --quick, --rounds N, --out DIR, --skip codec,whole,windows,footprint,packer, and
# --baseline REV: our decoders and LZ service as built from the git revision REV (with this tree's
# bench/ tools) timed in the same rounds, for before-and-after figures from one run. The machine's
# set-up is scripts/setup.sh and scripts/bench-prerequisites.sh; the figures change nothing on it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
bash scripts/setup.sh
bash scripts/bench-prerequisites.sh
build="${SFXRUN_BENCH_BUILD:-$root/build/bench}"
mkdir -p "$build"

args=()
baseline=""
while [ $# -gt 0 ]; do
  case "$1" in
    --baseline) baseline="$2"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done
baseline_source=""
if [ -n "$baseline" ]; then
  rev=$(git rev-parse --short "$baseline")
  baseline_source="$build/baseline-src"
  rm -rf "$baseline_source"
  mkdir -p "$baseline_source"
  git archive "$rev" | tar -x -C "$baseline_source"
  # The codec and service of the baseline, measured by this tree's tools.
  rm -rf "$baseline_source/bench"
  cp -r bench "$baseline_source/bench"
fi

echo "[bench] building release binaries in $build" >&2
cmake -S . -B "$build/native" -G Ninja -DCMAKE_BUILD_TYPE=Release -DSFXRUN_WINDOWS_TESTS=OFF \
      -DSFXRUN_BENCH_BASELINE_SOURCE="$baseline_source" >"$build/configure.log"
targets=(sfxrun-stub sfxrun-pack bench_szdd bench_exit_at_once bench_mspack bench_lz32_copy)
[ -n "$baseline" ] && targets+=(bench_decode_ab)
cmake --build "$build/native" -j2 --target "${targets[@]}" >"$build/build.log"
# The Windows stubs: their sizes in the footprint figure; the 64-bit one also runs under wine64.
cmake -S . -B "$build/win32" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" >>"$build/configure.log"
cmake --build "$build/win32" -j2 --target sfxrun-stub >>"$build/build.log"
cmake -S . -B "$build/win64" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" >>"$build/configure.log"
cmake --build "$build/win64" -j2 --target sfxrun-stub >>"$build/build.log"

if [ -n "$baseline" ]; then
  echo "[bench] building the baseline $rev in $build/baseline" >&2
  cmake -S "$baseline_source" -B "$build/baseline" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DSFXRUN_WINDOWS_TESTS=OFF -DCMAKE_CXX_FLAGS=-DSFXRUN_BENCH_DECODE_ONLY >>"$build/configure.log"
  cmake --build "$build/baseline" -j2 --target bench_szdd >>"$build/build.log"
  args+=(--baseline-szdd "$build/baseline/bin/bench_szdd" --baseline-label "baseline $rev"
         --decode-ab "$build/native/bin/bench_decode_ab")
fi

exec /usr/bin/python3 bench/sidebyside --build "$build" "${args[@]}"
