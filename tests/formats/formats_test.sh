#!/usr/bin/env bash
# The format table: every format captured through the C interface and read
# back by ffprobe, ffmpeg, MediaInfo and GStreamer.
#   formats_test.sh native CAPTURE HOST DUMP WORK
#   formats_test.sh wine CAPTURE.exe HOST.exe - WORK NATIVE_WORK
# native: makes short clips with ffmpeg's encoders, writes each row with
# avicapture (CAPTURE) or packet_host (HOST, from packets DUMP demuxed),
# checks the readers and keeps the inputs, the outputs and the command lines
# in WORK. wine: runs the same command lines with the Windows programs on
# those inputs and requires byte-identical files. Exits 77 when it cannot
# run here.
set -uo pipefail
mode=$1 capture=$2 host=$3 dump=$4 work=$5 native=${6:-}
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
for tool in ffmpeg ffprobe mediainfo gst-launch-1.0; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
capture=$(realpath "$capture") host=$(realpath "$host")
inspect=$(dirname "$capture")/aviinspect
[ "$mode" = wine ] || [ -x "$inspect" ] || { echo "SKIP: aviinspect is not built"; exit 77; }
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1

# run NAME PROGRAM STDIN ARGS...: one row's command line, kept in runs.txt.
runner=()
[ "$mode" = wine ] && runner=(wine)
run() {
  local name=$1 program=$2 input=$3
  shift 3
  local exe=$capture
  [ "$program" = host ] && exe=$host
  [ "$input" = - ] && input=/dev/null
  "${runner[@]}" "$exe" "$@" <"$input" >"$name.out" 2>"$name.err"
}

if [ "$mode" = wine ]; then
  # Not a skip: a Windows run that compares nothing must not pass.
  [ -s "$native/runs.txt" ] || {
    echo "FAIL: no native format table in $native to compare with: run the native suite" \
      "first (ctest -R '^formats\$' in build/native)"
    exit 1
  }
  export WINEDEBUG=-all
  ln -s "$native/in" in || exit 1
  while IFS='|' read -r name program input args; do
    # shellcheck disable=SC2086
    run "$name" "$program" "$input" $args || fail "$name under Wine: exit $?: $(cat "$name.err")"
    cmp -s "$name.avi" "$native/$name.avi" ||
      fail "$name: the Windows file differs from the native one ($(cmp "$name.avi" "$native/$name.avi" 2>&1))"
  done <"$native/runs.txt"
  [ $failures = 0 ] && echo "wine: $(wc -l <"$native/runs.txt") files byte-identical to the native ones"
  [ $failures = 0 ]
  exit
fi

# ---- Inputs: short clips from ffmpeg's own encoders.
mkdir in && cd in || exit 1
lavfi() { ffmpeg -nostdin -v error -f lavfi "$@" || exit 1; }
src=testsrc2=rate=25:size
lavfi -i $src=1280x720 -frames:v 30 -c:v mjpeg -q:v 4 -f mjpeg mjpeg720.mjpg
# Ten whole JPEGs between noise, then one cut short: only the ten are frames.
lavfi -i $src=320x240 -frames:v 10 -c:v mjpeg -f mjpeg mjpeg320.mjpg
{ printf 'noise\377\000'; cat mjpeg320.mjpg; head -c 2000 mjpeg320.mjpg; } >mjpeg_noisy.mjpg
lavfi -i $src=320x240 -frames:v 60 -c:v libx264 -g 12 -bf 2 -pix_fmt yuv420p -f h264 h264.264
have_x265=0
case $(ffmpeg -hide_banner -encoders 2>/dev/null) in *libx265*) have_x265=1 ;; esac
[ $have_x265 = 1 ] && lavfi -i $src=320x240 -frames:v 48 -c:v libx265 -g 16 -pix_fmt yuv420p \
  -x265-params log-level=error -f hevc hevc.265
lavfi -i $src=320x240 -frames:v 30 -pix_fmt nv12 -f rawvideo nv12.raw
lavfi -i $src=320x240 -frames:v 30 -c:v v210 -f rawvideo v210.raw
lavfi -i $src=320x240 -frames:v 30 -c:v ffv1 -level 3 -g 10 -slicecrc 1 ffv1.mkv
lavfi -i $src=320x240 -frames:v 30 -c:v huffyuv -pix_fmt yuv422p huffyuv.mkv
lavfi -i $src=320x240 -frames:v 30 -c:v utvideo -pix_fmt yuv422p utvideo.mkv
lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -ac 2 -f s16le pcm48.raw
lavfi -i sine=frequency=440:sample_rate=44100 -t 3 -c:a libmp3lame -b:a 128k -f mp3 cbr.mp3
lavfi -i sine=frequency=440:sample_rate=44100 -t 3 -af "volume='if(lt(t,1),0.01,1)':eval=frame" \
  -c:a libmp3lame -q:a 4 -f mp3 vbr.mp3
