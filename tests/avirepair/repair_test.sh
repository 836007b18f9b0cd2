#!/usr/bin/env bash
# Repairs of other writers' broken files, checked by independent readers.
# usage: repair_test.sh SET WORK TOOL...   SET: small | opendml
# Files come from ffmpeg and GStreamer avimux; each is damaged as files are
# in the wild (index cut off or zeroed, cut inside a chunk, header region
# zeroed), repaired with TOOL (the Windows program under Wine works too),
# and then ffprobe, ffmpeg and GStreamer must read every frame that was
# whole, without a word of complaint. Exits 77 when a reader is missing.
set -uo pipefail
set_name=$1 work=$2
shift 2
tool=("$@")
# The program's path stays valid once the script works in WORK.
case ${tool[-1]} in /*) ;; *) tool[-1]=$PWD/${tool[-1]} ;; esac
# The validator of the same build lies beside the program.
validator=("${tool[@]}")
case ${tool[-1]} in
  *.exe) validator[-1]=${tool[-1]%/*}/avivalidate.exe ;;
  *) validator[-1]=${tool[-1]%/*}/avivalidate ;;
esac
for t in ffmpeg ffprobe gst-launch-1.0 od dd truncate cmp; do
  command -v "$t" >/dev/null || { echo "skipped: $t is not installed"; exit 77; }
done
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
export WINEDEBUG=-all
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ff() { ffmpeg -nostdin -loglevel error -y "$@"; }

# Packets of stream type T (v or a) as "data-offset size flags" lines: the
# AVI demuxer reports the offset of each chunk's data.
packets() {
  ffprobe -v error -select_streams "$2" -show_entries packet=pos,size,flags -of csv=p=0 "$1" |
    awk -F, '{print $2, $1, $3}'
}
# "VIDEO AUDIO": video frames decoded, audio packets read ("-" without audio).
counts() {
  ffprobe -v error -count_frames -count_packets -show_entries stream=codec_type,nb_read_frames,nb_read_packets \
    -of csv=p=0 "$1" | awk -F, '$1 == "video" && !v {v = $2} $1 == "audio" && !a {a = $3}
    END {print v, (a == "" ? "-" : a)}'
}
# Behind the last chunk of a one-segment file: where its idx1 starts.
data_end() { cat "$@" | awk '{e = $1 + $2 + $2 % 2; if (e > m) m = e} END {print m}'; }
# The first chunk header.
first_data() { cat "$@" | awk 'NR == 1 || $1 < m {m = $1} END {print m - 8}'; }
whole_before() { awk -v c="$2" '$1 + $2 <= c' "$1" | wc -l; }
zero() { dd if=/dev/zero of="$1" bs=4096 seek="$2" count="$3" oflag=seek_bytes iflag=count_bytes \
  conv=notrunc status=none; }
u32() { od -An -tu4 -j "$2" -N4 "$1" | tr -d ' '; }
# What the cases need to know of each undamaged file, asked once.
describe() {
  packets "$1" v >"$1.v"
  packets "$1" a >"$1.a"
  counts "$1" >"$1.counts"
}

# Every reader takes the file whole: ffprobe counts V video and A audio
# packets, ffmpeg decodes silently, GStreamer demuxes every video buffer.
check_readers() {
  local f=$1 v=$2 a=$3 name=$4
  local got
  got=$("${validator[@]}" "$f" 2>&1) || fail "$name: the validator calls it $got"
  got=$(counts "$f")
  [ "$got" = "$v $a" ] || fail "$name: ffprobe reads '$got' (video frames, audio packets), expected '$v $a'"
  got=$(ffmpeg -nostdin -v error -i "$f" -f null - 2>&1)
  [ -z "$got" ] || fail "$name: ffmpeg complained: $got"
  got=$(timeout 300 gst-launch-1.0 -v filesrc location="$f" ! avidemux name=d \
    d.video_0 ! queue ! fakesink name=vs silent=false 2>&1) || fail "$name: gst-launch failed: $got"
  if grep -qE "ERROR|WARNING" <<<"$got"; then fail "$name: GStreamer complained: $(grep -E "ERROR|WARNING" <<<"$got")"; fi
  got=$(grep -c "vs: last-message = chain" <<<"$got")
  [ "$got" = "$v" ] || fail "$name: GStreamer demuxes $got video buffers, expected $v"
}

# One case: damage a copy of FILE, repair it, check the readers and the
# exit status. DAMAGE: truncate-index | zero-index | cut-chunk | garbage-inside |
# chunks-behind-index | zero-header |
# zero-header-movi. MODE: inplace | output (the original must stay as it was).
repair_case() {
  local file=$1 damage=$2 mode=$3 donor=${4:-}
  local name="${file%.avi} $damage $mode" before=$failures
  local f="case.avi" end v a args=()
  cp "$file" "$f"
  read -r v a <"$file.counts"
  end=$(data_end "$file.v" "$file.a")
  case $damage in
  truncate-index) truncate -s "$end" "$f" ;;
  zero-index) zero "$f" "$end" $(($(stat -c %s "$f") - end)) ;;
  cut-chunk)
    # Cut in the middle of the fourth-last video chunk: what was whole stays.
    local cut
    cut=$(sort -n "$file.v" | tail -n 4 | head -n 1 | awk '{print $1 + int($2 / 2)}')
    truncate -s "$cut" "$f"
    v=$(whole_before "$file.v" "$cut")
    [ "$a" = - ] || a=$(whole_before "$file.a" "$cut")
    ;;
  garbage-inside)
    # The header of the tenth video chunk overwritten: that chunk is lost,
    # the scan resynchronises on the next one.
    local at
    at=$(sort -n "$file.v" | sed -n 10p | awk '{print $1 - 8}')
    printf '\377\377\377\377\377\377\377\377' | dd of="$f" bs=1 seek="$at" conv=notrunc status=none
    v=$((v - 1))
    ;;
  chunks-behind-index)
    # A writer that went on after its idx1: the first three video chunks
    # again, appended behind it. A repair that cut them off would lose them.
    local pos size
    while read -r pos size _; do
      tail -c +$((pos - 8 + 1)) "$file" | head -c $((8 + size + size % 2)) >>"$f"
    done < <(sort -n "$file.v" | head -n 3)
    v=$((v + 3))
    ;;
  zero-header) zero "$f" 0 $(($(first_data "$file.v" "$file.a") - 12)); args=(--headers-from "$donor") ;;
  zero-header-movi) zero "$f" 0 "$(first_data "$file.v" "$file.a")"; args=(--headers-from "$donor") ;;
  esac
  cp "$f" damaged.avi
  local out=$f
  [ "$mode" = output ] && out=repaired.avi && args+=(-o repaired.avi) && rm -f repaired.avi
  "${tool[@]}" "${args[@]}" "$f" >repair.log 2>&1
  local status=$?
  [ $status = 0 ] || { fail "$name: exit status $status: $(cat repair.log)"; return; }
  [ "$mode" = inplace ] || cmp -s "$f" damaged.avi || fail "$name: the original was changed"
  check_readers "$out" "$v" "$a" "$name"
  "${tool[@]}" --check "$out" >check.log 2>&1
  status=$?
  [ $status = 3 ] || fail "$name: the repaired file is not called sound (status $status): $(cat check.log)"
  [ $failures = "$before" ] && echo "ok: $name ($v video frames$([ "$a" = - ] || echo ", $a audio packets"))"
}

killed_case() {
  local f=$1 name="${1%.avi} killed" before=$failures size v=0 a=0 pos len got
  size=$(stat -c %s "$f")
  # ffprobe names the packet the kill cut short; only the offsets are wanted.
  packets "$f" v >"$f.v" 2>/dev/null
  packets "$f" a >"$f.a" 2>/dev/null
  while read -r pos len _; do
    [ $((pos + $(u32 "$f" $((pos - 4))))) -le "$size" ] && v=$((v + 1))
  done <"$f.v"
  while read -r pos len _; do
    [ $((pos + $(u32 "$f" $((pos - 4))))) -le "$size" ] && a=$((a + 1))
  done <"$f.a"
  [ -s "$f.a" ] || a=-
  [ "$v" -gt 0 ] || { fail "$name: no whole frame was written before the kill"; return; }
  # avimux sets its RIFF sizes at the end: killed, they cover its headers
  # alone and the frames lie behind them. That file is unfinished.
  if [ "${f#gst_}" != "$f" ]; then
    got=$("${validator[@]}" "$f" 2>&1) && fail "$name: the validator calls it $got"
    grep -q "not closed: run avirecover" <<<"$got" || fail "$name: the validator says $got"
  fi
  "${tool[@]}" "$f" >repair.log 2>&1 || { fail "$name: $(cat repair.log)"; return; }
  check_readers "$f" "$v" "$a" "$name"
  [ $failures = "$before" ] && echo "ok: $name ($v video frames$([ "$a" = - ] || echo ", $a audio packets"))"
}

# Exit status and file left byte for byte as it was.
status_case() {
  local name=$1 expect=$2 file=$3
  shift 3
  local before=$failures
  cp "$file" before.avi
  "${tool[@]}" "$@" >status.log 2>&1
  local status=$?
  [ $status = "$expect" ] || fail "$name: exit status $status, expected $expect: $(cat status.log)"
  cmp -s "$file" before.avi || fail "$name: the file was changed"
  [ $failures = "$before" ] && echo "ok: $name"
}

case $set_name in
small)
  src=(-f lavfi -i testsrc=size=160x120:rate=25)
  tone=(-f lavfi -i sine=frequency=440:sample_rate=22050)
  ff "${src[@]}" "${tone[@]}" -t 2 -c:v mjpeg -c:a pcm_s16le -f avi ff_mjpeg.avi
  ff "${src[@]}" "${tone[@]}" -t 1 -c:v mjpeg -c:a pcm_s16le -f avi ff_mjpeg_donor.avi
  ff "${src[@]}" -t 4 -c:v libx264 -g 25 -bf 2 -f avi ff_h264.avi
  ff "${src[@]}" -t 1 -c:v libx264 -g 25 -bf 2 -f avi ff_h264_donor.avi
  gst-launch-1.0 -q videotestsrc num-buffers=50 ! video/x-raw,width=160,height=120,framerate=25/1 ! \
    jpegenc ! avimux name=m ! filesink location=gst_mjpeg.avi \
    audiotestsrc num-buffers=20 samplesperbuffer=2205 ! audio/x-raw,format=S16LE,rate=22050,channels=1 ! m.
  gst-launch-1.0 -q videotestsrc num-buffers=10 ! video/x-raw,width=160,height=120,framerate=25/1 ! \
    jpegenc ! avimux name=m ! filesink location=gst_mjpeg_donor.avi \
    audiotestsrc num-buffers=4 samplesperbuffer=2205 ! audio/x-raw,format=S16LE,rate=22050,channels=1 ! m.
  for f in ff_mjpeg.avi ff_h264.avi gst_mjpeg.avi; do
    [ -s $f ] || { fail "$f was not made"; continue; }
    describe $f
    for damage in truncate-index zero-index cut-chunk; do repair_case $f $damage inplace; done
    repair_case $f zero-header inplace "${f%.avi}_donor.avi"
    repair_case $f zero-header-movi output "${f%.avi}_donor.avi"
    repair_case $f cut-chunk output
  done
  # DV: every chunk a key frame, as for MJPEG and uncompressed video.
  ff -f lavfi -i testsrc=size=720x576:rate=25 -f lavfi -i sine=sample_rate=48000 -t 1 -c:v dvvideo \
    -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -f avi ff_dv.avi
  describe ff_dv.avi
  repair_case ff_dv.avi truncate-index inplace
  repair_case ff_dv.avi cut-chunk output
  for f in ff_mjpeg.avi gst_mjpeg.avi; do
    repair_case $f garbage-inside inplace
    repair_case $f chunks-behind-index inplace
  done
  # Four stray bytes between two whole chunks: too few for a filler chunk's
  # header, and no whole chunk may change to cover them. Every chunk is
  # kept, and the report says where a chunk walk loses its place.
  at=$(sort -n ff_mjpeg.avi.v | sed -n 10p | awk '{print $1 - 8}')
  { head -c "$at" ff_mjpeg.avi; printf 'xyzw'; tail -c +$((at + 1)) ff_mjpeg.avi; } >short.avi
  "${tool[@]}" short.avi >repair.log 2>&1 || fail "short run: $(cat repair.log)"
  grep -q "run(s) of fewer than 8 bytes between whole chunks, the first at offset $at" repair.log ||
    fail "short run: not reported: $(cat repair.log)"
  read -r v a <ff_mjpeg.avi.counts
  got=$(counts short.avi)
  [ "$got" = "$v $a" ] && echo "ok: short run between whole chunks kept and reported" ||
    fail "short run: ffprobe reads '$got', expected '$v $a'"
  # A donor whose header list is larger than the room in front of the data:
  # only a new file can take it.
  repair_case gst_mjpeg.avi zero-header output ff_mjpeg_donor.avi
  cp gst_mjpeg.avi nohead.avi && zero nohead.avi 0 "$(($(first_data gst_mjpeg.avi.v gst_mjpeg.avi.a) - 12))"
  status_case "donor's header list too large for in place" 1 nohead.avi --headers-from ff_mjpeg_donor.avi nohead.avi

  # Captures killed for real (SIGKILL) while writing: ffmpeg's and
  # GStreamer's headers then hold no lengths, their sizes none or stale, and
  # the last chunk is cut short. The frames to expect are the whole chunks
  # that ffprobe finds reading the killed file as it stands.
  ffmpeg -nostdin -loglevel error -y -re "${src[@]}" "${tone[@]}" -c:v mjpeg -c:a pcm_s16le \
    -f avi ff_killed.avi &
  pid=$!
  sleep 3
  kill -9 $pid
  wait $pid 2>/dev/null
  gst-launch-1.0 -q videotestsrc is-live=true ! video/x-raw,width=160,height=120,framerate=25/1 ! \
    jpegenc ! avimux ! filesink location=gst_killed.avi &
  pid=$!
  sleep 3
  kill -9 $pid
  wait $pid 2>/dev/null
  for f in ff_killed.avi gst_killed.avi; do
    killed_case $f
  done

  # Key frames from the codec's own data: H.264 NAL unit types (Annex B, and
  # length-prefixed as ffmpeg copies them from MP4), MPEG-4 VOP types. The
  # flags must be the encoder's, and a seek lands on the key frame at 2 s.
  ff "${src[@]}" -t 4 -c:v libx264 -g 25 -bf 2 h264.mp4
  ff -i h264.mp4 -c copy -f avi ff_avc1.avi
  ff "${src[@]}" -t 4 -c:v mpeg4 -g 25 -f avi ff_mpeg4.avi
  keyed=(ff_h264.avi ff_avc1.avi ff_mpeg4.avi)
  # HEVC: IRAP pictures from the NAL unit types, as for H.264.
  ffmpeg -hide_banner -encoders >encoders.txt 2>/dev/null
  if grep -q libx265 encoders.txt; then
    ff "${src[@]}" -t 4 -c:v libx265 -tag:v HEVC \
      -x265-params keyint=25:min-keyint=25:scenecut=0:bframes=2:log-level=error -f avi ff_hevc.avi
    keyed+=(ff_hevc.avi)
  fi
  for f in "${keyed[@]}"; do
    [ -f $f.v ] || describe $f
    cp $f keys.avi
    truncate -s "$(data_end $f.v)" keys.avi
    "${tool[@]}" keys.avi >/dev/null 2>&1
    awk '{print $3}' $f.v >keys.expected
    packets keys.avi v | awk '{print $3}' >keys.got
    cmp -s keys.expected keys.got || fail "$f: key frames differ from the encoder's"
    n=$(grep -c K keys.got)
    [ "$n" = 4 ] || fail "$f: expected 4 key frames, got $n"
    first=$(ffprobe -v error -read_intervals 2.5%+#1 -select_streams v -show_entries packet=dts_time,flags \
      -of csv=p=0 keys.avi | head -n 1)
    [ "$first" = "2.000000,K_" ] || fail "$f: a seek to 2.5 s reads first '$first', not the key frame at 2 s"
    echo "ok: $f key frames"
  done

  status_case "sound file left alone" 3 ff_mjpeg.avi ff_mjpeg.avi
  status_case "sound file from GStreamer left alone" 3 gst_mjpeg.avi gst_mjpeg.avi
  cp ff_mjpeg.avi cut.avi && truncate -s "$(data_end ff_mjpeg.avi.v ff_mjpeg.avi.a)" cut.avi
  status_case "--check writes nothing" 0 cut.avi --check cut.avi
  cp ff_mjpeg.avi nohead.avi && zero nohead.avi 0 4096
  status_case "header gone, no donor" 1 nohead.avi nohead.avi
  status_case "headers-from a file that has its own" 1 cut.avi --headers-from ff_mjpeg_donor.avi cut.avi
  echo "not a RIFF file at all" >text.avi
  status_case "not an AVI file" 1 text.avi text.avi
  status_case "no file" 2 cut.avi
  status_case "output onto itself" 2 cut.avi -o ./cut.avi cut.avi
  status_case "unknown option" 2 cut.avi --frobnicate cut.avi
  ;;
opendml)
  # ffmpeg starts an AVIX segment past 1 GiB: 200 large frames are enough.
  ff -f lavfi -i color=c=blue:size=1920x1080:rate=25 -f lavfi -i sine=sample_rate=22050 -frames:v 200 \
    -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -f avi ff_odml.avi
  [ "$(od -An -c -j "$(($(u32 ff_odml.avi 4) + 8))" -N4 ff_odml.avi | tr -d ' ')" = RIFF ] ||
    fail "ffmpeg wrote one segment only"
  describe ff_odml.avi
  read -r v a <ff_odml.avi.counts
  # Every index gone: the super indexes in the header, the standard indexes
  # and the idx1 zeroed where they are.
  cp ff_odml.avi case.avi
  for at in $(grep -obUaE 'indx|ix0[01]|idx1' ff_odml.avi | cut -d: -f1); do
    zero case.avi "$at" $(($(u32 ff_odml.avi $((at + 4))) + 8))
  done
  "${tool[@]}" case.avi >repair.log 2>&1 || fail "OpenDML, index zeroed: $(cat repair.log)"
  grep -q "OpenDML, 2 segments" repair.log || fail "OpenDML, index zeroed: $(cat repair.log)"
  check_readers case.avi "$v" "$a" "OpenDML index zeroed"
  "${tool[@]}" --check case.avi >/dev/null 2>&1
  [ $? = 3 ] || fail "OpenDML, index zeroed: the repaired file is not called sound"
  echo "ok: OpenDML, every index zeroed ($v video frames, $a audio packets)"
  # Cut inside the last video chunk, super indexes zeroed, into a new file.
  cut=$(sort -n ff_odml.avi.v | tail -n 1 | awk '{print $1 + 1000}')
  cp ff_odml.avi case.avi
  truncate -s "$cut" case.avi
  for at in $(grep -obUa indx ff_odml.avi | cut -d: -f1); do
    zero case.avi "$at" $(($(u32 ff_odml.avi $((at + 4))) + 8))
  done
  sum=$(cksum <case.avi)
  "${tool[@]}" -o repaired.avi case.avi >repair.log 2>&1 || fail "OpenDML, cut: $(cat repair.log)"
  [ "$(cksum <case.avi)" = "$sum" ] || fail "OpenDML, cut: the original was changed"
  grep -q "partial last chunk" repair.log || fail "OpenDML, cut: the partial chunk is not reported"
  a=$(whole_before ff_odml.avi.a "$cut")
  check_readers repaired.avi $((v - 1)) "$a" "OpenDML cut"
  echo "ok: OpenDML, cut inside the last chunk, into a new file ($((v - 1)) video frames, $a audio packets)"
  # The same cut file with its header region zeroed too: a one-frame file
  # from the same command gives its header list, and the super indexes go
  # into that list's placeholders.
  ff -f lavfi -i color=c=blue:size=1920x1080:rate=25 -f lavfi -i sine=sample_rate=22050 -frames:v 1 \
    -c:v rawvideo -pix_fmt bgr24 -c:a pcm_s16le -f avi ff_odml_donor.avi
  rm -f repaired.avi
  zero case.avi 0 $(($(first_data ff_odml.avi.v ff_odml.avi.a) - 12))
  "${tool[@]}" --headers-from ff_odml_donor.avi case.avi >repair.log 2>&1 ||
    fail "OpenDML, header zeroed: $(cat repair.log)"
  grep -q "OpenDML, 2 segments" repair.log || fail "OpenDML, header zeroed: $(cat repair.log)"
  check_readers case.avi $((v - 1)) "$a" "OpenDML header zeroed"
  echo "ok: OpenDML, header region zeroed, headers from a similar file ($((v - 1)) video frames, $a audio packets)"
  rm -f case.avi repaired.avi ff_odml.avi

  # GStreamer's avimux past 1 GiB, with its index cut off (truncated before
  # the last segment's standard index) and its super index zeroed.
  gst-launch-1.0 -q videotestsrc num-buffers=200 pattern=black ! \
    video/x-raw,format=BGR,width=1920,height=1080,framerate=25/1 ! avimux ! filesink location=gst_odml.avi
  describe gst_odml.avi
  read -r v a <gst_odml.avi.counts
  cp gst_odml.avi case.avi
  truncate -s "$(grep -obUa ix00 gst_odml.avi | tail -n 1 | cut -d: -f1)" case.avi
  at=$(grep -obUa indx gst_odml.avi | head -n 1 | cut -d: -f1)
  zero case.avi "$at" $(($(u32 gst_odml.avi $((at + 4))) + 8))
  "${tool[@]}" case.avi >repair.log 2>&1 || fail "GStreamer OpenDML: $(cat repair.log)"
  grep -q "OpenDML, 2 segments" repair.log || fail "GStreamer OpenDML: $(cat repair.log)"
  check_readers case.avi "$v" "$a" "GStreamer OpenDML index cut off"
  echo "ok: GStreamer OpenDML, index cut off ($v video frames)"
  rm -f case.avi gst_odml.avi
  ;;
*)
  echo "unknown set $set_name"
  exit 2
  ;;
esac
[ $failures = 0 ] || { echo "$failures failures"; exit 1; }
echo "all passed"
