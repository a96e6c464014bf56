#!/usr/bin/env bash
# Copies the built plug-ins into the user's plug-in folders: the VST3 bundle into ~/.vst3 and,
# when it exists, the CLAP plug-in into ~/.clap. Usage: install-plugins.sh [build folder]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

vst3=$(find "$build" -type d -name 'MARLIN.vst3' -path '*/VST3/*' 2>/dev/null | head -n 1 || true)
if [ -n "$vst3" ]; then
  mkdir -p "$HOME/.vst3"
  rm -rf "$HOME/.vst3/MARLIN.vst3"
  cp -R "$vst3" "$HOME/.vst3/"
  echo "Installed $HOME/.vst3/MARLIN.vst3"
else
  echo "No MARLIN.vst3 in $build"
fi

clap=$(find "$build" -name 'MARLIN.clap' 2>/dev/null | head -n 1 || true)
if [ -n "$clap" ]; then
  mkdir -p "$HOME/.clap"
  rm -rf "$HOME/.clap/MARLIN.clap"
  cp -R "$clap" "$HOME/.clap/"
  echo "Installed $HOME/.clap/MARLIN.clap"
fi
