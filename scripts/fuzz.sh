#!/usr/bin/env bash
# Runs the libFuzzer target over whole requests for the given time:
#   scripts/fuzz.sh SECONDS        (make fuzz FUZZ_SECONDS=N)
# Builds the `fuzz` preset (clang, -fsanitize=fuzzer,address,undefined), then
# fuzzes on two workers starting from the checked-in corpus fuzz/corpus. New
# inputs go to build/fuzz/corpus-new, never into the checked-in corpus; a
# finding is written to build/fuzz/findings/ and fails the run. The last lines
# of the log give executions per second (exec/s) and coverage (cov, ft).
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "fuzz.sh: seconds must be a positive whole number, not '$seconds'" >&2
  exit 2
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target fuzz_apply_effect -j "$(nproc)"

out=build/fuzz
mkdir -p "$out/corpus-new" "$out/findings"
log=$out/fuzz.log
echo "fuzz.sh: fuzzing for ${seconds}s on 2 workers; log in $log"
set +e
"$out/fuzz/fuzz_apply_effect" -fork=2 -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -max_len=256 \
  -artifact_prefix="$out/findings/" -print_final_stats=1 \
  "$out/corpus-new" fuzz/corpus 2>&1 | tee "$log" | grep -E '^#[0-9]+: |INFO: |ERROR|SUMMARY|crash-|leak-|timeout-|Done' 
status=${PIPESTATUS[0]}
set -e
if [ "$status" -ne 0 ] || ls "$out/findings/" | grep -q .; then
  echo "fuzz.sh: the fuzzer found something (exit $status); see $log and $out/findings/" >&2
  exit 1
fi
echo "fuzz.sh: no findings; $(ls "$out/corpus-new" | wc -l) new inputs in $out/corpus-new"