# The same through a pipe: no tag, so its first frames tell it is VBR.
lavfi -i sine=frequency=440:sample_rate=44100 -t 3 -af "volume='if(lt(t,1),0.01,1)':eval=frame" \
  -c:a libmp3lame -q:a 4 -f mp3 - | cat >vbr_pipe.mp3
lavfi -i sine=frequency=440:sample_rate=48000 -t 3 -ac 2 -c:a ac3 -b:a 192k -f ac3 ac3.ac3
lavfi -i sine=frequency=440:sample_rate=8000 -t 2 -c:a pcm_alaw -f alaw alaw.raw
lavfi -i sine=frequency=440:sample_rate=8000 -t 2 -ac 2 -c:a pcm_mulaw -f mulaw mulaw.raw
for f in ffv1 huffyuv utvideo; do
  if [ "$dump" = - ]; then
    echo "SKIP: packet_dump was not built (no libavformat): no $f row"
  else
    "$dump" $f.mkv $f.pkt || exit 1
  fi
done
cd .. || exit 1

# ---- The table.
# name | program | stdin | arguments | video codec | frames | audio codec |
# audio sample frames (- none) | MediaInfo video format | extra checks
# Extra checks: demux (GStreamer maps no caps to the FourCC: its buffers are
# counted as demuxed, not decoded), seek=SECONDS (decoding from a key frame there), keys=N (key
# frames in the index), skipped (the noise reported), duration (audio
# duration in the header matches the decoded samples), tags (the metadata
# options).
table=$(cat <<'EOF'
mjpeg_pcm|capture|in/mjpeg720.mjpg|-t mjpeg --pal -i - --audio 2:48000:16 --audio-input in/pcm48.raw mjpeg_pcm.avi|mjpeg|30|pcm_s16le|57600|JPEG|keys=30
mjpeg_noisy|capture|-|-t mjpeg --pal -i in/mjpeg_noisy.mjpg mjpeg_noisy.avi|mjpeg|10|-|-|JPEG|keys=10 skipped
h264_mp3cbr|capture|-|-t h264 -s 320x240 --pal --avi1 -i in/h264.264 --audio-codec mp3 --audio-input in/cbr.mp3 h264_mp3cbr.avi|h264|60|mp3|-|AVC|seek=1.3 keys=5 duration
hevc_ac3|capture|-|-t hevc -s 320x240 --pal -i in/hevc.265 --audio-codec ac3 --audio-input in/ac3.ac3 hevc_ac3.avi|hevc|48|ac3|-|H.265|seek=1.0 keys=3 duration
nv12_alaw|capture|-|-t nv12 -s 320x240 --pal -i in/nv12.raw --audio-codec alaw --audio-input in/alaw.raw nv12_alaw.avi|rawvideo|30|pcm_alaw|9600|YUV|keys=30 demux
v210_mulaw|capture|-|-t v210 -s 320x240 --pal --avi1 -i in/v210.raw --audio-codec mulaw:2:8000 --audio-input in/mulaw.raw v210_mulaw.avi|v210|30|pcm_mulaw|9600|YUV|keys=30
mp3vbr|capture|-|-t yuy2 -s 160x120 --pal -n 50 --audio-codec mp3 --audio-input in/vbr.mp3 mp3vbr.avi|rawvideo|50|mp3|-|YUV|duration
mp3vbr_pipe|capture|in/vbr_pipe.mp3|-t yuy2 -s 64x48 --pal -n 50 --audio-codec mp3 --audio-input - mp3vbr_pipe.avi|rawvideo|50|mp3|-|YUV|duration
ffv1|host|-|in/ffv1.pkt ffv1.avi|ffv1|30|-|-|FFV1|seek=0.8 keys=3
huffyuv|host|-|in/huffyuv.pkt huffyuv.avi|huffyuv|30|-|-|HuffYUV|keys=30
utvideo|host|-|in/utvideo.pkt utvideo.avi|utvideo|30|-|-|YUV|keys=30 demux
EOF
)

