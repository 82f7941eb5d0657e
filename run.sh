#!/usr/bin/env bash
# Installs what is missing, builds, and regenerates the synthetic samples.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh
cmake --preset default
cmake --build --preset default -j "$(nproc)"
./build/default/bin/framegen --out samples
