#!/bin/bash
# Writes the files of metadata_readers with the given command and checks what
# ffprobe, MediaInfo and GStreamer show of their INFO tags, stream names
# and video properties.
#
# Usage: check_metadata_readers.sh COMMAND [ARG...]
#   e.g. check_metadata_readers.sh build/bin/metadata_readers
#        check_metadata_readers.sh wine build/bin/metadata_readers.exe
# Exit status: 0 all passed, 1 first failure, 77 a reader is missing.
set -u

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for tool in ffprobe mediainfo gst-launch-1.0 timeout; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
command=()
for arg in "$@"; do
  [ -f "$arg" ] && arg=$(realpath "$arg")
  command+=("$arg")
done
work=$(mktemp -d "${TMPDIR:-/tmp}/orvella-metadata.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT
cd "$work" || fail "cannot enter $work"
mkdir out && "${command[@]}" out >log 2>&1 || { cat log >&2; fail "program failed: ${command[*]}"; }

# ffprobe KEY: a value of the flat output in probe.txt.
probe() { sed -n "s/^$1=//p" probe.txt | tr -d '"'; }
info() { mediainfo "--Inform=$1" "$file" | tr -d '\r'; }
# gst TAG: the value of a global tag as gst-launch prints it.
gst() { sed -n "s/^ *$1: //p" gst.txt | head -n 1; }
expect() { [ "$2" = "$3" ] || fail "$file: $1 is '$2', expected '$3'"; }

today=$(date +%Y-%m-%d)
yesterday=$(date -d yesterday +%Y-%m-%d)

for file in out/*.avi; do
  ffprobe -v error -of flat -show_format -show_streams "$file" >probe.txt 2>probe.err ||
    fail "$file: ffprobe failed"
  [ -s probe.err ] && fail "$file: ffprobe: $(head -n 3 probe.err)"
  timeout 60 gst-launch-1.0 -t filesrc location="$file" ! avidemux ! fakesink >gst.txt 2>&1 ||
    fail "$file: GStreamer failed: $(tail -n 3 gst.txt)"
  case $file in
  */avi1_ntsc_tff_16x9.avi)
    expect "ffprobe title" "$(probe format.tags.title)" "Band 17, Überspielung"
    expect "ffprobe comment" "$(probe format.tags.comment)" "second comment"
    expect "ffprobe IARL" "$(probe format.tags.IARL)" "Archiv Nord"
    expect "ffprobe software" "$(probe format.tags.software)" "orvella"
    expect "ffprobe IXYZ" "$(probe format.tags.IXYZ)" "custom"
    date=$(probe format.tags.date)
    [ "$date" = "$today" ] || [ "$date" = "$yesterday" ] || fail "$file: ICRD is '$date', not today"
    expect "ffprobe video title" "$(probe streams.stream.0.tags.title)" "Kamera 1"
    expect "ffprobe audio title" "$(probe streams.stream.1.tags.title)" "Ton links"
    expect "ffprobe display aspect" "$(probe streams.stream.0.display_aspect_ratio)" "16:9"
    expect "ffprobe sample aspect" "$(probe streams.stream.0.sample_aspect_ratio)" "32:27"
    # MediaInfo reads INFO text as Latin-1: the ASCII tags are compared.
    expect "MediaInfo comment" "$(info 'General;%Comment%')" "second comment"
    expect "MediaInfo archival location" "$(info 'General;%Archival_Location%')" "Archiv Nord"
    expect "MediaInfo writing application" "$(info 'General;%Encoded_Application%')" "orvella"
    expect "MediaInfo recorded date" "$(info 'General;%Recorded_Date%')" "$date"
    expect "MediaInfo video" "$(info 'Video;%Title%|%DisplayAspectRatio/String%|%ScanType%|%ScanOrder%')" \
      "Kamera 1|16:9|Interlaced|TFF"
    expect "MediaInfo audio title" "$(info 'Audio;%Title%')" "Ton links"
    expect "GStreamer title" "$(gst title)" "Band 17, Überspielung"
    expect "GStreamer comment" "$(gst comment)" "second comment"
    expect "GStreamer location" "$(gst location)" "Archiv Nord"
    expect "GStreamer encoder" "$(gst encoder)" "orvella"
    ;;
  */odml_pal_bff_4x3.avi)
    expect "ffprobe title" "$(probe format.tags.title)" "PAL tape"
    expect "ffprobe video title" "$(probe streams.stream.0.tags.title)" "Bild"
    # Named as stream 0 before the video came first: the name stayed with it.
    expect "ffprobe audio title" "$(probe streams.stream.1.tags.title)" "Kommentar"
    expect "ffprobe display aspect" "$(probe streams.stream.0.display_aspect_ratio)" "4:3"
    expect "MediaInfo video" "$(info 'Video;%Title%|%DisplayAspectRatio/String%|%ScanType%|%ScanOrder%')" \
      "Bild|4:3|Interlaced|BFF"
    expect "MediaInfo audio title" "$(info 'Audio;%Title%')" "Kommentar"
    expect "GStreamer title" "$(gst title)" "PAL tape"
    ;;
  */odml_progressive_square.avi)
    expect "ffprobe sample aspect" "$(probe streams.stream.0.sample_aspect_ratio)" "1:1"
    expect "ffprobe display aspect" "$(probe streams.stream.0.display_aspect_ratio)" "4:3"
    expect "ffprobe title" "$(probe format.tags.title)" ""
    expect "MediaInfo video" "$(info 'Video;%DisplayAspectRatio/String%|%ScanType%|%ScanOrder%')" \
      "4:3|Progressive|"
    ;;
  */avi1_audio_only.avi)
    expect "ffprobe title" "$(probe format.tags.title)" "Audio only"
    expect "ffprobe audio title" "$(probe streams.stream.0.tags.title)" "Mitschnitt"
    expect "MediaInfo audio title" "$(info 'Audio;%Title%')" "Mitschnitt"
    expect "GStreamer title" "$(gst title)" "Audio only"
    ;;
  *) fail "$file: not expected" ;;
  esac
  echo "ok: $file"
done
[ "$(ls out/*.avi | wc -l)" -eq 4 ] || fail "expected 4 files"
