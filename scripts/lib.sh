# Shell helpers the scripts share: sourced by them (. scripts/lib.sh), never run on its own.

# Configures and builds each named preset in turn, showing the build's output.
sfxrun_build_presets() {
  local preset
  for preset in "$@"; do
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset"
  done
}

# Points Wine at the prefix PREFIX with the settings every run here uses: no debug output, and
# neither Mono nor Gecko offered for installation (a DLL override already set is kept).
sfxrun_wine_env() {
  export WINEPREFIX="$1" WINEDEBUG=-all WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
}

# Installs those of the named Debian packages that are not installed yet; quiet when all are there.
sfxrun_apt_install() {
  local p sudo=""
  local missing=()
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$p")
    fi
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "setup: installing ${missing[*]}" >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
}
