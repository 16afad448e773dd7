#!/usr/bin/env bash
# The batch over the bench corpus: `imgtool convert` to WebP with 1 job and with every core,
# wall time and peak memory (/usr/bin/time -v) of each run, the speed-up, and the memory budget
# the engine used. Every run converts fresh copies, so each writes the same names.
#
# Usage: scripts/bench-batch.sh [build-dir]   (default build/release, else build/dev)
#   RUNS=n       runs per job count (default 3; the best wall time counts)
#   MODE=args    other conversion arguments, e.g. MODE="--mode fromWebp --format png"
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${1:-}
if [ -z "$BUILD" ]; then
  if [ -x build/release/imgtool ]; then BUILD=build/release; else BUILD=build/dev; fi
fi
CORPUS=${PELLORAN_BENCH_CORPUS_DIR:-bench/corpus}
RUNS=${RUNS:-3}
MODE=${MODE:-}
cmake --build "$BUILD" --target imgtool >/dev/null
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 1; }

TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
mapfile -t FILES < <(find "$CORPUS" -maxdepth 1 -type f ! -name '*.md' ! -name '*.tsv' | sort)
bytes=$(cat "${FILES[@]}" | wc -c)
cores=$(nproc)
budget_mib=$(awk '/MemTotal/ { printf "%d", $2 / 2048 }' /proc/meminfo)
echo "bench corpus: ${#FILES[@]} files, $bytes bytes; $cores cores; memory budget $budget_mib MiB (half of the physical memory)"

# Best wall seconds and the largest peak RSS (KiB) over $RUNS runs with $1 jobs.
run_jobs() {
  local jobs=$1 best="" peak=0
  for r in $(seq "$RUNS"); do
    rm -rf "$TMP/in" && mkdir "$TMP/in" && cp "${FILES[@]}" "$TMP/in/"
    # shellcheck disable=SC2086
    /usr/bin/time -v -o "$TMP/time" "$BUILD/imgtool" convert $MODE --jobs "$jobs" "$TMP"/in/* >"$TMP/out" 2>/dev/null || true
    local wall rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$TMP/time")
    rss=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$TMP/time")
    if [ -z "$best" ] || awk "BEGIN { exit !($wall < $best) }"; then best=$wall; fi
    if [ "$rss" -gt "$peak" ]; then peak=$rss; fi
  done
  tail -1 "$TMP/out" >&2
  echo "$best $peak"
}

read -r one one_rss < <(run_jobs 1)
read -r all all_rss < <(run_jobs "$cores")
awk -v one="$one" -v all="$all" -v b="$bytes" -v r1="$one_rss" -v r2="$all_rss" -v c="$cores" -v budget="$budget_mib" 'BEGIN {
  printf "1 job:   %7.2f s  %6.1f MB/s of input  peak %6.0f MiB\n", one, b / one / 1e6, r1 / 1024
  printf "%d jobs:  %7.2f s  %6.1f MB/s of input  peak %6.0f MiB (budget %d MiB)\n", c, all, b / all / 1e6, r2 / 1024, budget
  printf "speed-up %.2fx; wall time with %d jobs is %.2f of 1 job\n", one / all, c, all / one
}'
