#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the Linux build, then the
# Windows build (MinGW-w64) with its tests under Wine. Arguments go to both ctest runs.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build_env.sh

cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"
linux=0
ctest --preset dev -j "$(nproc)" "$@" || linux=$?

cmake --preset windows >/dev/null
cmake --build --preset windows -j "$(nproc)"
windows=0
ctest --preset windows -j "$(nproc)" "$@" || windows=$?

[ "$linux" -eq 0 ] || echo "Linux tests failed" >&2
[ "$windows" -eq 0 ] || echo "Windows tests (under Wine) failed" >&2
[ "$linux" -eq 0 ] && [ "$windows" -eq 0 ]
