#!/usr/bin/env bash
# Runs every GoogleTest binary of a build tree (the executables named
# *_tests) under valgrind memcheck, each from its own directory, several at
# a time. Fails when a binary fails, reads or writes memory it must not, or
# leaks (definitely or indirectly lost blocks).
#   scripts/valgrind.sh BUILD_DIR
set -euo pipefail

build=$(cd "${1:?usage: valgrind.sh BUILD_DIR}" && pwd)
mapfile -t binaries < <(find "$build" -type f -name '*_tests' -perm -u+x -not -path '*/CMakeFiles/*' | sort)
if [ ${#binaries[@]} -eq 0 ]; then
  echo "valgrind.sh: no *_tests executables under $build" >&2
  exit 1
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
run_one() {
  local bin=$1 log=$2
  (cd "$(dirname "$bin")" &&
   valgrind --quiet --error-exitcode=99 --leak-check=full \
     --show-leak-kinds=definite,indirect --errors-for-leak-kinds=definite,indirect \
     "$bin" --gtest_brief=1) >"$log" 2>&1
}

jobs=$(nproc)
pids=()
names=()
for i in "${!binaries[@]}"; do
  run_one "${binaries[$i]}" "$logs/$i.log" &
  pids+=($!)
  names+=("${binaries[$i]}")
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do sleep 0.2; done
done

failed=0
for i in "${!pids[@]}"; do
  if wait "${pids[$i]}"; then
    echo "valgrind.sh: ${names[$i]#"$build"/}: clean"
  else
    status=$?
    echo "valgrind.sh: ${names[$i]#"$build"/}: FAILED (exit $status; 99 = memcheck error)"
    cat "$logs/$i.log"
    failed=1
  fi
done
exit $failed
