#!/usr/bin/env bash
# The builder in WebAssembly: the web page and the npm package.
#   bash scripts/web.sh build   builds the stubs (Linux, Windows 32- and 64-bit) and then
#                               build/wasm: web/site/ (the page) and sfxrun-pack-<version>.tgz
#   bash scripts/web.sh page    serves the page on http://127.0.0.1:8000/ (any static server will do)
set -euo pipefail
cd "$(dirname "$0")/.."
case "${1:-}" in
  build)
    bash scripts/setup.sh
    for preset in win32 win64 native; do
      cmake --preset "$preset" >/dev/null
      cmake --build --preset "$preset" --target sfxrun-stub
    done
    cmake --preset wasm >/dev/null
    cmake --build --preset wasm
    echo "page: build/wasm/web/site/   npm package: $(ls build/wasm/web/sfxrun-pack-*.tgz)"
    ;;
  page)
    [ -f build/wasm/web/site/index.html ] || { echo "build it first: bash scripts/web.sh build" >&2; exit 1; }
    echo "open http://127.0.0.1:${2:-8000}/ (Ctrl-C stops the server)"
    exec python3 -m http.server --bind 127.0.0.1 --directory build/wasm/web/site "${2:-8000}"
    ;;
  *)
    echo "usage: bash scripts/web.sh build | page [PORT]" >&2
    exit 2
    ;;
esac
