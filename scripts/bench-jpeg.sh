#!/usr/bin/env bash
# JPEG speed against libjpeg-turbo in one run: our decoder vs `djpeg -dct int -nosmooth` and our
# encoder (quality 90, 4:4:4) vs `cjpeg -quality 90 -sample 1x1`, on the photos of the bench
# corpus. Times are CPU seconds (user + system), so a busy machine skews them less; the tools'
# times include reading and writing their files, ours the decode or encode call alone.
#
# Usage: scripts/bench-jpeg.sh [build-dir]   (default build/dev; builds the two benchmarks)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/dev}
CORPUS=${PELLORAN_BENCH_CORPUS_DIR:-bench/corpus}
RUNS=${RUNS:-5}
for tool in djpeg cjpeg python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
cmake --build "$BUILD" --target jpeg_decode_bench jpeg_encode_bench >/dev/null

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

# CPU seconds per run of a command, over $RUNS runs.
cpu_per_run() {
  local s
  s=$( { /usr/bin/env time -f "%U %S" bash -c "for i in \$(seq $RUNS); do $1 >/dev/null; done" ; } 2>&1 | tail -1)
  python3 -c "import sys; u,s=map(float,'$s'.split()); print((u+s)/$RUNS)"
}

# Our CPU seconds per iteration for one benchmark.
ours() {
  "$BUILD/bench/$1" --benchmark_filter="$2\$" --benchmark_min_time=1 --benchmark_format=json 2>/dev/null |
    python3 -c 'import json,sys; b=json.load(sys.stdin)["benchmarks"][0]; print(b["cpu_time"] * {"ms":1e-3,"us":1e-6,"ns":1e-9,"s":1}[b["time_unit"]])'
}

printf '%-46s %10s %10s %8s\n' "decode" "ours ms" "djpeg ms" "ratio"
declare -A DECODE=(
  [baseline_eveningglow_2560x1600]=photo-eveningglow-2560x1600.jpg
  [baseline_retina_1411]=photo-retina-1411x1411.jpg
  [progressive_path_4096x2560]=photo-path-4096x2560-progressive.jpg
)
for name in baseline_eveningglow_2560x1600 baseline_retina_1411 progressive_path_4096x2560; do
  file="$CORPUS/${DECODE[$name]}"
  o=$(ours jpeg_decode_bench "decodeFile/$name")
  r=$(cpu_per_run "djpeg -dct int -nosmooth -pnm '$file'")
  python3 -c "print('%-46s %10.1f %10.1f %8.2f' % ('$name', $o*1e3, $r*1e3, $o/$r))"
done

djpeg -pnm "$CORPUS/photo-eveningglow-2560x1600.jpg" >"$TMP/photo.ppm"
printf '\n%-46s %10s %10s %8s\n' "encode 2560x1600 RGB" "ours ms" "cjpeg ms" "ratio"
for q in 90 50; do
  o=$(ours jpeg_encode_bench "BM_EncodeRgb/$q")
  r=$(cpu_per_run "cjpeg -quality $q -sample 1x1 '$TMP/photo.ppm'")
  python3 -c "print('%-46s %10.1f %10.1f %8.2f' % ('quality $q', $o*1e3, $r*1e3, $o/$r))"
done
