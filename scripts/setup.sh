#!/usr/bin/env bash
# Installs the Debian 12 packages the build, the app and the tests need; only what is missing.
set -euo pipefail
PACKAGES=(
  cmake ninja-build g++ pkg-config zlib1g-dev ccache
  qt6-base-dev qt6-translations-l10n libgl-dev
  fonts-material-design-icons-iconfont fonts-noto-core fonts-noto-cjk
  nlohmann-json3-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev hyperfine time
  webp libjpeg-turbo-progs imagemagick libmagickcore-6.q16-6-extra python3-pil gifsicle
  desktop-file-utils
  clang libclang-rt-14-dev clang-format
  g++-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64
  xvfb xauth time
)
missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
