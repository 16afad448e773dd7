#!/usr/bin/env bash
# The interface thread during a 20-file batch of large photos: runs the responsiveness test over
# copies of the benchmark corpus's largest photos and prints the longest gap between timer ticks.
set -euo pipefail
cd "$(dirname "$0")/.."
TESTS=${PELLORAN_PRODUCT_TESTS:-build/dev/tests/product_tests}
CORPUS=${PELLORAN_BENCH_CORPUS:-bench/corpus}
if [ ! -x "$TESTS" ]; then
  cmake --preset dev >/dev/null
  cmake --build build/dev --target product_tests -j2
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mapfile -t photos < <(ls "$CORPUS"/photo-*-2560x1600.* "$CORPUS"/photo-*4096x2560* 2>/dev/null)
for i in $(seq 0 19); do
  src=${photos[$((i % ${#photos[@]}))]}
  cp "$src" "$work/$i-$(basename "$src")"
done
PELLORAN_RESPONSIVENESS_DIR="$work" QT_QPA_PLATFORM=offscreen "$TESTS" --gtest_filter='Responsiveness.*'
