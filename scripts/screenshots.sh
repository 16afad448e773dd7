#!/usr/bin/env bash
# Screenshots for the README, taken by driving the home screen through a conversion (add images,
# convert to WebP with pictures during the batch and of the question on closing, convert the WebP
# files back to JPG at quality 75) in light and dark, English, Japanese and Chinese:
# docs/<step>-<theme>-<lang>.png. Builds the tests first when missing.
set -euo pipefail
cd "$(dirname "$0")/.."
TESTS=${PELLORAN_PRODUCT_TESTS:-build/dev/tests/product_tests}
if [ ! -x "$TESTS" ]; then
  cmake --preset dev >/dev/null
  cmake --build build/dev --target product_tests -j2
fi
mkdir -p docs
# A virtual X server renders with the same fonts and antialiasing as a desktop session.
PELLORAN_SCREENSHOT_DIR="$PWD/docs" QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1400x900x24" \
  "$TESTS" --gtest_filter='Screenshots.*'
ls -l docs/*.png