# probe FILE STREAM ENTRIES: one ffprobe value.
probe() { ffprobe -v error -select_streams "$2" -show_entries "$3" -of csv=p=0 "$1" | head -n 1; }

# The sample frames of the first audio stream as ffmpeg and GStreamer
# decode it.
ffmpeg_samples() {
  local channels
  channels=$(probe "$1" a:0 stream=channels)
  echo $(($(ffmpeg -nostdin -v error -i "$1" -map 0:a:0 -f s16le - | wc -c) / 2 / channels))
}

report=()
: >runs.txt
while IFS='|' read -r name program input args vcodec frames acodec samples miformat extra; do
  [ -z "$name" ] && continue
  [ "$program" = host ] && [ ! -s "in/$name.pkt" ] && continue
  [ "$name" = hevc_ac3 ] && [ $have_x265 = 0 ] && { echo "SKIP: no libx265: no $name row"; continue; }
  f=$name.avi
  # shellcheck disable=SC2086
  if ! run "$name" "$program" "$input" $args; then
    fail "$name: exit status $?: $(cat "$name.err")"
    continue
  fi
  echo "$name|$program|$input|$args" >>runs.txt
  # ffmpeg decodes every frame, stopping at the first error.
  out=$(ffmpeg -nostdin -v error -xerror -i "$f" -f null - 2>&1)
  [ -z "$out" ] || fail "$name: ffmpeg: $out"
  got=$(probe "$f" v:0 stream=codec_name)
  [ "$got" = "$vcodec" ] || fail "$name: video codec $got, expected $vcodec"
  got=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_frames,nb_read_frames \
    -of csv=p=0 "$f")
  [ "$got" = "$frames,$frames" ] || fail "$name: frames in header, decoded: $got, expected $frames"
  line="$name: ffprobe $vcodec $frames frames"
  if [ "$acodec" != - ]; then
    got=$(probe "$f" a:0 stream=codec_name)
    [ "$got" = "$acodec" ] || fail "$name: audio codec $got, expected $acodec"
    decoded=$(ffmpeg_samples "$f")
    [ "$samples" = - ] || [ "$decoded" = "$samples" ] ||
      fail "$name: $decoded audio sample frames decoded, expected $samples"
    line+=", $acodec $decoded sample frames"
  fi
  got=$(mediainfo --Inform="Video;%Format%" "$f")
  [ "$got" = "$miformat" ] || fail "$name: MediaInfo video format '$got', expected '$miformat'"
  line+="; MediaInfo $got"
  [ "$acodec" != - ] && line+="/$(mediainfo --Inform="Audio;%Format%" "$f")"
  # GStreamer: every video buffer demuxed and decoded, the audio decoded.
  rm -rf gst && mkdir gst
  decode=(decodebin !)
  case " $extra " in *" demux "*) decode=() ;; esac
  pipeline=(filesrc location="$f" ! avidemux name=d d.video_0 ! queue ! "${decode[@]}"
    multifilesink location=gst/v%d max-files=1)
  [ "$acodec" != - ] && pipeline+=(d.audio_0 ! queue ! decodebin ! audioconvert !
    "audio/x-raw,format=S16LE,channels=1" ! filesink location=gst/a)
  out=$(timeout 120 gst-launch-1.0 -q "${pipeline[@]}" 2>&1) || fail "$name: GStreamer: $out"
  [ -z "$out" ] || fail "$name: GStreamer: $out"
  last=$(ls gst | sed -n 's/^v//p')
  [ "$((${last:--1} + 1))" = "$frames" ] || fail "$name: GStreamer decoded $((${last:--1} + 1)) frames"
  line+="; GStreamer $((${last:--1} + 1)) frames"
  [ "$acodec" != - ] && line+=", $(($(stat -c %s gst/a) / 2)) sample frames"
  for check in $extra; do
    case $check in
    seek=*)
      out=$(ffmpeg -nostdin -v error -xerror -ss "${check#seek=}" -i "$f" -map 0:v:0 -frames:v 5 -f null - 2>&1)
      [ -z "$out" ] || fail "$name: seeking to ${check#seek=} s: $out"
      ;;
    keys=*)
      # As the index flags them (ffmpeg's parsers would find key frames in
      # the stream whatever the index says).
      got=$("$inspect" --chunks --csv "$f" | grep -c '^[0-9]*,[0-9]*,00d[bc],0,[0-9]*,[0-9]*,1,')
      [ "$got" = "${check#keys=}" ] || fail "$name: $got key frames in the index, expected ${check#keys=}"
      line+=", $got key frames"
      ;;
    duration)
      # The header's length: dwLength in units of dwScale/dwRate.
      rate=$(probe "$f" a:0 stream=sample_rate)
      got=$(ffprobe -v error -select_streams a:0 -show_entries stream=nb_frames,time_base -of csv=p=0 "$f" |
        awk -F'[,/]' '{ printf "%.6f", $3 * $1 / $2 }')
      want=$(awk -v s="$decoded" -v r="$rate" 'BEGIN { printf "%.6f", s / r }')
      awk -v a="$got" -v b="$want" 'BEGIN { exit !(a - b < 0.03 && b - a < 0.03) }' ||
        fail "$name: audio duration $got s in the header, $want s decoded"
      line+=", audio duration $got s (decoded $want s)"
      ;;
    skipped)
      grep -q "bytes of the input belonged to no whole frame; skipped" "$name.err" ||
        fail "$name: no word of the bytes skipped: $(cat "$name.err")"
      ;;
    esac
  done
  report+=("$line")
