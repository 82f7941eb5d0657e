#!/usr/bin/env bash
# Makes the pictures of the window in docs/ again, after a change to the window: builds the
# program, then opens the real window on a virtual X display with the bundled KISS sample
# loaded from ~/passes/kestul-pass.kss of a made-up user "op". The home folder /home/op exists
# only inside a private mount namespace (unshare), so no folder of the machine the pictures
# are made on shows in their status line, and nothing outside the namespace is touched.
# The live picture is taken against a TNC played by window-shots on 127.0.0.1:8001; the
# namespace has a network of its own (only its loopback), so that port is always free there.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target window-shots

if ! unshare --map-root-user --mount --net ip link set lo up 2>/dev/null; then
  echo "screenshots.sh needs user namespaces (unshare --map-root-user --mount --net)" >&2
  exit 1
fi

# Everything the namespace needs lies outside /home, which the namespace covers.
work=$(mktemp -d -p /tmp kestul-shots.XXXXXX)
trap 'rm -rf "$work"' EXIT
cp build/default/bin/window-shots samples/kestul-pass.kss "$work/"
mkdir "$work/out"

unshare --map-root-user --mount --net bash -euo pipefail -c '
  work=$1
  ip link set lo up
  mount -t tmpfs -o mode=0755 tmpfs /home
  mkdir -p /home/op/passes
  cp "$work/kestul-pass.kss" /home/op/passes/
  cd /home/op
  HOME=/home/op xvfb-run --auto-servernum --server-args="-screen 0 1280x1024x24" \
    "$work/window-shots" "$work/out" /home/op/passes/kestul-pass.kss
' screenshots "$work"

cp "$work"/out/*.png docs/
echo "pictures written to docs/"
