#!/usr/bin/env bash
# The three builds write the same bytes: avicapture of the native, the
# 32-bit and the 64-bit Windows builds (the last two under Wine) captures the
# same streams through both interfaces (raw types and PCM through the C++
# one; MJPEG, metadata and A-law through the C one; two OpenDML segments),
# and every file must be byte for byte the native one.
# Usage: identical_files.sh NATIVE_CAPTURE WIN32_CAPTURE WIN64_CAPTURE WORK_DIR
native=$1 win32=$2 win64=$3 work=$4
for program in "$native" "$win32" "$win64"; do
  [ -x "$program" ] || [ -f "$program" ] || {
    echo "FAIL: $program is not built (build/native, build/win32 and build/win64 are compared)"
    exit 1
  }
done
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export WINEDEBUG=-all
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=160x120:rate=25 -t 1 -f mjpeg in.mjpg || exit 1
failures=0
while IFS='|' read -r name args; do
  [ -z "$name" ] && continue
  # shellcheck disable=SC2086
  "$native" -q $args "$name.native.avi" </dev/null || { echo "FAIL: $name: native capture"; failures=$((failures + 1)); continue; }
  for build in win32 win64; do
    program=$win32
    [ $build = win64 ] && program=$win64
    # shellcheck disable=SC2086
    wine "$program" -q $args "$name.$build.avi" </dev/null ||
      { echo "FAIL: $name: $build capture"; failures=$((failures + 1)); continue; }
    cmp "$name.native.avi" "$name.$build.avi" ||
      { echo "FAIL: $name: the $build file differs from the native one"; failures=$((failures + 1)); }
  done
done <<'TABLE'
yuy2_opendml|-t yuy2 -s 320x240 -n 30 --audio 2:48000:16
yv12_avi1_pal|--avi1 --pal -t yv12 -s 176x144 -n 25 --audio-ext 6:48000:24:25000 --audio 1:8000:8
rgb24_odd|-t rgb24 -s 33x17 -n 10 --audio 1:44100:16:10000
two_segments|--pal -t uyvy -s 16x16 -n 12600 --audio 1:8000:8
mjpeg_metadata|-t mjpeg -i in.mjpg --info INAM=Tape --stream-name 0=camera --aspect 4:3 --audio-codec alaw
TABLE
segments=$("${native%avicapture}avivalidate" two_segments.native.avi 2>/dev/null | sed -n 's/.*OpenDML, \([0-9]*\) segments.*/\1/p')
[ -z "$segments" ] || [ "$segments" -ge 2 ] || { echo "FAIL: two_segments has $segments segment"; failures=$((failures + 1)); }
[ $failures = 0 ] || exit 1
echo "identical: 5 captures byte for byte the same from the native, win32 and win64 builds"
