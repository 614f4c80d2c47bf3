#!/usr/bin/env bash
# Runs the frame benchmarks natively and under Wine (on the real .krm) and
# rewrites the measured part of docs/PERFORMANCE.md (the hand-written part
# above its marker line stays). Expects `make native win32` to have built both
# (make bench does). BENCH_MIN_TIME shortens or lengthens every case;
# BENCH_ONLY=multi runs only the joins of many clips.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
min_time=${BENCH_MIN_TIME:-0.2}
out=build/bench
mkdir -p "$out" docs

multi() {
  # The join uses every core, as ffmpeg does: not pinned.
  echo "bench.sh: joins of many clips (20 x 3 s at 1080p) against concat and ffmpeg's chained xfade"
  python3 bench/multi_bench.py build/native/tools/quorvandine/quorvandine "$out/multi" docs/PERFORMANCE.md >/dev/null
}
if [ "${BENCH_ONLY:-}" = multi ]; then
  [ -e build/native/tools/quorvandine/quorvandine ] || { echo "bench.sh: build the tool first (make native)" >&2; exit 1; }
  multi
  exit 0
fi

native=build/native/bench/frame_bench
krm_bench=build/win32/krm_bench.exe
for f in "$native" build/native/bench/frei0r_bench "$krm_bench" build/win32/Quorvandine.krm \
  build/native/tools/quorvandine/quorvandine; do
  [ -e "$f" ] || { echo "bench.sh: $f is missing; run make bench" >&2; exit 1; }
done

{
  echo "CPU:       $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //')"
  echo "Cores:     $(nproc) (one thread used, pinned to the last core when taskset exists;"
  echo "           the frames on several threads not pinned)"
  echo "Flags:     $(grep -m1 '^flags' /proc/cpuinfo | grep -o -w -E 'ssse3|sse4_2|avx2|avx512f' | tr '\n' ' ')"
  echo "Load:      $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 min, before the run)"
  echo "Native:    $(g++ --version | head -1), RelWithDebInfo (-O2)"
  echo "Win32:     $(i686-w64-mingw32-g++-win32 --version | head -1), Release (-O3), win32 thread model"
  echo "Wine:      $(wine --version 2>/dev/null || echo unknown)"
  echo "Kernel:    $(uname -sr)"
  echo "Min time:  ${min_time} s per case"
} > "$out/machine.txt"

# One core for the whole run (the last one), so that no case migrates mid-way.
pin=()
if command -v taskset >/dev/null 2>&1; then
  pin=(taskset -c "$(($(nproc) - 1))")
fi

# The frames on several threads are not pinned: on a machine shared with
# other work the scheduler finds them idle cores, where a fixed set of cores
# would make them wait. Everything else runs on one core and one thread.

echo "bench.sh: native benchmarks"
"${pin[@]}" "$native" --benchmark_min_time="$min_time" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true --benchmark_filter='-^mt-' \
  --benchmark_out="$out/native.json" --benchmark_out_format=json >/dev/null

echo "bench.sh: native benchmarks on several threads"
"$native" --benchmark_min_time="$min_time" --benchmark_repetitions=5 \
  --benchmark_filter='^mt-' \
  --benchmark_out="$out/native-mt.json" --benchmark_out_format=json >/dev/null

echo "bench.sh: quorvandine.so (frei0r)"
"${pin[@]}" build/native/bench/frei0r_bench --benchmark_min_time="$min_time" --benchmark_repetitions=5 \
  --benchmark_report_aggregates_only=true \
  --benchmark_out="$out/frei0r.json" --benchmark_out_format=json >/dev/null

# The single-core run of the .krm: its default, one thread.
echo "bench.sh: Quorvandine.krm under Wine"
env -u QUORVANDINE_THREADS "${pin[@]}" cmake/wine-run.sh "$root/build/win32/wineprefix" "$krm_bench" \
  build/win32/Quorvandine.krm --min-time="$min_time" > "$out/win32.tsv.tmp"
mv "$out/win32.tsv.tmp" "$out/win32.tsv"

# The one-thread goal is to be no slower than the plug-in was before frames
# were sliced over threads: that commit's .krm, built from the history, is
# timed at 1920x1080 in turns with this one, five rounds each, pinned and on
# one thread like the run above. BENCH_BEFORE_REV names another commit.
before_rev=${BENCH_BEFORE_REV:-b029df2}
echo "bench.sh: one thread at 1920x1080 against the .krm of $before_rev"
if scripts/build-krm-at.sh "$before_rev" build/before; then
  {
    echo "# before $(cat build/before/commit)"
    for round in 1 2 3 4 5; do
      for which in before now; do
        krm=build/before/Quorvandine.krm
        [ "$which" = now ] && krm=build/win32/Quorvandine.krm
        QUORVANDINE_THREADS=1 "${pin[@]}" cmake/wine-run.sh "$root/build/win32/wineprefix" \
          "$krm_bench" "$krm" --min-time="$min_time" --filter=apply/1920x1080 |
          sed "s|^|$which $round\t|"
      done
    done
  } > "$out/win32-before.tsv.tmp"
  mv "$out/win32-before.tsv.tmp" "$out/win32-before.tsv"
