#!/usr/bin/env bash
# Installs everything a fresh Debian 12 machine needs to build, run and test Kestrova.
# Safe to run repeatedly: it only installs what is missing. Must run as root (or via sudo).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

debs=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  juce-modules-source libebur128-dev libsqlite3-dev libsoxr-dev
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libasound2-dev libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev
  libfreetype-dev libfontconfig1-dev libx11-dev libxrandr-dev libxinerama-dev
  libxcursor-dev libxext-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  fonts-inter fonts-jetbrains-mono
  ffmpeg chromium xvfb xauth poppler-utils sqlite3
)

missing=()
for p in "${debs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ! command -v npm >/dev/null 2>&1; then
  missing+=(npm)
fi

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -q
  as_root apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Oswald (display face) is not packaged by Debian; it comes from the npm registry.
fontdir="$here/third_party/fonts"
oswald="$fontdir/Oswald-Regular.ttf"
if [ ! -s "$oswald" ]; then
  echo "setup: fetching the Oswald font from npm"
  mkdir -p "$fontdir"
  tmp="$(mktemp -d)"
  (cd "$tmp" && npm pack --silent @expo-google-fonts/oswald >/dev/null)
  tar -xzf "$tmp"/expo-google-fonts-oswald-*.tgz -C "$tmp"
  src="$(find "$tmp/package" -name 'Oswald_400Regular.ttf' | head -n 1)"
  if [ -z "$src" ]; then
    echo "setup: Oswald_400Regular.ttf not found in the npm package" >&2
    exit 1
  fi
  cp "$src" "$oswald"
  rm -rf "$tmp"
fi
