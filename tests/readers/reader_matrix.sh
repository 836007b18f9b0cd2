#!/bin/bash
# More readers over captures of both interfaces and over killed captures as
# they stand: VLC (remuxing through its demuxer), exiftool, OpenCV (its own
# AVI reader and its ffmpeg backend) and, under Wine, a Video for Windows
# AVIFile host and a DirectShow host (windows/*.c*). Each closed file is
# compared with an ffmpeg-written copy of the same streams, so that a
# reader's own habit (the same on the copy) is told from a fault of ours; a
# killed capture must read to within a second of what avirecover makes of
# it.
#
# xine comes in through xine_probe.c where its library is installed.
#
# Usage: reader_matrix.sh BIN_DIR [XINE_PROBE]   (where avicapture and
# avirecover are; the built xine_probe)
# Exit status: 0 all passed, 1 first failure, 77 ffmpeg is missing.
set -u

fail() {
  echo "FAIL: $*" | head -n 12 >&2
  exit 1
}
note() { echo "note: $*"; }
have() { command -v "$1" >/dev/null 2>&1; }

[ $# -ge 1 ] && [ $# -le 2 ] || { echo "usage: $0 BIN_DIR [XINE_PROBE]" >&2; exit 2; }
bin=$(realpath "$1")
xine_probe=${2:+$(realpath "$2")}
src=$(dirname "$(realpath "$0")")/windows
for tool in ffmpeg ffprobe; do have "$tool" || { echo "SKIP: $tool is not installed"; exit 77; }; done
export WINEDEBUG=-all

work=$(mktemp -d "${TMPDIR:-/tmp}/orvella-matrix.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cd "$work" || fail "cannot enter $work"

# Sources: 100 MJPEG frames, 100 H.264 frames with a key frame every 25, and
# 10 s of H.264 for the killed capture; all 160x120 at 25 frames a second.
gen() { ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=160x120:rate=25 "$@"; }
gen -t 4 -c:v mjpeg -q:v 5 -f mjpeg in.mjpeg || fail "ffmpeg: no MJPEG"
gen -t 4 -c:v libx264 -g 25 -bf 0 -pix_fmt yuv420p -f h264 in.h264 || fail "ffmpeg: no H.264"
gen -t 10 -c:v libx264 -g 25 -bf 0 -pix_fmt yuv420p -f h264 long.h264 || fail "ffmpeg: no H.264"

capture() { "$bin/avicapture" "$@" 2>capture.err || fail "avicapture $*: $(cat capture.err)"; }
# name | avicapture arguments | video frames | key frames
cat >files <<'LIST'
yuy2_odml|-s 64x48 -n 100 --pal --opendml --audio 2:48000:16|100|100
mjpeg_avi1|-t mjpeg -i in.mjpeg --pal --avi1 --audio 2:48000:16|100|100
mjpeg_odml|-t mjpeg -i in.mjpeg --pal --opendml|100|100
h264_avi1|-t h264 -s 160x120 -i in.h264 --pal --avi1 --audio 2:48000:16|100|4
h264_odml|-t h264 -s 160x120 -i in.h264 --pal --opendml|100|4
LIST
names=()
while IFS='|' read -r name args frames keys; do
  # shellcheck disable=SC2086
  capture $args "$name.avi"
  ffmpeg -nostdin -v error -y -i "$name.avi" -map 0 -c copy "ref_$name.avi" ||
    fail "$name: ffmpeg cannot copy it"
  names+=("$name")
done <files

# Killed for real after 2.6 s of paced capture (SIGKILL): as they stand,
# and recovered copies that say how many frames they hold.
"$bin/avicapture" --realtime -d 60 -s 64x48 --pal --audio 2:48000:16 killed_yuy2.avi 2>/dev/null &
pid1=$!
"$bin/avicapture" --realtime -t h264 -s 160x120 -i long.h264 --pal killed_h264.avi 2>/dev/null &
pid2=$!
# ffmpeg's own capture of the same H.264 stream, killed the same way (each
# packet flushed, or nothing would be on disk): what a reader makes of an
# unclosed file without an index, whoever wrote it.
ffmpeg -nostdin -v error -y -re -i long.h264 -c copy -flush_packets 1 ffkilled_h264.avi 2>/dev/null &
pid3=$!
sleep 2.6
kill -KILL $pid1 $pid2 $pid3
wait $pid1 $pid2 $pid3 2>/dev/null
for k in yuy2 h264; do
  cp "killed_$k.avi" "rec_$k.avi"
  "$bin/avirecover" "rec_$k.avi" >recover.log 2>&1 || fail "avirecover killed_$k.avi: $(cat recover.log)"
done
chmod 644 ./*.avi

count_video() {  # video packets of a file, by ffprobe
  ffprobe -v error -select_streams v:0 -count_packets -show_entries stream=nb_read_packets \
    -of csv=p=0 "$1" 2>/dev/null | head -n 1
}
keys_of() {  # key frames by ffprobe's packet flags
  ffprobe -v error -select_streams v:0 -show_entries packet=flags -of csv=p=0 "$1" | grep -c K
}

# VLC: its demuxer's packets, remuxed to AVI by its stream output. VLC
# refuses to run as root.
vlc_frames() {
  local out=$work/vlc/$(basename "$1" .avi).avi as=()
  mkdir -p "$work/vlc" && chmod 777 "$work/vlc"
  rm -f "$out"
  [ "$(id -u)" = 0 ] && as=(setpriv --reuid=65534 --regid=65534 --clear-groups env HOME=/tmp)
  timeout 60 "${as[@]}" cvlc -q --play-and-exit --no-sout-audio \
    --sout "#std{access=file,mux=avi,dst=$out}" "$1" >/dev/null 2>&1
  count_video "$out"
}
exif_frames() { exiftool -s3 -VideoFrameCount "$1"; }
exif_warning() { exiftool -s3 -Warning "$1"; }
cv_frames() {  # API FILE: frames OpenCV reads
  /usr/bin/python3 - "$1" "$2" <<'PY'
import sys, cv2
c = cv2.VideoCapture(sys.argv[2], getattr(cv2, sys.argv[1]))
n = 0
while c.isOpened():
    ok, _ = c.read()
    if not ok:
        break
    n += 1
print(n)
PY
}
opencv=0
/usr/bin/python3 -c "import cv2" 2>/dev/null && opencv=1

same() {  # WHAT OURS REF: a reader sees our file as ffmpeg's copy
  [ "$2" = "$3" ] || fail "$1: $2 on our file, $3 on ffmpeg's copy"
}
readers=()
have cvlc && readers+=(VLC) || note "VLC not installed (vlc-bin): skipped"
have exiftool && readers+=(exiftool) || note "exiftool not installed: skipped"
[ $opencv = 1 ] && readers+=(OpenCV) || note "OpenCV not installed (python3-opencv): skipped"
[ -n "$xine_probe" ] && readers+=(xine) || note "xine not built (libxine2-dev): skipped"

# xine: a line per file from xine_probe, and one of its fields.
xine_line() { "$xine_probe" "$1" 2>/dev/null | grep "^$1 "; }
xine_complaints() {  # FILE: xine's "invalid avi chunk" messages
  "$xine_probe" -v "$1" 2>/dev/null | grep -c "invalid avi chunk"
}
xine_field() { echo "$1" | sed -n "s/.* $2=\([-0-9]*\).*/\1/p"; }
near() {  # MS WANT_MS: within a second
  [ -n "$1" ] && [ "$1" -ge $(($2 - 1000)) ] && [ "$1" -le $(($2 + 1000)) ]
}

while IFS='|' read -r name _ frames keys; do
  f=$name.avi r=ref_$name.avi
  if have cvlc; then
    v=$(vlc_frames "$f")
    same "$name: VLC frames" "$v" "$(vlc_frames "$r")"
    [ "$v" -ge $((frames - 3)) ] || fail "$name: VLC passes $v of $frames frames"
  fi
  if have exiftool; then
    [ -z "$(exif_warning "$f")" ] || fail "$name: exiftool warns: $(exif_warning "$f")"
    same "$name: exiftool VideoFrameCount" "$(exif_frames "$f")" "$(exif_frames "$r")"
  fi
  if [ $opencv = 1 ]; then
    n=$(cv_frames CAP_FFMPEG "$f")
    same "$name: OpenCV (ffmpeg backend) frames" "$n" "$(cv_frames CAP_FFMPEG "$r")"
    [ "$n" = "$frames" ] || fail "$name: OpenCV (ffmpeg backend) reads $n of $frames frames"
    if [ "${name%%_*}" = mjpeg ]; then
      n=$(cv_frames CAP_OPENCV_MJPEG "$f")
      same "$name: OpenCV's own reader frames" "$n" "$(cv_frames CAP_OPENCV_MJPEG "$r")"
      # It opens no file with an audio stream, ffmpeg's neither.
      [ "$n" = "$frames" ] || note "$name: OpenCV's own reader reads $n of $frames frames, as in ffmpeg's copy"
    fi
  fi
  if [ -n "$xine_probe" ]; then
    # xine's length as it opens the file, and after a seek to its end.
    line=$(xine_line "$f") ref=$(xine_line "$r")
    [ "$(xine_field "$line" opened)" = 1 ] || fail "$name: xine does not open it: $line"
    same "$name: xine's invalid chunks" "$(xine_complaints "$f")" "$(xine_complaints "$r")"
    for what in length_ms seek_length_ms; do
      ms=$(xine_field "$line" $what) ref_ms=$(xine_field "$ref" $what)
      if [ "$ms" != "$ref_ms" ]; then
        fail "$name: xine $what $ms on our file, $ref_ms on ffmpeg's copy"
      elif ! near "$ms" $((frames * 40)); then
        note "$name: xine $what $ms for $frames frames, as in ffmpeg's copy"
      fi
    done
  fi
  [ "$(keys_of "$f")" = "$keys" ] || fail "$name: ffprobe finds $(keys_of "$f") key frames, not $keys"
  echo "ok $name: $frames frames, $keys key frames read alike in ours and ffmpeg's copy (${readers[*]})"
done <files

# Windows readers under Wine, built here with MinGW.
if have wine && have i686-w64-mingw32-gcc && have i686-w64-mingw32-g++; then
  i686-w64-mingw32-gcc -O1 -o avifile_host.exe "$src/avifile_host.c" -lavifil32 -lole32 ||
    fail "cannot build the AVIFile host"
  # Wine's AVIFile reads a file's first RIFF only: files of one segment.
  all=()
  while IFS='|' read -r name _; do all+=("$name.avi" "ref_$name.avi"); done <files
  timeout 120 wine avifile_host.exe 30 "${all[@]}" 2>/dev/null | tr -d '\r' >avifile.txt
  while IFS='|' read -r name _ frames keys; do
    line=$(grep "^$name.avi " avifile.txt)
    ref=$(grep "^ref_$name.avi " avifile.txt)
    # shellcheck disable=SC2086
    eval ${line#* }
    [ "${frames:-}" = 100 ] || fail "$name: AVIFile: $line"
    expected_keys=$(keys_of "$name.avi")
    [ "$keys" = "$expected_keys" ] || fail "$name: AVIFile finds $keys key frames, the index $expected_keys ($line)"
    # The key frame before frame 30: 25 where every 25th is one.
    want=30
    [ "$expected_keys" = 4 ] && want=25
    [ "$prevkey" = $want ] || fail "$name: AVIFile's key frame before 30 is $prevkey, not $want"
    [ "$size" -gt 0 ] || fail "$name: AVIFile reads no frame 30 ($line)"
    ref_size=$(echo "$ref" | sed -n 's/.* size=\([-0-9]*\).*/\1/p')
    same "$name: AVIFile frame 30 bytes" "$size" "$ref_size"
    ref_keys=$(echo "$ref" | sed -n 's/.* keys=\([0-9]*\).*/\1/p')
    [ "$ref_keys" = "$keys" ] ||
      note "$name: AVIFile finds $ref_keys key frames in ffmpeg's copy (\"dc\" chunks under AVIF_TRUSTCKTYPE), $keys in ours"
    echo "ok $name: AVIFile $frames frames, $keys key frames, key before 30 is $prevkey, frame 30 of $size bytes"
  done <files

  i686-w64-mingw32-g++ -O1 -static -o dshow_host.exe "$src/dshow_host.cpp" -lstrmiids -lole32 \
    -luuid -loleaut32 || fail "cannot build the DirectShow host"
  timeout 120 wine dshow_host.exe "${all[@]}" killed_yuy2.avi 2>/dev/null | tr -d '\r' >dshow.txt
  field() { echo "$1" | sed -n "s/.* $2=\([-0-9]*\).*/\1/p"; }
  while IFS='|' read -r name _ frames keys; do
    line=$(grep "^$name.avi " dshow.txt)
    ref=$(grep "^ref_$name.avi " dshow.txt)
    # Wine's splitter offers no type for most compressed formats (no
    # decoder), in ffmpeg's copy as in ours.
    if [ -z "$(field "$ref" video)" ]; then
      [ -z "$(field "$line" video)" ] || fail "$name: DirectShow reads ours, not ffmpeg's copy: $line"
      note "$name: DirectShow under Wine connects neither file (${line#* })"
      continue
    fi
    # Audio samples follow each writer's chunks; frames, sync points and
    # the duration do not.
    for what in video keys duration_ms; do
      same "$name: DirectShow $what" "$(field "$line" $what)" "$(field "$ref" $what)"
    done
    [ "$(field "$line" video)" = "$frames" ] || fail "$name: DirectShow: $line"
    echo "ok $name: DirectShow ${line#* }"
  done <files
  killed=$(field "$(grep "^killed_yuy2.avi " dshow.txt)" video)
  dshow_killed=${killed:-none}
else
  note "Wine or MinGW missing: the AVIFile and DirectShow hosts skipped"
fi

# Seeks into the killed H.264 capture. Decoding from the start and
# dropping what comes before (-ss after -i) must show exactly the frame
# asked for. A seek of the demuxer (-ss before -i) must too, or else land
# where it lands in ffmpeg's own killed capture of the same stream: with no
# index, ffmpeg's AVI demuxer takes every chunk it has scanned for a key
# frame (its probe scans the first 41 frames of H.264), so a seek to a delta
# frame among them starts decoding there and shows the next key frame
# (docs/readers.md). Frames are named by their pictures' checksums in the
# recovered file.
check_h264_seeks() {  # KILLED RECOVERED FFMPEG_KILLED
  local n t ours ref
  ffmpeg -nostdin -v error -i "$2" -map 0:v:0 -f framemd5 - | awk -F', *' '/^0,/{print n++, $6}' >frames.md5
  [ -s frames.md5 ] || fail "$2: ffmpeg decodes no frame"
  frame_of() { awk -v m="$1" '$2 == m { print $1; exit }' frames.md5; }
  # ffmpeg's muxer fills the gaps of its clock with empty chunks.
  local pictures
  pictures=$(ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$3" 2>/dev/null |
    awk '$1 > 0' | wc -l)
  shown() {  # FILE SECONDS [after]: the frame a seek shows
    local pic
    if [ "${3:-}" = after ]; then
      pic=$(ffmpeg -nostdin -v error -i "$1" -ss "$2" -map 0:v:0 -frames:v 1 -f framemd5 - 2>/dev/null)
    else
      pic=$(ffmpeg -nostdin -v error -ss "$2" -i "$1" -map 0:v:0 -frames:v 1 -f framemd5 - 2>/dev/null)
    fi
    frame_of "$(echo "$pic" | awk -F', *' '/^0,/{print $6}' | head -n 1)"
  }
  for n in 25 30 40; do
    t=$(awk -v n=$n 'BEGIN { printf "%.2f", n / 25 }')
    ours=$(shown "$1" "$t" after)
    [ "$ours" = $n ] || fail "$1: decoding to frame $n shows frame '${ours}'"
    ours=$(shown "$1" "$t")
    [ "$ours" = $n ] && continue
    ref=$(shown "$3" "$t")
    if [ "$pictures" -lt 50 ] || [ -z "$ref" ]; then
      note "$1: ffmpeg's killed copy ($pictures frames) too short to compare a seek to frame $n (ours shows $ours)"
    elif [ "$ours" = "$ref" ]; then
      note "$1: ffmpeg's seek to frame $n shows frame $ours, as in ffmpeg's own killed copy (its habit)"
    else
      fail "$1: ffmpeg's seek to frame $n shows frame '${ours}', in ffmpeg's killed copy frame $ref"
    fi
  done
}

# Killed captures as they stand: every reader within a second of the
# recovered file (25 frames, and one more for the sample that reads the
# clock), and none of them refusing it.
for k in yuy2 h264; do
  f=killed_$k.avi
  total=$(count_video "rec_$k.avi")
  [ "${total:-0}" -ge 40 ] || fail "$f: only ${total:-0} frames recovered"
  within() {  # WHO COUNT
    [ -n "$2" ] && [ "$2" -le "$total" ] && [ "$2" -ge $((total - 26)) ] ||
      fail "$f: $1 sees '${2}' frames; recovered $total"
  }
  within "ffprobe (header)" "$(ffprobe -v error -select_streams v:0 -show_entries stream=nb_frames -of csv=p=0 "$f")"
  within "ffprobe (packets)" "$(count_video "$f")"
  have exiftool && within exiftool "$(exif_frames "$f")"
  have cvlc && within VLC "$(vlc_frames "$f")"
  [ "$k" = yuy2 ] && [ -n "${dshow_killed:-}" ] && within DirectShow "$dshow_killed"
  [ $opencv = 1 ] && within "OpenCV (ffmpeg backend)" "$(cv_frames CAP_FFMPEG "$f")"
  have mediainfo && within MediaInfo "$(mediainfo --Inform='Video;%FrameCount%' "$f")"
  if have gst-launch-1.0; then
    rm -rf gst && mkdir gst
    timeout 120 gst-launch-1.0 -q filesrc location="$f" ! avidemux name=d \
      d.video_0 ! queue ! multifilesink location=gst/v%d >gst.log 2>&1
    within GStreamer "$(ls gst | wc -l)"
  fi
  if have mplayer; then
    rm -f mplayer.md5
    timeout 120 mplayer -really-quiet -noconfig all -nolirc -demuxer avi -nosound -benchmark \
      -vo md5sum:outfile=mplayer.md5 "$f" >mplayer.log 2>&1
    within "mplayer (its own demuxer)" "$(cat mplayer.md5 2>/dev/null | wc -l)"
  fi
  if [ -n "$xine_probe" ]; then
    # xine indexes an AVI without an index as it reads it: on opening, its
    # length is that of the chunks it has scanned, and a seek to the end
    # (a player's slider) scans the rest. Where ours falls short, ffmpeg's
    # own killed capture must show the same habit.
    line=$(xine_line "$f") ref=$(xine_line ffkilled_h264.avi)
    ref_ms=$(($(count_video ffkilled_h264.avi) * 40))
    [ "$(xine_field "$line" opened)" = 1 ] || fail "$f: xine does not open it: $line"
    # Sizes of 0 made it call every header chunk invalid (ffmpeg's killed
    # capture still has some: sizes of its own).
    [ "$(xine_complaints "$f")" = 0 ] || fail "$f: xine finds $(xine_complaints "$f") invalid chunks"
    for what in length_ms seek_length_ms; do
      ms=$(xine_field "$line" $what)
      if near "$ms" $((total * 40)) && [ "$ms" -le $((total * 40)) ]; then
        continue
      fi
      theirs=$(xine_field "$ref" $what)
      near "$theirs" $ref_ms && fail "$f: xine $what $ms, recovered $((total * 40)) ms;" \
        "ffmpeg's killed capture reads ${theirs} of $ref_ms ms"
      note "$f: xine $what $ms, recovered $((total * 40)) ms; ffmpeg's killed capture, as short of" \
        "its $ref_ms ms: $theirs (its habit)"
    done
  fi
  if have mkvmerge; then
    rm -f remux.mkv
    timeout 120 mkvmerge -q -o remux.mkv "$f" >mkv.log 2>&1
    within mkvmerge "$(count_video remux.mkv)"
  fi
  # A seek lands on the frame asked for: frame 40 is frame 40 of the
  # recovered file.
  seek40() { ffmpeg -nostdin -v error -ss 1.6 -i "$1" -map 0:v:0 -frames:v 1 -f md5 - 2>&1; }
  if [ "$k" = yuy2 ]; then
    [ "$(seek40 "$f")" = "$(seek40 "rec_$k.avi")" ] ||
      fail "$f: ffmpeg's seek to frame 40 decodes another frame than in the recovered file"
  else
    check_h264_seeks "$f" "rec_$k.avi" ffkilled_h264.avi
  fi
  "$bin/avivalidate" "$f" >validate.log 2>&1
  grep -q "not closed" validate.log || fail "$f: the validator does not call it unclosed: $(cat validate.log)"
  echo "ok $f as it stands: $total frames recovered, every reader within a second of them"
done
echo "all reader checks passed"