done <<<"$table"

# ---- Metadata options: passed to the description's setters, and shown by
# the readers once those are built.
meta=(--info INAM=Format_table --info ICMT=Metadata --stream-name "0=Pattern" --stream-name "1=Tone"
  --field-order tff --aspect 4:3)
"$capture" -t yuy2 -s 160x120 --pal -n 10 --audio 1:8000:16 "${meta[@]}" tags.avi >tags.err 2>&1
status=$?
if [ $status = 2 ] && grep -q "the library refused --info INAM: .*not built" tags.err; then
  report+=("tags: the metadata setters are not built; avicapture passes the options on: $(cat tags.err)")
elif [ $status != 0 ]; then
  fail "metadata: exit status $status: $(cat tags.err)"
else
  echo "tags|capture|-|-t yuy2 -s 160x120 --pal -n 10 --audio 1:8000:16 ${meta[*]} tags.avi" >>runs.txt
  tag() { ffprobe -v error -show_entries "$1" -of default=nw=1:nk=1 tags.avi | tr '\n' ' '; }
  got="$(tag format_tags=title)|$(tag format_tags=comment)|$(tag stream_tags=title)"
  [ "$got" = "Format_table |Metadata |Pattern Tone " ] || fail "metadata: ffprobe tags '$got'"
  got=$(probe tags.avi v:0 stream=display_aspect_ratio)
  [ "$got" = 4:3 ] || fail "metadata: ffprobe display aspect ratio '$got'"
  got=$(mediainfo --Inform="Video;%ScanType%|%ScanOrder%|%DisplayAspectRatio/String%" tags.avi)
  [ "$got" = "Interlaced|TFF|4:3" ] || fail "metadata: MediaInfo video properties '$got'"
  got=$(mediainfo --Inform="General;%Title%|%Comment%" tags.avi)
  [ "$got" = "Format_table|Metadata" ] || fail "metadata: MediaInfo tags '$got'"
  report+=("tags: ffprobe and MediaInfo show the INFO tags, stream names and vprp")
fi

# ---- Late frames under --realtime: the periods they missed are written as
# dropped frames and the audio keeps to the timeline.
frame=$((64 * 48 * 3 / 2))
ffmpeg -nostdin -v error -f lavfi -i testsrc2=rate=25:size=64x48 -frames:v 20 -pix_fmt nv12 \
  -f rawvideo in/nv12_64.raw || exit 1
{ head -c $((frame * 10)) in/nv12_64.raw; sleep 1; tail -c $((frame * 10)) in/nv12_64.raw; } |
  "$capture" --realtime -t nv12 -s 64x48 --pal -i - --audio 1:8000:16 late.avi 2>late.err ||
  fail "late frames: exit status $?: $(cat late.err)"
dropped=$(sed -n 's/.*came late: \([0-9]*\) dropped frames written.*/\1/p' late.err)
if [ -z "$dropped" ] || [ "$dropped" -lt 1 ]; then
  fail "late frames: no dropped frames reported: $(cat late.err)"
