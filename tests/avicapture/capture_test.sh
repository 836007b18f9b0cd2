#!/usr/bin/env bash
# End-to-end tests of avicapture, judged by ffmpeg/ffprobe and, when it has
# been built, by avivalidate.
#   capture_test.sh CASE CAPTURE WORK_DIR VALIDATOR
# CASE: media_types | stdin | interrupt | broken_pipe | refusals | full_disk |
# wine (CAPTURE is then the Windows program). Exits 77 when the case cannot
# run here.
set -uo pipefail
case_name=$1 capture=$2 work=$3 validator=${4:-}
rm -rf "$work" && mkdir -p "$work" && cd "$work" || exit 1
failures=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# The machine field of a Windows program's PE header: 4c01 (x86), 6486 (x64).
pe_machine() {
  local pe
  pe=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  od -An -tx1 -j$((pe + 4)) -N2 "$1" | tr -d ' '
}

# Frames of the video stream as ffprobe counts them by decoding.
video_frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$1"
}

# Sample frames of audio stream $2 (counted in the audio streams), decoded.
audio_samples() {
  local bytes
  bytes=$(ffmpeg -nostdin -v error -i "$1" -map "0:a:$2" -f s16le -ac 1 - | wc -c)
  echo $((bytes / 2))
}

# Sample frames an audio stream of rate $2 has over $1 frames ($3: ntsc|pal).
expected_samples() {
  if [ "$3" = ntsc ]; then echo $(($1 * $2 * 1001 / 30000)); else echo $(($1 * $2 / 25)); fi
}

# A file that ffmpeg decodes without a single error, and that the validator
# (when built) calls valid.
check_readable() {
  local errors
  errors=$(ffmpeg -nostdin -v error -i "$1" -f null - 2>&1)
  [ -z "$errors" ] || fail "$1: ffmpeg: $errors"
  if [ -n "$validator" ] && [ -x "$validator" ]; then
    "$validator" "$1" >/dev/null || fail "$1: $("$validator" "$1")"
  fi
}

# check_audio FILE FRAMES SYSTEM RATE...: audio stream k holds exactly the
# sample frames of FRAMES frame periods at the k-th RATE.
check_audio() {
  local file=$1 frames=$2 system=$3 k=0 got want
  shift 3
  for rate in "$@"; do
    got=$(audio_samples "$file" $k)
    want=$(expected_samples "$frames" "$rate" "$system")
    [ "$got" = "$want" ] || fail "$file: audio stream $k has $got sample frames, expected $want"
    k=$((k + 1))
  done
}

# check_file FILE FRAMES SYSTEM RATE...: readable, FRAMES video frames, and
# the audio of as many frame periods.
check_file() {
  local got
  check_readable "$1"
  got=$(video_frames "$1")
  [ "$got" = "$2" ] || fail "$1: $got video frames, expected $2"
  check_audio "$@"
}

# A pipe whose reader has gone, on descriptor 4: every write to it fails
# (SIGPIPE, EPIPE), from the first one on. "| true" would race the reader's
# exit against the first message.
open_dead_pipe() {
  rm -f dead.fifo && mkfifo dead.fifo && exec 3<>dead.fifo 4>dead.fifo 3<&-
}

