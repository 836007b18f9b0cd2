#!/bin/bash
# Recordings in parts written by avicapture from real DV, MJPEG and H.264
# (key frames every 1 and every 2 seconds) and raw frames with audio at NTSC
# and PAL, with several audio streams: each part is valid under
# avivalidate --strict, begins with a key frame and is read by ffprobe,
# GStreamer and mkvmerge with its exact counts; the counts of the parts add
# up to those of one unsplit capture of the same input, and the packets of
# the parts, concatenated, are that capture's packets (ffmpeg -f framemd5,
# timestamps aside, as every part starts again at 0).
#
# The same for recordings the C interface writes with dropped frames and
# audio written ahead of its frames (PARTS_HOST, cases of the parts table).
#
# Usage: parts_readers.sh AVICAPTURE AVIVALIDATE PARTS_HOST
# Exit status: 0 passed, 1 first failure (on stderr), 77 a reader is missing.
set -u
fail() {
  echo "FAIL: $*" | head -n 12 >&2
  exit 1
}
[ $# -eq 3 ] || { echo "usage: $0 AVICAPTURE AVIVALIDATE PARTS_HOST" >&2; exit 2; }
capture=$(realpath "$1")
validate=$(realpath "$2")
host=$(realpath "$3")
for tool in ffmpeg ffprobe gst-launch-1.0 mkvmerge timeout; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/orvella-parts.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT
cd "$work" || fail "cannot enter $work"

enc() { ffmpeg -nostdin -v error -f lavfi "$@" || fail "ffmpeg could not encode: $*"; }
enc -i testsrc=size=720x480:rate=30000/1001 -t 3 -pix_fmt yuv411p -c:v dvvideo -f rawvideo ntsc.dv
enc -i testsrc=size=320x240:rate=25 -t 4 -c:v mjpeg -q:v 3 -f mjpeg pal.mjpeg
enc -i testsrc=size=320x240:rate=25 -t 6 -c:v libx264 -g 25 -keyint_min 25 -sc_threshold 0 \
  -bf 0 -pix_fmt yuv420p -f h264 key1s.h264
enc -i testsrc=size=320x240:rate=30000/1001 -t 10 -c:v libx264 -g 60 -keyint_min 60 \
  -sc_threshold 0 -pix_fmt yuv420p -f h264 key2s.h264

# name | avicapture arguments | split arguments
cases=(
  "dv-ntsc|-t dv --ntsc -i ntsc.dv --audio 2:48000:16|--split-time 1"
  "mjpeg-pal|-t mjpeg --pal -i pal.mjpeg --audio 2:48000:16|--split-size 300k"
  "h264-key-1s|-t h264 --pal -s 320x240 -i key1s.h264 --audio 2:48000:16|--split-time 2"
  "h264-key-2s|-t h264 --ntsc -s 320x240 -i key2s.h264 --audio 2:48000:16|--split-time 3 --split-size 2M"
  "raw-ntsc|-t yuy2 --ntsc -s 160x120 -d 3.5 --audio 2:48000:16|--split-time 1"
  "raw-pal|-t yuy2 --pal -s 160x120 -d 3.5 --audio 2:44100:16|--split-size 400k"
  "several-audio|-t yuy2 --ntsc -s 160x120 -d 3 --audio 2:48000:16 --audio 1:32000:16 --audio 2:44100:24|--split-time 1"
  # name | host | number of audio streams
  "DroppedRawFrames|host|1"
  "RawPalAudio|host|1"
  "SeveralAudioStreams|host|3"
)

# counts FILE: "frames audio_bytes_0 audio_bytes_1 ..." as ffprobe reads them.
counts() {
  local f=$1 header read line
  header=$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$f")
  read=$(ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
    -of csv=p=0 "$f")
  [ "$header" = "$read" ] || fail "$f: ffprobe counts $header frames in the header, reads $read"
  line=$header
  for ((k = 0; k < naudio; k++)); do
    line+=" $(ffprobe -v error -select_streams a:$k -show_entries packet=size -of csv=p=0 "$f" |
      awk '{ s += $1 } END { print s + 0 }')"
  done
  echo "$line"
}
# packets FILE: stream, size and checksum of every packet, each stream's in
# order (ffmpeg interleaves the streams by time, which starts again in each
# part).
packets() {
  ffmpeg -nostdin -v error -i "$1" -map 0 -c copy -f framemd5 - | grep -v '^#' |
    awk -F, '{ gsub(/ /, ""); print $1, $5, $6 }' | sort -s -n -k1,1
}
# sum "a b c" "d e f": element by element.
sum() { paste -d' ' <(tr ' ' '\n' <<<"$1") <(tr ' ' '\n' <<<"$2") | awk '{ printf "%s%d", (NR > 1 ? " " : ""), $1 + $2 }'; }

