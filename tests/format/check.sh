#!/usr/bin/env bash
# Every C++ file git tracks in src/, tests/, tools/ and bench/ is laid out as the repository's
# .clang-format says: clang-format --dry-run --Werror names each place that is not.
# Usage: check.sh SOURCE_DIR [CLANG_FORMAT]. Status 77 (skipped) without clang-format or git.
set -euo pipefail
cd "$1"
format=${2:-clang-format}
if ! command -v "$format" >/dev/null || ! git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  echo "format check: needs $format and a git checkout"
  exit 77
fi
git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'tools/*.cpp' 'tools/*.h' 'bench/*.cpp' \
  'bench/*.h' | xargs -0 -r -n 20 -P "$(nproc)" "$format" --dry-run --Werror
