#!/usr/bin/env bash
# Installs what is missing, then runs every test suite: native, the 32-bit
# and 64-bit Windows builds under Wine, the packages (Debian package and
# Python wheels, each installed and used), the sanitizer build and a bounded
# fuzz run (FUZZ_SECONDS per target, default 60; 0 skips fuzzing).
# Each suite's whole output goes to build/logs/SUITE.log; the terminal gets
# one line per suite (and the end of the log of one that failed). Every
# suite runs even when one fails; the script fails at the end if any did.
set -uo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh || exit 1
jobs=${JOBS:-$(nproc)}  # JOBS= caps the parallel build and test jobs
export WINEDEBUG=-all
logs=build/logs
mkdir -p "$logs"
FUZZ_SECONDS=${FUZZ_SECONDS:-60}

# GStreamer builds its plugin registry on first use; suites that start
# pipelines in parallel must not race to build it.
gst-inspect-1.0 >/dev/null 2>&1 || true

summary=()
failed=0
# suite NAME COMMAND...: runs COMMAND with its output in the suite's log.
suite() {
  local name=$1 log=$logs/$1.log start status
  shift
  start=$(date +%s)
  echo "== $name (log: $log)"
  if "$@" >"$log" 2>&1; then status=passed; else status=FAILED; failed=1; fi
  # ctest's and the fuzzers' own verdict lines, and the failing tests.
  grep -E "tests passed|tests failed|^[[:space:]]+[0-9]+ - .*\((Failed|Timeout|SEGFAULT|Not Run|Exception|Subprocess)|^(== |SKIP|PASS|FAIL|wheel|deb)" \
    "$log" | grep -v "^== " | sed 's/^/   /'
  if [ $status = FAILED ]; then
    echo "   -- last lines of $log:"
    tail -n 40 "$log" | sed 's/^/   | /'
  fi
  summary+=("$(printf '%-10s %-7s %5s s' "$name" "$status" $(($(date +%s) - start)))")
}

native() {
  cmake -S . -B build/native -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLA_WERROR=ON &&
    cmake --build build/native -j"$jobs" &&
    (cd build/native && ctest --output-on-failure -j4)
}

# windows ARCH TOOLCHAIN: the cross build and its whole suite under Wine.
windows() {
  cmake -S . -B "build/$1" -DCMAKE_TOOLCHAIN_FILE="cmake/$2" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVELLA_WERROR=ON &&
    cmake --build "build/$1" -j"$jobs" &&
    # The unit suite's own output, to show it really ran under Wine.
    (cd "build/$1" && wine bin/orvella_unit_tests.exe --gtest_brief=1 | tail -n 5) &&
    (cd "build/$1" && ctest --output-on-failure -j4)
}

suite native native
suite win32 windows win32 toolchain-mingw-i686.cmake
suite win64 windows win64 toolchain-mingw-x86_64.cmake
if [ -f scripts/packages.sh ]; then suite packages bash scripts/packages.sh; fi
suite sanitize bash scripts/sanitize.sh
if [ "$FUZZ_SECONDS" = 0 ]; then
  echo "== fuzz: skipped (FUZZ_SECONDS=0)"
  summary+=("$(printf '%-10s %-7s' fuzz skipped)")
else
  suite fuzz env FUZZ_SECONDS="$FUZZ_SECONDS" bash scripts/fuzz.sh
fi

echo
echo "suite      result   time"
printf '%s\n' "${summary[@]}"
if [ $failed != 0 ]; then
  echo "some suites FAILED (their logs are in $logs)"
  exit 1
fi
echo "all tests passed"
