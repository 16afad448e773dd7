#!/usr/bin/env bash
# Builds the packages: the Debian package of the app and imgtool (build/package/pelloran_*.deb,
# package preset, cpack -G DEB) and the Windows ZIP of imgtool.exe (build/windows/
# pelloran-imgtool-*-win64.zip, windows preset, cpack -G ZIP).
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build_env.sh
cmake --preset package >/dev/null
cmake --build --preset package -j "$(nproc)"
(cd build/package && cpack -G DEB)
cmake --preset windows >/dev/null
cmake --build build/windows --target imgtool -j "$(nproc)"
(cd build/windows && cpack -G ZIP)
ls -l build/package/*.deb build/windows/*.zip
