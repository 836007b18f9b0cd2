#!/usr/bin/env bash
# Installs what is missing, builds the native and the 32-bit Windows
# library, and runs every test suite: native, Windows under Wine, the
# sanitizer build and a bounded fuzz run. Fails when any test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs=$(nproc)
export WINEDEBUG=-all

# GStreamer builds its plugin registry on first use; suites that start
# pipelines in parallel must not race to build it.
gst-inspect-1.0 >/dev/null 2>&1 || true

echo "== native build and tests"
cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLA_WERROR=ON >/dev/null
cmake --build build/native -j"$jobs"
(cd build/native && ctest --output-on-failure -j4)

echo "== win32 build and tests (under Wine)"
cmake -S . -B build/win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-i686.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLA_WERROR=ON >/dev/null
cmake --build build/win32 -j"$jobs"
# The unit suite's own output, to show it really ran under Wine.
(cd build/win32 && wine bin/orvella_unit_tests.exe --gtest_brief=1 | tail -n 5)
(cd build/win32 && ctest --output-on-failure -j4)

echo "== sanitizer build and tests"
bash scripts/sanitize.sh

echo "== fuzzing (${FUZZ_SECONDS:=60} s per target)"
FUZZ_SECONDS=$FUZZ_SECONDS bash scripts/fuzz.sh

echo "all tests passed"
