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
trap 'rm -rf "$TMP"' EXIT
mkdir -p "$TMP/linux" "$TMP/windows"

# The runs: "ID ARGS... OUTPUT-NAME", the corpus and benchmark file names hold no blanks.
: >"$TMP/runs"
i=0
while IFS= read -r f; do
  i=$((i + 1)); echo "d$i decode $f d$i.pam" >>"$TMP/runs"
done < <(find tests/corpus -type f ! -name MANIFEST.tsv ! -name README.md | sort)
for f in bench/corpus/*; do
  case "$f" in */MANIFEST.tsv|*/README.md) continue ;; esac
  for kind in webp png jpg:90; do
    i=$((i + 1)); echo "e$i encode $kind $f e$i.${kind%%:*}" >>"$TMP/runs"
  done
done

# Linux: one process per run.
while read -r id rest; do
  set -- $rest
  out=${*: -1}; args=("${@:1:$#-1}")
  rc=0; "$LINUX/imgtool" "${args[@]}" "$TMP/linux/$out" 2>/dev/null || rc=$?
  echo "$id $rc" >>"$TMP/linux/codes"
done <"$TMP/runs"

# Windows: one Wine start for all runs (a batch file), since starting Wine costs more than a run.
{
  echo "@echo off"
  while read -r id rest; do
    set -- $rest
    out=${*: -1}; args=("${@:1:$#-1}")
    quoted=""; for a in "${args[@]}"; do quoted+=" \"$a\""; done
    echo "\"$WINDOWS/imgtool.exe\"$quoted \"$TMP/windows/$out\" 2>nul"
    # The redirection first: "echo d1 2>>file" would redirect handle 2.
    echo ">>\"$TMP/windows/codes\" echo $id %ERRORLEVEL%"
  done <"$TMP/runs"
} | sed 's/$/\r/' >"$TMP/runs.bat"
"$WINDOWS/wine-run" cmd /c "$TMP/runs.bat" >/dev/null 2>&1 || true

decoded=0 encoded=0 failed=0
while read -r id rest; do
  set -- $rest
  out=${*: -1}
  lrc=$(sed -n "s/^$id \([0-9]*\)\s*$/\1/p" "$TMP/linux/codes")
  wrc=$(sed -n "s/^$id \([0-9]*\)\s*$/\1/p" "$TMP/windows/codes")
  same=1
  if [ "$lrc" != "$wrc" ]; then
    echo "DIFFERENT exit status (Linux $lrc, Windows ${wrc:-none}): imgtool ${rest% *}"; same=0
  elif { [ -e "$TMP/linux/$out" ] || [ -e "$TMP/windows/$out" ]; } && ! cmp -s "$TMP/linux/$out" "$TMP/windows/$out"; then
    echo "DIFFERENT bytes: imgtool ${rest% *}"; same=0
  fi
  if [ "$same" = 0 ]; then failed=$((failed + 1))
  elif [ "${id:0:1}" = d ]; then decoded=$((decoded + 1))
  else encoded=$((encoded + 1)); fi
done <"$TMP/runs"
echo "windows-identity: $decoded decodes of corpus files and $encoded encodes of benchmark images identical; $failed different"
[ "$failed" -eq 0 ]
