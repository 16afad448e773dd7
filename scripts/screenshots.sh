#!/usr/bin/env bash
# Screenshots of the window under a virtual X server, light and dark, in English, Russian, Japanese
# and Korean: docs/screenshot-<theme>-<lang>.png. Builds the app first when it is missing.
set -euo pipefail
cd "$(dirname "$0")/.."
APP=${PELLORAN_APP:-build/dev/pelloran}
if [ ! -x "$APP" ]; then
  cmake --preset dev >/dev/null
  cmake --build build/dev --target pelloran -j2
fi
mkdir -p docs
WAIT=${SCREENSHOT_WAIT:-4}
for theme in light dark; do
  for lang in en ru ja ko; do
    data=$(mktemp -d)
    mkdir -p "$data/pelloran"
    printf '{\n  "themeMode": "%s",\n  "locale": "%s"\n}\n' "$theme" "$lang" > "$data/pelloran/settings.json"
    out="docs/screenshot-$theme-$lang.png"
    # The screen is the window's size, so the centred window fills it exactly.
    ORVANE_DATA_DIR="$data" xvfb-run -a -s "-screen 0 1100x760x24" bash -c "
      '$APP' & pid=\$!
      sleep $WAIT
      import -window root '$out'
      kill \$pid; wait \$pid 2>/dev/null || true"
    rm -rf "$data"
    echo "$out"
  done
done
