#!/usr/bin/env bash
# Builds orvella_bench (Release, in build/bench) and runs the full set:
# every workload on tmpfs and on the real disk, then the system call and
# instruction counts. The report (markdown) goes to stdout and to
# build/bench/benchmarks.md; progress goes to stderr.
#
#   bash bench/run_benchmarks.sh [orvella_bench options...]
#
# ROUNDS (default 5) sets the counted rounds; ORVELLA_BENCH_TMPFS (default
# /dev/shm) and ORVELLA_BENCH_DISK (default build/bench/scratch) the folders.
# The one-hour W1 run writes about 13.6 GB per file, one file at a time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
tmpfs=${ORVELLA_BENCH_TMPFS:-/dev/shm}
disk=${ORVELLA_BENCH_DISK:-$build/scratch}
rounds=${ROUNDS:-5}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVELLA_WERROR=ON \
  -DORVELLA_TESTS=OFF -DORVELLA_TOOLS=OFF >/dev/null
cmake --build "$build" --target orvella_bench -j"$(nproc)" >/dev/null
mkdir -p "$disk"

# The largest file plus room for the library's free-space floor; the
# harness itself skips a target without that much room.
need_kib=$((14 * 1024 * 1024))
for dir in "$tmpfs" "$disk"; do
  avail=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
  df -h "$dir" | tail -n 1 >&2
  if (( avail < need_kib )); then
    echo "warning: $dir has $((avail / 1024)) MiB free; the one-hour W1 run needs 14 GiB" >&2
  fi
done

"$build/bin/orvella_bench" --rounds "$rounds" --warmup 1 --tmpfs-dir "$tmpfs" \
  --disk-dir "$disk" --out "$build/benchmarks.md" "$@"
rmdir "$disk" 2>/dev/null || true
