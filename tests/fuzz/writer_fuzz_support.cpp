/*
 * Puts a counting layer that can fail one call between the code under test and the real seeks and
 * writes, and supplies the files, sample bytes and input decoding used with it. Initialize has to
 * run first: it records the fuzzer's thread, makes the folder that the path functions name and
 * installs the hooks. After that, seeks and writes go through Fails, which compares a running
 * count in g_seam with the chosen call number. FillSample and HoldsSample share one fixed pattern,
 * so a sample can be checked from its number and size alone.
 */
#include "writer_fuzz_support.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <thread>

#include "platform/os.h"

namespace writer_fuzz {

Seam g_seam;

namespace {

std::thread::id g_fuzzThread;

bool Fails() {
  if (std::this_thread::get_id() != g_fuzzThread || g_seam.passThrough) return false;
  // The count runs on past failAt, so one call fails and not those after it. The first call is
  // number 1, so a failAt of 0 matches none.
  bool fails = ++g_seam.calls == g_seam.failAt;
  g_seam.fired += fails;
  return fails;
}
bool Seek(orvella::os::FileHandle f, uint64_t offset) {
  if (std::this_thread::get_id() == g_fuzzThread && !g_seam.passThrough) ++g_seam.seeks;
  return !Fails() && orvella::os::RealSeek(f, offset);
}
bool Write(orvella::os::FileHandle f, const void* data, uint32_t size) {
  if (!Fails()) return orvella::os::RealWrite(f, data, size);
  // A short write hands over all but the last byte and still reports failure; a size of 1 has no
  // shorter part.
  if (g_seam.shortWrite && size > 1) orvella::os::RealWrite(f, data, size - 1);
  return false;
}
bool Free(orvella::os::FileHandle, const wchar_t*, uint64_t* bytes) {
  *bytes = uint64_t(1) << 40;
  return true;
}
bool Ntfs(const wchar_t*) { return g_seam.ntfs; }
const orvella::os::Hooks kHooks = {&Seek, &Write, &Free, &Ntfs, nullptr, nullptr, nullptr};

std::string g_folder;

void RemoveFolder() {
  unlink(FilePath(0).c_str());
  unlink(FilePath(1).c_str());
  unlink(MirrorPath(0).c_str());
  unlink(MirrorPath(1).c_str());
  rmdir(g_folder.c_str());
}

const uint8_t* Pattern() {
  static std::vector<uint8_t> pattern;
  if (pattern.empty()) {
    // The 256 spare bytes let a sample of the full size start at any offset from 0 to 255.
    pattern.resize(kMaxSampleSize + 256);
    for (size_t i = 0; i < pattern.size(); ++i)
      pattern[i] = static_cast<uint8_t>(i * 131 + (i >> 8));
  }
  return pattern.data();
}

}  // namespace

void Initialize() {
  g_fuzzThread = std::this_thread::get_id();
  // Memory-backed when there is such a folder: every input creates files.
  const char* tmp = getenv("TMPDIR");
  std::string folder = tmp && *tmp ? tmp : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string pattern = folder + "/orvella-fuzz-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back(0);
  if (!mkdtemp(name.data())) abort();
  g_folder = name.data();
  // abort runs no exit handlers, so a Finding leaves the folder and its files in place.
  atexit(RemoveFolder);
  orvella::os::InstallHooks(&kHooks);
}

std::string FilePath(uint32_t index) { return g_folder + (index % 2 ? "/b.avi" : "/a.avi"); }
std::string MirrorPath(uint32_t index) { return g_folder + (index % 2 ? "/qb.avi" : "/qa.avi"); }

void Finding(const std::string& what) {
  fprintf(stderr, "FINDING: %s\n", what.c_str());
  abort();
}

void FillSample(uint32_t n, uint8_t* out, uint32_t size) {
  memcpy(out, Pattern() + n % 256, size);
  for (uint32_t j = 0; j < 4 && j < size; ++j) out[j] = static_cast<uint8_t>(n >> (8 * j));
}

bool HoldsSample(const uint8_t* data, uint32_t n, uint32_t size) {
  for (uint32_t j = 0; j < 4 && j < size; ++j)
    if (data[j] != static_cast<uint8_t>(n >> (8 * j))) return false;
  // Sizes up to 4 are settled by the number bytes alone; testing them first also keeps size - 4
  // from wrapping round.
  return size <= 4 || memcmp(data + 4, Pattern() + n % 256 + 4, size - 4) == 0;
}

// An empty result can mean a missing file, an empty one or a failed read.
std::vector<uint8_t> ReadFile(const std::string& path) {
  std::vector<uint8_t> bytes;
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) return bytes;
  if (fseek(f, 0, SEEK_END) == 0) {
    long size = ftell(f);
    if (size > 0 && fseek(f, 0, SEEK_SET) == 0) {
      bytes.resize(static_cast<size_t>(size));
      if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
    }
  }
  fclose(f);
  return bytes;
}

uint32_t DecodeSize(Input& in) {
  uint8_t b = in.Byte();
  if (b < 224) return b;  // 0 included
  // The bytes 224, 16, 39 give 16 + 39 * 256 = 10000.
  if (b < 254) return in.U16();
  return in.U32() % kMaxSampleSize;
}

uint32_t DecodeRate(Input& in) {
  static const uint32_t kRates[] = {8000, 11025, 22050, 32000, 44100, 48000, 96000, 0};
  uint8_t b = in.Byte();
  if (b < 8) return kRates[b];
  if (b < 16) return 2147440 - b;  // with one chunk per 1000 s: ~2 GB chunks
  return in.U32() % 4300000;
}

uint32_t DecodeChunkRate(Input& in) {
  uint8_t b = in.Byte();
  if (b < 128) return 0;  // one chunk per frame
  if (b < 192) return 1;  // one chunk per 1000 s: a huge chunk reserve
  // From 1000 for a byte of 192 to 64000 for 255.
  return (b - 191u) * 1000u;
}

int Tracing() {
  static int level = getenv("ORVELLA_FUZZ_TRACE") ? atoi(getenv("ORVELLA_FUZZ_TRACE")) : 0;
  return level;
}

}  // namespace writer_fuzz
