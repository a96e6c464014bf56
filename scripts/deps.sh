#!/usr/bin/env bash
# Installs the Debian packages MARLIN's build and tests need. Safe to run again.
set -euo pipefail

packages=(
  build-essential g++ cmake ninja-build pkg-config git
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  juce-modules-source juce-tools
  libflac-dev libvorbis-dev libogg-dev libpng-dev libjpeg-dev zlib1g-dev libopusfile-dev libmpg123-dev
  libfreetype-dev libfontconfig1-dev libasound2-dev libcurl4-openssl-dev
  libx11-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libxcomposite-dev libgl-dev
  dpf-source libsodium-dev clang libclang-rt-14-dev
  xvfb xauth x11-utils xdotool imagemagick python3 python3-onnx python3-numpy
  openssl util-linux
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi

if [ "${#missing[@]}" -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends "${missing[@]}"
else
  echo "All build and test packages are present."
fi

# npm fetches the embedding runtime for the search tests; use the machine's own Node.js
# when it has one, Debian's otherwise.
if ! command -v npm >/dev/null 2>&1; then
  $SUDO apt-get update
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y --no-install-recommends nodejs npm
fi

# The editor's typefaces, from pinned npm packages checked against their SHA-256.
bash "$(dirname "$0")/fetch-fonts.sh"
