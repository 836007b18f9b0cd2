#!/bin/bash
# The frame checksum files written while capturing against ffmpeg's own
# reading of the finished captures: `ffmpeg -i X.avi -map 0 -c copy -f
# framemd5 -` (framehash -hash sha256 for the SHA-256 case) must differ in
# nothing but the software line. A table of captures by the capture program
# (raw, DV, MJPEG with CBR and VBR MP3, H.264 with delta frames and AC-3,
# H.264 with B-frames, multichannel and 8-bit PCM and A-law, bottom-up RGB)
# and by framemd5_host (dropped frames in raw and MJPEG video, several
# OpenDML segments, audio alone, SHA-256), and a killed capture repaired by
# avirecover, whose checksum file must hold exactly ffmpeg's first lines.
#
# Usage: framemd5_test.sh HOST AVICAPTURE AVIRECOVER [EMULATOR...]
# Exit status: 0 passed, 1 a failure, 77 ffmpeg is missing.
set -u
host=$(realpath "$1")
capture=$(realpath "$2")
recover=$(realpath "$3")
shift 3
emulator=("$@")
fail() { echo "FAIL: $*" >&2; exit 1; }
command -v ffmpeg >/dev/null || { echo "SKIP: ffmpeg is not installed"; exit 77; }
work=$(mktemp -d "${TMPDIR:-/tmp}/orvella-framemd5.XXXXXX") || fail "no temporary folder"
trap 'rm -rf "$work"' EXIT
cd "$work" || fail "cannot enter $work"

ff() { ffmpeg -v error -nostdin -i "$1" -map 0 -c copy "${@:2}"; }
# same NAME [ffmpeg output options]: NAME.md5 against ffmpeg's lines.
same() {
  local name=$1
  shift
  ff "$name.avi" -f "${@:-framemd5}" - 2>/dev/null >"$name.ff" || true
  [ -s "$name.ff" ] || fail "$name: ffmpeg read nothing"
  diff <(grep -v '^#software' "$name.md5") <(grep -v '^#software' "$name.ff") >"$name.diff" ||
    fail "$name: the checksum file differs from ffmpeg's: $(head -n 6 "$name.diff")"
  echo "$name: $(grep -vc '^#' "$name.ff") packets as ffmpeg lists them"
}

# Inputs, made by ffmpeg.
mk() { ffmpeg -v error -nostdin -y "$@" || fail "ffmpeg could not make ${*: -1}"; }
mk -f lavfi -i testsrc=s=720x480:r=30000/1001 -t 0.3 -pix_fmt yuv411p -c:v dvvideo -f dv ntsc.dv
mk -f lavfi -i testsrc=s=160x120:r=30000/1001 -t 1 -c:v mjpeg -f mjpeg in.mjpeg
mk -f lavfi -i sine=r=48000 -t 1 -c:a libmp3lame -b:a 128k -f mp3 cbr.mp3
mk -f lavfi -i sine=r=44100 -t 1 -c:a libmp3lame -q:a 4 -f mp3 vbr.mp3
mk -f lavfi -i sine=r=48000 -t 1 -ac 2 -c:a ac3 -f ac3 in.ac3
mk -f lavfi -i testsrc=s=160x120:r=30000/1001 -t 1 -c:v libx264 -bf 0 -g 10 -f h264 ip.h264
mk -f lavfi -i testsrc=s=320x240:r=25 -t 2 -c:v libx264 -bf 2 -g 12 -f h264 b.h264

# The capture program's cases: NAME|ARGUMENTS
while IFS='|' read -r name args; do
  [ -z "$name" ] && continue
  # shellcheck disable=SC2086
  "${emulator[@]}" "$capture" --quiet $args --framemd5 "$name.md5" "$name.avi" ||
    fail "$name: the capture failed"
  same "$name"
done <<'CASES'
raw_pcm|-s 64x48 -n 30 --audio 2:48000:16
dv_two_pcm|-t dv -i ntsc.dv --audio 2:48000:16 --audio 1:8000:8
mjpeg_mp3_cbr|-t mjpeg -i in.mjpeg --audio-codec mp3 --audio-input cbr.mp3
mjpeg_mp3_vbr|-t mjpeg -i in.mjpeg --audio-codec mp3-vbr --audio-input vbr.mp3
h264_delta_ac3|-t h264 -s 160x120 -i ip.h264 --audio-codec ac3 --audio-input in.ac3
h264_bframes_pcm|-t h264 --pal -s 320x240 -i b.h264 --audio 2:48000:16
multichannel_alaw|-s 64x48 -n 30 --audio-ext 6:48000:24 --audio 1:22050:8 --audio-codec alaw
eight_channels|-s 64x48 -n 4 --audio-ext 8:48000:32
rgb_bottom_up|-t rgb24 -s 33x17 -n 5 --audio 1:48000:32 --avi1
CASES

