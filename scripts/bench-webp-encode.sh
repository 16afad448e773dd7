#!/bin/sh
# Lossless WebP encoding: our encoder against cwebp -lossless -z 6 and -z 9 on the benchmark
# corpus, in one run. Prints per file megapixels per second and bits per pixel of each, and the
# ratios ours / cwebp (size: below 1 means smaller files; speed: above 1 means faster).
#
#   scripts/bench-webp-encode.sh [build-dir] [file-filter-regex]
#
# Then the whole process, as a user runs it: `imgtool encode webp` with 1 and 2 threads against
# `cwebp -lossless -z 6` and `cwebp -lossless -z 6 -mt`, the four commands taking turns run by
# run (PELLORAN_BENCH_WHOLE_REPS runs each, default 5; the median counts), with wall time and
# peak memory per pixel (from two more runs of each, untimed, under /usr/bin/time).
# PELLORAN_BENCH_PART=call or =process runs only that part.
#
# Each side runs PELLORAN_BENCH_REPS times (default 3), each run a fresh process, ours and
# cwebp -z 6 taking turns file by file, and its fastest run counts, since a shared machine's
# speed drifts; -z 9 runs once. cwebp times are its own "Time to encode picture" (input
# decoding excluded). cwebp reads no GIF, so for the animations it encodes the first frame
# only; their ratios compare bits per pixel.
# Files that our decoders cannot read yet go through an 8-bit PPM stand-in (ImageMagick, first
# frame, no alpha), and cwebp then encodes the same stand-in.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-"$root/build/release"}
filter=${2:-.}
corpus=${PELLORAN_BENCH_CORPUS:-"$root/bench/corpus"}
reps=${PELLORAN_BENCH_REPS:-3}

if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLORAN_TESTS=OFF -DPELLORAN_GUI=OFF >/dev/null
fi
part=${PELLORAN_BENCH_PART:-both}
if [ "$part" = process ]; then targets=imgtool; else targets="webp_encode_bench imgtool"; fi
# shellcheck disable=SC2086
cmake --build "$build" --target $targets -j2 >/dev/null

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM

if [ "$part" != process ]; then
# Stand-ins for inputs that our decoders do not read yet (first frame only, 8-bit).
mkdir -p "$tmp/decoded"
for f in "$corpus"/*; do
    name=$(basename "$f")
    case "$name" in MANIFEST.tsv|README.md) continue ;; esac
    echo "$name" | grep -Eq "$filter" || continue
    convert-im6.q16 "$f[0]" -depth 8 "ppm:$tmp/decoded/$name.ppm" 2>/dev/null || true
done

# Files our decoders cannot read yet, as the benchmark reports them (filled by the first run).
: >"$tmp/standin.txt"

# cwebp's input for a file: the same stand-in, or a PNG of the first frame for GIFs.
cwebp_input() {
    name=$1
    f="$corpus/$name"
    if grep -Fxq "$name" "$tmp/standin.txt"; then
        echo "$tmp/decoded/$name.ppm"
    else
        case "$name" in
            *.gif)
                [ -f "$tmp/first-$name.png" ] || convert-im6.q16 "$f[0]" "png:$tmp/first-$name.png"
                echo "$tmp/first-$name.png" ;;
            *) echo "$f" ;;
        esac
    fi
}

run_cwebp() {
    name=$1 z=$2 in=$3
    log=$(cwebp -lossless -z "$z" -v "$in" -o "$tmp/out.webp" 2>&1) || { echo "cwebp failed on $name" >&2; return 0; }
    secs=$(echo "$log" | sed -n 's/.*Time to encode picture: *\([0-9.]*\)s.*/\1/p')
    size=$(stat -c %s "$tmp/out.webp")
    dims=$(echo "$log" | sed -n 's/.*Dimension: *\([0-9]*\) x \([0-9]*\).*/\1 \2/p')
    printf '%s\t%s\t%s\t%s\t%s\n' "$name" "$z" "$secs" "$size" "$dims" >>"$tmp/cwebp.tsv"
}

