#!/usr/bin/env bash
# Compares PNG encoding at zlib level 6 with Pillow and ImageMagick on a 12-MP RGB photo (the
# bench/corpus photo tiled with mirrored copies to 4000x3000), and runs the PNG/GIF benchmarks.
# Usage: scripts/bench-png.sh [build-dir]   (default build/release, else build/dev)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/release}
[ -x "$BUILD/imgtool" ] || BUILD=build/dev
PY=/usr/bin/python3
CONVERT=convert-im6.q16  # ImageMagick by its Debian name: a plain `convert` may be another program
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
SRC=bench/corpus/photo-bythewater-2560x1600.png

"$PY" - "$SRC" "$WORK/in.png" <<'PYEOF'
import sys
from PIL import Image, ImageOps
src = Image.open(sys.argv[1]).convert("RGB")
w, h = src.size
tiles = [[src, ImageOps.mirror(src)], [ImageOps.flip(src), ImageOps.flip(ImageOps.mirror(src))]]
out = Image.new("RGB", (4000, 3000))
for ty in range(0, 3000, h):
    for tx in range(0, 4000, w):
        out.paste(tiles[(ty // h) % 2][(tx // w) % 2], (tx, ty))
out.save(sys.argv[2], compress_level=1)
PYEOF

# Decode once for each tool so that only the encode is compared.
"$PY" -c "from PIL import Image; Image.open('$WORK/in.png').save('$WORK/in.ppm')"

time_it() {  # label, command...
    local label=$1; shift
    local best=999999
    for _ in 1 2 3; do
        local t0 t1
        t0=$(date +%s.%N); "$@" >/dev/null 2>&1; t1=$(date +%s.%N)
        best=$(echo "$t0 $t1 $best" | awk '{d=$2-$1; print (d<$3)?d:$3}')
    done
    printf '%-34s %8.3f s\n' "$label" "$best"
}

echo "12-MP RGB photo, encode to PNG at zlib level 6 (best of 3, decode of a PPM included for the tools):"
time_it "imgtool (ppm -> png, Paeth)" "$BUILD/imgtool" encode png "$WORK/in.ppm" "$WORK/ours.png"
time_it "Pillow (ppm -> png, level 6)" "$PY" -c "from PIL import Image; Image.open('$WORK/in.ppm').save('$WORK/pil.png', compress_level=6)"
time_it "ImageMagick (level 6, Paeth)" "$CONVERT" "$WORK/in.ppm" -define png:compression-level=6 -define png:compression-filter=4 "$WORK/im.png"
ls -l "$WORK"/ours.png "$WORK"/pil.png "$WORK"/im.png | awk '{printf "%-40s %10d bytes\n", $9, $5}'

if [ -x "$BUILD/bench/png_bench" ]; then
    "$BUILD/bench/png_bench" --benchmark_counters_tabular=true
fi
