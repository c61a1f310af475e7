#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build, run and test Kestrova.
# Safe to run repeatedly: it only installs what is missing. Must run as root (or via sudo).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# Every program the build and the tests run is either part of a minimal Debian 12 (its
# essential packages: bash, coreutils, util-linux, findutils, grep, sed, gzip, tar, ...) or
# installed from this list; a test never relies on a machine that was prepared by hand, and one
# whose tool is missing fails saying so.
debs=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  juce-modules-source libebur128-dev libfftw3-dev libsqlite3-dev libsoxr-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libasound2-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-inter fonts-jetbrains-mono
  # System faces for the characters the compiled-in ones lack (Greek in the display face,
  # Arabic, CJK), found through fontconfig.
  fonts-dejavu-core fonts-droid-fallback
  ffmpeg flac chromium xvfb xauth poppler-utils sqlite3
  # Window managers with and without a panel, xprop/xwininfo, xrdb and python3 (it asks the window
  # manager to maximise and restore): the main window is tested framed, as a desktop shows it,
  # and at the scale the X resources ask for. xdotool drives the windows with key presses and
  # clicks; xclip reads what a window copied to the clipboard.
  xdotool openbox fluxbox icewm x11-utils x11-xserver-utils python3 xclip
  clang-format
  ccache lld clang libclang-rt-14-dev
)

missing=()
for p in "${debs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

apt_updated=0
install_debs() {
  echo "setup: installing $*"
  export DEBIAN_FRONTEND=noninteractive
  if [ "$apt_updated" -eq 0 ]; then
    as_root apt-get update -q
    apt_updated=1
  fi
  as_root apt-get install -y -q --no-install-recommends "$@"
}

if [ ${#missing[@]} -gt 0 ]; then
  install_debs "${missing[@]}"
fi

# Oswald (display face) is not packaged by Debian; it comes from the npm registry, at a fixed
# version whose font file must match a known SHA-256. It is moved into place only once it is
# complete and checked, so an interrupted run never leaves a broken font behind; npm is asked
# for only when the font is missing.
fontdir="$here/third_party/fonts"
oswald="$fontdir/Oswald-Regular.ttf"
oswald_package="@expo-google-fonts/oswald@0.4.2"
oswald_sha256="147373bfe10a9b1e0eb649bcf6408566d0cb7334271845f24d4c224cca1c4412"

font_is_complete() {
  [ -f "$1" ] && echo "$oswald_sha256  $1" | sha256sum --check --status -
}

if ! font_is_complete "$oswald"; then
  if ! command -v npm >/dev/null 2>&1; then
    install_debs npm
  fi
  echo "setup: fetching the Oswald font ($oswald_package) from npm"
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  # npm's own complaint (no network, an untrusted certificate) goes to the terminal.
  if ! (cd "$tmp" && npm pack --loglevel=error "$oswald_package" >/dev/null); then
    echo "setup: npm could not fetch $oswald_package (its message is above)" >&2
    exit 1
  fi
  mkdir -p "$tmp/unpacked"
  tar -xzf "$tmp"/expo-google-fonts-oswald-*.tgz -C "$tmp/unpacked"
  src="$(find "$tmp/unpacked" -name 'Oswald_400Regular.ttf' | head -n 1)"
  if [ -z "$src" ]; then
    echo "setup: Oswald_400Regular.ttf not found in the npm package $oswald_package" >&2
    exit 1
  fi
  if ! font_is_complete "$src"; then
    echo "setup: Oswald_400Regular.ttf from $oswald_package does not have the expected SHA-256" \
         "($oswald_sha256); not installing it" >&2
    exit 1
  fi
  mkdir -p "$fontdir"
  cp "$src" "$oswald.partial"
  mv -f "$oswald.partial" "$oswald"
  rm -rf "$tmp"
  trap - EXIT
fi
