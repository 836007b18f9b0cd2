#!/usr/bin/env bash
# Builds the libFuzzer targets with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer (coverage over the library and the validator)
# in build/fuzz, and runs each for FUZZ_SECONDS (default 60) from its seed
# corpus in tests/fuzz/corpus/<target>. New inputs collect in
# build/fuzz/corpus/<target>; a finding is written to
# build/fuzz/findings/<target>/ and makes the script fail. Each target's
# progress goes to build/fuzz/logs/<target>.log; FUZZ_SECONDS=0 skips
# fuzzing (libFuzzer would take 0 as no limit at all).
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${FUZZ_SECONDS:-60}
if [ "$seconds" = 0 ]; then
  echo "fuzzing skipped (FUZZ_SECONDS=0)"
  exit 0
fi
targets=(fuzz_writer fuzz_c_writer fuzz_tree fuzz_repair)
CC=clang CXX=clang++ cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DORVELLA_WERROR=ON -DORVELLA_SANITIZE=ON -DORVELLA_BENCH=OFF \
  -DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link >/dev/null
cmake --build build/fuzz -j"${JOBS:-$(nproc)}" --target "${targets[@]}"
export ASAN_OPTIONS=abort_on_error=1:detect_leaks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p build/fuzz/logs
status=0
for target in "${targets[@]}"; do
  mkdir -p "build/fuzz/corpus/$target" "build/fuzz/findings/$target"
  log=build/fuzz/logs/$target.log
  if "build/fuzz/bin/$target" -max_total_time="$seconds" -timeout=60 -max_len=131072 \
    -print_final_stats=1 -artifact_prefix="build/fuzz/findings/$target/" \
    "build/fuzz/corpus/$target" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "PASS $target: ${seconds}s, ${runs:-?} runs (log: $log)"
  else
    echo "FAIL $target: a finding in build/fuzz/findings/$target/ (log: $log)"
    tail -n 60 "$log"
    status=1
  fi
done
exit $status