else
  echo "bench.sh: no .krm of $before_rev to compare with" >&2
  rm -f "$out/win32-before.tsv"
fi

# Three rounds: a minute in which the machine's other work takes memory
# bandwidth moves every case of one round (the report takes each case's
# median).
# The .krm both ways: QUORVANDINE_THREADS=4, and its default (one thread)
# on the same shared cores; and either way at two sizes either side of its
# threshold.
echo "bench.sh: Quorvandine.krm under Wine on several threads (QUORVANDINE_THREADS=4)"
{
  echo "# cores all $(nproc)"
  for round in 1 2 3; do
    QUORVANDINE_THREADS=4 cmake/wine-run.sh "$root/build/win32/wineprefix" "$krm_bench" \
      build/win32/Quorvandine.krm --min-time="$min_time" --threaded
  done
} > "$out/win32-mt.tsv.tmp"
mv "$out/win32-mt.tsv.tmp" "$out/win32-mt.tsv"
echo "bench.sh: Quorvandine.krm under Wine by default, on the same cores"
{
  echo "# cores all $(nproc)"
  for round in 1 2 3; do
    env -u QUORVANDINE_THREADS cmake/wine-run.sh "$root/build/win32/wineprefix" "$krm_bench" \
      build/win32/Quorvandine.krm --min-time="$min_time" --threaded
  done
} > "$out/win32-mt-default.tsv.tmp"
mv "$out/win32-mt-default.tsv.tmp" "$out/win32-mt-default.tsv"
echo "bench.sh: Quorvandine.krm either side of its threshold, both ways"
{
  for round in 1 2 3; do
    for size in 960x540 1280x720; do
      for threads in default 4; do
        if [ "$threads" = default ]; then set_threads=(env -u QUORVANDINE_THREADS); else
          set_threads=(env QUORVANDINE_THREADS=4); fi
        "${set_threads[@]}" cmake/wine-run.sh "$root/build/win32/wineprefix" "$krm_bench" \
          build/win32/Quorvandine.krm --min-time="$min_time" --threaded --size="$size" \
          --filter=mt-apply/"$size" | sed "s|^|$threads\t|"
      done
    done
  done
} > "$out/win32-threshold.tsv.tmp"
mv "$out/win32-threshold.tsv.tmp" "$out/win32-threshold.tsv"

python3 bench/report.py "$out/native.json" "$out/win32.tsv" "$out/machine.txt" docs/PERFORMANCE.md \
  "$out/frei0r.json"
python3 bench/report_threads.py "$out/native.json" "$out/native-mt.json" "$out/win32.tsv" \
  "$out/win32-mt.tsv" docs/PERFORMANCE.md "$out/win32-before.tsv" "$out/win32-mt-default.tsv" \
  "$out/win32-threshold.tsv"

# The join uses every core, as ffmpeg does: not pinned.
echo "bench.sh: quorvandine's join against ffmpeg's xfade (1080p, 6 s and 60 s clips)"
python3 bench/join_bench.py build/native/tools/quorvandine/quorvandine "$out/join" docs/PERFORMANCE.md >/dev/null
multi
echo "bench.sh: GIF joins: memory at two lengths, and against ffmpeg's split,palettegen,paletteuse"
python3 bench/gif_bench.py build/native/tools/quorvandine/quorvandine "$out/gif" docs/PERFORMANCE.md >/dev/null
# melt runs its own threads, as Kdenlive's renders do: not pinned.
echo "bench.sh: a 50-frame 1080p mix in melt: quorvandine, luma and frei0r.quorvandine"
python3 bench/mlt_bench.py build/native "$out/mlt" docs/PERFORMANCE.md >/dev/null
# Under an Xvfb of its own, Mesa's llvmpipe on every core, as OBS would run.
if [ -x build/native/bench/obs_bench ]; then
  echo "bench.sh: a 1080p transition frame in libobs: quorvandine against OBS's slide and fade"
  python3 bench/obs_bench.py build/native docs/PERFORMANCE.md >/dev/null
else
  echo "bench.sh: no build/native/bench/obs_bench (libobs-dev missing): OBS not timed" >&2
fi
# The page in headless Chromium beside the tool, when make web has built it.
if [ -e build/web/quorvandine.wasm ] && command -v chromium >/dev/null; then
  echo "bench.sh: the page's 20-clip 1080p join in headless Chromium beside quorvandine's"
  python3 bench/web_bench.py build/native/tools/quorvandine/quorvandine build/web "$out/web" docs/PERFORMANCE.md >/dev/null
fi
echo "bench.sh: wrote the measured part of docs/PERFORMANCE.md"
