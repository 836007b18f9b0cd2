#!/usr/bin/env bash
# Each package installed as a user installs it, and used:
# - the Debian package unpacked into a fresh root (dpkg -x; with
#   ORVELLA_DPKG_INSTALL=1, as root, also dpkg -i into the system and
#   removed again): its files where Debian keeps them, the tools, a C host
#   built with pkg-config, the GStreamer element, the Python package;
# - the Linux wheel in a fresh venv with pip --no-index, imported from
#   outside the source tree with no environment variable;
# - the Windows wheels unpacked by pip for their platform, their DLL of the
#   right machine, loaded and called under Wine;
# - the Windows folder: a C host built against include/ and x86/ or x64/ by
#   MinGW and run under Wine next to the DLL alone, and the x64 tools.
# Every capture is read back by ffprobe.
# Usage: check_packages.sh PACKAGE_DIR WORK_DIR
set -uo pipefail
packages=$(cd "$1" && pwd) work=$2
root=$(cd "$(dirname "$0")/../.." && pwd)
rm -rf "$work" && mkdir -p "$work" && work=$(cd "$work" && pwd) && cd "$work" || exit 1
export WINEDEBUG=-all
version=$(sed -n 's/^project(Orvella VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }
# video frames ffprobe decodes in $1
frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames \
    -of csv=p=0 "$1" 2>/dev/null
}
python=/usr/bin/python3

