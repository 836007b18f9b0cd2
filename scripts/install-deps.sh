#!/usr/bin/env bash
# Installs what the builds and tests need on Debian 12. Safe to run again.
set -euo pipefail
packages=(cmake g++ make clang libclang-rt-14-dev libgtest-dev googletest libbenchmark-dev
  g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386
  ffmpeg mediainfo gstreamer1.0-tools gstreamer1.0-plugins-good gstreamer1.0-plugins-base
  gstreamer1.0-libav gstreamer1.0-plugins-bad
  libavformat-dev libavcodec-dev libavutil-dev pkg-config valgrind strace)
# Readers with AVI parsers of their own, which stop at an unpadded odd chunk.
packages+=(mkvtoolnix mplayer)
packages+=(libssl-dev)  # libcrypto: the frame checksums' hashing
packages+=(mencoder)  # a third AVI writer for the validator's tests
# More readers for tests/readers/reader_matrix.sh; Wine's AVI splitter
# (DirectShow) needs 32-bit GStreamer; mkfs for the FAT volume test.
packages+=(vlc-bin vlc-plugin-base libimage-exiftool-perl python3-opencv
  gstreamer1.0-plugins-good:i386 dosfstools exfatprogs)
# xine for the readers suite (tests/readers/xine_probe.c): its library,
# its AVI demuxer and its ffmpeg decoders.
packages+=(libxine2-dev libxine2-plugins libxine2-ffmpeg)
packages+=(python3-pytest python3-numpy python3-pip python3-venv)  # the Python package's tests
packages+=(python3-gi gir1.2-gstreamer-1.0)  # orvellasink driven by an application in its tests
# The GStreamer plugin, and the encoders and parsers its tests feed it.
packages+=(libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev gstreamer1.0-plugins-base
  gstreamer1.0-plugins-ugly gstreamer1.0-libav)
# orvellasink driven as an application drives it (appsrc, state changes).
packages+=(python3-gi gir1.2-gstreamer-1.0 gir1.2-gst-plugins-base-1.0)
# The 64-bit Windows build, run by Debian's 64-bit Wine.
packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64)
packages+=(dpkg-dev lintian)  # the Debian package: cpack's dpkg-shlibdeps, and its check
SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO=sudo; fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
