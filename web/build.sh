#!/usr/bin/env bash
# Builds the page into $1 (build/web): quorvandine.wasm from the core's own
# sources, the page's files, and mediabunny's browser bundle (npm ci).
set -euo pipefail
out=${1:-build/web}
jobs=${2:-4}
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
core=$root/build/web-core
# Debian's emscripten looks for its Node modules (acorn) beside Debian's Node.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}
emcmake cmake -S "$here" -B "$core" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$core" -j "$jobs" --target qv_web
if [ ! -d "$here/node_modules/mediabunny" ]; then (cd "$here" && npm ci --no-audit --no-fund); fi
mkdir -p "$out"
cp "$core/quorvandine.wasm" "$out/"
cp "$here"/page/* "$here/core.js" "$out/"
cp "$here/node_modules/mediabunny/dist/bundles/mediabunny.min.mjs" "$out/mediabunny.js"
# A new offline copy whenever any of the page's files changes.
stamp=$(cd "$out" && cat $(ls | grep -v '^sw.js$' | sort) | sha256sum | cut -c1-12)
sed -i "s/const CACHE = 'quorvandine-[^']*';/const CACHE = 'quorvandine-$stamp';/" "$out/sw.js"
