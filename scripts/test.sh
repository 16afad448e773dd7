#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test: the Linux build, then the
# Windows build (MinGW-w64) with its tests under Wine. Arguments go to both ctest runs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# A build folder configured without the compiler cache keeps its setting; new ones use it.
if command -v ccache >/dev/null; then
  export CMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER:-ccache}
  export CMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER:-ccache}
fi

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
