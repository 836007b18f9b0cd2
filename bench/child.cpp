/*
 * Performs one capture and reports its figures. RunChild finds the workload, makes the writer and
 * fills the buffers before the clock starts, then opens the file, writes every frame from the same
 * buffers and closes, with Mark and Now called at each phase boundary. The first writer call that
 * fails ends the capture and shows in both the printed line and the exit status.
 */
#include "child.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#if defined(ORVELLA_BENCH_HAVE_CALLGRIND)
#include <valgrind/callgrind.h>
#endif

#include "workload.h"
#include "writer.h"
#include "peak_rss.h"

namespace bench {

namespace {

const size_t kPage = 4096;

// A capture buffer: page-aligned data with writable headroom in front.
class Buffer {
 public:
  // aligned_alloc wants a size that is a multiple of the alignment, hence RoundUp: 6404 bytes
  // become 8192, plus the page of headroom.
  explicit Buffer(uint32_t size)
      : base_(static_cast<uint8_t*>(aligned_alloc(kPage, kPage + RoundUp(size)))) {
    if (!base_) return;
    // The same bytes in every process: a fixed pseudo-random pattern.
    uint32_t x = 0x12345678u;
    for (uint32_t i = 0; i < size; ++i) {
      x = x * 1664525u + 1013904223u;
      data()[i] = static_cast<uint8_t>(x >> 24);
    }
  }
  ~Buffer() { free(base_); }
  bool ok() const { return base_ != nullptr; }
  uint8_t* data() { return base_ + kPage; }

 private:
  static size_t RoundUp(uint32_t size) { return (size + kPage - 1) / kPage * kPage; }
  uint8_t* base_;
};

double Now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

void Mark(Probe probe, int phase) {
  if (probe == Probe::kTrace) {
    char path[64];
    snprintf(path, sizeof path, "%s%d", kTraceMark, phase);
    if (access(path, F_OK) == 0) fprintf(stderr, "unexpected %s\n", path);
  }
#if defined(ORVELLA_BENCH_HAVE_CALLGRIND)
  if (probe == Probe::kCallgrind) {
    // Collection runs from phase 0 to 3; each phase is dumped on its own.
    static const char* const kNames[] = {"", "open", "capture", "close"};
    if (phase == 0) {
      CALLGRIND_TOGGLE_COLLECT;
    } else {
      // Named after the phase that has just ended: phase 2 writes the capture dump.
      CALLGRIND_DUMP_STATS_AT(kNames[phase]);
      if (phase == 3) CALLGRIND_TOGGLE_COLLECT;
    }
  }
#endif
}

std::unique_ptr<Writer> MakeWriter(const ChildRequest& r, const Workload& w) {
  if (r.writer == "avi1") return MakeOrvellaWriter(w, false);
  if (r.writer == "odml") return MakeOrvellaWriter(w, true);
  if (r.writer == "raw") return MakeRawWriter(w);
  if (r.writer == "capi") return MakeCapiWriter(w, 0);
  if (r.writer == "queued") return MakeCapiWriter(w, kBenchQueueBytes);
  if (r.writer == "none") return MakeNullWriter();
  if (r.writer == "lavf") {
    // Never closed, since the writer's code lives in the module. RTLD_NOW makes an unresolved
    // function fail here, not during the capture.
    void* module = dlopen(r.module.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      fprintf(stderr, "%s\n", dlerror());
      return nullptr;
    }
    CreateLavfWriterFn create =
        reinterpret_cast<CreateLavfWriterFn>(dlsym(module, kLavfEntryPoint));
    if (!create) return nullptr;
    return std::unique_ptr<Writer>(create(&w));
  }
  return nullptr;
}

}  // namespace

int RunChild(const ChildRequest& r) {
  const Workload* w = FindWorkload(r.workload);
  if (!w) return 2;
  std::unique_ptr<Writer> writer = MakeWriter(r, *w);
  Buffer video(w->videoBytes), audio(w->MaxAudioBytes());
  if (!writer || !video.ok() || !audio.ok()) return 2;
  uint8_t* videoData = video.data();
  uint8_t* audioData = audio.data();
  uint8_t audioStream = w->audioStream();
  bool hasVideo = w->hasVideo();

  Mark(r.probe, 0);
  double t0 = Now();
  bool ok = writer->Open(r.path.c_str());
  // Mark comes before Now, so a probe's own cost counts into the phase it ends.
  Mark(r.probe, 1);
  double t1 = Now();
  for (uint64_t f = 0; ok && f < r.frames; ++f) {
    if (hasVideo) ok = writer->Write(0, videoData, w->videoBytes);
    if (ok) ok = writer->Write(audioStream, audioData, w->AudioBytes(f));
  }
  Mark(r.probe, 2);
  double t2 = Now();
  // Skipped after a failed Open or Write, so ok keeps that failure.
  if (ok) ok = writer->Close();
  Mark(r.probe, 3);
  double t3 = Now();
  writer.reset();

  // The capture figure counts from t0 and so includes the open: 0.01 s of opening and 1 s of
  // writing print as 0.01 and 1.01.
  printf("result %d %.9f %.9f %.9f %ld\n", ok ? 1 : 0, t1 - t0, t2 - t0, t3 - t2, PeakRssKiB());
  fflush(stdout);
  return ok ? 0 : 1;
}

}  // namespace bench