# The library's cases.
for name in dropped mjpeg_dropped segments audio_only sha256; do
  "${emulator[@]}" "$host" "$name" "$name.avi" "$name.md5" in.mjpeg || fail "$name: the host failed"
  if [ "$name" = sha256 ]; then same "$name" framehash -hash sha256; else same "$name"; fi
done
grep -q ' 0, d41d8cd98f00b204e9800998ecf8427e$' dropped.md5 || fail "dropped: no empty packet"
[ "$(grep -c 'AVIX' <(strings segments.avi))" -ge 2 ] || fail "segments: fewer than three segments"

# A capture killed while writing, then repaired: every line written is
# ffmpeg's line for that packet, in ffmpeg's order, and the header matches.
"${emulator[@]}" "$host" killed killed.avi killed.md5 in.mjpeg && fail "killed: the host was not killed"
"${emulator[@]}" "$recover" --log killed.avi.jsonl killed.avi >recover.log 2>&1 ||
  fail "killed: avirecover: $(cat recover.log)"
ff killed.avi -f framemd5 - 2>/dev/null >killed.ff
lines=$(grep -vc '^#' killed.md5)
[ "$lines" -gt 300 ] || fail "killed: only $lines lines before the kill"
diff <(grep '^#' killed.md5 | grep -v '^#software') <(grep '^#' killed.ff | grep -v '^#software') ||
  fail "killed: header lines differ"
diff <(grep -v '^#' killed.md5) <(grep -v '^#' killed.ff | head -n "$lines") >killed.diff ||
  fail "killed: a line differs from ffmpeg's: $(head -n 6 killed.diff)"
echo "killed: $lines of $(grep -vc '^#' killed.ff) packets hashed before the kill, all as ffmpeg lists them"

# Its capture log: JSON lines from the open to avirecover's line, with no
# close; the repair's counts are those of the chunks the file holds (read
# from its RIFF structure), and every dropped frame and segment in the file
# has its line.
if command -v python3 >/dev/null; then
  python3 - killed.avi.jsonl killed.avi <<'PY' || fail "killed: the capture log"
import json, struct, sys
lines = [json.loads(l) for l in open(sys.argv[1], encoding="utf-8")]
events = [l["event"] for l in lines]
assert events[0] == "open" and events[-1] == "recover" and "close" not in events, events
data = open(sys.argv[2], "rb").read()
chunks, empty, riffs, at = {}, 0, 0, 0
while at + 12 <= len(data):
    size = struct.unpack_from("<I", data, at + 4)[0]
    riffs += 1
    p = at + 12
    while p + 8 <= at + 8 + size:
        cid, n = data[p:p + 4], struct.unpack_from("<I", data, p + 4)[0]
        if cid == b"LIST" and data[p + 8:p + 12] == b"movi":
            q = p + 12
            while q + 8 <= p + 8 + n:
                c, m = data[q:q + 4], struct.unpack_from("<I", data, q + 4)[0]
                if c[:2].isdigit() and c[2:3] != b"i":
                    chunks[int(c[:2])] = chunks.get(int(c[:2]), 0) + 1
                    empty += m == 0
                q += 8 + ((m + 1) & ~1)
        p += 8 + ((n + 1) & ~1)
    at += 8 + ((size + 1) & ~1)
rec = lines[-1]
assert rec["chunks"] == [chunks.get(i, 0) for i in range(len(rec["chunks"]))], (rec, chunks)
assert rec["segments"] == riffs > 2, (rec["segments"], riffs)
dropped = sum(l["count"] for l in lines if l["event"] == "dropped")
assert dropped == empty > 0, (dropped, empty)
segs = sum(1 for l in lines if l["event"] == "segment")
assert segs == riffs - 1 == sum(1 for l in lines if l["event"] == "checkpoint"), segs
print("killed: capture log of", len(lines), "lines:", dropped, "dropped frames,", riffs,
      "segments, the repair's counts", rec["chunks"])
PY
fi
echo "framemd5: passed"