# check_refusals BUILD [RUNNER]: each row's arguments are refused before the
# output is created: exit 2, the message, and an existing out.avi (also
# reached through links) left as it was.
check_refusals() {
  local build=$1 runner=${2:-} status asan= limit=
  ldd "$capture" 2>/dev/null | grep -q libasan && asan=1
  head -c 100000 /dev/urandom >out.avi && cp out.avi out.ref || exit 1
  ln -f out.avi hard.avi && ln -sf out.avi link.avi && mkdir -p folder || exit 1
  : >empty.raw && head -c 100 /dev/zero >part.raw && head -c 4000 /dev/zero >rgb.raw || exit 1
  while IFS='|' read -r name where input memory args message; do
    [ -z "$name" ] && continue
    [ "$where" = "$build" ] || [ "$where" = both ] || continue
    # An address space limit leaves no room for the sanitizer's shadow memory.
    [ -n "$memory" ] && [ -n "$asan" ] && continue
    # A 64-bit Windows program has the address space for the frame.
    [ "$name" = no_memory_win32 ] && [ "$(pe_machine "$capture")" = 6486 ] && continue
    (
      [ -z "$memory" ] || ulimit -v "$memory"
      case $input in
      closed) exec 0<&- ;;
      output) exec 0<out.avi ;;
      zero) exec 0</dev/zero && limit="timeout 60" ;;  # endless input: must give up
      *) exec 0</dev/null ;;
      esac
      # shellcheck disable=SC2086
      exec ${limit:-} $runner "$capture" $args out.avi
    ) >"$name.err" 2>&1
    status=$?
    [ $status = 2 ] || fail "$name: exit status $status: $(cat "$name.err")"
    grep -qF -- "$message" "$name.err" || fail "$name: $(cat "$name.err"), expected: $message"
    cmp -s out.avi out.ref || { fail "$name: out.avi was changed"; cp out.ref out.avi; }
  done <<'EOF'
frames_zero|both|null||-n 0|--frames 0 captures nothing
duration_zero|both|null||-d 0|--duration rounds to no frame at all
duration_short|native|null||-d 0.01|--duration rounds to no frame at all
duration_hex|both|null||-d 0x10|bad --duration: 0x10
duration_exponent|native|null||-d 1e1|bad --duration: 1e1
no_stream|both|null||-t none|-t none leaves no stream to write
empty_file|both|null||-s 64x48 -i empty.raw|--input empty.raw is empty
part_frame|native|null||-s 64x48 -i part.raw|--input part.raw holds 100 bytes, less than one frame of 6144 bytes
empty_stdin|both|null||-s 64x48 -i -|standard input is empty
closed_stdin|native|closed||-s 64x48 -i -|standard input is closed
folder_input|both|null||-i folder|--input folder is a folder
folder_audio|native|null||--audio 2:48000:16 --audio-input folder|--audio-input folder is a folder
same_input|both|null||-s 64x48 -n 1 -i out.avi|out.avi is the same file as --input out.avi
hard_link|both|null||-s 64x48 -n 1 -i hard.avi|out.avi is the same file as --input hard.avi
symbolic_link|native|null||-s 64x48 -n 1 -i link.avi|out.avi is the same file as --input link.avi
same_audio|both|null||-n 1 --audio 2:48000:16 --audio-input out.avi|out.avi is the same file as --audio-input out.avi
same_stdin|native|output||-s 64x48 -n 1 -i -|out.avi is the same file as standard input
rate_too_high|both|null||-n 1 --audio 1:4294967295:32|4294967295 Hz makes 17179869180 bytes a second
block_too_large|both|null||-n 1 --audio 65535:48000:16|65535 channels of 16 bits make sample frames of 131070 bytes
no_memory|native|null|600000|-s 16384x16383 -n 1|not enough memory for video frames of 16384x16383
rgb24_packed_c|both|null||-y -t rgb24 -s 33x17 -n 1 --info INAM=x -i rgb.raw|rgb24 rows of 99 bytes are no multiple of 4
no_memory_win32|wine|null||-s 16384x16383 -n 1|not enough memory for video frames of 16384x16383
mjpeg_never_frames|both|zero||-t mjpeg -i -|no whole JPEG frame in 64 MiB of input
h264_never_frames|both|zero||-t h264 -s 64x48 -i -|a frame larger than
mp3_never_frames|both|zero||--audio-codec mp3 --audio-input -|no whole MP3 frame in 64 MiB of input
ac3_never_frames|both|zero||--audio-codec ac3 --audio-input -|no whole AC-3 frame in 64 MiB of input
EOF
}

case $case_name in
media_types)
  # name | arguments | frames | system | audio rates
  while IFS='|' read -r name args frames system rates; do
    [ -z "$name" ] && continue
    # shellcheck disable=SC2086
    "$capture" $args -n "$frames" "$name.avi" </dev/null 2>"$name.err" ||
      fail "$name: exit status $?: $(cat "$name.err")"
    # shellcheck disable=SC2086
    check_file "$name.avi" "$frames" "$system" $rates
  done <<'EOF'