else
  total=$((20 + dropped))
  out=$(ffmpeg -nostdin -v error -xerror -i late.avi -f null - 2>&1)
  [ -z "$out" ] || fail "late frames: ffmpeg: $out"
  got=$(probe late.avi v:0 stream=nb_frames)
  [ "$got" = "$total" ] || fail "late frames: $got frames in the header, expected $total"
  # ffmpeg skips the empty chunks but keeps their time: at a constant rate it
  # repeats the frame before for each.
  got=$(ffmpeg -nostdin -v error -i late.avi -map 0:v:0 -fps_mode cfr -f framecrc - | grep -vc '^#')
  [ "$got" = "$total" ] || fail "late frames: ffmpeg shows $got frames, expected $total"
  got=$(ffprobe -v error -select_streams v:0 -show_entries packet=pts -of csv=p=0 late.avi | tail -n 1)
  [ "$got" = $((total - 1)) ] || fail "late frames: the last frame is at $got periods, expected $((total - 1))"
  got=$(ffmpeg_samples late.avi)
  [ "$got" = $((total * 8000 / 25)) ] || fail "late frames: $got audio sample frames, expected $((total * 8000 / 25))"
  report+=("late: 20 frames and $dropped dropped: ffmpeg shows $total frames, audio of $total periods")
fi

# Bytes that hold no marker of any of the formats.
head -c 5000 /dev/zero | tr '\0' 'x' >in/noise.bin

# ---- A frame over --max-frame in the middle of the input: the frames
# before it make a complete file, and the exit status says it broke off.
# (SOI, a scan header, 20000 bytes of scan data, EOI)
{ cat in/mjpeg320.mjpg; printf '\377\330\377\332\000\002'; cat in/noise.bin in/noise.bin \
  in/noise.bin in/noise.bin; printf '\377\331'; } >in/mjpeg_huge.mjpg
"$capture" -t mjpeg --pal --max-frame 16000 -i in/mjpeg_huge.mjpg huge.avi 2>huge.err
status=$?
[ $status = 1 ] || fail "frame over the limit: exit status $status: $(cat huge.err)"
grep -q "frame 10: the JPEG stream has a frame larger than 16000 bytes" huge.err ||
  fail "frame over the limit: $(cat huge.err)"
got=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 huge.avi)
[ "$got" = 10 ] || fail "frame over the limit: $got frames, expected 10"

# ---- Refusals: exit 2 and the message, before any file is made.
while IFS='|' read -r name args message; do
  [ -z "$name" ] && continue
  rm -f refused.avi
  # shellcheck disable=SC2086
  "$capture" $args refused.avi </dev/null >"$name.err" 2>&1
  status=$?
  [ $status = 2 ] || fail "$name: exit status $status: $(cat "$name.err")"
  grep -qF -- "$message" "$name.err" || fail "$name: $(cat "$name.err"), expected: $message"
  [ ! -e refused.avi ] || fail "$name: refused.avi was created"
done <<'EOF'
ffv1|-t ffv1 -i in/ffv1.mkv|-t ffv1, huffyuv and utvideo are not read
h264_size|-t h264 -i in/h264.264|-t h264 and hevc need the frame size
nv12_odd|-t nv12 -s 321x240 -i in/nv12.raw|NV12 needs an even width and height
nv12_no_input|-t nv12 -s 64x48|this type is not generated: give its frames with --input
mjpeg_noise|-t mjpeg -i in/noise.bin|--input in/noise.bin holds no whole frame
mjpeg_size|-t mjpeg -s 640x480 -i in/mjpeg720.mjpg|the JPEG frames are 1280x720, not the -s given
mjpeg_limit|-t mjpeg --max-frame 4096 -i in/mjpeg720.mjpg|larger than 4096 bytes
h264_noise|-t h264 -s 320x240 -i in/noise.bin|holds no whole frame
mp3_missing|-t yuy2 -n 5 --audio-codec mp3|MP3 and AC-3 are not generated
mp3_noise|-n 5 --audio-codec mp3 --audio-input in/noise.bin|--audio-input in/noise.bin holds no whole frame
ac3_given_mp3|-n 5 --audio-codec ac3 --audio-input in/cbr.mp3|--audio-input in/cbr.mp3 holds no whole frame
mp3_rate|-n 5 --audio-codec mp3:2:44100 --audio-input in/cbr.mp3|bad --audio-codec: mp3:2:44100
two_stdin|-t nv12 -i - --audio-codec alaw --audio-input -|only one input can be standard input
info_tag|--info TITLE=x|bad --info: TITLE=x
stream_name|--stream-name 3=x|there is no stream 3
aspect_audio|-t none --audio 2:48000:16 --aspect 16:9|--field-order and --aspect describe video
field_order|--field-order upper|bad --field-order: upper
EOF

printf '%s\n' "${report[@]}"
[ $failures = 0 ] && echo "formats: passed"
[ $failures = 0 ]
