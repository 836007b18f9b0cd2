// Writes the captures of framemd5_test.sh through the shipped library's C
// interface, each with its frame checksum file: framemd5_host CASE OUT.avi
// OUT.md5 [INPUT]. The cases are those the capture program cannot make:
// dropped frames, several OpenDML segments, SHA-256, audio alone, and a
// capture whose process is killed (it never returns) with its capture log
// (OUT.avi.jsonl).
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

#include "orvella_c.h"

namespace {

int Fail(const char* what, int rc, const char* why) {
  fprintf(stderr, "framemd5_host: %s: %s (%s)\n", what, orvella_errstr(rc), why);
  return 1;
}

#define CHECK_DESC(call)                                                  \
  do {                                                                    \
    int rc_ = (call);                                                     \
    if (rc_ != ORVELLA_OK) return Fail(#call, rc_, orvella_desc_message(d)); \
  } while (0)

#define CHECK_WRITE(call)                                                    \
  do {                                                                       \
    int rc_ = (call);                                                        \
    if (rc_ != ORVELLA_OK && !ORVELLA_IS_WARNING(rc_))                       \
      return Fail(#call, rc_, orvella_writer_message(w));                    \
  } while (0)

// The JPEG images of a file of concatenated images, as ffmpeg -f mjpeg
// writes them.
std::vector<std::vector<unsigned char>> JpegFrames(const char* path) {
  std::vector<std::vector<unsigned char>> frames;
  FILE* f = fopen(path, "rb");
  if (!f) return frames;
  std::vector<unsigned char> all;
  unsigned char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) all.insert(all.end(), buf, buf + n);
  fclose(f);
  size_t start = 0;
  for (size_t i = 2; i + 1 < all.size(); ++i)
    if (all[i] == 0xFF && all[i + 1] == 0xD9 && (i + 2 == all.size() || all[i + 2] == 0xFF)) {
      frames.push_back(std::vector<unsigned char>(all.begin() + start, all.begin() + i + 2));
      start = i + 2;
      i = start + 1;
    }
  return frames;
}

void Kill() {
#if defined(_WIN32)
  TerminateProcess(GetCurrentProcess(), 9);
#else
  raise(SIGKILL);
#endif
}

std::vector<unsigned char> Pattern(size_t n, unsigned seed) {
  std::vector<unsigned char> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>((i * 7 + seed * 131) >> 3);
  return b;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    fprintf(stderr, "usage: framemd5_host CASE OUT.avi OUT.md5 [INPUT]\n");
    return 2;
  }
  const std::string name = argv[1];
  orvella_desc* d = 0;
  orvella_writer* w = 0;
  const bool opendml = name != "dropped";
  if (orvella_desc_create(&d, opendml ? 1 : 0) != ORVELLA_OK) return 1;
  std::vector<std::vector<unsigned char>> jpegs;
  int frames = 0;
  bool video = true;
  if (name == "dropped" || name == "sha256") {
    CHECK_DESC(orvella_desc_set_video_type(d, ORVELLA_TYPE_YUY2, 1, 32, 16));
    CHECK_DESC(orvella_desc_add_pcm(d, 2, 48000, 16, 0));
    frames = 40;
  } else if (name == "segments") {
    // A declared chunk of one per 1000 s rolls the file over every 40 KB.
    CHECK_DESC(orvella_desc_set_video_type(d, ORVELLA_TYPE_YUY2, 0, 4, 2));
    CHECK_DESC(orvella_desc_add_pcm(d, 1, 2147440, 8, 1));
    CHECK_DESC(orvella_desc_add_pcm(d, 2, 44100, 16, 0));
    CHECK_DESC(orvella_desc_set_video_properties(d, ORVELLA_FIELDS_TOP_FIRST, 16, 9));
    frames = 60;
  } else if (name == "mjpeg_dropped" || name == "killed") {
    if (argc < 5) return Fail("input", 0, "an MJPEG file is needed");
    jpegs = JpegFrames(argv[4]);
    if (jpegs.size() < 10) return Fail("input", 0, "fewer than ten JPEG images");
    CHECK_DESC(orvella_desc_set_video(d, ORVELLA_FOURCC('M', 'J', 'P', 'G'), 160, 120, 24, 30000,
                                      1001, 0, 0, 0));
    CHECK_DESC(orvella_desc_add_pcm(d, 2, 48000, 16, 0));
    if (name == "killed") CHECK_DESC(orvella_desc_add_pcm(d, 1, 2147440, 8, 1));
    frames = name == "killed" ? 200 : 60;
  } else if (name == "audio_only") {
    CHECK_DESC(orvella_desc_add_pcm(d, 2, 48000, 16, 0));
    CHECK_DESC(orvella_desc_add_pcm(d, 1, 22050, 8, 0));
    video = false;
    frames = 50;
  } else {
    return Fail("case", 0, name.c_str());
  }
  if (orvella_writer_create(&w) != ORVELLA_OK) return 1;
  CHECK_WRITE(orvella_set_frame_hashes(w, argv[3],
                                       name == "sha256" ? ORVELLA_HASH_SHA256 : ORVELLA_HASH_MD5));
  // The killed capture also keeps its log beside it.
  const std::string log = std::string(argv[2]) + ".jsonl";
  if (name == "killed") CHECK_WRITE(orvella_set_capture_log(w, log.c_str()));
  CHECK_WRITE(orvella_open(w, argv[2], d));
  const unsigned audio0 = video ? 1 : 0;
  for (int i = 0; i < frames; ++i) {
    if (name == "killed" && i == 150) Kill();
    if (video) {
      const bool drop = (i % 9 == 4) || (i >= 20 && i < 23);
      if (drop && name != "segments") {
        CHECK_WRITE(orvella_write_dropped(w, 0, i >= 20 && i < 23 ? 1 : 2));
        if (i % 9 == 4) ++i;  // a run of two
      } else if (!jpegs.empty()) {
        const std::vector<unsigned char>& j = jpegs[size_t(i) % jpegs.size()];
        CHECK_WRITE(orvella_write(w, 0, j.data(), orvella_u32(j.size()), 0));
      } else {
        const std::vector<unsigned char> f = Pattern(name == "segments" ? 16 : 1024, unsigned(i));
        CHECK_WRITE(orvella_write(w, 0, f.data(), orvella_u32(f.size()), 0));
      }
    }
    // NTSC 48 kHz: 1601 or 1602 sample frames a frame period; PAL 44.1
    // kHz: 1764.
    // NTSC 48 kHz: 1601 or 1602 sample frames a frame period. Every
    // stream keeps pace with the video, as a capture's do.
    const size_t pcm = (i % 5 == 4 ? 1601 : 1602) * 4;
    if (name == "segments") {
      // 2147440 Hz 8-bit for 1/25 s, then 44.1 kHz stereo.
      std::vector<unsigned char> big = Pattern(85800 + size_t(i % 7) * 20, unsigned(i) + 3);
      CHECK_WRITE(orvella_write(w, 1, big.data(), orvella_u32(big.size()), 0));
      std::vector<unsigned char> a = Pattern(1764 * 4, unsigned(i) + 7);
      CHECK_WRITE(orvella_write(w, 2, a.data(), orvella_u32(a.size()), 0));
      continue;
    }
    std::vector<unsigned char> a = Pattern(pcm, unsigned(i) + 7);
    CHECK_WRITE(orvella_write(w, audio0, a.data(), orvella_u32(a.size()), 0));
    if (name == "killed") {
      std::vector<unsigned char> big = Pattern(71600 + size_t(i % 7) * 20, unsigned(i) + 3);
      CHECK_WRITE(orvella_write(w, 2, big.data(), orvella_u32(big.size()), 0));
    }
    if (name == "audio_only") {
      std::vector<unsigned char> b = Pattern(735, unsigned(i) + 11);
      CHECK_WRITE(orvella_write(w, 1, b.data(), orvella_u32(b.size()), 0));
    }
  }
  CHECK_WRITE(orvella_close(w));
  orvella_writer_release(w);
  orvella_desc_release(d);
  return 0;
}
