// orvella_index_memory: the library's peak heap and Close time over
// capture lengths of DV's real chunk count (NTSC, one audio chunk per
// frame) with tiny chunks, so that only the index grows. Counts every byte
// the process allocates through operator new, the library's only
// allocator. Usage: orvella_index_memory FOLDER [MINUTES...]
#include <stdio.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <vector>

#include "orvella.h"

namespace {
// Bytes as requested by callers, without the header or malloc's own overhead.
std::atomic<size_t> g_live(0), g_peak(0);
// Room in front of each block for its size, which Free needs to lower g_live. Sixteen bytes, more
// than a size_t takes, keep a 16-byte alignment from malloc intact.
const size_t kHeader = 16;

void* Allocate(size_t size) {
  char* p = static_cast<char*>(malloc(size + kHeader));
  if (!p) return nullptr;
  *reinterpret_cast<size_t*>(p) = size;
  size_t live = g_live += size;
  size_t peak = g_peak.load();
  // A failed exchange reloads peak, so the loop ends once live is stored or another thread has
  // recorded a higher value.
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return p + kHeader;
}
void Free(void* q) {
  if (!q) return;
  char* p = static_cast<char*>(q) - kHeader;
  g_live -= *reinterpret_cast<size_t*>(p);
  free(p);
}
}  // namespace

// These replace the operators for the whole process. The forms of new and delete must stay
// together: Free reads a header in front of the pointer, which only Allocate puts there.
void* operator new(size_t n) {
  void* p = Allocate(n);
  if (!p) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Free(p); }

int main(int argc, char** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: orvella_index_memory FOLDER [MINUTES...]\n");
    return 2;
  }
  std::string file = std::string(argv[1]) + "/orvella_index_memory.avi";
  std::vector<double> minutes;
  for (int i = 2; i < argc; ++i) minutes.push_back(atof(argv[i]));
  if (minutes.empty()) minutes = {10, 60, 240, 1440};
  printf(
      "| capture | chunks | segments | peak heap during capture | Close "
      "|\n|---|---|---|---|---|\n");
  for (double m : minutes) {
    // NTSC runs at 30000/1001 frames a second, so 10 minutes give 17982 frames, the fraction
    // dropped.
    const uint64_t frames = static_cast<uint64_t>(m * 60 * 30000 / 1001);
    Orvella::Param* param = CreateParam(Orvella::DV, true, 0, 0, true);
    param->SetAudioParam(2, 48000, 16, 0);
    IOrvella* writer = CreateOrvella();
    if (!writer->Open(file.c_str(), *param)) return 1;
    // Taken after Open, so the table shows growth during the capture and not what Open itself
    // allocated. Resetting g_peak keeps the peak of an earlier length out of this row.
    const size_t base = g_live.load();
    g_peak = base;
    uint8_t tiny[16] = {0};
    for (uint64_t f = 0; f < frames; ++f) {
      unsigned a = writer->Write(tiny, 16, 0), b = writer->Write(tiny, 16, 1);
      if (a != ORVELLA_WRITTEN || b != ORVELLA_WRITTEN) return 1;
    }
    // Read before Close, whose own allocations are therefore not in the figure.
    const size_t peak = g_peak.load() - base;
    auto start = std::chrono::steady_clock::now();
    bool closed = writer->Close();
    double closeMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    writer->Release();
    param->Release();
    if (!closed) return 1;
    // Each frame wrote two chunks. The segment count is computed here, not asked of the library:
    // frames over 15000, rounded up, so 17982 frames show as 2.
    printf("| %.0f min | %llu | %llu | %.1f KiB | %.2f ms |\n", m,
           static_cast<unsigned long long>(frames * 2),
           static_cast<unsigned long long>((frames + 14999) / 15000), peak / 1024.0, closeMs);
    remove(file.c_str());
  }
  return 0;
}
