#!/usr/bin/env bash
# Builds both trees: build/native (core + tests) and build/windows (landu.exe,
# the same tests and the adapter tests, for Wine).
set -euo pipefail
cd "$(dirname "$0")/.."
type=${LANDU_BUILD_TYPE:-Release}
what=${1:-all}
if [ "$what" = all ] || [ "$what" = native ]; then
  cmake -S . -B build/native -G Ninja -DCMAKE_BUILD_TYPE="$type" >/dev/null
  cmake --build build/native
fi
if [ "$what" = all ] || [ "$what" = windows ]; then
  cmake -S . -B build/windows -G Ninja -DCMAKE_BUILD_TYPE="$type" \
    -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake >/dev/null
  cmake --build build/windows
fi
