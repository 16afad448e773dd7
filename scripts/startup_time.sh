#!/usr/bin/env bash
# Start-up time: from process start to the first painted frame of the window, under a virtual X
# server. Prints each run and the median in milliseconds.
set -euo pipefail
cd "$(dirname "$0")/.."
APP=${PELLORAN_APP:-build/dev/pelloran}
RUNS=${RUNS:-7}
data=$(mktemp -d)
trap 'rm -rf "$data"' EXIT
xvfb-run -a -s "-screen 0 1280x800x24" bash -c '
  app=$1; runs=$2; data=$3
  "$app" >/dev/null 2>&1 & sleep 2; kill $! 2>/dev/null || true; wait 2>/dev/null || true  # warm the file cache
  for i in $(seq "$runs"); do
    start=$(date +%s%3N)
    frame=$(ORVANE_DATA_DIR="$data" PELLORAN_STARTUP_PROBE=1 "$app" 2>/dev/null | sed -n "s/^first-frame-epoch-ms //p")
    echo $((frame - start))
  done' _ "$APP" "$RUNS" "$data" | tee /dev/stderr | sort -n | awk '{a[NR]=$1} END {print "median-ms", a[int((NR+1)/2)]}'
