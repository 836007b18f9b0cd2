#!/usr/bin/env bash
# Builds the whole native suite with AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer in build/sanitize and runs every test there.
# The benchmarks stay out: they count instructions under valgrind, which
# cannot run sanitized code.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${JOBS:-$(nproc)}  # JOBS= caps the parallel build and test jobs
cmake -S . -B build/sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLA_WERROR=ON \
  -DORVELLA_SANITIZE=ON -DORVELLA_BENCH=OFF >/dev/null
cmake --build build/sanitize -j"$jobs"
# verify_asan_link_order=0: the packaging test builds a plain host against
# the sanitized shared library, which brings the runtime in after libc.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1:verify_asan_link_order=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
(cd build/sanitize && ctest --output-on-failure -j"$jobs")

# The library's threads under ThreadSanitizer (clang): the queued writer's,
# the closer of a recording in parts and the unqueued writer's helper, their
# suites alone; a data race between the host's thread and the library's
# fails them.
if command -v clang++ >/dev/null; then
  CC=clang CXX=clang++ cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVELLA_WERROR=ON -DORVELLA_BENCH=OFF -DORVELLA_GSTREAMER=OFF \
    -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread >/dev/null
  cmake --build build/tsan -j"$jobs" --target orvella_queue_tests orvella_parts_tests \
    parts_kill_child avivalidate avirecover orvella_helper_tests orvella_reliability_tests \
    orvella_capi_tests checkpoint_kill_child
  export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
  build/tsan/bin/orvella_queue_tests --gtest_brief=1
  build/tsan/bin/orvella_parts_tests --gtest_brief=1
  # The unqueued writer's helper thread (checkpoint and reservation while
  # the host writes on): its own tests, its fault sweep, its kill test.
  build/tsan/bin/orvella_helper_tests --gtest_brief=1
  build/tsan/bin/orvella_reliability_tests --gtest_brief=1 --gtest_filter='*HelperFaults*'
  build/tsan/bin/orvella_capi_tests --gtest_brief=1 \
    --gtest_filter='KilledCapture.DuringABackgroundCheckpoint*'
fi