for c in "${cases[@]}"; do
  IFS='|' read -r name args split <<<"$c"
  rm -rf "$name" && mkdir "$name"
  if [ "$args" = host ]; then
    naudio=$split
    "$host" "$name" "$name" 2>"$name/log" || fail "$name: parts_host failed: $(cat "$name/log")"
  else
    naudio=$(grep -o -- '--audio ' <<<"$args" | wc -l)
    # shellcheck disable=SC2086
    "$capture" -q $args "$name/whole.avi" 2>"$name/log" || fail "$name: avicapture failed: $(cat "$name/log")"
    # shellcheck disable=SC2086
    "$capture" -q $args $split "$name/part-%02d.avi" 2>"$name/log" ||
      fail "$name: avicapture in parts failed: $(cat "$name/log")"
  fi
  if [ "$args" != host ]; then
    # The first part is never replaced without -y.
    # shellcheck disable=SC2086
    "$capture" -q $args $split "$name/part-%02d.avi" 2>"$name/log"
    [ $? -eq 2 ] && grep -q "part-00.avi exists" "$name/log" ||
      fail "$name: a second run over the parts: $(cat "$name/log")"
  fi
  parts=("$name"/part-*.avi)
  [ "${#parts[@]}" -ge 2 ] || fail "$name: ${#parts[@]} part(s)"
  total=$(counts "$name/whole.avi" | tr ' ' '\n' | sed 's/.*/0/' | paste -sd' ')
  : >"$name/joined"
  for p in "${parts[@]}"; do
    "$validate" --strict "$p" >"$name/validate" 2>&1 || fail "$p: avivalidate --strict: $(cat "$name/validate")"
    first=$(ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 \
      -read_intervals '%+#1' "$p")
    [ "${first:0:1}" = K ] || fail "$p: the first frame is not a key frame ($first)"
    got=$(counts "$p")
    total=$(sum "$total" "$got")
    # GStreamer: every video buffer (one file each, the last kept) and audio byte.
    rm -rf gst && mkdir gst
    pipeline=(filesrc location="$p" ! avidemux name=d d.video_0 ! queue ! multifilesink location=gst/v%d max-files=1)
    for ((k = 0; k < naudio; k++)); do pipeline+=(d.audio_$k ! queue ! filesink location=gst/a$k); done
    out=$(timeout 120 gst-launch-1.0 -q "${pipeline[@]}" 2>&1) || fail "$p: gst-launch failed: $out"
    last=$(ls gst | sed -n 's/^v//p')
    gst_line=$((last + 1))
    for ((k = 0; k < naudio; k++)); do gst_line+=" $(stat -c %s gst/a$k)"; done
    [ "$gst_line" = "$got" ] || fail "$p: GStreamer reads '$gst_line', ffprobe '$got'"
    # mkvmerge remuxes every frame and audio byte.
    rm -f remux.mkv
    out=$(timeout 120 mkvmerge -q -o remux.mkv "$p" 2>&1) || fail "$p: mkvmerge failed: $out"
    mkv_line=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets \
      -of csv=p=0 remux.mkv)
    for ((k = 0; k < naudio; k++)); do
      mkv_line+=" $(ffprobe -v error -select_streams a:$k -show_entries packet=size -of csv=p=0 remux.mkv |
        awk '{ s += $1 } END { print s + 0 }')"
    done
    [ "$mkv_line" = "$got" ] || fail "$p: mkvmerge's remux holds '$mkv_line', ffprobe reads '$got'"
    packets "$p" >>"$name/joined"
  done
  sort -s -n -k1,1 -o "$name/joined" "$name/joined"
  whole=$(counts "$name/whole.avi")
  [ "$total" = "$whole" ] || fail "$name: the parts add up to '$total', the unsplit capture holds '$whole'"
  packets "$name/whole.avi" >"$name/whole.packets"
  cmp -s "$name/joined" "$name/whole.packets" ||
    fail "$name: the parts' packets differ from the unsplit capture's: $(diff "$name/joined" "$name/whole.packets" | head -n 4)"
  echo "ok $name: ${#parts[@]} parts, frames and audio bytes '$whole' (ffprobe, GStreamer, mkvmerge), $(wc -l <"$name/whole.packets") packets equal"
done
