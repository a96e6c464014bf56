#!/usr/bin/env bash
# Installs what is missing, builds the VST3 and CLAP plug-ins and the standalone (nothing else:
# no test suites, no benchmarks), installs the plug-ins into ~/.vst3 and ~/.clap and starts the
# standalone window when a display is present.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release

# The deliverables this build can make (the CLAP one needs the CLAP headers package).
targets=()
for target in marlin_instrument_Standalone marlin_instrument_VST3 marlin_clap; do
  if cmake --build build --target help 2>/dev/null | grep -q "^${target}:"; then
    targets+=("$target")
  fi
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "This build makes no plug-in or standalone (is MARLIN_BUILD_PLUGINS off in build/?)."
  exit 1
fi
cmake --build build -j "$jobs" --target "${targets[@]}"

if [ -x scripts/install-plugins.sh ]; then
  bash scripts/install-plugins.sh build
fi

standalone=$(find build -type f -name 'MARLIN' -perm -u+x -path '*Standalone*' 2>/dev/null | head -n 1 || true)
if [ -n "$standalone" ] && [ -n "${DISPLAY:-}" ]; then
  cat <<'TEXT'

Starting MARLIN with its editor on "Supersaw Lead". Click the keys of the keyboard at the
bottom of the window, or play the computer keyboard (the letter rows, from A on a QWERTY
keyboard; the settings menu chooses another layout), to hear it; the arrows beside the sound's
name step through the factory sounds. Turn the knobs in the graph, or type a request such as
"darker" or "add reverb" in the assistant's field on the left ("This patch") and press Return.
To play it from a MIDI keyboard: press "OPTIONS" at the top of the window, choose
"Audio/MIDI Settings...", and tick it under "Active MIDI inputs" (the audio output is chosen
there too). In a VST3 or CLAP host, click into the editor to give it the keys and turn the
playing bar's KEYBOARD switch on to play the computer keyboard there.
Not there yet: opening and saving patch files from the window.
To quit: close the window, or press Ctrl+C here.

TEXT
  exec "$standalone"
elif [ -n "$standalone" ]; then
  echo "Built $standalone; no display is present, so the standalone is not started."
else
  echo "Build finished, but no standalone was built."
fi
