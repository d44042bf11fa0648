#!/usr/bin/env bash
# The installed CMake package as a project that ships with sfxrun uses it: examples/cmake-project is
# configured against an installed (and then moved) prefix or the unpacked Debian package, builds its
# container with sfxrun_add_container(), and the container runs. Never touches the system.
# Usage: cmake_package.sh posix|windows|deb|calls BUILD SOURCE
#   (environment: CMAKE, CPACK, GENERATOR; for windows also WINE64 and WINEPREFIX)
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/wine_run.sh"
mode=$1 build=$2 source=$3
cmake_bin=${CMAKE:-cmake}
cpack_bin=${CPACK:-cpack}
generator=${GENERATOR:-Ninja}

tmp=$(mktemp -d /tmp/sfxrun-cmake-package.XXXXXX)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# The project is copied, so that the test can change its files without touching the source tree.
project=$tmp/project
cp -r "$source/examples/cmake-project" "$project"

install_prefix() {
  "$cmake_bin" --install "$build" --prefix "$tmp/installed" --strip >"$tmp/install.log" 2>&1 ||
    { cat "$tmp/install.log" >&2; echo "FAIL: cmake --install failed" >&2; exit 1; }
  # Found and run from where it was moved to: nothing in the package may name the install prefix.
  mv "$tmp/installed" "$tmp/prefix"
  echo "$tmp/prefix"
}

# configure_and_build BUILD_DIR PREFIX [cmake arguments...]: stops the test when either fails.
configure_and_build() {
  local dir=$1 prefix=$2
  shift 2
  if ! "$cmake_bin" -S "$project" -B "$dir" -G "$generator" -DCMAKE_BUILD_TYPE=Release \
       "-DCMAKE_PREFIX_PATH=$prefix" "$@" >"$tmp/configure.log" 2>&1; then
    cat "$tmp/configure.log" >&2
    echo "FAIL: the example does not configure against $prefix" >&2
    exit 1
  fi
  "$cmake_bin" --build "$dir" >"$tmp/build.log" 2>&1 ||
    { cat "$tmp/build.log" >&2; echo "FAIL: the example does not build" >&2; exit 1; }
}

