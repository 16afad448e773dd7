#!/bin/sh
# Lossless WebP encoding: our encoder against cwebp -lossless -z 6 and -z 9 on the benchmark
# corpus, in one run. Prints per file megapixels per second and bits per pixel of each, and the
# ratios ours / cwebp (size: below 1 means smaller files; speed: above 1 means faster).
#
#   scripts/bench-webp-encode.sh [build-dir] [file-filter-regex]
#
# Each side runs PELLORAN_BENCH_REPS times (default 3), each run a fresh process, and its
# fastest run counts, since a shared machine's speed drifts; -z 9 runs once. cwebp times are its own "Time to encode
# picture" (input decoding excluded). cwebp reads no GIF,
# so for the animations it encodes the first frame only; their ratios compare bits per pixel.
# Files that our decoders cannot read yet go through an 8-bit PPM stand-in (ImageMagick, first
# frame, no alpha), and cwebp then encodes the same stand-in.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
filter=${2:-.}
corpus=${PELLORAN_BENCH_CORPUS:-"$root/../shared/bench-corpus"}
reps=${PELLORAN_BENCH_REPS:-3}
[ -d "$corpus" ] || corpus=/work/shared/bench-corpus

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLORAN_TESTS=OFF -DPELLORAN_GUI=OFF >/dev/null
fi
cmake --build "$build" --target webp_encode_bench -j2 >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

# Stand-ins for inputs that our decoders do not read yet (first frame only, 8-bit).
mkdir -p "$tmp/decoded"
for f in "$corpus"/*; do
    name=$(basename "$f")
    case "$name" in MANIFEST.tsv|README.md) continue ;; esac
    echo "$name" | grep -Eq "$filter" || continue
    convert "$f[0]" -depth 8 "ppm:$tmp/decoded/$name.ppm" 2>/dev/null || true
done

# One process per file and run, so that every encode starts cold like a cwebp process does.
for r in $(seq "$reps"); do
    for f in "$corpus"/*; do
        name=$(basename "$f")
        case "$name" in MANIFEST.tsv|README.md) continue ;; esac
        echo "$name" | grep -Eq "$filter" || continue
        pattern=$(printf '%s' "$name" | sed 's/[.[\*^$()+?{|]/\\&/g')
        PELLORAN_BENCH_DECODED_DIR="$tmp/decoded" "$build/bench/webp_encode_bench" \
            --benchmark_filter="^encode/$pattern/" --benchmark_format=json --benchmark_min_time=0 \
            >"$tmp/ours-$r-$name.json" 2>/dev/null
    done
done
/usr/bin/python3 -c '
import json, sys
runs = [json.load(open(f)) for f in sys.argv[2:]]
merged = runs[0]
merged["benchmarks"] = [b for r in runs for b in r["benchmarks"]]
json.dump(merged, open(sys.argv[1], "w"))
' "$tmp/ours.json" "$tmp"/ours-*.json

# Files the benchmark read through a stand-in: cwebp gets the same stand-in.
/usr/bin/python3 -c '
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("label") == "stand-in":
        print(b["name"].split("/")[1])
' "$tmp/ours.json" >"$tmp/standin.txt"

# cwebp on the same input (a PNG of the first frame for GIFs, which cwebp cannot read).
: >"$tmp/cwebp.tsv"
for f in "$corpus"/*; do
    name=$(basename "$f")
    case "$name" in MANIFEST.tsv|README.md) continue ;; esac
    echo "$name" | grep -Eq "$filter" || continue
    in="$f"
    if grep -Fxq "$name" "$tmp/standin.txt"; then
        in="$tmp/decoded/$name.ppm"
    else
        case "$name" in *.gif) convert "$f[0]" "png:$tmp/first.png" && in="$tmp/first.png" ;; esac
    fi
    for z in 6 9; do
        runs=$reps
        [ "$z" = 9 ] && runs=1
        for _ in $(seq "$runs"); do
            log=$(cwebp -lossless -z "$z" -v "$in" -o "$tmp/out.webp" 2>&1) || { echo "cwebp failed on $name" >&2; continue; }
            secs=$(echo "$log" | sed -n 's/.*Time to encode picture: *\([0-9.]*\)s.*/\1/p')
            size=$(stat -c %s "$tmp/out.webp")
            dims=$(echo "$log" | sed -n 's/.*Dimension: *\([0-9]*\) x \([0-9]*\).*/\1 \2/p')
            printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$z" "$secs" "$size" "$dims" >>"$tmp/cwebp.tsv"
        done
    done
done

/usr/bin/python3 - "$tmp/ours.json" "$tmp/cwebp.tsv" <<'PY'
import json, sys
ours = {}
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("error_occurred"):
        continue
    name = b["name"].split("/")[1]
    if name not in ours or b["MP/s"] > ours[name]["MP/s"]:
        ours[name] = b
cw = {}
for line in open(sys.argv[2]):
    name, z, secs, size, *dims = line.rstrip("\n").split("\t")
    w, h = (dims[0].split() + ["0", "0"])[:2] if dims else ("0", "0")
    px = int(w) * int(h)
    if px and secs:
        run = (px / 1e6 / float(secs), int(size) * 8 / px)
        if (name, z) not in cw or run[0] > cw[(name, z)][0]:
            cw[(name, z)] = run
hdr = f"{'file':44} {'ours MP/s':>9} {'ours bpp':>8} | {'z6 MP/s':>8} {'z6 bpp':>7} | {'z9 MP/s':>8} {'z9 bpp':>7} | {'size/z6':>7} {'size/z9':>7} {'speed/z6':>8} {'speed/z9':>8}"
print(hdr)
print("-" * len(hdr))
for name in sorted(set(n for n, _ in cw) | set(ours)):
    o = ours.get(name)
    z6, z9 = cw.get((name, "6")), cw.get((name, "9"))
    om = o["MP/s"] if o else float("nan")
    ob = o["bpp"] if o else float("nan")
    f = lambda t, i: t[i] if t else float("nan")
    r = lambda a, b: a / b if (a == a and b == b and b) else float("nan")
    print(f"{name:44} {om:9.2f} {ob:8.3f} | {f(z6,0):8.2f} {f(z6,1):7.3f} | {f(z9,0):8.2f} {f(z9,1):7.3f} | "
          f"{r(ob, f(z6,1)):7.3f} {r(ob, f(z9,1)):7.3f} {r(om, f(z6,0)):8.3f} {r(om, f(z9,0)):8.3f}")
PY
