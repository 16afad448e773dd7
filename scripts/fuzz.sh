#!/usr/bin/env bash
# Runs one libFuzzer target for a while, seeded with the conformance corpus and our hostile files.
#   bash scripts/fuzz.sh <target> <seconds> [corpus-subfolder ...]
# e.g. bash scripts/fuzz.sh png_fuzzer 1200 png misc
# Findings land in build/fuzz/findings/<target>/; the growing corpus in build/fuzz/work/<target>/.
set -euo pipefail
cd "$(dirname "$0")/.."
target=$1; seconds=$2; shift 2
if [[ ! -x build/fuzz/fuzz/$target ]]; then
    cmake --preset fuzz >/dev/null
    cmake --build build/fuzz --target "$target"
fi
work=build/fuzz/work/$target
findings=build/fuzz/findings/$target
mkdir -p "$work" "$findings"
seeds=("$work" tests/data/hostile)
for sub in "$@"; do seeds+=("tests/corpus/$sub"); done
[[ -d build/fuzz/seeds/$target ]] && seeds+=("build/fuzz/seeds/$target")
exec "build/fuzz/fuzz/$target" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 \
    -max_len=262144 -print_final_stats=1 -artifact_prefix="$findings/" "${seeds[@]}"
