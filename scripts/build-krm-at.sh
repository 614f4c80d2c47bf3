#!/usr/bin/env bash
# Builds the Quorvandine.krm of an earlier commit, for benchmarks that
# compare this plug-in with an earlier one in the same run:
#
#   scripts/build-krm-at.sh REV DIR     -> DIR/Quorvandine.krm
#
# The commit's tree is exported (not checked out) into DIR/src and built with
# its own win32 preset; the working tree and the branch are not touched.
set -euo pipefail
[ $# -eq 2 ] || { echo "usage: build-krm-at.sh REV DIR" >&2; exit 2; }
rev=$1
dir=$2
cd "$(dirname "$0")/.."
commit=$(git rev-parse --verify -q "$rev^{commit}") || {
  echo "build-krm-at.sh: $rev: no such commit" >&2
  exit 1
}
mkdir -p "$dir"
if [ "$(cat "$dir/commit" 2>/dev/null)" = "$commit" ] && [ -f "$dir/Quorvandine.krm" ]; then
  exit 0
fi
rm -rf "$dir/src" "$dir/Quorvandine.krm" "$dir/commit"
mkdir -p "$dir/src"
git archive "$commit" | tar -x -C "$dir/src"
(cd "$dir/src" && cmake --preset win32 >/dev/null &&
  cmake --build --preset win32 --target Quorvandine -j "${JOBS:-$(nproc)}" >/dev/null)
cp "$dir/src/build/win32/Quorvandine.krm" "$dir/Quorvandine.krm.tmp"
mv "$dir/Quorvandine.krm.tmp" "$dir/Quorvandine.krm"
echo "$commit" > "$dir/commit"
