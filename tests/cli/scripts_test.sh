#!/usr/bin/env bash
# The test scripts' own switches: FUZZ_SECONDS=0 skips fuzzing at once (no
# build, no fuzzer, which would take 0 as no time limit at all).
# Usage: scripts_test.sh SOURCE_DIR
source=$1
start=$(date +%s)
out=$(cd "$source" && FUZZ_SECONDS=0 timeout 60 bash scripts/fuzz.sh 2>&1); status=$?
[ $status -eq 0 ] || { echo "FAIL: FUZZ_SECONDS=0 fuzz.sh: exit status $status: $out"; exit 1; }
[ "$out" = "fuzzing skipped (FUZZ_SECONDS=0)" ] || { echo "FAIL: FUZZ_SECONDS=0 fuzz.sh printed: $out"; exit 1; }
[ $(($(date +%s) - start)) -lt 10 ] || { echo "FAIL: FUZZ_SECONDS=0 took time"; exit 1; }
grep -q 'FUZZ_SECONDS" = 0' "$source/scripts/test.sh" || { echo "FAIL: test.sh does not skip fuzzing at 0"; exit 1; }
echo "scripts: FUZZ_SECONDS=0 skips fuzzing"
