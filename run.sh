#!/usr/bin/env bash
# Installs what is missing, builds, and opens the window with the bundled KISS sample loaded.
# Without a display it says so and decodes the sample with kestul-cli instead.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"

bin=build/default/bin
sample=samples/kestul-pass.kss
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$bin/kestul-decoder" "$sample" "$@"
fi

out=build/default/kestul-pass.csv
echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): decoding $sample with kestul-cli."
"$bin/kestul-cli" -o "$out" "$sample"
echo "CSV written to $out"