# run_posix CONTAINER LABEL: runs it from a folder of its own with a private TMPDIR and checks that
# the program read its data file from the work folder, ran in the starting folder, and that the
# work folder is gone.
run_posix() {
  local container=$1 label=$2 run=$tmp/run-$2 status=0
  mkdir -p "$run/tmp"
  (cd "$run" && TMPDIR="$run/tmp" "$container" >"$run/out.txt" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$label: the container ended with $status: $(cat "$run/out.txt")"
  grep -qxF "data file: $run/tmp/greeter/greeting.txt" "$run/out.txt" &&
    grep -qxF "says: $(head -n 1 "$project/greeting.txt")" "$run/out.txt" &&
    grep -qxF "started in: $run" "$run/out.txt" && pass "$label: the container runs" ||
    fail "$label: unexpected output: $(cat "$run/out.txt")"
  [ -z "$(ls -A "$run/tmp")" ] || fail "$label: left in the temporary folder: $(ls -A "$run/tmp")"
}

# The container begins with the stub of the package it was configured against.
check_stub() {
  local container=$1 stub=$2
  cmp -s -n "$(stat -c %s "$stub")" "$stub" "$container" && pass "$(basename "$container") begins with $stub" ||
    fail "$(basename "$container") does not begin with $stub"
}

mtime() { stat -c %y "$1"; }

case "$mode" in
  posix)
    prefix=$(install_prefix)
    out=$tmp/build/dist/greeter
    configure_and_build "$tmp/build" "$prefix"
    check_stub "$out" "$prefix/lib/sfxrun/sfxrun-stub"
    run_posix "$out" first

    # Built again with nothing changed, the container is left alone; a changed data file or program
    # makes it again, with the change inside.
    before=$(mtime "$out")
    "$cmake_bin" --build "$tmp/build" >/dev/null
    [ "$(mtime "$out")" = "$before" ] && pass "nothing changed: the container is not made again" ||
      fail "the container was made again though nothing changed"
    echo "A greeting that changed after the first build." >"$project/greeting.txt"
    "$cmake_bin" --build "$tmp/build" >/dev/null
    run_posix "$out" "changed data file"
    before=$(mtime "$out")
    echo "/* changed */" >>"$project/greeter.c"
    "$cmake_bin" --build "$tmp/build" >/dev/null
    [ "$(mtime "$out")" != "$before" ] && pass "changed program: the container is made again" ||
      fail "the program changed but the container was not made again"

    # With SOURCE_DATE_EPOCH in the build's environment, two builds at different times in different
    # folders make the same bytes; without it the members carry their files' own times.
    sleep 1
    SOURCE_DATE_EPOCH=1700000000 configure_and_build "$tmp/repro-a" "$prefix"
    sleep 1
    touch "$project/greeting.txt"
    SOURCE_DATE_EPOCH=1700000000 configure_and_build "$tmp/repro-b" "$prefix"
    cmp -s "$tmp/repro-a/dist/greeter" "$tmp/repro-b/dist/greeter" &&
      pass "SOURCE_DATE_EPOCH: two builds make the same container" ||
      fail "SOURCE_DATE_EPOCH set, yet two builds differ"
    listing=$("$prefix/bin/sfxrun-pack" list "$tmp/repro-a/dist/greeter")
    grep -q '2023-11-14' <<<"$listing" || fail "the members do not carry SOURCE_DATE_EPOCH's time: $listing"
    ;;

  windows)
    prefix=$(install_prefix)
    out=$tmp/build/dist/greeter.exe
    configure_and_build "$tmp/build" "$prefix" "-DCMAKE_TOOLCHAIN_FILE=$source/cmake/mingw-x86_64.cmake"
    check_stub "$out" "$prefix/lib/sfxrun/sfxrun-stub64.exe"
    headers=$(objdump -p "$tmp/build/greeter.exe")
    grep -q 'Subsystem.*Windows GUI' <<<"$headers" && pass "greeter.exe is a GUI program" ||
      fail "greeter.exe is not a GUI program"
    run=$tmp/run
    mkdir -p "$run"
    report="Z:$(echo "$run/report.txt" | tr / '\\')"
    status=0
    (cd "$run" && SFXRUN_EXAMPLE_REPORT="$report" wine_run "$WINE64" "$out" >/dev/null 2>&1) || status=$?
    "$(dirname "$WINE64")/wineserver" -w 2>/dev/null || true
    [ "$status" -eq 0 ] || fail "the Windows container ended with $status under wine64"
    if [ -f "$run/report.txt" ]; then
      text=$(tr -d '\r' <"$run/report.txt")
      grep -qE '^data file: C:\\users\\[^\\]+\\Temp\\greeter\\greeting\.txt$' <<<"$text" &&
        grep -qxF "says: $(head -n 1 "$project/greeting.txt")" <<<"$text" &&
        grep -qxF "started in: Z:$(echo "$run" | tr / '\\')" <<<"$text" &&
        pass "the Windows container runs under wine64" || fail "unexpected report: $text"
    else
      fail "the program wrote no report"
    fi
    temp="$WINEPREFIX/drive_c/users/$(id -un)/Temp"
    [ ! -e "$temp/greeter" ] || fail "the work folder $temp/greeter was left behind"
    ;;

  deb)
    "$cpack_bin" -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
      { cat "$tmp/cpack.log" >&2; echo "FAIL: cpack failed" >&2; exit 1; }
    dpkg-deb -x "$tmp"/pkg/*.deb "$tmp/root"
    [ -f "$tmp/root/usr/lib/cmake/sfxrun/sfxrunConfig.cmake" ] &&
      [ -f "$tmp/root/usr/lib/cmake/sfxrun/sfxrunConfigVersion.cmake" ] &&
      pass "the package holds the CMake package in /usr/lib/cmake/sfxrun" || fail "the package has no CMake package"
    configure_and_build "$tmp/build" "$tmp/root/usr"
    check_stub "$tmp/build/dist/greeter" "$tmp/root/usr/lib/sfxrun/sfxrun-stub"
    run_posix "$tmp/build/dist/greeter" package
    ;;

  calls)
    prefix=$(install_prefix)
    # STORE and CODEPAGE reach sfxrun-pack: members stored as they are, names written in code page
    # 932 (shown whole only when read in 932). Windows stubs are installed only with the Windows tests.
    dir=$tmp/options
    mkdir -p "$dir"
    # Repetitive, so that only STORE keeps it from being compressed.
    for _ in $(seq 200); do echo hyouji; done >"$dir/表示.txt"
    printf 'not run here\n' >"$dir/run.exe"
    if [ -f "$prefix/lib/sfxrun/sfxrun-stub64.exe" ]; then
      cp "$source/resources/icon/stub-256.png" "$dir/app.png"
      call='OUTPUT out.exe PROGRAM run.exe FILES 表示.txt STUB windows64 STORE CODEPAGE 932 ICON app.png
            VERSION_STRINGS "CompanyName=Exämple Wërks" ProductName=Greeter FILE_VERSION 1.2.3.4 PRODUCT_VERSION 1.2'
      list=(list --codepage 932)
    else
      call='OUTPUT out.exe PROGRAM run.exe FILES 表示.txt STUB posix STORE'
      list=(list)
    fi
    printf 'cmake_minimum_required(VERSION 3.25)\nproject(calls NONE)\nfind_package(sfxrun REQUIRED)\nsfxrun_add_container(c %s)\n' \
      "$call" >"$dir/CMakeLists.txt"
    if "$cmake_bin" -S "$dir" -B "$dir/build" -G "$generator" "-DCMAKE_PREFIX_PATH=$prefix" >"$dir/log" 2>&1 &&
       "$cmake_bin" --build "$dir/build" >>"$dir/log" 2>&1; then
      listing=$("$prefix/bin/sfxrun-pack" "${list[@]}" "$dir/build/out.exe")
      grep -qE '表示\.txt +表示\.txt .* stored$' <<<"$listing" && grep -qE 'run\.exe .* stored$' <<<"$listing" &&
        pass "sfxrun_add_container($call) passes its options on" ||
        fail "sfxrun_add_container($call) made: $listing"
      if [ -f "$dir/app.png" ]; then
        grep -qx 'icon: 16x16 32-bit, 24x24 32-bit, 32x32 32-bit, 48x48 32-bit, 256x256 PNG' <<<"$listing" &&
          grep -qx 'version: file 1.2.3.4, product 1.2.0.0' <<<"$listing" &&
          grep -qx 'CompanyName: Exämple Wërks' <<<"$listing" && grep -qx 'ProductName: Greeter' <<<"$listing" &&
          pass "ICON, VERSION_STRINGS, FILE_VERSION and PRODUCT_VERSION brand the container" ||
          fail "the container is not branded as asked: $listing"
        # Another icon in the same file: the container is made again and carries it.
        cp "$dir/build/out.exe" "$dir/before.exe"
        convert -size 256x256 xc:'#c03020' PNG32:"$dir/app.png"
        "$cmake_bin" --build "$dir/build" >>"$dir/log" 2>&1
        cmp -s "$dir/before.exe" "$dir/build/out.exe" && fail "the icon changed but the container was not made again" ||
          pass "a changed icon makes the container again"
      fi
    else
      fail "sfxrun_add_container($call) does not build: $(cat "$dir/log")"
    fi

    # Calls that cannot work stop the configure with a message naming the fault, rather than failing
    # halfway through a build. Each case: the call's arguments | a stub to delete | the message.
    cases=(
      'OUTPUT c PROGRAM p STUB dos||STUB must be windows, windows64 or posix'
      'PROGRAM p||OUTPUT <file> is required'
      'OUTPUT c||PROGRAM <target-or-file> is required'
      'OUTPUT c PROGRAM p STUB posix CODEPAGE 932||CODEPAGE applies to the Windows stubs only'
      'OUTPUT c PROGRAM p FILE x||unknown arguments: FILE;x'
      'OUTPUT c PROGRAM p STUB posix|sfxrun-stub|the posix stub is not installed'
      'OUTPUT c PROGRAM p STUB posix ICON a.png||brand the Windows stubs only'
      'OUTPUT c PROGRAM p STUB windows64 ICON nowhere.png||nowhere.png does not exist'
    )
    n=0
    for entry in "${cases[@]}"; do
      IFS='|' read -r call missing want <<<"$entry"
      dir=$tmp/errors/$((++n))
      mkdir -p "$dir"
      printf 'cmake_minimum_required(VERSION 3.25)\nproject(calls NONE)\nfind_package(sfxrun REQUIRED)\nsfxrun_add_container(c %s)\n' \
        "$call" >"$dir/CMakeLists.txt"
      [ -z "$missing" ] || mv "$prefix/lib/sfxrun/$missing" "$tmp/held"
      if "$cmake_bin" -S "$dir" -B "$dir/build" -G "$generator" "-DCMAKE_PREFIX_PATH=$prefix" >"$dir/log" 2>&1; then
        fail "sfxrun_add_container($call) configured"
      elif grep -qF "$want" <(tr -s ' \n' ' ' <"$dir/log"); then
        pass "sfxrun_add_container($call) stops: $want"
      else
        fail "sfxrun_add_container($call) stopped without '$want': $(cat "$dir/log")"
      fi
      [ -z "$missing" ] || mv "$tmp/held" "$prefix/lib/sfxrun/$missing"
    done
    ;;

  *)
    echo "usage: cmake_package.sh posix|windows|deb|calls BUILD SOURCE" >&2
    exit 2
    ;;
esac

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
