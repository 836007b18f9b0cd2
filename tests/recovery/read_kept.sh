#!/bin/bash
# The files the Windows kill test repaired, read by the native ffprobe and
# ffmpeg: each without an error message. Usage: read_kept.sh FOLDER
set -u
shopt -s nullglob
files=("$1"/*.avi)
[ ${#files[@]} -gt 0 ] || { echo "FAIL: no repaired file in $1"; exit 1; }
for f in "${files[@]}"; do
  ffprobe -v error -show_streams "$f" > /dev/null 2> "$f.probe"
  ffmpeg -nostdin -v error -i "$f" -f null - > /dev/null 2> "$f.decode"
  if [ -s "$f.probe" ] || [ -s "$f.decode" ]; then
    echo "FAIL: $f: $(cat "$f.probe" "$f.decode" | head -3)"
    exit 1
  fi
done
echo "${#files[@]} repaired files read without error"
