#!/usr/bin/env bash
# JPEG speed against libjpeg-turbo, all measured in the same rounds:
#  - whole process, what a user waits for: `imgtool decode F.jpg out.pam` against `djpeg -pnm`,
#    and `imgtool encode jpg:Q in.ppm out.jpg` against `cjpeg -quality Q -sample 1x1`, for every
#    photo JPEG of the bench corpus (encodes from the PPM djpeg makes of it);
#  - call level: our decode or encode call alone (Google Benchmark, the best kernel set of this
#    processor), against the same whole-process figure of the tool.
# Figures are CPU milliseconds (user + system), so that a busy machine skews them less: medians
# over ROUNDS rounds, each round running every command of a row once in rotating order. The
# range of the per-round ratios shows how noisy the run was. The benchmarks allocate large
# buffers as imgtool does (huge pages, see tools/huge_pages.cpp); the last table repeats the
# call-level figures for every kernel set, and with plain allocation (--small_pages).
#
# Usage: scripts/bench-jpeg.sh [build-dir]   (default build/dev; builds imgtool and the benchmarks)
#        ROUNDS=9 scripts/bench-jpeg.sh      (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-build/dev}
CORPUS=${PELLORAN_BENCH_CORPUS_DIR:-bench/corpus}
ROUNDS=${ROUNDS:-7}
PY=/usr/bin/python3
for tool in djpeg cjpeg "$PY"; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done
cmake --build "$BUILD" --target imgtool jpeg_decode_bench jpeg_encode_bench >/dev/null

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
for f in "$CORPUS"/photo-*.jpg; do
  djpeg -pnm -outfile "$TMP/$(basename "$f" .jpg).ppm" "$f"
done

"$PY" - "$BUILD" "$CORPUS" "$TMP" "$ROUNDS" <<'PYEOF'
import shlex, subprocess, sys
sys.path.insert(0, "scripts")
from speed_compare import measure, ratio_range, benchmark_cpu

build, corpus, tmp, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
sets = [s for s in ("scalar", "sse2", "avx2")
        if subprocess.run([build + "/bench/jpeg_decode_bench", "--benchmark_list_tests",
                           "--benchmark_filter=/" + s + "$"], capture_output=True, text=True).stdout.strip()]
best = sets[-1]

def bench(program, name, *extra):
    return ["%s/bench/%s" % (build, program), "--benchmark_filter=^%s$" % name, "--benchmark_min_time=0.3", *extra]

photos = [("coldripple_2560x1600", "photo-coldripple-2560x1600", "baseline"),
          ("eveningglow_2560x1600", "photo-eveningglow-2560x1600", "baseline"),
          ("fallenleaf_2560x1600", "photo-fallenleaf-2560x1600", "baseline"),
          ("path_4096x2560", "photo-path-4096x2560-progressive", "progressive"),
          ("retina_1411", "photo-retina-1411x1411", "baseline")]
rows = []
for name, file, mode in photos:
    src = "%s/%s.jpg" % (corpus, file)
    rows.append(("decode " + file + ".jpg", "djpeg", "jpeg_decode_bench", "decode/%s_%s/" % (mode, name),
                 [build + "/imgtool", "decode", src, tmp + "/ours.pam"],
                 ["djpeg", "-pnm", "-outfile", tmp + "/djpeg.ppm", src]))
for q in (90, 50):
    for name, file, _ in photos:
        src = "%s/%s.ppm" % (tmp, file)
        rows.append(("encode %s.ppm, quality %d" % (file, q), "cjpeg", "jpeg_encode_bench",
                     "encode_rgb/%s/q%d/" % (name, q),
                     [build + "/imgtool", "encode", "jpg:%d" % q, src, tmp + "/ours.jpg"],
                     ["cjpeg", "-quality", str(q), "-sample", "1x1", "-outfile", tmp + "/cjpeg.jpg", src]))

print("CPU ms, median of %d rounds (range of the per-round ratios in brackets); kernel set %s" % (rounds, best))
print("%-62s %8s %8s %7s %13s %8s %7s %13s" % ("", "tool", "ours", "ratio", "", "call", "ratio", ""))
detail = []
for label, tool, program, prefix, ours, ref in rows:
    medians, samples = measure(rounds, [("process", ref), ("process", ours),
                                        ("benchmark", bench(program, prefix + best))])
    lo, hi = ratio_range(samples[1], samples[0])
    clo, chi = ratio_range(samples[2], samples[0])
    print("%-62s %8.1f %8.1f %7.2f %13s %8.1f %7.2f %13s" % (
        label + " / " + tool, medians[0] * 1e3, medians[1] * 1e3, medians[1] / medians[0], "(%.2f-%.2f)" % (lo, hi),
        medians[2] * 1e3, medians[2] / medians[0], "(%.2f-%.2f)" % (clo, chi)))
    detail.append((label, program, prefix))

print("\nCall level for every kernel set, CPU ms per call (one run each)")
print("%-62s" % "" + "".join("%9s" % s for s in sets) + "%14s" % (best + " plain"))
for label, program, prefix in detail:
    cells = [benchmark_cpu(bench(program, prefix + s)) for s in sets]
    plain = benchmark_cpu(bench(program, prefix + best, "--small_pages"))
    print("%-62s" % label + "".join("%9.1f" % (c * 1e3) for c in cells) + "%14.1f" % (plain * 1e3))
PYEOF
