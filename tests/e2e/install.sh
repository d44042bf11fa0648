#!/usr/bin/env bash
# The install tests' body: installs a build tree (layout) or builds and unpacks its Debian package
# (deb), then checks the files and that the installed sfxrun-pack makes containers from the installed
# stubs. Never touches the system: everything lands in a temporary folder.
set -euo pipefail
mode=$1 build=$2 source=$3 example=$4 win32_dir=$5 win64_dir=$6 want_windows=$7
cmake_bin=${CMAKE:-cmake}
cpack_bin=${CPACK:-cpack}

tmp=$(mktemp -d /tmp/sfxrun-install.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

stubs=(sfxrun-stub)
declare -A built=([sfxrun-stub]="$build/bin/sfxrun-stub")
if [ "$want_windows" = 1 ]; then
  stubs+=(sfxrun-stub.exe sfxrun-stub64.exe)
  built[sfxrun-stub.exe]="$win32_dir/bin/sfxrun-stub.exe"
  built[sfxrun-stub64.exe]="$win64_dir/bin/sfxrun-stub64.exe"
fi

# The files every install must hold, and that the stubs are the builds' own bytes (the native one
# may differ only by the stripping that a package does, so it is compared by running it instead).
check_files() {
  local prefix=$1
  for f in bin/sfxrun-pack share/man/man1/sfxrun-pack.1.gz "${stubs[@]/#/lib/sfxrun/}"; do
    if [ -f "$prefix/$f" ]; then pass "$f installed"; else fail "$f missing under $prefix"; fi
  done
  for f in bin/sfxrun-pack lib/sfxrun/sfxrun-stub; do
    [ -x "$prefix/$f" ] || fail "$f is not executable"
  done
  local s
  for s in "${stubs[@]}"; do
    [ "$s" = sfxrun-stub ] && continue
    if cmp -s "${built[$s]}" "$prefix/lib/sfxrun/$s"; then pass "$s is the build's"; else fail "$s differs from ${built[$s]}"; fi
  done
}

# The documents beside the README, laid out as in the source: their pictures and the benchmark
# chart as they are, the example CMake project, and every relative link of every installed .md
# leads to a file that is installed too.
check_pictures() {
  local docs=$1/share/doc/sfxrun picture md target broken=""
  for picture in "$source"/docs/images/*.png; do
    cmp -s "$picture" "$docs/docs/images/$(basename "$picture")" && pass "docs/images/$(basename "$picture") installed" ||
      fail "docs/images/$(basename "$picture") missing or not the source's"
  done
  cmp -s "$source/bench/results/scale-full.png" "$docs/bench/results/scale-full.png" &&
    pass "the benchmark chart installed where performance.md looks" || fail "bench/results/scale-full.png missing"
  for md in README.md docs/usage.md docs/format.md docs/design.md docs/reliability.md docs/performance.md \
            examples/cmake-project/CMakeLists.txt; do
    [ -f "$docs/$md" ] || fail "$md is not installed in $docs"
  done
  while IFS= read -r md; do
    while IFS= read -r target; do
      target=${target%%#*}
      [ -z "$target" ] || [[ "$target" == *://* ]] || [ -e "$(dirname "$md")/$target" ] || broken+=" ${md#"$docs"/}->$target"
    done < <(grep -oE '\]\([^)]+\)' "$md" | sed -E 's/^\]\(//; s/\)$//')
  done < <(find "$docs" -name '*.md')
  [ -z "$broken" ] && pass "every link of the installed documents works" || fail "broken links:$broken"
}

# The licence travels with the docs: LICENSE as it is in an install, Debian's copyright file (the same
# text, and no second copy) in the package, so whoever ships a container can see the stub's terms.
check_licence() {
  local docs=$1/share/doc/sfxrun kind=$2
  if [ "$kind" = install ]; then
    cmp -s "$source/LICENSE" "$docs/LICENSE" && pass "LICENSE installed with the docs" ||
      fail "$docs/LICENSE missing or not the source's"
    return
  fi
  [ ! -e "$docs/LICENSE" ] || fail "the package holds LICENSE beside its copyright file"
  local copyright=$docs/copyright body
  [ -f "$copyright" ] || { fail "the package has no $copyright"; return; }
  head -n 1 "$copyright" | grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "copyright is not in Debian's machine-readable format"
  grep -q '^Copyright: .*the sfxrun developers$' "$copyright" || fail "copyright names no copyright holder"
  # The stand-alone licence paragraph (the last one) holds LICENSE's permission notice, line for line.
  body=$(awk '/^License: Expat$/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' "$copyright" |
         sed 's/^ //; s/^\.$//')
  [ "$body" = "$(sed -n '/^Permission/,$p' "$source/LICENSE")" ] && pass "copyright carries the MIT licence" ||
    fail "copyright's licence text is not LICENSE's"
}

# The man page is a valid gzip of a roff page that documents every option --help lists.
check_man() {
  local prefix=$1 page=$1/share/man/man1/sfxrun-pack.1.gz
  gzip -t "$page" || { fail "man page is not a valid gzip"; return; }
  local roff
  roff=$(gzip -dc "$page")
  grep -q '^\.TH SFXRUN-PACK 1 ' <<<"$roff" || fail "man page has no .TH SFXRUN-PACK 1 header"
  local option missing=""
  for option in $("$prefix/bin/sfxrun-pack" --help | grep -oE -- '--[a-z0-9][a-z0-9-]*' | sort -u); do
    grep -qF -- "$(sed 's/-/\\-/g' <<<"$option")" <<<"$roff" || missing+=" $option"
  done
  [ -z "$missing" ] && pass "man page covers every option of --help" || fail "man page lacks:$missing"
  # The figures the page states are the ones the program goes by: its version, the distance from
  # the end within which verify looks for the trailer, and the shape of the summary line.
  grep -qE '@[A-Z_]+@' <<<"$roff" && fail "man page has fields left unfilled: $(grep -oE '@[A-Z_]+@' <<<"$roff" | tr '\n' ' ')"
  local version
  version=$("$prefix/bin/sfxrun-pack" --version | cut -d' ' -f2)
  grep -q "^\.TH SFXRUN-PACK 1 .*\"sfxrun $version\"" <<<"$roff" || fail "man page is not of version $version"
  # verify no longer prints its search bound, so the page's bound is held against the layout header
  # it is made from, and the plain message is checked as the page describes it.
  local limit bound said
  limit=$(sed -nE 's/^constexpr size_t SEARCH_LIMIT = ([0-9]+);.*/\1/p' "$source/container/records.h")
  bound="within the last $((limit - 1)) bytes"
  grep -qF "$bound" <<<"$(tr '\n' ' ' <<<"$roff")" && pass "man page says '$bound' as the launcher searches" ||
    fail "man page does not say '$bound'"
  head -c 100 /dev/zero >"$tmp/no-trailer"
  said=$("$prefix/bin/sfxrun-pack" verify "$tmp/no-trailer" 2>&1 || true)
  grep -qF 'not an sfxrun container (no trailer found near its end)' <<<"$said" &&
    pass "verify of a file without a trailer says it is no container" ||
    fail "verify of a file without a trailer: $said"
  local summary shape
  summary=$(cd "$source/examples" && "$prefix/bin/sfxrun-pack" -o "$tmp/summary" data.csv "$example" 2>&1 | tail -n 1)
  shape() { sed -E "s/^[^:]*:/OUT:/; s/[0-9]+(\.[0-9]+)?/N/g" <<<"$1"; }
  if grep -qxF "$(shape "$summary")" <<<"$(shape "$(grep -E '^[a-z]+: [0-9]+ members' <<<"$roff")")"; then
    pass "man page shows the summary line as it is printed"
  else
    fail "man page's summary line differs from the printed one: $summary"
  fi
  if command -v man >/dev/null; then
    local text
    text=$(MANWIDTH=80 man -l "$page" 2>/dev/null) || fail "man cannot render the page"
    grep -q 'sfxrun-pack - make, list, verify and extract' <<<"$text" && pass "man renders the page" ||
      fail "man renders no NAME line"
  fi
}

# The installed sfxrun-pack packs the example with the installed Linux stub (it knows no other
# place for it), and the container runs: the program sees its files, and the work folder is gone.
check_linux_container() {
  local prefix=$1 label=$2
  local out=$tmp/run-$label before=$failures
  mkdir -p "$out/tmp"
  if ! "$prefix/bin/sfxrun-pack" -q -o "$out/hello" "$source/examples/data.csv" "$source/examples/readme.txt" \
       "$example" 2>"$out/pack.err"; then
    fail "$label: installed sfxrun-pack cannot pack: $(cat "$out/pack.err")"
    return
  fi
  cmp -s -n "$(stat -c %s "$prefix/lib/sfxrun/sfxrun-stub")" "$prefix/lib/sfxrun/sfxrun-stub" "$out/hello" ||
    fail "$label: the container does not begin with the installed stub"
  local status=0
  (cd "$out" && TMPDIR="$out/tmp" ./hello >"$out/run.txt" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$label: the container ended with $status: $(cat "$out/run.txt")"
  grep -q 'data.csv  *60 bytes' "$out/run.txt" && grep -q 'readme.txt  *1866 bytes' "$out/run.txt" ||
    fail "$label: the program did not see its files: $(cat "$out/run.txt")"
  [ -z "$(ls -A "$out/tmp")" ] || fail "$label: left in the temporary folder: $(ls -A "$out/tmp")"
  [ "$failures" -eq "$before" ] && pass "$label: installed sfxrun-pack made a container that runs"
}

# The installed programs hold no path of the source or build tree: an installed sfxrun-pack that
# knew the build folders would pack their stubs once the installed ones are gone.
check_no_build_paths() {
  local prefix=$1 f
  for f in bin/sfxrun-pack lib/sfxrun/sfxrun-stub; do
    if grep -qaF -e "$source" -e "$build" -e "$win32_dir" -e "$win64_dir" "$prefix/$f"; then
      fail "$f holds a path of the build: $(grep -oaF -e "$source" -e "$build" -e "$win32_dir" -e "$win64_dir" "$prefix/$f" | sort -u | tr '\n' ' ')"
    else
      pass "$f holds no build path"
    fi
  done
}

# Installed programs are stripped: `cmake --install --strip` and the package alike.
check_stripped() {
  local prefix=$1 f
  for f in bin/sfxrun-pack lib/sfxrun/sfxrun-stub; do
    if grep -qE '\.(symtab|debug_)' <<<"$(readelf -S -W "$prefix/$f")"; then fail "$f is not stripped"; else pass "$f is stripped"; fi
  done
}

# With one stub deleted from a moved installation, packing for it fails, writes nothing, and the
# error names only places inside the installation: beside sfxrun-pack and in ../lib/sfxrun/.
check_missing_stub() {
  local prefix=$1 s option stub out places place before program
  for s in sfxrun-stub sfxrun-stub.exe sfxrun-stub64.exe; do
    before=$failures
    option=()
    program=$example
    [ "$s" = sfxrun-stub.exe ] && option=(--windows) && program=$win32_dir/bin/sfxrun-example.exe
    [ "$s" = sfxrun-stub64.exe ] && option=(--windows64) && program=$win64_dir/bin/sfxrun-example.exe
    stub=$prefix/lib/sfxrun/$s
    [ -f "$stub" ] && mv "$stub" "$tmp/held-$s"
    out=$tmp/missing-$s
    local status=0
    "$prefix/bin/sfxrun-pack" -q "${option[@]}" -o "$out" "$source/examples/data.csv" "$program" 2>"$tmp/missing.err" ||
      status=$?
    [ "$status" -eq 1 ] || fail "without $s sfxrun-pack ended with $status: $(cat "$tmp/missing.err")"
    [ ! -e "$out" ] || fail "without $s a container was written"
    places=$(grep -oE '/[^ ;]+' "$tmp/missing.err" || true)
    grep -qxF "$prefix/bin/$s" <<<"$places" && grep -qxF "$prefix/bin/../lib/sfxrun/$s" <<<"$places" ||
      fail "without $s the error does not name the installed places: $(cat "$tmp/missing.err")"
    while read -r place; do
      [ -z "$place" ] || [[ "$place" == "$prefix"/bin/* ]] || fail "without $s the error names $place"
    done <<<"$places"
    [ -f "$tmp/held-$s" ] && mv "$tmp/held-$s" "$stub"
    [ "$failures" -eq "$before" ] && pass "without $s the error names only $prefix/bin and $prefix/lib/sfxrun"
  done
}

# The Windows stubs come from the installed folder: a marker written into the installed copy's DOS
# message must turn up at the start of the container.
check_windows_choice() {
  local prefix=$1 s option stub offset out program
  for s in "${stubs[@]}"; do
    [ "$s" = sfxrun-stub ] && continue
    option=--windows program=$win32_dir/bin/sfxrun-example.exe
    [ "$s" = sfxrun-stub64.exe ] && option=--windows64 program=$win64_dir/bin/sfxrun-example.exe
    stub=$prefix/lib/sfxrun/$s
    offset=$(grep -obUa 'DOS mode' "$stub" | head -n 1 | cut -d: -f1)
    [ -n "$offset" ] || { fail "$s has no DOS message to mark"; continue; }
    printf 'SFX' | dd of="$stub" bs=1 seek="$offset" conv=notrunc status=none
    out=$tmp/choice$option.exe
    if "$prefix/bin/sfxrun-pack" -q "$option" -o "$out" "$source/examples/data.csv" "$program" 2>"$tmp/choice.err" &&
       cmp -s -n "$(stat -c %s "$stub")" "$stub" "$out"; then
      pass "$option takes the installed $s"
    else
      fail "$option did not take $stub: $(cat "$tmp/choice.err")"
    fi
    cp "${built[$s]}" "$stub"
  done
}

case "$mode" in
  layout)
    "$cmake_bin" --install "$build" --prefix "$tmp/prefix" --strip >"$tmp/install.log" 2>&1 ||
      { cat "$tmp/install.log" >&2; fail "cmake --install failed"; exit 1; }
    check_files "$tmp/prefix"
    check_licence "$tmp/prefix" install
    check_pictures "$tmp/prefix"
    check_stripped "$tmp/prefix"
    check_man "$tmp/prefix"
    check_linux_container "$tmp/prefix" prefix
    check_windows_choice "$tmp/prefix"
    # The stubs are found relative to sfxrun-pack, so a moved installation still works.
    mv "$tmp/prefix" "$tmp/moved"
    check_linux_container "$tmp/moved" moved
    check_missing_stub "$tmp/moved"
    check_no_build_paths "$tmp/moved"
    ;;
  deb)
    "$cpack_bin" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
      { cat "$tmp/cpack.log" >&2; fail "cpack failed"; exit 1; }
    deb=$(ls "$tmp"/pkg/*.deb)
    [ "$(basename "$deb")" = "sfxrun_$("$build/bin/sfxrun-pack" --version | cut -d' ' -f2)_amd64.deb" ] ||
      fail "package file is named $(basename "$deb")"
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = sfxrun ] || fail "Package is '$(field Package)'"
    [ "$(field Architecture)" = amd64 ] || fail "Architecture is '$(field Architecture)'"
    [ -n "$(field Maintainer)" ] || fail "no Maintainer"
    [ -n "$(field Description)" ] || fail "no Description"
    dpkg-deb -x "$deb" "$tmp/root"
    prefix=$tmp/root/usr
    check_files "$prefix"
    check_licence "$prefix" package
    check_pictures "$prefix"
    # Depends names libc6 alone, at least at the newest symbol version any packaged program needs.
    depends=$(field Depends)
    need=$(for f in "$prefix/bin/sfxrun-pack" "$prefix/lib/sfxrun/sfxrun-stub"; do
             readelf -W --dyn-syms "$f" | grep -oE 'GLIBC_[0-9.]+' ; done | sed 's/GLIBC_//' | sort -V | tail -n 1)
    if [[ "$depends" =~ ^libc6\ \(\>=\ ([0-9.]+)\)$ ]] &&
       [ "$(printf '%s\n' "$need" "${BASH_REMATCH[1]}" | sort -V | tail -n 1)" = "${BASH_REMATCH[1]}" ]; then
      pass "Depends: $depends covers GLIBC_$need"
    else
      fail "Depends is '$depends'; the programs need libc6 >= $need and nothing else"
    fi
    # libm (the icon resampler's pow) ships in libc6 as well.
    for f in "$prefix/bin/sfxrun-pack" "$prefix/lib/sfxrun/sfxrun-stub"; do
      libs=$(readelf -d "$f" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p' |
             grep -v -x -e libc.so.6 -e libm.so.6 -e ld-linux-x86-64.so.2 || true)
      [ -z "$libs" ] || fail "$(basename "$f") needs $libs besides libc"
    done
    check_man "$prefix"
    check_no_build_paths "$prefix"
    check_stripped "$prefix"
    check_linux_container "$prefix" package
    ;;
  lean)
    # Configured as the README's install commands do, the tree holds neither the tests (nor
    # GoogleTest) nor the benchmarks, and still has the targets that get installed.
    lean=$tmp/lean
    "$cmake_bin" -S "$source" -B "$lean" ${GENERATOR:+-G "$GENERATOR"} -DCMAKE_BUILD_TYPE=Release \
      -DBUILD_TESTING=OFF -DSFXRUN_BUILD_BENCH=OFF "-DSFXRUN_WIN32_DIR=$win32_dir" "-DSFXRUN_WIN64_DIR=$win64_dir" \
      >"$tmp/lean.log" 2>&1 || { cat "$tmp/lean.log" >&2; fail "the configure without tests and benchmarks failed"; exit 1; }
    [ ! -e "$lean/tests" ] && [ ! -e "$lean/bench" ] && pass "no test or benchmark folder is configured" ||
      fail "tests or benchmarks configured: $(ls -d "$lean/tests" "$lean/bench" 2>/dev/null)"
    grep -qi '^GTest' "$lean/CMakeCache.txt" && fail "GoogleTest was looked for" || pass "GoogleTest is not looked for"
    tests=$(cd "$lean" && ctest -N 2>/dev/null | sed -n 's/^Total Tests: //p')
    [ "${tests:-0}" = 0 ] && pass "no tests registered" || fail "$tests tests registered"
    targets=$("$cmake_bin" --build "$lean" --target help 2>/dev/null || true)
    for t in sfxrun-pack-installed sfxrun-stub; do
      grep -qw -- "$t" <<<"$targets" && pass "$t is among the targets" || fail "$t is not among the targets"
    done
    ;;
  *)
    echo "usage: install.sh layout|deb|lean BUILD SOURCE EXAMPLE WIN32_DIR WIN64_DIR WANT_WINDOWS" >&2
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
