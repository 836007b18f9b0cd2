#!/usr/bin/env bash
# Installs what is missing, builds the native and the 32-bit Windows
# library, and runs every test suite. Fails when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
export WINEDEBUG=-all

echo "== native build and tests"
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLA_WERROR=ON >/dev/null
cmake --build build/native -j"$jobs"
(cd build/native && ctest --output-on-failure)

echo "== win32 build and tests (under Wine)"
cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLA_WERROR=ON >/dev/null
cmake --build build/win32 -j"$jobs"
(cd build/win32 && ctest --output-on-failure -V | grep -E '^[0-9]+: \[|Test #|tests passed|FAILED|Failure' | tail -n 400)
(cd build/win32 && ctest --output-on-failure >/dev/null) || { echo "win32 tests failed"; exit 1; }

echo "all tests passed"
