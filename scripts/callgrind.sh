#!/usr/bin/env bash
# Counts the instructions of the .krm's frames under callgrind: the frames of
# bench/frame_count (undecorated and decorated, on one thread), inside
# krDLLApplyEffect only, so the frames' set-up is not counted. Prints the
# frames' hash and the count; two builds give the same bytes when the hashes
# agree, and the same work when the counts do.
#   scripts/callgrind.sh [BUILD_DIR]   (default build/native)
set -euo pipefail
build=${1:-build/native}
bin=$build/bench/frame_count
[ -x "$bin" ] || { echo "callgrind.sh: $bin is missing; run make native" >&2; exit 1; }
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
QUORVANDINE_THREADS=1 valgrind --tool=callgrind --toggle-collect=krDLLApplyEffect \
  --callgrind-out-file="$out/callgrind.out" "$bin" 2>"$out/log" || { cat "$out/log" >&2; exit 1; }
grep -o 'Collected : [0-9]*' "$out/log" | sed 's/Collected : /instructions (Ir) /'