yuy2|-t yuy2 -s 320x240 --ntsc --opendml --audio 2:48000:16|30|ntsc|48000
uyvy|-t uyvy -s 352x288 --pal --avi1 --audio 1:44100:16:10000|25|pal|44100
yv12|-t yv12 -s 720x480 --ntsc --opendml --audio-ext 6:48000:24 --audio 2:32000:8|31|ntsc|48000 32000
rgb24|-t rgb24 -s 320x240 --pal --avi1 --audio 2:22050:16:25000 --audio-ext 8:96000:32:7000|25|pal|22050 96000
rgb32|-t rgb32 -s 160x120 --ntsc --opendml|20|ntsc|
rgb24_odd|-t rgb24 -s 321x241 --pal --opendml --audio 1:8000:8|5|pal|8000
ext3|-t yuy2 -s 64x48 --pal --avi1 --audio-ext 3:48000:16|25|pal|48000
ext4|-t yuy2 -s 64x48 --ntsc --opendml --audio-ext 4:44100:24:10000|30|ntsc|44100
EOF
  # RGB24 rows that fill no multiple of 4 bytes: written, with the reason
  # readers misread them.
  grep -q "warning: rgb24 rows of 963 bytes are no multiple of 4" rgb24_odd.err ||
    fail "rgb24_odd: no warning about its rows"
  # The fewest channels an extensible stream takes, each count its mask.
  for row in ext3:3,3.0 ext4:4,quad; do
    layout=$(ffprobe -v error -select_streams a:0 -show_entries stream=channels,channel_layout \
      -of csv=p=0 "${row%%:*}.avi")
    [ "$layout" = "${row#*:}" ] || fail "${row%%:*}: channels and layout $layout"
  done
  # Off a terminal the closing summary alone, a progress line and a summary
  # on one.
  "$capture" -s 64x48 -n 30 --audio 2:48000:16 quiet.avi </dev/null 2>quiet.err
  [ "$(grep -vc '^quiet.avi: 30 frames, .* bytes, 1 segment (OpenDML)' quiet.err)" = 0 ] ||
    fail "more than the summary off a terminal: $(cat quiet.err)"
  script -qec "'$capture' -s 64x48 -n 30 --audio 2:48000:16 tty.avi" /dev/null </dev/null >tty.out
  grep -q "frames 30  1.00 s .* MB/s  segments ~1" tty.out || fail "no progress line: $(cat tty.out)"
  grep -q "tty.avi: 30 frames, .* bytes, 1 segment (OpenDML)" tty.out || fail "no summary"
  # Through the writer's queue: the same file, the high-water mark in the
  # summary; a full queue under drop turns frames into dropped frames.
  "$capture" -t uyvy -s 320x240 --opendml --audio 2:48000:16 -n 40 --queue 1M queued.avi </dev/null ||
    fail "queued: exit status $?"
  "$capture" -t uyvy -s 320x240 --opendml --audio 2:48000:16 -n 40 direct.avi </dev/null
  cmp -s queued.avi direct.avi || fail "--queue wrote another file"
  script -qec "'$capture' -s 64x48 -n 30 --queue 64K --queue-policy drop q.avi" /dev/null </dev/null >q.out
  grep -q "queue of 65536 bytes: high-water mark [1-9][0-9]* bytes" q.out || fail "no queue summary: $(cat q.out)"
  check_readable q.avi
  # The progress line's segment estimate follows the library's rollover:
  # 12600 PAL frames with audio chunk for chunk count past 12500 frames; the
  # frames alone count nothing and stay in one segment.
  while IFS='|' read -r name audio segments; do
    script -qec "'$capture' -t yuy2 -s 16x16 --pal --opendml -n 12600 $audio $name.avi" /dev/null \
      </dev/null >"$name.out"
    last=$(tr '\r' '\n' <"$name.out" | grep -a 'segments ~' | tail -1)
    case $last in *"segments ~$segments "*) ;; *) fail "$name: the progress line ends: $last" ;; esac
    grep -aq "$name.avi: 12600 frames, .* $segments segments\? (OpenDML)" "$name.out" ||
      fail "$name: $(tail -1 "$name.out")"
  done <<'EOF'
