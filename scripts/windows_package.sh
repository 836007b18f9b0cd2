#!/usr/bin/env bash
# Puts the 32-bit and 64-bit Windows builds into one folder and zip, as a
# Windows user takes them:
#   orvella-VERSION-windows/
#     LICENSE, include/orvella.h, include/orvella_c.h
#     x86/ and x64/: orvella.dll, orvella.lib (import library), orvella.def,
#                    avicapture.exe, avirecover.exe, avivalidate.exe, aviinspect.exe
# Usage: windows_package.sh WIN32_BUILD WIN64_BUILD OUT_DIR (the builds must exist)
set -euo pipefail
win32=$1 win64=$2 out=$3
root=$(cd "$(dirname "$0")/.." && pwd)
version=$(sed -n 's/^project(Orvella VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
name=orvella-$version-windows
dir=$out/$name
rm -rf "$dir" "$out/$name.zip"
mkdir -p "$dir/include"
cp "$root/LICENSE" "$dir/"
cp "$root/include/orvella.h" "$root/include/orvella_c.h" "$dir/include/"
for pair in "x86:$win32:i686" "x64:$win64:x86_64"; do
  IFS=: read -r arch build prefix <<<"$pair"
  mkdir -p "$dir/$arch"
  cp "$build/package/orvella.dll" "$build/package/orvella.lib" "$build/package/orvella.def" "$dir/$arch/"
  for tool in avicapture avirecover avivalidate aviinspect; do
    "$prefix-w64-mingw32-strip" --strip-debug -o "$dir/$arch/$tool.exe" "$build/bin/$tool.exe"
  done
done
(cd "$out" && cmake -E tar cf "$name.zip" --format=zip "$name")
echo "$dir"
echo "$out/$name.zip"
