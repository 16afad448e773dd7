#!/usr/bin/env bash
# Times our WebP decoder against dwebp on the benchmark corpus in one run and prints the ratios.
#   in-process: bench/webp_decode_bench (decode only, Google Benchmark)
#   whole process: imgtool decode FILE OUT.pam vs dwebp FILE -pam -o OUT.pam (hyperfine)
# Usage: scripts/bench-webp-decode.sh [build-dir]   (default build/release, else build/dev)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-}
if [ -z "$BUILD" ]; then
  if [ -d build/release ]; then BUILD=build/release; else BUILD=build/dev; fi
fi
cmake --build "$BUILD" --target webp_decode_bench imgtool -j2 >/dev/null
CORPUS=$(realpath bench/corpus)
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT

"$BUILD/bench/webp_decode_bench" --benchmark_format=json --benchmark_min_time=1 >"$TMP/ours.json" 2>/dev/null
for f in "$CORPUS"/*.webp; do
  name=$(basename "$f")
  hyperfine -N -i -w 2 -m 10 --export-json "$TMP/$name.json" \
    "dwebp -quiet $f -pam -o $TMP/dwebp.pam" \
    "$BUILD/imgtool decode $f $TMP/ours.pam" >/dev/null 2>&1
done

/usr/bin/python3 - "$TMP" "$CORPUS" <<'PY'
import json, os, sys
tmp, corpus = sys.argv[1], sys.argv[2]
ours = {b["name"].split("/")[1]: b for b in json.load(open(os.path.join(tmp, "ours.json")))["benchmarks"]}
print("wall = elapsed time, cpu = user + system time; ratios are ours / dwebp (below 1.5 is the goal)")
print(f"{'file':44} {'MP/s':>6} {'decode ms':>16} {'imgtool ms':>16} {'dwebp ms':>16} {'decode/dwebp':>13} {'imgtool/dwebp':>14}")
print(f"{'':44} {'':>6} {'wall':>8}{'cpu':>8} {'wall':>8}{'cpu':>8} {'wall':>8}{'cpu':>8} {'wall':>6}{'cpu':>7} {'wall':>6}{'cpu':>8}")
for name in sorted(ours):
    b = ours[name]
    if "error_occurred" in b and b["error_occurred"]:
        print(f"{name:44} skipped: {b.get('error_message', '')}")
        continue
    h = json.load(open(os.path.join(tmp, name + ".json")))["results"]
    dw, dc = h[0]["mean"] * 1e3, (h[0]["user"] + h[0]["system"]) * 1e3
    tw, tc = h[1]["mean"] * 1e3, (h[1]["user"] + h[1]["system"]) * 1e3
    bw, bc = b["real_time"], b["cpu_time"]
    print(f"{name:44} {b['MP/s']:6.1f} {bw:8.1f}{bc:8.1f} {tw:8.1f}{tc:8.1f} {dw:8.1f}{dc:8.1f} {bw/dw:6.2f}{bc/dc:7.2f} {tw/dw:6.2f}{tc/dc:8.2f}")
PY