estimate_video||1
estimate_audio|--audio 1:8000:8|2
EOF
  # Audio only: the frame periods still set the length.
  "$capture" -t none --ntsc -n 30 --audio 2:48000:16 --audio 1:8000:8 audio_only.avi ||
    fail "audio_only: exit status $?"
  check_readable audio_only.avi
  check_audio audio_only.avi 30 ntsc 48000 8000
  ;;
stdin)
  # DV frames from ffmpeg's encoder and raw YUY2 frames, piped in; the
  # frame count is what the pipe carried.
  generate() { ffmpeg -nostdin -v error -f lavfi "$@"; }
  generate -i testsrc=size=720x480:rate=30000/1001 -t 2 -target ntsc-dv -an -f dv ntsc.dv || exit 1
  generate -i testsrc=size=720x576:rate=25 -t 2 -target pal-dv -an -f dv pal.dv || exit 1
  generate -i testsrc=size=320x240:rate=25 -t 1 -pix_fmt yuyv422 -f rawvideo yuy2.raw || exit 1
  while IFS='|' read -r name args source frame_bytes system rates; do
    [ -z "$name" ] && continue
    frames=$(($(stat -c %s "$source") / frame_bytes))
    # shellcheck disable=SC2086
    cat "$source" | "$capture" $args -i - "$name.avi" || fail "$name: exit status $?"
    # shellcheck disable=SC2086
    check_file "$name.avi" "$frames" "$system" $rates
  done <<'EOF'
dv_ntsc|-t dv --ntsc --audio 2:48000:16|ntsc.dv|120000|ntsc|48000
dv_pal|-t dv --pal --avi1|pal.dv|144000|pal|
yuy2_raw|-t yuy2 -s 320x240 --pal --audio 1:48000:16:25000|yuy2.raw|153600|pal|48000
EOF
  # Frames from a file and audio from a raw PCM file half as long: the rest
  # of the stream is silence, and its length is still exact.
  generate -i sine=frequency=1000:sample_rate=48000 -t 0.5 -ac 2 -f s16le tone.pcm || exit 1
  "$capture" -t yuy2 -s 320x240 --pal -i yuy2.raw --audio 2:48000:16 --audio-input tone.pcm \
    pcm.avi 2>pcm.err || fail "audio input: exit status $?"
  grep -q "tone.pcm ended at sample frame 24000; silence follows" pcm.err || fail "$(cat pcm.err)"
  check_file pcm.avi 25 pal 48000
  # Asking for more frames than the pipe carries is an error, and the file
  # still holds what came.
  head -c 1200000 ntsc.dv | "$capture" -t dv -n 20 -i - short.avi 2>short.err
  [ $? = 1 ] || fail "short input: exit status not 1"
  grep -q "input ended after 10 of 20 frames" short.err || fail "short input: $(cat short.err)"
  check_file short.avi 10 ntsc
  ;;
interrupt)
  # SIGINT, SIGHUP (the terminal closed) and SIGTERM in the middle of a
  # paced capture: exit 130 and a complete file whose audio matches its
  # frames exactly.
  for signal in INT HUP TERM; do
    "$capture" --realtime -d 60 -s 160x120 --audio 2:48000:16 "$signal.avi" &
    pid=$!
    # Once samples are in the file the handler is in place.
    for _ in $(seq 200); do [ -s "$signal.avi" ] && break; sleep 0.1; done
    sleep 0.5
    kill -"$signal" $pid
    wait $pid
    status=$?
    [ $status = 130 ] || fail "SIG$signal: exit status $status"
    frames=$(video_frames "$signal.avi")
    [ "${frames:-0}" -gt 0 ] && [ "$frames" -lt 1798 ] || fail "SIG$signal: $frames frames"
    check_file "$signal.avi" "$frames" ntsc 48000
  done
  # SIGINT or SIGHUP while a read of a slow pipe waits inside a frame: the
  # read goes on once the rest of the frame comes (the handler restarts
  # it), so the frame is kept and the exit says the capture was stopped.
  frame=$((64 * 48 * 2))
  for signal in INT HUP; do
    rm -f sent
    { head -c $((frame * 3 + 3000)) /dev/zero
      for _ in $(seq 200); do [ -e sent ] && break; sleep 0.05; done
      sleep 0.3
      head -c $((frame - 3000)) /dev/zero
      sleep 1; } | "$capture" -s 64x48 -i - "slow$signal.avi" 2>slow.err &
    pid=$!
    for _ in $(seq 200); do [ -s "slow$signal.avi" ] && break; sleep 0.1; done
    sleep 0.5
    kill -"$signal" $pid
    touch sent
    wait $pid
    status=$?
    [ $status = 130 ] || fail "SIG$signal inside a slow read: exit status $status: $(cat slow.err)"
    check_file "slow$signal.avi" 4 ntsc
  done
  ;;
