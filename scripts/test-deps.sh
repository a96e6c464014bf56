#!/usr/bin/env bash
# Test-only set-up: ONNX Runtime from the npm registry and a tiny generated search model,
# placed in .cache/search-model for the sound-search tests. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
cache=.cache
model_dir=$cache/search-model
ort_version=1.23.2

if [ ! -f "$cache/ort/node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1" ]; then
  mkdir -p "$cache/ort"
  npm install --prefix "$cache/ort" --ignore-scripts --no-audit --no-fund --loglevel=error \
      "onnxruntime-node@$ort_version"
fi
mkdir -p "$model_dir"
cp -f "$cache/ort/node_modules/onnxruntime-node/bin/napi-v6/linux/x64/libonnxruntime.so.1" "$model_dir/libonnxruntime.so"
if [ ! -f "$model_dir/model.onnx" ] || [ scripts/make-test-search-model.py -nt "$model_dir/model.onnx" ]; then
  /usr/bin/python3 scripts/make-test-search-model.py "$model_dir"
fi
echo "Search test model ready in $model_dir"
