#!/usr/bin/env bash
# Installs what is missing, builds the native library and tools, writes a
# 10-second demo capture (OpenDML, YUY2 640x480 NTSC, a stereo 48 kHz tone)
# to out/demo.avi, and shows what the inspector and ffprobe make of it.
# BUILD_DIR and OUT_DIR change where it builds and writes.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build/native}
out=${OUT_DIR:-out}
bash scripts/install-deps.sh

echo "== native build ($build)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVELLA_WERROR=ON >/dev/null
# Only the programs the demo runs; scripts/test.sh builds everything.
targets=(avicapture)
if [ -f tools/avicheck/CMakeLists.txt ]; then targets+=(aviinspect avivalidate); fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

echo "== capture: $out/demo.avi"
mkdir -p "$out"
"$build/bin/avicapture" --opendml --type yuy2 --size 640x480 --ntsc --audio 2:48000:16 \
  --duration 10 --overwrite "$out/demo.avi"
ls -l "$out/demo.avi"

echo "== inspector (sample chunks left out)"
if [ -x "$build/bin/aviinspect" ]; then
  "$build/bin/aviinspect" "$out/demo.avi" | grep -vE '^ +[0-9]{2}(db|wb) @'
else
  echo "aviinspect is missing from $build/bin"
fi
# The inspector's last line is the validator's verdict; the validator's
# exit status decides this script's.
verdict=0
if [ -x "$build/bin/avivalidate" ] && [ -x "$build/bin/aviinspect" ]; then
  "$build/bin/avivalidate" "$out/demo.avi" >/dev/null || verdict=1
elif [ -x "$build/bin/avivalidate" ]; then
  "$build/bin/avivalidate" "$out/demo.avi" || verdict=1
else
  echo "avivalidate is missing from $build/bin"
fi

echo "== ffprobe"
ffprobe -hide_banner "$out/demo.avi" 2>&1

# One frame as a picture (frame 150, five seconds in).
ffmpeg -nostdin -v error -y -ss 5 -i "$out/demo.avi" -frames:v 1 "$out/demo-frame.png"
echo "== a frame of it: $out/demo-frame.png"
exit $verdict
