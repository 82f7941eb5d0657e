#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the optimised build with all tests,
# then the core, tools and fuzz-corpus replays again under AddressSanitizer and UBSan.
set -euo pipefail
cd "$(dirname "$0")"
./scripts/deps.sh

jobs=$(nproc)
cmake --preset default -DKESTUL_WERROR=ON
cmake --build --preset default -j "$jobs"
ctest --preset default -j "$jobs"

cmake --preset asan -DKESTUL_WERROR=ON
cmake --build --preset asan -j "$jobs"
ctest --preset asan -j "$jobs"
echo "All tests passed."
