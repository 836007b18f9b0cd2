// What a cut costs the thread that writes: NTSC DV with 48 kHz stereo, a
// part every SECONDS; the longest write, the longest write that opened a
// part, and the close of one part of that length done inline (what the
// closer thread takes off the writing thread).
//
// Usage: orvella_parts_latency SECONDS TOTAL_SECONDS FOLDER
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <string>
#include <vector>

#include "orvella_c.h"

namespace {

typedef std::chrono::steady_clock Clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

unsigned opened = 0;
void ORVELLA_CALL Opened(void*, const orvella_part_info*) { ++opened; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s SECONDS TOTAL_SECONDS FOLDER\n", argv[0]);
    return 2;
  }
  const unsigned part = unsigned(atoi(argv[1])), total = unsigned(atoi(argv[2]));
  const std::string folder = argv[3];
  orvella_desc* d = 0;
  if (orvella_desc_create(&d, 1) || orvella_desc_set_video_type(d, ORVELLA_TYPE_DV, 1, 720, 480) ||
      orvella_desc_add_pcm(d, 2, 48000, 16, 0))
    return 1;
  std::vector<unsigned char> frame(120000, 0x55), audio(1602 * 4, 0);
  const unsigned frames = unsigned(uint64_t(total) * 30000 / 1001);

  // The close of one part written alone, inline.
  orvella_writer* one = 0;
  if (orvella_writer_create(&one) || orvella_open(one, (folder + "/one.avi").c_str(), d)) return 1;
  unsigned long long emitted = 0;
  const unsigned partFrames = unsigned(uint64_t(part) * 30000 / 1001);
  for (unsigned i = 0; i < partFrames; ++i) {
    unsigned long long due = (i + 1ull) * 48000 * 1001 / 30000;
    if (orvella_write(one, 0, frame.data(), 120000, 0) ||
        orvella_write(one, 1, audio.data(), unsigned((due - emitted) * 4), 0))
      return 1;
    emitted = due;
  }
  Clock::time_point t0 = Clock::now();
  if (orvella_close(one)) return 1;
  const double inlineClose = Ms(Clock::now() - t0);
  orvella_writer_release(one);

  orvella_writer* w = 0;
  if (orvella_writer_create(&w) || orvella_set_split(w, 0, uint64_t(part) * 1000) ||
      orvella_set_part_callback(w, Opened, 0) ||
      orvella_open(w, (folder + "/part-%03d.avi").c_str(), d))
    return 1;
  double longest = 0, longestCut = 0, sum = 0;
  emitted = 0;
  for (unsigned i = 0; i < frames; ++i) {
    unsigned before = opened;
    Clock::time_point s = Clock::now();
    if (orvella_write(w, 0, frame.data(), 120000, 0)) return 1;
    double ms = Ms(Clock::now() - s);
    unsigned long long due = (i + 1ull) * 48000 * 1001 / 30000;
    if (orvella_write(w, 1, audio.data(), unsigned((due - emitted) * 4), 0)) return 1;
    emitted = due;
    sum += ms;
    if (opened != before && ms > longestCut) longestCut = ms;
    if (opened == before && ms > longest) longest = ms;
  }
  if (orvella_close(w)) return 1;
  printf(
      "%u parts of %u s of NTSC DV: video write mean %.3f ms, longest %.3f ms without a cut, "
      "%.3f ms with one (opening the next part); closing a part inline would take %.3f ms\n",
      opened, part, sum / frames, longest, longestCut, inlineClose);
  orvella_writer_release(w);
  orvella_desc_release(d);
  return 0;
}
