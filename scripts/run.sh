#!/usr/bin/env bash
# Installs what is missing, builds MARLIN, installs the plug-ins into ~/.vst3 and ~/.clap
# and starts the standalone window when a display is present.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"

if [ -x scripts/install-plugins.sh ]; then
  bash scripts/install-plugins.sh build
fi

standalone=$(find build -type f -name 'MARLIN' -perm -u+x 2>/dev/null | head -n 1 || true)
if [ -n "$standalone" ] && [ -n "${DISPLAY:-}" ]; then
  exec "$standalone"
elif [ -n "$standalone" ]; then
  echo "Built $standalone; no display is present, so the standalone is not started."
else
  echo "Build finished. The plug-in deliverables are not part of this build yet."
fi
