#!/usr/bin/env bash
# Builds what users install, into build/packages, and tests each installed
# and used on a clean root or venv (tests/packages/check_packages.sh):
#   orvella_VERSION_amd64.deb      the Debian package (build/deb, cpack)
#   orvella-VERSION-py3-none-*.whl the Python wheels: linux_x86_64, win32 and
#                                  win_amd64 carry the library, py3-none-any not
#   orvella-VERSION-windows.zip    the x86/ and x64/ Windows folders
# The native, win32 and win64 builds must exist (scripts/test.sh makes them
# first); their libraries go into the wheels without debug information.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/packages
jobs=$(nproc)
for build in build/native build/win32 build/win64; do
  [ -d "$build/bin" ] || { echo "FAIL: $build is not built"; exit 1; }
done
rm -rf "$out" && mkdir -p "$out/libs/win32" "$out/libs/win64"

echo "== Debian package"
cmake -S . -B build/deb -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DORVELLA_DEBIAN=ON \
  -DORVELLA_TESTS=OFF -DORVELLA_BENCH=OFF -DORVELLA_WERROR=ON >/dev/null
cmake --build build/deb -j"$jobs" >/dev/null
(cd build/deb && rm -f ./*.deb && cpack -G DEB >/dev/null)
cp build/deb/orvella_*_amd64.deb "$out/"

echo "== Python wheels"
strip --strip-debug -o "$out/libs/liborvella.so.1" build/native/lib/liborvella.so.1
i686-w64-mingw32-strip --strip-debug -o "$out/libs/win32/orvella.dll" build/win32/bin/orvella.dll
x86_64-w64-mingw32-strip --strip-debug -o "$out/libs/win64/orvella.dll" build/win64/bin/orvella.dll
python3 scripts/build_wheel.py "$out" "$out/libs/liborvella.so.1=linux_x86_64" \
  "$out/libs/win32/orvella.dll=win32" "$out/libs/win64/orvella.dll=win_amd64"

echo "== Windows folders"
bash scripts/windows_package.sh build/win32 build/win64 "$out"

bash tests/packages/check_packages.sh "$out" build/packages-check