broken_pipe)
  # Messages to a reader that has gone are lost; the capture goes on and
  # closes its file (an audio input shorter than the capture is reported
  # half-way).
  open_dead_pipe || exit 1
  head -c 96000 /dev/zero >half.pcm
  "$capture" -s 64x48 --pal -n 25 --audio 2:48000:16 --audio-input half.pcm piped.avi 2>&4
  status=$?
  [ $status = 0 ] || fail "messages to a closed pipe: exit status $status"
  check_file piped.avi 25 pal 48000
  ;;
refusals)
  check_refusals native
  ;;
full_disk)
  [ "$(id -u)" = 0 ] || { echo "not root: no tmpfs"; exit 77; }
  mkdir -p disk
  mount -t tmpfs -o size=64m orvella-full-disk disk 2>/dev/null || { echo "cannot mount"; exit 77; }
  trap 'umount "$work/disk"' EXIT
  # 64 MiB: the free-space floor of 48 MiB is reached after about 16 MiB;
  # the capture stops there with the sample written and a complete file.
  "$capture" -d 600 --audio 2:48000:16 disk/floor.avi 2>floor.err
  status=$?
  [ $status = 1 ] || fail "at the floor: exit status $status"
  grep -q "stream 0: disk nearly full: .*capture stopped" floor.err || fail "at the floor: $(cat floor.err)"
  frames=$(video_frames disk/floor.avi)
  check_file disk/floor.avi "$frames" ntsc 48000
  rm -f disk/floor.avi
  # Going on past the floor until nothing more fits: a failed write, in
  # words, and still a non-zero exit.
  "$capture" --keep-going -d 600 --audio 2:48000:16 disk/full.avi 2>full.err
  status=$?
  [ $status = 1 ] || fail "disk full: exit status $status"
  [ "$(grep -c "disk nearly full" full.err)" = 1 ] || fail "disk full: the floor not reported once"
  grep -q "write failed: .*capture stopped" full.err || fail "disk full: $(cat full.err)"
  rm -f disk/full.avi
  # The same stop at the floor with its message going to a pipe whose
  # reader has gone ("avicapture ... 2>&1 | less", quit early).
  open_dead_pipe || exit 1
  "$capture" -d 600 --audio 2:48000:16 disk/piped.avi 2>&4
  status=$?
  [ $status = 1 ] || fail "at the floor, messages to a closed pipe: exit status $status"
  check_file disk/piped.avi "$(video_frames disk/piped.avi)" ntsc 48000
  ;;
wine)
  # The Windows program under Wine; the native ffprobe reads its file.
  WINEDEBUG=-all wine "$capture" -t yuy2 -s 320x240 -n 30 --audio 2:48000:16 \
    --audio-ext 6:48000:16:25000 wine.avi 2>wine.err
  status=$?
  [ $status = 0 ] || fail "under Wine: exit status $status: $(cat wine.err)"
  check_file wine.avi 30 ntsc 48000 48000
  export WINEDEBUG=-all
  check_refusals wine wine
  ;;
*)
  echo "unknown case $case_name"
  exit 2
  ;;
esac

[ $failures = 0 ] && echo "$case_name: passed"
[ $failures = 0 ]