# One process per file and run, so that every encode starts cold like a cwebp process does.
# Our runs and cwebp's -z 6 runs alternate file by file, so that both sides see the machine in
# the same state (a shared machine's speed drifts over minutes).
: >"$tmp/cwebp.tsv"
for r in $(seq "$reps"); do
    for f in "$corpus"/*; do
        name=$(basename "$f")
        case "$name" in MANIFEST.tsv|README.md) continue ;; esac
        echo "$name" | grep -Eq "$filter" || continue
        pattern=$(printf '%s' "$name" | sed 's/[.[\*^$()+?{|]/\\&/g')
        PELLORAN_BENCH_DECODED_DIR="$tmp/decoded" "$build/bench/webp_encode_bench" \
            --benchmark_filter="^encode/$pattern/" --benchmark_format=json --benchmark_min_time=0 \
            >"$tmp/ours-$r-$name.json" 2>/dev/null
        if [ "$r" = 1 ]; then
            # Files the benchmark read through a stand-in: cwebp gets the same stand-in.
            /usr/bin/python3 -c '
import json, sys
for b in json.load(open(sys.argv[1]))["benchmarks"]:
    if b.get("label") == "stand-in":
        print(b["name"].split("/")[1])
' "$tmp/ours-$r-$name.json" >>"$tmp/standin.txt"
        fi
        run_cwebp "$name" 6 "$(cwebp_input "$name")"
    done
done
/usr/bin/python3 -c '
import json, sys
runs = [json.load(open(f)) for f in sys.argv[2:]]
merged = runs[0]
merged["benchmarks"] = [b for r in runs for b in r["benchmarks"]]
json.dump(merged, open(sys.argv[1], "w"))
' "$tmp/ours.json" "$tmp"/ours-*.json

# -z 9, once per file.
for f in "$corpus"/*; do
    name=$(basename "$f")
    case "$name" in MANIFEST.tsv|README.md) continue ;; esac
    echo "$name" | grep -Eq "$filter" || continue
    run_cwebp "$name" 9 "$(cwebp_input "$name")"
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
fi

[ "$part" = call ] && exit 0
echo
echo "whole process: median of ${PELLORAN_BENCH_WHOLE_REPS:-5} alternating runs; load before: $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 - "$build/imgtool" "$corpus" "$filter" "$tmp" "${PELLORAN_BENCH_WHOLE_REPS:-5}" <<'PY'
import os, re, statistics, subprocess, sys, time
imgtool, corpus, pattern, tmp, reps = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])

rss_file = os.path.join(tmp, "rss")

def run(cmd):
    """Wall seconds of one process, started straight from here: a wrapper such as /usr/bin/time
    would add its own start (a few milliseconds) to every run, which weighs on the faster side."""
    start = time.perf_counter()
    status = subprocess.run(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    wall = time.perf_counter() - start
    if status != 0:
        raise RuntimeError("failed: " + " ".join(cmd))
    return wall

def peak_kib(cmd):
    """Peak resident KiB of one untimed run (/usr/bin/time: a child of this script would report at
    least the script's own size)."""
    status = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", rss_file] + cmd,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode
    if status != 0:
        raise RuntimeError("failed: " + " ".join(cmd))
    return int(open(rss_file).read().split()[-1])

def pixels(path):
    out = subprocess.run([imgtool, "info", path], capture_output=True, text=True).stdout
    w = re.search(r'"width":\s*(\d+)', out)
    h = re.search(r'"height":\s*(\d+)', out)
    return int(w.group(1)) * int(h.group(1)) if w and h else 0

names = sorted(n for n in os.listdir(corpus) if n not in ("MANIFEST.tsv", "README.md") and re.search(pattern, n))
out = os.path.join(tmp, "whole.webp")
print(f"{'file':40} {'MP':>5} | {'ours1 s':>7} {'ours2 s':>7} {'z6 s':>7} {'z6mt s':>7} | {'z6/ours1':>8} {'mt/ours2':>8} | "
      f"{'B/px 1':>6} {'B/px 2':>6} {'B/px z6':>7} | same")
ratios1, ratios2 = [], []
for name in names:
    src = os.path.join(corpus, name)
    if name.endswith(".gif"):
        # cwebp reads no GIF: both encode the first frame as a PNG.
        png = os.path.join(tmp, name + ".png")
        subprocess.run(["convert-im6.q16", src + "[0]", "png:" + png], check=True)
        src = png
    px = pixels(src)
    cmds = {
        "ours1": [imgtool, "encode", "--threads", "1", "webp", src, out + ".1"],
        "ours2": [imgtool, "encode", "--threads", "2", "webp", src, out + ".2"],
        "z6": ["cwebp", "-quiet", "-lossless", "-z", "6", src, "-o", out + ".z6"],
        "z6mt": ["cwebp", "-quiet", "-lossless", "-z", "6", "-mt", src, "-o", out + ".mt"],
    }
    times = {k: [] for k in cmds}
    rss = {k: 0 for k in cmds}
    try:
        for _ in range(reps):
            for k, cmd in cmds.items():
                times[k].append(run(cmd))
        # Peak memory apart from the timed runs, the higher of two (huge pages come and go).
        for k, cmd in cmds.items():
            rss[k] = max(peak_kib(cmd), peak_kib(cmd))
    except RuntimeError as e:
        print(f"{name:40} {e}")
        continue
    med = {k: statistics.median(v) for k, v in times.items()}
    same = open(out + ".1", "rb").read() == open(out + ".2", "rb").read()
    r1, r2 = med["z6"] / med["ours1"], med["z6mt"] / med["ours2"]
    ratios1.append(r1)
    ratios2.append(r2)
    bpp = lambda k: rss[k] * 1024 / px if px else float("nan")
    print(f"{name:40} {px / 1e6:5.2f} | {med['ours1']:7.3f} {med['ours2']:7.3f} {med['z6']:7.3f} {med['z6mt']:7.3f} | "
          f"{r1:8.2f} {r2:8.2f} | {bpp('ours1'):6.1f} {bpp('ours2'):6.1f} {bpp('z6'):7.1f} | {'yes' if same else 'NO'}")
if ratios1:
    print(f"{'median':40} {'':5} | {'':7} {'':7} {'':7} {'':7} | {statistics.median(ratios1):8.2f} {statistics.median(ratios2):8.2f} |")
    print(f"{'lowest':40} {'':5} | {'':7} {'':7} {'':7} {'':7} | {min(ratios1):8.2f} {min(ratios2):8.2f} |")
print(f"load after: {open('/proc/loadavg').read().split()[:3]}")
PY
