#!/usr/bin/env bash
# Installs what is missing, builds, and opens the window with the bundled KISS sample loaded
# (into a throw-away mission archive).
# Without a display it says so and decodes the sample with kestul-cli instead.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"

bin=build/default/bin
sample=samples/kestul-pass.kss
if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  # The sample goes into a throw-away mission archive, removed when the window closes, not
  # into the user's own (build/default/bin/kestul-decoder archives into that).
  data=$(mktemp -d)
  trap 'rm -rf "$data"' EXIT
  echo "This window's mission archive is a temporary one ($data/kestul/archive.sqlite)."
  status=0
  XDG_DATA_HOME="$data" "$bin/kestul-decoder" "$sample" "$@" || status=$?
  exit "$status"
fi

out=build/default/kestul-pass.csv
echo "No display found (DISPLAY and WAYLAND_DISPLAY are unset): decoding $sample with kestul-cli."
"$bin/kestul-cli" -o "$out" "$sample"
echo "CSV written to $out"
