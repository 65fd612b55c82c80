#!/usr/bin/env bash
# Benchmark of pas2com against Free Pascal and a read-and-write baseline.
#
#   bench/run.sh [--quick] [--kinds stmt,routines,decl,comment] [--work DIR]
#
# Installs hyperfine, fpc and GNU time when they are missing (apt-get), builds the Release compiler in
# build-bench/ (BUILD_DIR overrides), builds the baseline, and runs bench/bench.py, which
# generates every kind and size, times the three commands and prints the table and the
# targets. Exits 1 when a target is missed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(dirname "$here")"
build="${BUILD_DIR:-$root/build-bench}"

need=()
command -v hyperfine >/dev/null || need+=(hyperfine)
command -v fpc >/dev/null || need+=(fpc)
command -v python3 >/dev/null || need+=(python3)
[ -x /usr/bin/time ] || need+=(time)
if ((${#need[@]})); then
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${need[@]}"
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target pas2com -j"$(nproc)" >/dev/null
c++ -std=c++20 -O2 -Wall -Wextra -Werror -o "$build/bench-baseline" "$here/baseline.cpp"

exec python3 "$here/bench.py" --pas2com "$build/pas2com" --baseline "$build/bench-baseline" "$@"
