#!/usr/bin/env bash
# Screenshots for the README, taken by driving the home screen through a conversion (add images,
# convert to WebP with pictures during the batch and of the question on closing, convert the WebP
# files back to JPG at quality 75) in light and dark, English, Japanese and Chinese:
# docs/<step>-<theme>-<lang>.png. Builds the picture taker first.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/build_env.sh
cmake --preset dev >/dev/null
cmake --build build/dev --target pelloran_screenshots -j "$(nproc)"
mkdir -p docs
# A virtual X server renders with the same fonts and antialiasing as a desktop session.
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x900x24" build/dev/pelloran_screenshots "$PWD/docs"
ls -l docs/*.png
