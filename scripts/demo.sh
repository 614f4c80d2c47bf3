#!/usr/bin/env bash
# make demo: renders the two built-in clips into out/ (the Makefile has built
# the native and win32 presets first): out/join.mp4 joins them as ffmpeg's
# xfade would, each with its own tone, crossfaded; the MP4 of the transition
# alone goes through the real Quorvandine.krm under Wine, the GIF and the
# contact sheet through the same code linked into the tool (the tests hold
# the two byte-identical).
set -euo pipefail
cd "$(dirname "$0")/.."

tool=build/native/tools/quorvandine/quorvandine
if [ ! -x "$tool" ]; then
  echo "demo: $tool is not built (run make demo, or make native)" >&2
  exit 1
fi
engine=builtin
if [ -f build/win32/Quorvandine.krm ] && [ -f build/win32/krm-host.exe ]; then
  engine=krm
fi
mkdir -p out

start=$(date +%s)
"$tool" -y -o out/join.mp4
"$tool" -y --transition-only --direction grow,shrink --duration 2 --fps 25 --engine "$engine" -o out/preview.mp4
"$tool" -y --transition-only --direction grow,shrink --duration 2 --fps 25 --size 320x180 -o out/preview.gif
"$tool" -y --transition-only --direction grow,shrink --frames 50 --sheet out/sheet.png
end=$(date +%s)

echo "demo: rendered in $((end - start)) s (the transition MP4 through the $engine engine):"
for f in out/join.mp4 out/preview.mp4 out/preview.gif out/sheet.png; do
  echo "  $PWD/$f"
done
