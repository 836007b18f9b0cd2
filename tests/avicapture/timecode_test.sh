#!/bin/bash
# The start timecode and recording date of avicapture's captures as ffprobe
# and MediaInfo show them: --timecode non-drop (PAL) and drop-frame (NTSC),
# a DV input made by ffmpeg with -timecode and a creation time (read from
# its subcode and VAUX), the DV's own timecode overridden, and timecodes
# refused with a sentence and no file.
#
# Usage: timecode_test.sh AVICAPTURE [EMULATOR...]
# Exit status: 0 passed, 1 a failure, 77 a reader is missing.
set -u
capture=$(realpath "$1")
shift
run=("$@" "$capture")
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in ffmpeg ffprobe mediainfo; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/orvella-timecode.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT
cd "$work" || fail "cannot enter $work"

tag() { ffprobe -v error -show_entries "format_tags=$2" -of default=nw=1:nk=1 "$1"; }
mi() { mediainfo "--Inform=$2" "$1" | tr -d '\r'; }
expect() { [ "$2" = "$3" ] || fail "$1 is '$2', expected '$3'"; }

"${run[@]}" --quiet --pal -s 64x48 -n 5 --timecode 23:59:59:24 pal.avi || fail "pal capture"
expect "pal.avi ffprobe timecode" "$(tag pal.avi timecode)" "23:59:59:24"
expect "pal.avi MediaInfo time code" "$(mi pal.avi 'Video;%TimeCode_FirstFrame%')" "23:59:59:24"

"${run[@]}" --quiet -s 64x48 -n 5 --timecode '10:01:00;02' df.avi || fail "drop-frame capture"
expect "df.avi ffprobe timecode" "$(tag df.avi timecode)" "10:01:00;02"
expect "df.avi MediaInfo time code" "$(mi df.avi 'Video;%TimeCode_FirstFrame%')" "10:01:00;02"

ffmpeg -v error -y -f lavfi -i testsrc=s=720x480:r=30000/1001 -t 0.2 -pix_fmt yuv411p \
  -c:v dvvideo -timecode '01:02:03;04' -metadata creation_time=2026-12-24T10:20:30Z -f dv ntsc.dv ||
  fail "ffmpeg could not make DV"
"${run[@]}" --quiet -t dv --input ntsc.dv dv.avi || fail "DV capture"
expect "dv.avi ffprobe timecode" "$(tag dv.avi timecode)" "01:02:03;04"
expect "dv.avi ffprobe creation_time" "$(tag dv.avi creation_time)" "2026-12-24 10:20:30"
expect "dv.avi MediaInfo time code" "$(mi dv.avi 'Video;%TimeCode_FirstFrame%')" "01:02:03;04"
# MediaInfo shows IDIT as the mastered date.
expect "dv.avi MediaInfo IDIT" "$(mi dv.avi 'General;%Mastered_Date%')" "2026-12-24 10:20:30"
"${run[@]}" --quiet -t dv --input ntsc.dv --timecode '00:10:00;00' given.avi || fail "DV --timecode"
expect "given.avi ffprobe timecode" "$(tag given.avi timecode)" "00:10:00;00"

# PAL DV: its drop-frame bit means nothing, so the timecode is non-drop.
ffmpeg -v error -y -f lavfi -i testsrc=s=720x576:r=25 -t 0.2 -pix_fmt yuv420p -c:v dvvideo \
  -timecode '11:22:33:14' -f dv pal.dv || fail "ffmpeg could not make PAL DV"
"${run[@]}" --quiet -t dv --pal --input pal.dv paldv.avi || fail "PAL DV capture"
expect "paldv.avi ffprobe timecode" "$(tag paldv.avi timecode)" "11:22:33:14"

for bad in '10:01:00;01' '24:00:00:00' '00:00:00:30' '1:2:3:4'; do
  "${run[@]}" --quiet -s 64x48 -n 5 --timecode "$bad" bad.avi 2>err.txt && fail "$bad accepted"
  [ -e bad.avi ] && fail "$bad left a file"
  tr -d '\r' <err.txt | grep -q '\.$' || fail "$bad: no sentence: $(cat err.txt)"
done
# Drop-frame counting at 25 frames per second does not exist.
"${run[@]}" --quiet --pal -s 64x48 -n 5 --timecode '00:00:01;00' bad.avi 2>err.txt &&
  fail "drop-frame accepted at 25"
grep -q 'Drop-frame' err.txt || fail "no reason: $(cat err.txt)"
echo "timecode: passed"
