#!/bin/bash
# Writes the reader scenarios with the given command and checks every file
# with ffprobe, ffmpeg, MediaInfo, GStreamer's avidemux, mkvmerge and
# mplayer's own AVI demuxer against what the program says it wrote
# (OUTDIR/manifest.txt, see reader_scenarios.cpp). mkvmerge and mplayer walk
# the chunks themselves, so they lose a file whose odd chunks lack a pad byte.
#
# Usage: check_readers.sh COMMAND [ARG...]
#   e.g. check_readers.sh build/bin/reader_scenarios
#        check_readers.sh wine build/bin/reader_scenarios.exe
# The command is run inside a fresh temporary folder with relative paths, so
# a Windows program under Wine and a native one see the same arguments.
# Exit status: 0 all passed, 1 first failure (message on stderr), 77 a reader
# is missing.
set -u

fail() {
  echo "FAIL: $*" | head -n 12 >&2
  exit 1
}

[ $# -ge 1 ] || { echo "usage: $0 COMMAND [ARG...]" >&2; exit 2; }
for tool in ffmpeg ffprobe mediainfo gst-launch-1.0 mkvmerge mplayer od timeout; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

# The command runs elsewhere: make the program's own path absolute.
command=()
for arg in "$@"; do
  [ -f "$arg" ] && arg=$(realpath "$arg")
  command+=("$arg")
done

work=$(mktemp -d "${TMPDIR:-/tmp}/orvella-readers.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT
cd "$work" || fail "cannot enter $work"

# Raw DV from ffmpeg's own encoder: 90 NTSC frames of 120000 bytes (4:1:1) and
# 75 PAL frames of 144000 bytes (4:2:0).
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=720x480:rate=30000/1001 -t 3 \
  -pix_fmt yuv411p -c:v dvvideo -f rawvideo ntsc.dv || fail "ffmpeg could not encode NTSC DV"
ffmpeg -nostdin -v error -f lavfi -i testsrc=size=720x576:rate=25 -t 3 \
  -pix_fmt yuv420p -c:v dvvideo -f rawvideo pal.dv || fail "ffmpeg could not encode PAL DV"

mkdir out || fail "cannot create $work/out"
"${command[@]}" out ntsc.dv pal.dv >scenarios.log 2>&1 || { cat scenarios.log >&2; fail "scenario program failed: ${command[*]}"; }
[ -s out/manifest.txt ] || fail "scenario program wrote no manifest"
tr -d '\r' <out/manifest.txt >manifest

# u32 F OFFSET: little-endian 32-bit value; hex4 F OFFSET: four bytes as hex.
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
hex4() { od -An -tx1 -j "$2" -N4 "$1" | tr -d ' '; }

# The top-level chunks must be RIFF "AVI " then RIFF "AVIX"..., ending exactly
# at the end of the file. Sets riffs to their number and riff_sizes to their
# lengths.
riff_segments() {
  local f=$1 size offset=0 count=0 length form
  riff_sizes=
  size=$(stat -c %s "$f")
  while [ "$offset" -lt "$size" ]; do
    [ "$(hex4 "$f" "$offset")" = 52494646 ] || fail "$f: no RIFF at offset $offset"
    length=$(u32 "$f" $((offset + 4)))
    form=$(hex4 "$f" $((offset + 8)))
    if [ "$count" -eq 0 ]; then
      [ "$form" = 41564920 ] || fail "$f: first RIFF is not of form 'AVI '"
    else
      [ "$form" = 41564958 ] || fail "$f: RIFF $count at offset $offset is not of form 'AVIX'"
    fi
    riff_sizes+="${riff_sizes:+ + }$((8 + length))"
    offset=$((offset + 8 + length + length % 2))
    count=$((count + 1))
  done
  [ "$offset" -eq "$size" ] || fail "$f: last RIFF ends at $offset, file has $size bytes"
  riffs=$count
}

# field STREAM KEY: a value from the flat ffprobe output in probe.txt.
field() { sed -n "s/^streams\.stream\.$1\.$2=//p" probe.txt | tr -d '"'; }
expect() { [ "$2" = "$3" ] || fail "$name: $1 is '$2', expected '$3'"; }

pcm_guid=00000001-0000-0010-8000-00AA00389B71
files=0
while read -r -u 3 name segments vtag width height rate frames naudio rest; do
  f=out/$name
  [ -f "$f" ] || fail "$name: not written"
  set -- $rest
  video=0
  [ "$vtag" = - ] || video=1
  streams=$((naudio + video))

  riff_segments "$f"
  expect "RIFF segments" "$riffs" "$segments"

  ffprobe -v error -count_frames -show_entries \
    format=nb_streams:stream=codec_type,codec_tag,codec_tag_string,width,height,r_frame_rate,nb_frames,nb_read_frames,channels,sample_rate \
    -of flat "$f" >probe.txt 2>probe.err || fail "$name: ffprobe failed: $(cat probe.err)"
  [ -s probe.err ] && fail "$name: ffprobe complained: $(cat probe.err)"
  expect "ffprobe stream count" "$(sed -n 's/^format\.nb_streams=//p' probe.txt)" "$streams"

  # ffmpeg decodes everything without a word.
  out=$(ffmpeg -nostdin -v error -i "$f" -f null - 2>&1) || fail "$name: ffmpeg failed: $out"
  [ -z "$out" ] || fail "$name: ffmpeg complained: $out"

  # GStreamer: every video buffer (one file per buffer, the last one kept) and
  # every audio byte of each stream.
  rm -rf gst && mkdir gst
  pipeline=(filesrc location="$f" ! avidemux name=d)
  [ "$video" -eq 1 ] && pipeline+=(d.video_0 ! queue ! multifilesink location=gst/v%d max-files=1)
  for ((k = 0; k < naudio; k++)); do
    pipeline+=(d.audio_$k ! queue ! filesink location=gst/a$k)
  done
  out=$(timeout 300 gst-launch-1.0 -q "${pipeline[@]}" 2>&1) || fail "$name: gst-launch failed: $out"
  [ -z "$out" ] || fail "$name: gst-launch complained: $out"

  mediainfo --Inform="General;%Format%|%Format_Profile%" "$f" >mi.txt
  read -r mi_general <mi.txt
  if [ "$segments" -gt 1 ]; then
    expect "MediaInfo format" "$mi_general" "AVI|OpenDML"
  else
    expect "MediaInfo format" "${mi_general%%|*}" "AVI"
  fi

  # mkvmerge remuxes the whole file: every frame and every audio byte. Its
  # AVI reader takes only files with video.
  if [ "$video" -eq 1 ]; then
    rm -f remux.mkv
    out=$(timeout 300 mkvmerge -q -o remux.mkv "$f" 2>&1) || fail "$name: mkvmerge failed: $out"
    [ -z "$out" ] || fail "$name: mkvmerge complained: $out"
    remuxed=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
      -of csv=p=0 remux.mkv)
    expect "video frames remuxed (mkvmerge)" "$remuxed" "$frames"
    for ((k = 0; k < naudio; k++)); do
      remuxed=$(ffprobe -v error -select_streams a:$k -show_entries packet=size -of csv=p=0 remux.mkv |
        awk '{ s += $1 } END { print s + 0 }')
      expect "audio $k bytes remuxed (mkvmerge)" "$remuxed" "$(echo "$rest" | awk -v k=$k '{ print $(5 * k + 5) }')"
    done
  fi

  # mplayer's native demuxer: one checksum line per decoded frame, and each
  # audio stream's bytes as demuxed.
  mplayer_run() { timeout 300 mplayer -really-quiet -noconfig all -nolirc -demuxer avi "$@" "$f" >mplayer.log 2>&1; }
  if [ "$video" -eq 1 ]; then
    rm -f mplayer.md5
    mplayer_run -nosound -benchmark -vo md5sum:outfile=mplayer.md5 || fail "$name: mplayer failed: $(cat mplayer.log)"
    expect "video frames decoded (mplayer)" "$(wc -l <mplayer.md5)" "$frames"
  fi
  for ((k = 0; k < naudio; k++)); do
    rm -f mplayer.pcm
    mplayer_run -novideo -aid $((video + k)) -dumpaudio -dumpfile mplayer.pcm ||
      fail "$name: mplayer failed: $(cat mplayer.log)"
    expect "audio $k bytes (mplayer)" "$(stat -c %s mplayer.pcm 2>/dev/null || echo 0)" \
      "$(echo "$rest" | awk -v k=$k '{ print $(5 * k + 5) }')"
  done

  report="$name: $segments RIFF ($riff_sizes bytes)"
  if [ "$video" -eq 1 ]; then
    expect "video codec_type" "$(field 0 codec_type)" video
    expect "video codec tag" "$(field 0 codec_tag_string)" "$vtag"
    expect "video size" "$(field 0 width)x$(field 0 height)" "${width}x$height"
    expect "video frame rate" "$(field 0 r_frame_rate)" "$rate"
    expect "video frames in header (ffprobe)" "$(field 0 nb_frames)" "$frames"
    expect "video frames read (ffprobe)" "$(field 0 nb_read_frames)" "$frames"
    decoded=$(ffmpeg -nostdin -v error -i "$f" -map 0:v:0 -fps_mode passthrough -f framecrc - | grep -vc '^#')
    expect "video frames decoded (ffmpeg)" "$decoded" "$frames"
    if [ "$vtag" = dvsd ]; then
      source=pal.dv
      [ "$height" = 480 ] && source=ntsc.dv
      ffmpeg -nostdin -v error -i "$f" -map 0:v:0 -c copy -f rawvideo - | cmp -s - "$source" ||
        fail "$name: the DV frames read back differ from $source"
    fi
    last=$(ls gst | sed -n 's/^v//p')
    expect "video buffers (GStreamer)" "$((${last:--1} + 1))" "$frames"
    mediainfo --Inform="Video;%CodecID%|%Width%x%Height%|%FrameCount%" "$f" >mi.txt
    expect "MediaInfo video" "$(cat mi.txt)" "$vtag|${width}x$height|$frames"
    report+=", $vtag ${width}x$height $rate, $frames frames (ffprobe header/read $(field 0 nb_frames)/$(field 0 nb_read_frames), ffmpeg $decoded, GStreamer $((last + 1)))"
  fi

  mediainfo --Inform="Audio;%CodecID%|%Channel(s)%|%SamplingRate%|%StreamSize%\n" "$f" | sed '/^$/d' >mi.txt
  for ((k = 0; k < naudio; k++)); do
    tag=$1 channels=$2 srate=$3 bits=$4 bytes=$5
    shift 5
    s=$((video + k))
    expect "audio $k codec_type" "$(field $s codec_type)" audio
    # ffmpeg reports an extensible PCM stream by its sub-format's tag, 1;
    # MediaInfo names the sub-format GUID instead, which shows the 0xFFFE tag.
    expect "audio $k codec tag (ffprobe)" "$(field $s codec_tag)" 0x0001
    expect "audio $k channels" "$(field $s channels)" "$channels"
    expect "audio $k sample rate" "$(field $s sample_rate)" "$srate"
    expect "audio $k samples in header (ffprobe)" "$(field $s nb_frames)" $((bytes / (channels * bits / 8)))
    probed=$(ffprobe -v error -select_streams "$s" -show_entries packet=size -of csv=p=0 "$f" |
      awk '{ s += $1 } END { print s + 0 }')
    expect "audio $k bytes (ffprobe packets)" "$probed" "$bytes"
    expect "audio $k bytes (GStreamer)" "$(stat -c %s gst/a$k)" "$bytes"
    codec_id=1
    [ "$tag" = 65534 ] && codec_id=$pcm_guid
    expect "MediaInfo audio $k" "$(sed -n "$((k + 1))p" mi.txt)" "$codec_id|$channels|$srate|$bytes"
    report+=", audio $k tag $tag ${channels}ch $srate Hz ${bits}-bit $bytes bytes (ffprobe $probed, GStreamer $(stat -c %s gst/a$k))"
  done
  echo "ok $report"
  files=$((files + 1))
done 3<manifest

[ "$files" -gt 0 ] || fail "manifest names no file"
echo "all $files files read back by ffprobe, ffmpeg, MediaInfo, GStreamer, mkvmerge and mplayer"
