#!/usr/bin/env bash
# Brings a Debian 12 x86_64 machine to running 32-bit Windows programs: qemu-user for i386 ELF, a
# private i386 root holding Wine's 32-bit half, and the native wineserver of the same Wine version.
#
# Every i386 Wine process runs under qemu-i386 through a binfmt_misc entry, so nothing of the host's
# own 32-bit libraries is needed (the kernel would run i386 code itself; the entry takes precedence). Debian 12's own qemu (7.2) ignores MAP_FIXED_NOREPLACE and Wine's address-space
# reservation then takes over a minute per process; the backports qemu implements it.
#
# Nothing of the host's package state changes but the qemu-user package: wine32 and its i386
# dependencies come through a private apt configuration (own lists, cache and an empty dpkg status)
# and are unpacked with dpkg-deb into $SFXRUN_WINE32_HOME/root. Runs as root; does nothing when all
# is in place; stops with an error when a step cannot be done, so no run passes without the product.
set -euo pipefail

home="${SFXRUN_WINE32_HOME:-/opt/sfxrun-wine32}"
root="$home/root"
qemu=/usr/bin/qemu-i386
binfmt=/proc/sys/fs/binfmt_misc
entry_name=sfxrun-i386
# i386 ELF executables and shared objects (ET_EXEC, ET_DYN), any OS/ABI byte.
magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
# The qemu that honours MAP_FIXED_NOREPLACE.
qemu_min=1:10

fail() { echo "setup-wine32: $*" >&2; exit 1; }
say() { echo "setup-wine32: $*" >&2; }

[ "$(id -u)" -eq 0 ] || fail "must run as root (it installs qemu-user and registers a binfmt_misc entry)"

wine_version=$(dpkg-query -W -f='${Version}' wine64 2>/dev/null) ||
  fail "wine64 is not installed (scripts/setup.sh installs it)"
[ -x /usr/lib/wine/wineserver ] || fail "/usr/lib/wine/wineserver is missing"

apt_quiet=(-y -qq -o DPkg::Lock::Timeout=600)

# ---- qemu-user from bookworm-backports ----
qemu_version=$(dpkg-query -W -f='${Version}' qemu-user 2>/dev/null || true)
if [ -z "$qemu_version" ] || dpkg --compare-versions "$qemu_version" lt "$qemu_min"; then
  if ! grep -rqs 'bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    say "adding bookworm-backports as /etc/apt/sources.list.d/sfxrun-backports.sources"
    cat > /etc/apt/sources.list.d/sfxrun-backports.sources <<'EOF'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  fi
  say "installing qemu-user from bookworm-backports"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq -o DPkg::Lock::Timeout=600 || fail "apt-get update failed"
  apt-get install "${apt_quiet[@]}" --no-install-recommends -t bookworm-backports qemu-user >/dev/null ||
    fail "cannot install qemu-user from bookworm-backports"
  qemu_version=$(dpkg-query -W -f='${Version}' qemu-user)
  dpkg --compare-versions "$qemu_version" ge "$qemu_min" ||
    fail "qemu-user $qemu_version installed; $qemu_min or later is needed"
fi
[ -x "$qemu" ] || fail "$qemu is missing"

# ---- binfmt_misc: i386 ELF through qemu-i386, the interpreter opened at registration (F) ----
if [ ! -e "$binfmt/register" ]; then
  mount -t binfmt_misc binfmt_misc "$binfmt" || fail "cannot mount binfmt_misc on $binfmt"
