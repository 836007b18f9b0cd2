#!/bin/bash
# orvellasink's parts and pre-roll: max-size-time gives parts of 25 frames
# each with its second of audio, a message per part; max-size-bytes from
# gst-launch-1.0; preroll-time with the trigger signal starts the file 2 s
# of frames and audio before the trigger. Each file is valid under
# avivalidate --strict and counted by ffprobe.
# Usage: gst_parts.sh PLUGIN_DIR GST_PARTS AVIVALIDATE WORKDIR
set -u
plugins=$1 program=$2 validate=$3 work=$4
for tool in gst-launch-1.0 ffprobe; do
  command -v $tool >/dev/null || { echo "SKIP: no $tool"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export GST_PLUGIN_PATH=$plugins GST_REGISTRY=$work/registry.bin
if [ -n "${ORVELLA_GST_PRELOAD:-}" ]; then
  # A sanitized plugin in GStreamer's own processes: the runtime first.
  # GStreamer keeps some allocations to the end on purpose.
  export LD_PRELOAD=$ORVELLA_GST_PRELOAD ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0"
fi
fail() { echo "FAIL: $*"; exit 1; }
# frames and audio bytes
counts() {
  echo "$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets -of csv=p=0 "$1")" \
    "$(ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 "$1" | awk '{ s += $1 } END { print s + 0 }')"
}

timeout 120 "$program" split "p-%02d.avi" >split.txt || fail "the split pipeline failed"
expected="part 0 0 p-00.avi
part 1 25 p-01.avi
part 2 50 p-02.avi
part 3 75 p-03.avi
part 4 100 p-04.avi"
[ "$(cat split.txt)" = "$expected" ] || fail "part messages: $(cat split.txt)"
for f in p-0?.avi; do
  "$validate" --strict "$f" >/dev/null || fail "$f: avivalidate --strict"
  [ "$(counts "$f")" = "25 192000" ] || fail "$f holds $(counts "$f"), not 25 frames and 192000 audio bytes"
done
echo "ok max-size-time: 5 parts of 25 frames and 192000 audio bytes, one message each"

timeout 60 gst-launch-1.0 -q videotestsrc num-buffers=100 ! \
  video/x-raw,format=YUY2,width=64,height=48,framerate=25/1 ! \
  orvellasink location=s-%d.avi max-size-bytes=200000 || fail "max-size-bytes pipeline failed"
total=0 n=0
for f in s-*.avi; do
  size=$(stat -c %s "$f")
  [ "$size" -le 200000 ] || fail "$f: $size bytes, past max-size-bytes"
  "$validate" --strict "$f" >/dev/null || fail "$f: avivalidate --strict"
  total=$((total + $(counts "$f" | cut -d' ' -f1))) n=$((n + 1))
done
[ "$total" = 100 ] && [ "$n" -ge 2 ] || fail "max-size-bytes: $n parts, $total frames"
echo "ok max-size-bytes: $n parts of at most 200000 bytes, $total frames"

timeout 120 "$program" preroll "pre.avi" >preroll.txt || fail "the pre-roll pipeline failed"
"$validate" --strict pre.avi >/dev/null || fail "pre.avi: avivalidate --strict"
# The trigger at frame 100: the file from frame 50, and its audio from 1 s.
[ "$(counts pre.avi)" = "75 576000" ] || fail "pre.avi holds $(counts pre.avi), not 75 frames and 576000 audio bytes"
[ "$(cat preroll.txt)" = "" ] || fail "pre-roll without parts posted: $(cat preroll.txt)"
echo "ok preroll-time: the trigger at frame 100 gives frames 50 to 124 with their audio"