# ---- the Debian package
deb=$packages/orvella_${version}_amd64.deb
if [ -f "$deb" ]; then
  dpkg-deb -x "$deb" deb || fail "dpkg -x"
  multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || echo x86_64-linux-gnu)
  plugins=$(pkg-config --variable=pluginsdir gstreamer-1.0)
  for f in usr/bin/avicapture usr/bin/avirecover usr/bin/avivalidate usr/bin/aviinspect \
      usr/include/orvella.h usr/include/orvella_c.h "usr/lib/$multiarch/liborvella.so.1" \
      "usr/lib/$multiarch/pkgconfig/orvella.pc" "usr/lib/$multiarch/cmake/Orvella/OrvellaConfig.cmake" \
      "${plugins#/}/libgstorvella.so" usr/lib/python3/dist-packages/orvella/__init__.py \
      usr/share/doc/orvella/copyright usr/share/man/man1/avicapture.1.gz \
      usr/share/man/man1/aviinspect.1.gz; do
    [ -e "deb/$f" ] || fail "the Debian package lacks /$f"
  done
  readelf -d deb/usr/bin/avicapture | grep -q "R.*PATH" && fail "a packaged program has an rpath"
  dpkg-deb -f "$deb" Depends | grep -q "libgstreamer1.0-0" || fail "no dependency on GStreamer"
  if command -v lintian >/dev/null; then
    errors=$(lintian "$deb" 2>/dev/null | grep "^E:")
    [ -z "$errors" ] || fail "lintian: $errors"
  fi
  # The unpacked root stands in for /usr: the library by LD_LIBRARY_PATH.
  lib=$work/deb/usr/lib/$multiarch
  LD_LIBRARY_PATH=$lib deb/usr/bin/avicapture -q -s 64x48 -n 30 --audio 2:48000:16 deb_tool.avi &&
    LD_LIBRARY_PATH=$lib deb/usr/bin/avivalidate deb_tool.avi >/dev/null &&
    [ "$(frames deb_tool.avi)" = 30 ] || fail "the packaged tools"
  flags=$(PKG_CONFIG_PATH=$lib/pkgconfig PKG_CONFIG_SYSROOT_DIR= pkg-config --cflags --libs orvella)
  # shellcheck disable=SC2086
  cc -std=c89 -Wall -Werror "$root/tests/capi/host.c" $flags -o deb_host &&
    LD_LIBRARY_PATH=$lib ./deb_host deb_host.avi >/dev/null && [ "$(frames deb_host.avi)" = 29 ] ||
    fail "a C host against the packaged headers and pkg-config file"
  GST_PLUGIN_PATH=$work/deb${plugins} GST_REGISTRY=$work/registry.bin LD_LIBRARY_PATH=$lib \
    timeout 60 gst-launch-1.0 -q videotestsrc num-buffers=30 ! \
    video/x-raw,format=YUY2,width=64,height=48,framerate=25/1 ! orvellasink location=deb_gst.avi \
    >/dev/null 2>&1 && [ "$(frames deb_gst.avi)" = 30 ] || fail "the packaged GStreamer element"
  # Read whole first: grep -q leaving early would make gst-inspect die of
  # SIGPIPE, which pipefail reports as a failure now and then.
  inspected=$(GST_PLUGIN_PATH=$work/deb${plugins} GST_REGISTRY=$work/registry.bin \
    LD_LIBRARY_PATH=$lib gst-inspect-1.0 orvella)
  grep -qE "License +MIT/X11" <<<"$inspected" || fail "the packaged plugin's license"
  # The Python package finds the library of its own root by itself.
  (cd / && env -u ORVELLA_LIBRARY PYTHONPATH="$work/deb/usr/lib/python3/dist-packages" $python -c "
import orvella, orvella._lib as l
with orvella.Writer('$work/deb_py.avi', video=orvella.Video.yuy2(64, 48, rate=(25, 1))) as w:
    for _ in range(30): w.write(0, bytes(64 * 48 * 2))
assert l.library_path().startswith('$work/deb/'), l.library_path()
") && [ "$(frames deb_py.avi)" = 30 ] || fail "the packaged Python package"
  if [ "${ORVELLA_DPKG_INSTALL:-0}" = 1 ] && [ "$(id -u)" = 0 ]; then
    dpkg -i "$deb" >dpkg.log 2>&1 && avicapture -q -s 64x48 -n 30 dpkg.avi &&
      [ "$(frames dpkg.avi)" = 30 ] && gst-inspect-1.0 orvellasink >/dev/null &&
      $python -c "import orvella" || fail "dpkg -i: $(tail -3 dpkg.log)"
    dpkg -r orvella >>dpkg.log 2>&1 || fail "dpkg -r"
  fi
  [ $failures = 0 ] && pass "Debian package: $(basename "$deb") unpacked and used"
else
  fail "no $deb"
fi

# ---- the Linux wheel in a fresh venv, offline
before=$failures
wheel=$packages/orvella-$version-py3-none-linux_x86_64.whl
$python -m venv venv && venv/bin/pip install -q --no-index "$wheel" || fail "pip install $wheel"
(cd / && env -u ORVELLA_LIBRARY -u LD_LIBRARY_PATH "$work/venv/bin/python" -c "
import orvella, orvella._lib as l
with orvella.Writer('$work/wheel.avi', video=orvella.Video.yuy2(64, 48, rate=(25, 1)),
                    audio=[orvella.PCM(channels=2, rate=48000, bits=16)]) as w:
    for _ in range(30):
        w.write(0, bytes(64 * 48 * 2)); w.write(1, bytes(1920 * 4))
assert l.library_path().startswith('$work/venv/'), l.library_path()
") && [ "$(frames wheel.avi)" = 30 ] || fail "the Linux wheel in a venv"
grep -q "^License: MIT" <<<"$(venv/bin/pip show orvella 2>/dev/null)" || fail "the wheel states no license"
[ $failures = "$before" ] && pass "wheel linux_x86_64: installed offline into a venv and used"

# ---- the Windows wheels: pip unpacks them for their platform; the DLL is
# loaded and called under Wine by a program of the same machine.
cat >load.c <<'CEOF'
#include <stdio.h>
#include <windows.h>
typedef int (*version_fn)(int*);
int main(int argc, char** argv) {
  HMODULE dll = LoadLibraryA(argv[1]);
  version_fn version = dll ? (version_fn)GetProcAddress(dll, "orvella_version") : NULL;
  int patch = 0;
  if (argc < 2 || !version) return 1;
  printf("%d\n", version(&patch));
  return 0;
}
CEOF
for pair in win32:i686:i386 win_amd64:x86_64:x86-64; do
  IFS=: read -r tag prefix machine <<<"$pair"
  before=$failures
  wheel=$packages/orvella-$version-py3-none-$tag.whl
  $python -m pip install -q --no-index --no-deps --target "site_$tag" --platform "$tag" \
    --only-binary=:all: "$wheel" 2>pip.err || fail "pip install --platform $tag: $(cat pip.err)"
  dll=site_$tag/orvella/_native/orvella.dll
  "$prefix-w64-mingw32-objdump" -f "$dll" 2>/dev/null | grep -q "file format pei-$machine" ||
    fail "$tag: the wheel's DLL is not $machine"
  "$prefix-w64-mingw32-gcc" load.c -o "load_$tag.exe" && out=$(wine "./load_$tag.exe" "$dll" 2>>wine.err | tr -d '\r') &&
    [ -n "$out" ] || fail "$tag: the wheel's DLL does not load under Wine"
  # The package looks in _native for orvella.dll on Windows first.
  first=$(cd / && $python -c "
import sys; sys.platform = 'win32'; sys.path.insert(0, '$work/site_$tag')
import orvella._lib as l
print(next(iter(l._candidates())))")
  [ "$first" = "$work/site_$tag/orvella/_native/orvella.dll" ] || fail "$tag: the package looks first at $first"
  [ $failures = "$before" ] && pass "wheel $tag: unpacked by pip for $tag, its DLL loaded under Wine"
done

# ---- the Windows folder
before=$failures
zip=$packages/orvella-$version-windows.zip
mkdir win && (cd win && cmake -E tar xf "$zip") || fail "unzip $zip"
folder=win/orvella-$version-windows
for pair in x86:i686 x64:x86_64; do
  IFS=: read -r arch prefix <<<"$pair"
  mkdir "run_$arch"
  "$prefix-w64-mingw32-gcc" -std=c89 -Wall -Werror "$root/tests/capi/host.c" -I"$folder/include" \
    "$folder/$arch/orvella.lib" -o "run_$arch/host.exe" || fail "$arch: MinGW against the folder"
  cp "$folder/$arch/orvella.dll" "run_$arch/"
  (cd "run_$arch" && wine ./host.exe host.avi >/dev/null 2>>wine.err) && [ "$(frames "run_$arch/host.avi")" = 29 ] ||
    fail "$arch: the host next to the folder's DLL"
  wine "$folder/$arch/avicapture.exe" -q -s 64x48 -n 30 "tool_$arch.avi" 2>>wine.err &&
    wine "$folder/$arch/avivalidate.exe" "tool_$arch.avi" >/dev/null 2>>wine.err &&
    [ "$(frames "tool_$arch.avi")" = 30 ] || fail "$arch: the folder's tools"
done
cmp -s tool_x86.avi tool_x64.avi || fail "the x86 and x64 tools wrote different files"
[ $failures = "$before" ] && pass "Windows folder: x86 and x64 hosts and tools under Wine"

[ $failures = 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "packages: all installed and used"
