#!/usr/bin/env bash
# Installs what is missing, builds and starts Pelloran.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(nproc)"
if [ -x build/dev/pelloran ]; then
  exec build/dev/pelloran "$@"
fi
exec build/dev/imgtool "$@"
