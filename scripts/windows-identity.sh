#!/usr/bin/env bash
# The Windows imgtool.exe, run under Wine, against the Linux imgtool: `decode` of every file of the
# conformance corpus and `encode webp|png|jpg:90` of every benchmark image must write the same
# bytes and end with the same exit status. Prints the counts; exits 1 on any difference.
#
# Usage: scripts/windows-identity.sh [linux-build] [windows-build]   (default build/dev and
# build/windows; imgtool is built in both first)
set -euo pipefail
cd "$(dirname "$0")/.."
LINUX=${1:-build/dev}
WINDOWS=${2:-build/windows}
[ -f "$LINUX/build.ninja" ] || cmake --preset dev >/dev/null
[ -f "$WINDOWS/build.ninja" ] || cmake --preset windows >/dev/null
cmake --build "$LINUX" --target imgtool >/dev/null
cmake --build "$WINDOWS" --target imgtool >/dev/null
[ -x "$WINDOWS/wine-run" ] || { echo "$WINDOWS has no wine-run: configure it with the windows preset" >&2; exit 1; }

TMP=$(mktemp -d)
# One Wine server for the whole run: starting it for every program costs more than the program.
WINEPREFIX=$(sed -n 's/^export WINEPREFIX="\(.*\)"$/\1/p' "$WINDOWS/wine-run")
"$WINDOWS/wine-run" cmd /c exit >/dev/null 2>&1 || true
WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver -p 2>/dev/null || true
trap 'WINEPREFIX=$WINEPREFIX /usr/lib/wine/wineserver -k 2>/dev/null || true; rm -rf "$TMP"' EXIT

# compare ID ARGS...: runs both programs with ARGS, where the last argument is the output file's
# name, and compares exit status and bytes.
compare() {
  local id=$1; shift
  local out=${*: -1}; local args=("${@:1:$#-1}")
  local lin="$TMP/$id.linux" win="$TMP/$id.windows"
  local lrc=0 wrc=0
  "$LINUX/imgtool" "${args[@]}" "$lin.$out" 2>/dev/null || lrc=$?
  "$WINDOWS/wine-run" "$WINDOWS/imgtool.exe" "${args[@]}" "$win.$out" 2>/dev/null || wrc=$?
  if [ "$lrc" != "$wrc" ]; then
    echo "DIFFERENT exit status ($lrc on Linux, $wrc on Windows): imgtool ${args[*]}"
    return 1
  fi
  if [ -e "$lin.$out" ] || [ -e "$win.$out" ]; then
    if ! cmp -s "$lin.$out" "$win.$out"; then
      echo "DIFFERENT bytes: imgtool ${args[*]}"
      return 1
    fi
  fi
  rm -f "$lin.$out" "$win.$out"
}

decoded=0 encoded=0 failed=0
i=0
while IFS= read -r -d '' f; do
  i=$((i + 1))
  if compare "d$i" decode "$f" out.pam; then decoded=$((decoded + 1)); else failed=$((failed + 1)); fi
done < <(find tests/corpus -type f ! -name MANIFEST.tsv ! -name README.md -print0 | sort -z)
for f in bench/corpus/*; do
  case "$f" in */MANIFEST.tsv|*/README.md) continue ;; esac
  for kind in webp png jpg:90; do
    i=$((i + 1))
    ext=${kind%%:*}
    if compare "e$i" encode "$kind" "$f" "out.$ext"; then encoded=$((encoded + 1)); else failed=$((failed + 1)); fi
  done
done
echo "windows-identity: decode $decoded corpus files, encode $encoded benchmark runs identical; $failed different"
[ "$failed" -eq 0 ]
