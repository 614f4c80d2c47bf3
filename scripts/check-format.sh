#!/usr/bin/env bash
# Fails when a tracked C or C++ file differs from the house style in
# /.clang-format. Run from CTest; `clang-format -i FILE` fixes a file.
set -euo pipefail
cd "$(dirname "$0")/.."
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  mapfile -t files < <(git ls-files '*.c' '*.cpp' '*.h')
else
  mapfile -t files < <(find plugin render hostlib platform resources frei0r tools tests bench fuzz \
                         -name '*.c' -o -name '*.cpp' -o -name '*.h' 2>/dev/null)
fi
clang-format --dry-run --Werror "${files[@]}"
