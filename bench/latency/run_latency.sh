#!/usr/bin/env bash
# The latency benchmark: every write call of a 40 s real-time capture (UYVY
# 720x576 + 48 kHz stereo PCM, 20.7 MB/s) timed, for the unqueued and the
# queued C interface and for libavformat alone and behind its fifo
# pseudo-muxer; at full speed too. Scenarios:
#   idle       a folder on the machine's own disk
#   throttled  (root) a loop file formatted ext4, its writes capped at
#              30 MB/s by the block cgroup, its share of dirty pages cut by
#              the device's writeback limits, a 150 MB copy onto it 5 s in.
#   flood      the call that starts a segment: 1920x1080 (--hd, a second
#              segment near frame 516), 600 frames, CACHE and SYNC, in the
#              folder on the machine's disk while a dd of 2000 MiB of
#              buffered writes runs again and again beside it (from 3 s
#              before the capture to its end).
#   segment    (root) the same call on the throttled volume: 720x576, 2650
#              frames (a second segment near frame 2565), CACHE and SYNC,
#              the 150 MB copy 99 s in, as the rollover comes.
# Everything it set up (mount, loop device, limits, files) is undone on
# exit, also on failure.
#   bench/latency/run_latency.sh BUILD_DIR [WORK_DIR] [FRAMES]
# MODES="queued direct" picks writers, SCENARIOS=throttled (or idle) one
# scenario.
set -euo pipefail
build=$1
work=${2:-/var/tmp/orvella-latency}
frames=${3:-1000}
bin=$build/bin
modes=(direct queued raw)
[ -x "$bin/orvella_latency_lavf" ] && modes+=(lavf lavf_fifo)
[ -n "${MODES:-}" ] && read -r -a modes <<< "$MODES"
scenarios=${SCENARIOS:-idle throttled}
run() { # MODE FILE ARGS...
  local mode=$1 file=$2
  shift 2
  local program=$bin/orvella_latency
  case $mode in lavf*) program=$bin/orvella_latency_lavf ;; esac
  "$program" "$mode" "$file" --frames "$frames" "$@" || true
  rm -f "$file"
  sync
}

mkdir -p "$work"
loop="" mnt="$work/mnt" dev="" bdi=""
cleanup() {
  set +e
  if [ -n "$dev" ]; then
    echo "$dev 0" > /sys/fs/cgroup/blkio/blkio.throttle.write_bps_device 2>/dev/null
    echo "$dev 0" > /sys/fs/cgroup/blkio.throttle.write_bps_device 2>/dev/null
  fi
  if [ -n "$bdi" ]; then
    echo 0 > "$bdi/strict_limit"
    echo 100 > "$bdi/max_ratio"
  fi
  mountpoint -q "$mnt" && umount "$mnt"
  [ -n "$loop" ] && losetup -d "$loop"
  rm -rf "$work"
}
trap cleanup EXIT

if [[ $scenarios == *idle* ]]; then
  echo "== idle disk ($(df --output=source,fstype "$work" | tail -1)), $frames frames"
  for pace in --realtime ""; do
    for mode in "${modes[@]}"; do run "$mode" "$work/capture.avi" $pace; done
  done
fi
if [[ $scenarios == *flood* ]]; then
  echo "== flood: $(df --output=source,fstype "$work" | tail -1), a 2000 MiB dd beside the capture"
  for durability in "" --sync; do
    for mode in "${modes[@]}"; do
      # The loop ends its own dd when told to stop.
      (trap 'kill $dd 2>/dev/null; exit 0' TERM
       while :; do
         dd if=/dev/zero of="$work/flood.bin" bs=1M count=2000 2>/dev/null &
         dd=$!
         wait $dd
       done) &
      flood=$!
      sleep 3
      run "$mode" "$work/capture.avi" --hd --frames 600 --realtime $durability
      kill "$flood"
      wait "$flood" 2>/dev/null || true
      rm -f "$work/flood.bin"
      sync
    done
  done
fi
[[ $scenarios == *throttled* || $scenarios == *segment* ]] || exit 0

if [ "$(id -u)" != 0 ] || ! command -v losetup > /dev/null; then
  echo "== throttled: skipped (needs root and losetup)"
  exit 0
fi
throttle=/sys/fs/cgroup/blkio/blkio.throttle.write_bps_device
[ -e "$throttle" ] || throttle=/sys/fs/cgroup/blkio.throttle.write_bps_device
if [ ! -e "$throttle" ]; then
  echo "== throttled: skipped (no blkio throttle in this cgroup hierarchy)"
  exit 0
fi
head -c 150M /dev/urandom > "$work/copy.bin"
fallocate -l 3G "$work/volume.img"
loop=$(losetup -f --show "$work/volume.img")
mkfs.ext4 -q -E lazy_itable_init=0,lazy_journal_init=0 "$loop"
mkdir -p "$mnt"
mount "$loop" "$mnt"
dev=$(lsblk -dno MAJ:MIN "$loop" | tr -d ' ')
bdi=/sys/class/bdi/$dev
echo "$dev 31457280" > "$throttle"
echo 1 > "$bdi/strict_limit"
echo 1 > "$bdi/max_ratio"
if [[ $scenarios == *segment* ]]; then
  echo "== segment start, throttled ext4 on $loop: 2650 frames, a 150 MB copy 99 s in"
  for durability in "" --sync; do
    for mode in "${modes[@]}"; do
      (sleep 99; cp "$work/copy.bin" "$mnt/copy.bin") &
      copier=$!
      "$bin/orvella_latency" "$mode" "$mnt/capture.avi" --frames 2650 --realtime $durability || true
      wait "$copier" || true
      rm -f "$mnt/copy.bin" "$mnt/capture.avi"
      sync
    done
  done
fi
[[ $scenarios == *throttled* ]] || exit 0
echo "== throttled ext4 on $loop: 30 MB/s, 1% of the dirty limit, a 150 MB copy 5 s in"
for mode in "${modes[@]}"; do
  (sleep 5; cp "$work/copy.bin" "$mnt/copy.bin") &
  copier=$!
  run "$mode" "$mnt/capture.avi" --realtime
  wait "$copier" || true
  rm -f "$mnt/copy.bin"
  sync
done
