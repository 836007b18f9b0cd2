#!/usr/bin/env bash
# The Windows build's captures on small volumes under Wine.
#   small_volume_test.sh SUITE AVIVALIDATE WORK_DIR
# Mounts two tmpfs volumes under WORK_DIR (root only; exits 77 otherwise):
# "small" (56 MiB, 8 MiB above the free-space floor) and "tiny" (4 MiB, to
# fill), runs SUITE (a Windows program) in them, then checks every capture
# it kept with the Windows avivalidate and with ffprobe's counts.
set -uo pipefail
suite=$1 validator=$2 work=$3
export WINEDEBUG=-all

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: mounting the small volumes needs root"
  exit 77
fi
for volume in small tiny; do
  mountpoint -q "$work/$volume" && umount "$work/$volume"
done
rm -rf "$work" && mkdir -p "$work/small" "$work/tiny" "$work/out" || exit 1
cleanup() {
  for volume in small tiny; do
    mountpoint -q "$work/$volume" && umount "$work/$volume"
  done
}
trap cleanup EXIT
if ! mount -t tmpfs -o size=56m tmpfs "$work/small" ||
  ! mount -t tmpfs -o size=4m tmpfs "$work/tiny"; then
  echo "SKIP: cannot mount a tmpfs here"
  exit 77
fi

# Wine's drive Z: is the host's root.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
export ORVELLA_SMALL_VOLUME ORVELLA_TINY_VOLUME ORVELLA_VOLUME_OUT
ORVELLA_SMALL_VOLUME=$(windows_path "$work/small")
ORVELLA_TINY_VOLUME=$(windows_path "$work/tiny")
ORVELLA_VOLUME_OUT=$(windows_path "$work/out")

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

wine "$suite" || fail "the suite failed"

cd "$work/out" || exit 1
[ -s manifest.txt ] || fail "the suite kept no capture"
names=()
while read -r name frames audio; do
  names+=("$name")
  [ "$frames" = -1 ] && continue
  got=$(ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$name")
  [ "$got" = "$frames" ] || fail "$name: ffprobe counts $got frames, expected $frames"
  got=$(ffprobe -v error -select_streams a:0 -show_entries packet=size -of csv=p=0 "$name" |
    awk '{ s += $1 } END { print s + 0 }')
  [ "$got" = "$audio" ] || fail "$name: ffprobe reads $got audio bytes, expected $audio"
done <manifest.txt
if [ ${#names[@]} -gt 0 ]; then
  wine "$validator" "${names[@]}" || fail "avivalidate: not every capture is valid"
fi

[ "$failures" = 0 ] || exit 1
echo "small volumes: ${#names[@]} captures checked"
