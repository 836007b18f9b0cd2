#!/usr/bin/env bash
# Builds orvella_bench and the validator and inspector (Release, in
# build/bench) and runs the full set: every throughput workload on tmpfs and
# on the real disk, close time and memory over capture lengths, the segment
# wall, the readers' cost, then the system call and instruction counts and
# the targets. The report (markdown) goes to stdout and to
# build/bench/benchmarks.md; progress goes to stderr.
#
#   bash bench/run_benchmarks.sh [orvella_bench options...]
#
# ROUNDS (default 5) sets the counted rounds of the throughput workloads,
# LENGTH_ROUNDS (default ROUNDS) those of the capture lengths;
# ORVELLA_BENCH_TMPFS (default /dev/shm) and ORVELLA_BENCH_DISK (default
# build/bench/scratch) the folders. tmpfs is memory: no file larger than
# 4.5 GiB goes there (the one-hour W1 run, 13.6 GB a file, runs on the disk
# only), and one file is written at a time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench
tmpfs=${ORVELLA_BENCH_TMPFS:-/dev/shm}
disk=${ORVELLA_BENCH_DISK:-$build/scratch}
rounds=${ROUNDS:-5}
length_rounds=${LENGTH_ROUNDS:-$rounds}

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DORVELLA_WERROR=ON \
  -DORVELLA_TESTS=OFF -DORVELLA_TOOLS=ON >/dev/null
cmake --build "$build" --target orvella_bench avivalidate aviinspect -j"$(nproc)" >/dev/null
mkdir -p "$disk"

# The largest file each target gets plus room for the library's free-space
# floor; the harness itself skips a target without that much room.
check_room() {
  local dir=$1 need_kib=$2 avail
  avail=$(df -Pk "$dir" | awk 'NR == 2 { print $4 }')
  df -h "$dir" | tail -n 1 >&2
  if (( avail < need_kib )); then
    echo "warning: $dir has $((avail / 1024)) MiB free; its largest file needs $((need_kib / 1024)) MiB" >&2
  fi
}
check_room "$tmpfs" $((4608 * 1024))
check_room "$disk" $((14 * 1024 * 1024))

"$build/bin/orvella_bench" --rounds "$rounds" --length-rounds "$length_rounds" --warmup 1 \
  --tmpfs-dir "$tmpfs" --disk-dir "$disk" --tmpfs-limit-mb 4608 \
  --out "$build/benchmarks.md" "$@"
rmdir "$disk" 2>/dev/null || true