fi
[ -w "$binfmt/register" ] || fail "$binfmt/register is not writable"
[ "$(cat "$binfmt/status")" = enabled ] || echo 1 > "$binfmt/status"
# An enabled entry of another name that takes i386 ELF programs is used as it is when its
# interpreter is the qemu installed above: Debian's qemu-user-binfmt registers qemu-i386 through
# /usr/libexec/qemu-binfmt/i386-binfmt-P, which leads to it. Any other one would take the programs
# from an older qemu, so it is named with what to do.
usable_entry=""
for other in "$binfmt"/*; do
  case "$(basename "$other")" in register|status|"$entry_name") continue ;; esac
  grep -qx enabled "$other" && grep -Eq '^magic 7f454c46010101[0-9a-f]{22}0300$' "$other" || continue
  interpreter=$(sed -n 's/^interpreter //p' "$other")
  owner=$(dpkg-query -S "$interpreter" 2>/dev/null | head -n 1 | cut -d: -f1 || true)
  owner_version=$([ -n "$owner" ] && dpkg-query -W -f='${Version}' "$owner" 2>/dev/null || true)
  if [ -n "$interpreter" ] && [ "$(readlink -f "$interpreter")" = "$(readlink -f "$qemu")" ]; then
    usable_entry=$(basename "$other")
  elif [ -n "$owner_version" ] && [ "${owner#qemu-user}" != "$owner" ] &&
       dpkg --compare-versions "$owner_version" ge "$qemu_min"; then
    usable_entry=$(basename "$other")
  else
    fail "binfmt_misc entry $(basename "$other") takes i386 programs with $interpreter$([ -n "$owner" ] && echo " ($owner $owner_version)"), not with the qemu-user $qemu_version installed here: a qemu before ${qemu_min#1:} ignores MAP_FIXED_NOREPLACE and every Wine process then takes over a minute. Disable it (echo 0 > $other) or remove it (echo -1 > $other), and run this again"
  fi
done
if [ -n "$usable_entry" ]; then
  say "i386 programs run through the binfmt_misc entry $usable_entry ($(sed -n 's/^interpreter //p' "$binfmt/$usable_entry"))"
else
  if [ -e "$binfmt/$entry_name" ] && ! { grep -qx "interpreter $qemu" "$binfmt/$entry_name" &&
                                         grep -qx "flags: F" "$binfmt/$entry_name" &&
                                         grep -qx enabled "$binfmt/$entry_name"; }; then
    echo -1 > "$binfmt/$entry_name"
  fi
  if [ ! -e "$binfmt/$entry_name" ]; then
    printf ':%s:M::%s:%s:%s:F' "$entry_name" "$magic" "$mask" "$qemu" > "$binfmt/register" ||
      fail "cannot register $entry_name with binfmt_misc"
  fi
fi

# ---- the private i386 root with Wine's 32-bit half ----
stamp="$root/.sfxrun-wine32"
if [ "$(cat "$stamp" 2>/dev/null)" != "$wine_version" ]; then
  say "downloading wine32 $wine_version and its i386 dependencies into $home"
  apt_dir="$home/apt"
  rm -rf "$apt_dir" "$root"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$apt_dir/sources" "$apt_dir/preferences"
  : > "$apt_dir/status"
  # The host's Debian suites, without anything else it may list (other vendors, backports).
  cat > "$apt_dir/sources/debian.sources" <<'EOF'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  private=(-o "APT::Architecture=i386" -o "APT::Architectures::=i386"
           -o "Dir::Etc::SourceList=/dev/null" -o "Dir::Etc::SourceParts=$apt_dir/sources"
           -o "Dir::Etc::Preferences=/dev/null" -o "Dir::Etc::PreferencesParts=$apt_dir/preferences"
           -o "Dir::State=$apt_dir" -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::State::status=$apt_dir/status"
           -o "Dir::Cache=$apt_dir" -o "Dir::Cache::archives=$apt_dir/archives"
           -o "Debug::NoLocking=1")
  apt-get "${private[@]}" update -qq || fail "the private apt update for i386 failed"
  apt-get "${private[@]}" install -y -qq --download-only --no-install-recommends \
    "wine32=$wine_version" "libwine=$wine_version" >/dev/null ||
    fail "cannot download wine32 $wine_version for i386"
  say "unpacking $(find "$apt_dir/archives" -maxdepth 1 -name '*.deb' | wc -l) packages into $root"
  mkdir -p "$root"
  for deb in "$apt_dir/archives"/*.deb; do
    dpkg-deb -x "$deb" "$root" || fail "cannot unpack $deb"
  done
  # qemu looks a path up in the root first: a /tmp or /home there would hide the host's (and with
  # it wineserver's socket and the prefix).
  rm -rf "${root:?}/tmp" "${root:?}/home" "${root:?}/root" "${root:?}/run" "${root:?}/var/run"
  # What libwine's install script does: Wine loads zlib as a built-in DLL, so the mingw build gets
  # Wine's built-in marker in its DOS stub.
  zlib=$(ls "$root"/usr/i686-w64-mingw32/lib/zlib1.dll 2>/dev/null) || fail "zlib1.dll is missing from the root"
  dlls="$root/usr/lib/i386-linux-gnu/wine/i386-windows"
  [ -d "$dlls" ] || fail "$dlls is missing: wine32 did not unpack"
  { head -c 64 "$zlib"; printf 'Wine builtin DLL'; head -c 16 /dev/zero; tail -c +97 "$zlib"; } > "$dlls/zlib1.dll"
  ldconfig -r "$root" 2>/dev/null || fail "cannot build the root's ld.so.cache"
  [ -x "$root/usr/lib/wine/wine" ] || fail "the 32-bit Wine loader is missing from the root"
  echo "$wine_version" > "$stamp"
  rm -rf "$apt_dir/archives"
fi

# ---- proof: a 32-bit program runs ----
out=$(QEMU_LD_PREFIX="$root" "$root/usr/lib/wine/wine" --version 2>&1) ||
  fail "the 32-bit Wine loader does not run under qemu-i386: $out"
say "ready: $out (32-bit, qemu-user $qemu_version) in $root"
