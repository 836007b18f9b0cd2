#!/bin/bash
# orvellasink end to end: real pipelines run by gst-launch-1.0, the files
# read by ffprobe, ffmpeg and GStreamer's own avidemux; a live pipeline
# killed with SIGKILL and repaired by avirecover; frames dropped upstream;
# a small disk (as root).
# Usage: orvellasink_test.sh PLUGIN_DIR AVIRECOVER WORKDIR
# Exit 77 (skipped) when GStreamer's tools or ffprobe are missing.
set -u
plugins=$1 recover=$2 work=$3
here=$(cd "$(dirname "$0")" && pwd)
for tool in gst-launch-1.0 gst-inspect-1.0 ffprobe ffmpeg; do
  command -v $tool > /dev/null || { echo "SKIP: no $tool"; exit 77; }
done
umount "$work/full" 2> /dev/null  # left by a run killed midway
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export GST_PLUGIN_PATH=$plugins GST_REGISTRY=$work/registry.bin
gst_env=()
if [ -n "${ORVELLA_GST_PRELOAD:-}" ]; then
  # A sanitized plugin in an unsanitized gst-launch: the runtime first.
  # GStreamer keeps some allocations to the end on purpose.
  gst_env=(LD_PRELOAD="$ORVELLA_GST_PRELOAD" ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0")
fi
# env execs the program, so that $! of `gst ... &` is the pipeline itself.
# gst-launch-1.0 1.22 now and then misses an error posted while it sets up
# the pipeline and waits for ever: no pipeline here runs for a minute.
gst() { env "${gst_env[@]}" timeout 60 "$@"; }
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
need() {
  for e in "$@"; do
    gst gst-inspect-1.0 "$e" > /dev/null 2>&1 || { echo "SKIP: no GStreamer element $e"; exit 77; }
  done
}
need orvellasink videotestsrc audiotestsrc identity taginject avidemux fakesink filesink mulawenc

# stream=FIELD,... of one stream, packets counted
probe() { # FILE SELECT ENTRIES
  ffprobe -v error -select_streams "$2" -count_packets -show_entries "stream=$3" -of csv=p=0 "$1"
}
# buffers GStreamer's avidemux gives on one of its pads
demuxed() { # FILE PAD
  gst gst-launch-1.0 -v filesrc location="$1" ! avidemux name=d d."$2" ! fakesink name=out silent=false \
    2>&1 | grep -c "out: last-message = chain"
}
decode_errors() { ffmpeg -v error -i "$1" -f null - 2>&1 | head -3; }

# ---- the line of the README, as written there, and the same with audio
gst gst-launch-1.0 -q videotestsrc num-buffers=600 ! \
  video/x-raw,format=YUY2,width=640,height=480,framerate=30000/1001 ! \
  orvellasink location=x.avi || fail "the README's pipeline failed"
[ "$(probe x.avi v:0 codec_name,pix_fmt,r_frame_rate,nb_frames,nb_read_packets)" = \
  "rawvideo,yuyv422,30000/1001,600,600" ] ||
  fail "x.avi: $(probe x.avi v:0 codec_name,pix_fmt,r_frame_rate,nb_frames,nb_read_packets)"
[ "$(demuxed x.avi video_0)" = 600 ] || fail "avidemux gave $(demuxed x.avi video_0) of 600 frames"
rm -f x.avi

gst gst-launch-1.0 -q videotestsrc num-buffers=90 ! \
  video/x-raw,format=YUY2,width=160,height=120,framerate=30000/1001 ! orvellasink name=s location=av.avi \
  audiotestsrc num-buffers=144 samplesperbuffer=1001 ! audio/x-raw,rate=48000,channels=2 ! s. ||
  fail "video with audio failed"
[ "$(probe av.avi v:0 nb_read_packets)" = 90 ] || fail "av.avi video: $(probe av.avi v:0 nb_read_packets)"

# ---- frame checksums written while capturing: ffmpeg's framemd5 of the file
gst gst-launch-1.0 -q videotestsrc num-buffers=30 ! \
  video/x-raw,format=YUY2,width=64,height=48,framerate=30000/1001 ! \
  orvellasink name=s location=sums.avi framemd5=sums.md5 \
  audiotestsrc num-buffers=48 samplesperbuffer=1001 ! audio/x-raw,rate=48000,channels=2 ! s. ||
  fail "the capture with framemd5 failed"
ffmpeg -v error -nostdin -i sums.avi -map 0 -c copy -f framemd5 - > sums.ff 2> /dev/null
cmp -s <(grep -v '^#software' sums.md5) <(grep -v '^#software' sums.ff) && [ -s sums.ff ] ||
  fail "sums.md5 is not ffmpeg's framemd5 of sums.avi"
[ "$(probe av.avi a:0 codec_name,sample_rate,channels)" = "pcm_s16le,48000,2" ] ||
  fail "av.avi audio: $(probe av.avi a:0 codec_name,sample_rate,channels)"
samples=$(( $(ffmpeg -v error -i av.avi -map 0:a -f s16le - | wc -c) / 4 ))
[ "$samples" = 144144 ] || fail "av.avi holds $samples of 144144 samples"
# interleaved as played: along the file, audio and video stay within 0.1 s
skew=$(ffprobe -v error -show_entries packet=stream_index,pts_time,pos -of csv=p=0 av.avi | sort -t, -k3 -n |
  awk -F, '{ t[$1] = $2; if ((0 in t) && (1 in t)) { d = t[0] - t[1]; if (d < 0) d = -d; if (d > m) m = d } }
    END { print (m <= 0.1) ? "ok" : m }')
[ "$skew" = ok ] || fail "av.avi: audio and video $skew s apart in the file"
[ "$(demuxed av.avi video_0)" = 90 ] || fail "avidemux gave $(demuxed av.avi video_0) of 90 frames"
[ "$(demuxed av.avi audio_0)" = 144 ] || fail "avidemux gave $(demuxed av.avi audio_0) of 144 audio chunks"

# ---- raw video: what a reader decodes is what the pipeline sent, upright
# FORMAT SIZE ffmpeg's pix_fmt of the comparison [the format sent to compare]
unpad() { # FILE ROW-BYTES STRIDE: GStreamer's padded rows to packed ones
  python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); n,s=int(sys.argv[2]),int(sys.argv[3]);
sys.stdout.buffer.write(b"".join(d[i:i+n] for i in range(0,len(d),s)))' "$@"
}
while read -r format size pix reference <&3; do
  w=${size%x*} h=${size#*x}
  caps="video/x-raw,format=$format,width=$w,height=$h,framerate=25/1"
  gst gst-launch-1.0 -q videotestsrc num-buffers=5 pattern=smpte ! $caps ! orvellasink location=raw.avi ||
    { fail "$format: pipeline failed"; continue; }
  gst gst-launch-1.0 -q videotestsrc num-buffers=5 pattern=smpte ! \
    video/x-raw,format=${reference:-$format},width=$w,height=$h,framerate=25/1 ! filesink location=sent.raw
  if [ "$pix" = rgb24 ] && [ $((w * 3 % 4)) != 0 ]; then
    unpad sent.raw $((w * 3)) $(((w * 3 + 3) / 4 * 4)) > packed.raw && mv packed.raw sent.raw
  fi
  [ "$(probe raw.avi v:0 width,height,nb_read_packets)" = "$w,$h,5" ] ||
    fail "$format: $(probe raw.avi v:0 width,height,nb_read_packets)"
  if [ "$pix" = copy ]; then
    ffmpeg -v error -i raw.avi -c:v copy -f rawvideo - > got.raw
  else
    ffmpeg -v error -i raw.avi -f rawvideo -pix_fmt "$pix" - > got.raw
  fi
  cmp -s sent.raw got.raw || fail "$format $size: frames read back differ from those sent"
done 3<<'EOF'
YUY2 64x48 yuyv422
UYVY 64x48 uyvy422
I420 64x48 yuv420p
YV12 64x48 yuv420p I420
NV12 64x48 nv12
BGR 64x48 bgr24
RGB 64x48 rgb24
RGB 63x47 rgb24
BGRA 64x48 bgra
v210 96x48 copy
EOF

# ---- audio alone, raw of each width and companded: exact sample counts
# CAPS-AND-ENCODER|codec,channels,layout
while IFS='|' read -r branch expect <&3; do
  gst gst-launch-1.0 -q audiotestsrc num-buffers=10 samplesperbuffer=1000 ! $branch ! orvellasink location=au.avi ||
    { fail "$branch: pipeline failed"; continue; }
  got=$(probe au.avi a:0 codec_name,channels,channel_layout,nb_read_packets)
  [ "$got" = "$expect,10" ] || fail "$branch: $got"
  samples=$(ffmpeg -v error -i au.avi -f u8 -ac 1 - | wc -c)
  [ "$samples" = 10000 ] || fail "$branch: $samples of 10000 samples"
done 3<<'EOF'
audio/x-raw,format=U8,channels=1,rate=8000|pcm_u8,1,unknown
audio/x-raw,format=S24LE,channels=2,rate=48000|pcm_s24le,2,stereo
audio/x-raw,format=S32LE,channels=6,rate=48000,channel-mask=(bitmask)0x3f|pcm_s32le,6,5.1
audio/x-raw,rate=8000,channels=1 ! mulawenc|pcm_mulaw,1,unknown
EOF

# ---- compressed video, with audio of every kind on a second pad
# NAME|ELEMENTS|VIDEO-BRANCH|codec|AUDIO-BRANCH|codec
while IFS='|' read -r name elements vbranch vcodec abranch acodec <&3; do
  need $elements
  gst gst-launch-1.0 -q videotestsrc num-buffers=50 ! $vbranch ! orvellasink name=s location=$name.avi \
    audiotestsrc num-buffers=40 ! $abranch ! s. || { fail "$name: pipeline failed"; continue; }
  [ "$(probe $name.avi v:0 codec_name,nb_read_packets)" = "$vcodec,50" ] ||
    fail "$name video: $(probe $name.avi v:0 codec_name,nb_read_packets)"
  [ "$(probe $name.avi a:0 codec_name)" = "$acodec" ] || fail "$name audio: $(probe $name.avi a:0 codec_name)"
  [ -z "$(decode_errors $name.avi)" ] || fail "$name: $(decode_errors $name.avi)"
  [ "$(demuxed $name.avi video_0)" = 50 ] || fail "$name: avidemux gave $(demuxed $name.avi video_0) of 50 frames"
  [ "$(demuxed $name.avi audio_0)" = "$(probe $name.avi a:0 nb_read_packets)" ] ||
    fail "$name: avidemux and ffprobe disagree on the audio chunks"
done 3<<'EOF'
mjpeg|jpegenc alawenc|video/x-raw,width=320,height=240,framerate=25/1 ! jpegenc|mjpeg|audio/x-raw,format=S16LE,rate=44100,channels=1 ! alawenc|pcm_alaw
h264|x264enc lamemp3enc mpegaudioparse|video/x-raw,width=320,height=240,framerate=25/1 ! x264enc key-int-max=10 speed-preset=ultrafast|h264|lamemp3enc ! mpegaudioparse|mp3
dv|avenc_dvvideo avenc_ac3 ac3parse|video/x-raw,format=I420,width=720,height=576,framerate=25/1 ! avenc_dvvideo|dvvideo|avenc_ac3 ! ac3parse|ac3
EOF

# H.264: the key frames of the index are the encoder's (GStreamer's avidemux
# flags frames from the index), and ffmpeg seeks to them: 50 frames, a key
# frame every 10
keys=$(gst gst-launch-1.0 -v filesrc location=h264.avi ! avidemux ! fakesink name=out silent=false 2>&1 |
  grep "out: last-message = chain" | grep -vc delta-unit)
[ "$keys" = 5 ] || fail "h264.avi: $keys key frames in the index, not 5"
first=$(ffprobe -v error -read_intervals 1.1%+#1 -select_streams v:0 -show_entries frame=pts_time,key_frame \
  -of csv=p=0 h264.avi | head -1)
[ "${first%%,*}" = 1 ] || fail "h264.avi: a seek to 1.1 s did not land on a key frame ($first)"

# ---- live sources behind an encoder that gives its caps and first frame
# only after a second or more: the audio goes on meanwhile, nothing is lost
gst gst-launch-1.0 -q videotestsrc is-live=true num-buffers=75 ! video/x-raw,width=320,height=240,framerate=25/1 ! \
  x264enc ! orvellasink name=s location=live.avi \
  audiotestsrc is-live=true num-buffers=300 samplesperbuffer=441 ! audio/x-raw,rate=44100 ! s. ||
  fail "live pipeline with x264enc failed"
[ "$(probe live.avi v:0 nb_read_packets)" = 75 ] || fail "live.avi: $(probe live.avi v:0 nb_read_packets) of 75 frames"
[ "$(demuxed live.avi audio_0)" = 300 ] || fail "live.avi: $(demuxed live.avi audio_0) of 300 audio chunks"

# ---- tags, stream names and pixel aspect (when the library writes them)
out=$(gst gst-launch-1.0 videotestsrc num-buffers=5 ! \
  video/x-raw,width=64,height=48,framerate=25/1,pixel-aspect-ratio=4/3,interlace-mode=interleaved,field-order=top-field-first ! \
  taginject tags="title=Harbour,artist=Ann,comment=Pier-4" ! orvellasink name=s location=tags.avi \
  stream-names="Camera,Microphone" audiotestsrc num-buffers=5 ! s. 2>&1) || fail "tags pipeline failed: $out"
if echo "$out" | grep -q "metadata: not built"; then
  echo "SKIP: tags, names and aspect: this library does not write metadata yet"
else
  format_tags=$(ffprobe -v error -show_entries format_tags -of default=nw=1 tags.avi)
  for t in title=Harbour artist=Ann comment=Pier-4; do
    echo "$format_tags" | grep -qix "TAG:$t" || fail "tags.avi: no $t in: $format_tags"
  done
  names=$(ffprobe -v error -show_entries stream_tags=title -of csv=p=0 tags.avi | tr '\n' ,)
  [ "$names" = "Camera,Microphone," ] || fail "tags.avi stream names: $names"
  [ "$(probe tags.avi v:0 display_aspect_ratio)" = "16:9" ] ||
    fail "tags.avi aspect: $(probe tags.avi v:0 display_aspect_ratio)"
  if command -v mediainfo > /dev/null; then
    scan=$(mediainfo --Inform="Video;%ScanType%,%ScanOrder%" tags.avi)
    [ "$scan" = "Interlaced,TFF" ] || fail "tags.avi field order: $scan"
  fi
fi

# ---- durability=sync flushes the file to the device; the default does not
if command -v strace > /dev/null; then
  for mode in cache sync; do
    gst strace -f -e trace=fsync,fdatasync -o $mode.trace gst-launch-1.0 -q videotestsrc num-buffers=10 ! \
      video/x-raw,width=64,height=48,framerate=25/1 ! orvellasink durability=$mode location=$mode.avi ||
      fail "durability=$mode: pipeline failed"
  done
  [ "$(grep -c 'fsync(' cache.trace)" = 0 ] || fail "durability=cache flushed the file"
  [ "$(grep -c 'fsync(' sync.trace)" -ge 1 ] || fail "durability=sync never flushed the file"
fi

# ---- through the writer's queue: the same streams as without it (the
# pads' interleaving follows their threads, so not the same bytes)
for q in 0 65536; do
  gst gst-launch-1.0 -q videotestsrc num-buffers=60 ! video/x-raw,format=YUY2,width=160,height=120,framerate=25/1 ! \
    orvellasink name=s queue-size=$q queue-policy=wait location=queue$q.avi \
    audiotestsrc num-buffers=60 samplesperbuffer=1920 ! audio/x-raw,rate=48000,channels=2 ! s. ||
    fail "queue-size=$q: pipeline failed"
done
for sel in v a; do
  [ "$(ffmpeg -v error -i queue0.avi -map 0:$sel -f md5 -)" = "$(ffmpeg -v error -i queue65536.avi -map 0:$sel -f md5 -)" ] ||
    fail "queue-size=65536: another $sel stream"
done
[ "$(probe queue65536.avi v:0 nb_read_packets)" = 60 ] || fail "queue65536.avi: $(probe queue65536.avi v:0 nb_read_packets) frames"
[ "$(gst gst-inspect-1.0 orvellasink | grep -c 'queue-policy\|queue-size')" -ge 2 ] || fail "no queue properties"

# ---- frames dropped upstream: the file keeps the pipeline's timeline, raw
# and H.264 with B-frames (timed by decoding order, from before the segment)
# NAME|ENCODER|the time identity shows
span() { echo "$1" | awk -F: '{ printf "%d\n", ($1 * 3600 + $2 * 60 + $3) * 25 + 0.5 }'; }
while IFS='|' read -r name encoder field <&3; do
  gst gst-launch-1.0 -v videotestsrc num-buffers=250 ! video/x-raw,width=64,height=48,framerate=25/1 ! $encoder \
    identity name=gate drop-probability=0.1 silent=false ! orvellasink location=$name.avi > $name.log ||
    fail "$name: pipeline failed"
  passed=$(grep "gate: last-message = chain" $name.log | grep -o "$field: [0-9:.]*" | cut -d' ' -f2)
  delivered=$(echo "$passed" | wc -l)
  frames=$(( $(span "$(echo "$passed" | tail -1)") - $(span "$(echo "$passed" | head -1)") + 1 ))
  sizes=$(ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 $name.avi)
  [ "$(echo "$sizes" | grep -vc '^0$')" = "$delivered" ] ||
    fail "$name.avi: $(echo "$sizes" | grep -vc '^0$') frames of $delivered delivered"
  [ "$(probe $name.avi v:0 nb_frames)" = "$frames" ] ||
    fail "$name.avi: $(probe $name.avi v:0 nb_frames) frames in the header, the timeline spans $frames"
  [ "$delivered" -lt "$frames" ] || fail "$name.avi: identity dropped nothing"
  [ "$(demuxed $name.avi video_0)" -ge "$delivered" ] || fail "$name.avi: avidemux lost frames"
done 3<<'EOF'
drop||pts
droph264|x264enc bframes=2 key-int-max=25 speed-preset=ultrafast !|dts
EOF

# ---- killed: every chunk the element wrote comes back
env "${gst_env[@]}" GST_DEBUG=orvellasink:6 GST_DEBUG_NO_COLOR=1 gst-launch-1.0 -q \
  videotestsrc is-live=true ! video/x-raw,width=160,height=120,framerate=30/1 ! orvellasink name=s location=killed.avi \
  audiotestsrc is-live=true samplesperbuffer=800 ! s. 2> killed.log & pid=$!
sleep 1.5
kill -KILL $pid; wait $pid 2> /dev/null
"$recover" killed.avi > repair.txt; status=$?
kept() { sed -n "s/^ *stream $1[ :(].*[^0-9]\([0-9][0-9]*\) chunks.*/\1/p" repair.txt; }
[ $status = 0 ] || fail "avirecover gave $status on the killed capture: $(cat repair.txt)"
for stream in 0 1; do
  logged=$(grep -o "stream $stream: [0-9]* chunks written" killed.log | tail -1 | cut -d' ' -f3)
  kept=$(kept $stream)
  # SIGKILL may land between a chunk's write and its log line
  [ -n "$logged" ] && [ "$logged" -gt 10 ] && [ -n "$kept" ] &&
    [ "$kept" -ge "$logged" ] && [ "$kept" -le $((logged + 1)) ] ||
    fail "killed.avi stream $stream: $kept chunks kept, $logged written"
done
[ "$(probe killed.avi v:0 nb_read_packets)" = "$(kept 0)" ] ||
  fail "killed.avi: ffprobe reads $(probe killed.avi v:0 nb_read_packets) frames"
[ -z "$(decode_errors killed.avi)" ] || fail "killed.avi: $(decode_errors killed.avi)"
[ "$(demuxed killed.avi video_0)" -gt 10 ] || fail "killed.avi: avidemux plays nothing"

# ---- orvellasink from an application (GStreamer's Python binding)
host() { gst /usr/bin/python3 "$here/element_host.py" "$@"; }
has_gi=0
if /usr/bin/python3 -c 'import gi; gi.require_version("Gst", "1.0")' 2> /dev/null; then
  has_gi=1
  # a clock that jumps 10^6 s: a warning, the frames timed on, no run of
  # 2.5 x 10^7 dropped frames
  if host jump "$work/jump.avi"; then
    [ "$(probe "$work/jump.avi" v:0 nb_read_packets)" = 21 ] ||
      fail "jump.avi: $(probe "$work/jump.avi" v:0 nb_read_packets) frames, expected the 21 sent"
  else
    fail "a jump of the clock"
  fi
else
  echo "SKIP: no GStreamer Python binding (python3-gi)"
fi

# ---- a small disk (as root): the warning once, then the error, and a file
# closed with every frame written before it
full=$work/full
if [ "$(id -u)" = 0 ] && mkdir -p "$full" && mount -t tmpfs -o size=64m tmpfs "$full" 2> /dev/null; then
  trap 'umount "$full"' EXIT
  frames="video/x-raw,format=YUY2,width=640,height=480,framerate=25/1"
  out=$(gst gst-launch-1.0 videotestsrc num-buffers=40 ! $frames ! orvellasink location="$full/w.avi" 2>&1) ||
    fail "a capture that fits the small disk failed: $out"
  [ "$(echo "$out" | grep -c 'is nearly full: stop the capture soon')" = 1 ] ||
    fail "the disk-full warning is not posted once: $out"
  [ "$(probe "$full/w.avi" v:0 nb_read_packets)" = 40 ] || fail "w.avi: $(probe "$full/w.avi" v:0 nb_read_packets) of 40"
  rm -f "$full/w.avi"
  out=$(gst gst-launch-1.0 videotestsrc num-buffers=200 ! $frames ! orvellasink location="$full/f.avi" 2>&1) &&
    fail "a capture past the end of the disk succeeded"
  echo "$out" | grep -q "Could not write to \"$full/f.avi\"" || fail "no write error: $out"
  "$recover" --check "$full/f.avi" > /dev/null; status=$?
  [ $status = 3 ] || fail "f.avi was not closed after the write error (avirecover --check gave $status)"
  [ "$(probe "$full/f.avi" v:0 nb_read_packets)" -gt 40 ] && [ -z "$(decode_errors "$full/f.avi")" ] ||
    fail "f.avi: $(probe "$full/f.avi" v:0 nb_read_packets) frames, $(decode_errors "$full/f.avi")"
  # as an application drives it: a write error and EOS, then a second file
  rm -f "$full/f.avi"
  if [ $has_gi = 0 ]; then
    :
  elif host reuse "$full/r.avi" "$work/second.avi"; then
    "$recover" --check "$full/r.avi" > /dev/null; status=$?
    [ $status = 3 ] || fail "r.avi is not complete after the write error (avirecover --check gave $status)"
    [ "$(probe "$work/second.avi" v:0 nb_read_packets)" = 10 ] ||
      fail "second.avi: $(probe "$work/second.avi" v:0 nb_read_packets) of 10 frames"
  else
    fail "the element reused after a write error"
  fi
  umount "$full"; trap - EXIT
else
  echo "SKIP: a small disk needs root and tmpfs"
fi

# ---- from an application (appsrc): the file closed by the time EOS
# reaches the bus, and the timestamps of a jittery live source
python=python3
[ -x /usr/bin/python3 ] && python=/usr/bin/python3  # Debian's, with GStreamer's bindings
env "${gst_env[@]}" timeout 120 $python "$here/sink_bus.py" "$work" > bus.log 2>&1; status=$?
if [ $status = 77 ]; then
  cat bus.log
elif [ $status != 0 ]; then
  fail "sink_bus.py: $(cat bus.log)"
fi

# ---- what it cannot store, said clearly
# (those are errors while it sets up: a short timeout)
out=$(env "${gst_env[@]}" timeout 10 gst-launch-1.0 videotestsrc num-buffers=3 ! video/x-raw,framerate=0/1 ! \
  orvellasink location=vfr.avi 2>&1)
echo "$out" | grep -q "no fixed frame rate" || fail "variable rate not refused clearly: $out"
out=$(env "${gst_env[@]}" timeout 10 gst-launch-1.0 videotestsrc num-buffers=3 ! \
  orvellasink location=/nonexistent/dir/x.avi 2>&1)
echo "$out" | grep -q 'Could not open "/nonexistent/dir/x.avi" for writing' || fail "bad location: $out"

[ $failures = 0 ] || { echo "$failures failures"; exit 1; }
echo "orvellasink: all cases passed"
