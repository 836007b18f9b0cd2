// The cost of frame checksums: the system's MD5 and SHA-256 over chunks in
// memory (seconds per GB), and a W1-like capture (DV NTSC, 120000-byte
// video and 6404-byte PCM chunks) through the C interface with checksums
// off, MD5 and SHA-256, in paired rounds. framemd5_bench DIR [FRAMES]
// [ROUNDS]: prints a Markdown table of medians.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <vector>

#include "integrity/digest.h"
#include "orvella_c.h"

namespace {

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Seconds per 10^9 bytes hashed in chunks of size bytes.
double HashSecondsPerGb(orvella::DigestKind kind, size_t size) {
  std::unique_ptr<orvella::Digest> d = orvella::Digest::Create(kind);
  std::vector<unsigned char> chunk(size, 0x5A);
  char hex[65];
  const size_t count = size_t(1e9) / size;
  const double t0 = Now();
  for (size_t i = 0; i < count; ++i) {
    chunk[i % size] = static_cast<unsigned char>(i);
    d->Hex(chunk.data(), chunk.size(), hex);
  }
  return (Now() - t0) * 1e9 / double(count * size);
}

// Seconds of one capture (open to close).
double Capture(const std::string& path, int hash, int frames, const std::vector<unsigned char>& v,
               const std::vector<unsigned char>& a) {
  orvella_desc* d = 0;
  orvella_writer* w = 0;
  orvella_desc_create(&d, 1);
  orvella_desc_set_video_type(d, ORVELLA_TYPE_DV, 1, 720, 480);
  orvella_desc_add_pcm(d, 2, 48000, 16, 0);
  orvella_writer_create(&w);
  const std::string sums = path + ".md5";
  if (hash) orvella_set_frame_hashes(w, sums.c_str(), hash);
  const double t0 = Now();
  if (orvella_open(w, path.c_str(), d) != ORVELLA_OK) {
    fprintf(stderr, "open failed: %s\n", orvella_writer_message(w));
    exit(1);
  }
  for (int i = 0; i < frames; ++i) {
    orvella_write(w, 0, v.data(), orvella_u32(v.size()), 0);
    orvella_write(w, 1, a.data(), orvella_u32(a.size()), 0);
  }
  if (orvella_close(w) != ORVELLA_OK) exit(1);
  const double t = Now() - t0;
  orvella_writer_release(w);
  orvella_desc_release(d);
  remove(path.c_str());
  remove(sums.c_str());
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  const int frames = argc > 2 ? atoi(argv[2]) : 3000;
  const int rounds = argc > 3 ? atoi(argv[3]) : 5;
  printf("| hash | chunk bytes | s per GB hashed |\n|---|---|---|\n");
  for (size_t size : {size_t(6404), size_t(120000), size_t(4147200)}) {
    printf("| MD5 | %zu | %.3f |\n", size, HashSecondsPerGb(orvella::DigestKind::kMd5, size));
    printf("| SHA-256 | %zu | %.3f |\n", size, HashSecondsPerGb(orvella::DigestKind::kSha256, size));
  }
  std::vector<unsigned char> v(120000), a(6404);
  for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<unsigned char>(i * 7);
  const double bytes = double(frames) * (120000 + 8 + 6404 + 8);
  std::vector<double> t[3];
  for (int r = 0; r <= rounds; ++r)
    for (int k = 0; k < 3; ++k) {
      const int hash = (k + r) % 3;  // the order turns each round
      const double s = Capture(dir + "/framemd5_bench.avi", hash, frames, v, a);
      if (r > 0) t[hash].push_back(s);  // round 0 warms up
    }
  printf("\n| checksums | capture+close s | MB/s | s per GB over off |\n|---|---|---|---|\n");
  const char* names[3] = {"off", "MD5", "SHA-256"};
  const double off = Median(t[0]);
  for (int k = 0; k < 3; ++k) {
    const double m = Median(t[k]);
    printf("| %s | %.3f | %.0f | %.3f |\n", names[k], m, bytes / m / 1e6, (m - off) * 1e9 / bytes);
  }
  return 0;
}
