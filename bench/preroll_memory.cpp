// Memory of a pre-roll: DV at NTSC with 48 kHz stereo fed for ten minutes
// of media into a pre-roll that never triggers, then triggered; prints what
// the recording says it keeps and the process's peak resident memory, so
// the bound can be checked against the system's own count.
//
// Usage: orvella_preroll_memory SECONDS BOUND_MIB OUTPUT.avi
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "orvella_c.h"
#include "peak_rss.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s SECONDS BOUND_MIB OUTPUT.avi\n", argv[0]);
    return 2;
  }
  const unsigned seconds = unsigned(atoi(argv[1]));
  const orvella_u64 bound = orvella_u64(atoi(argv[2])) << 20;
  orvella_desc* d = 0;
  orvella_writer* w = 0;
  if (orvella_desc_create(&d, 1) || orvella_desc_set_video_type(d, ORVELLA_TYPE_DV, 1, 720, 480) ||
      orvella_desc_add_pcm(d, 2, 48000, 16, 0) || orvella_writer_create(&w) ||
      orvella_set_preroll(w, seconds * 1000, bound) || orvella_open(w, argv[3], d))
    return 1;
  std::vector<unsigned char> frame(120000, 0x55), audio(1602 * 4, 0);
  const long before = bench::PeakRssKiB();
  orvella_part_info info;
  const unsigned frames = 600 * 30000 / 1001;  // ten minutes
  unsigned long long emitted = 0;
  for (unsigned i = 0; i < frames; ++i) {
    if (orvella_write(w, 0, frame.data(), orvella_u32(frame.size()), 0)) return 1;
    unsigned long long due = (i + 1ull) * 48000 * 1001 / 30000;
    if (orvella_write(w, 1, audio.data(), orvella_u32((due - emitted) * 4), 0)) return 1;
    emitted = due;
  }
  orvella_part_status(w, &info);
  const long fed = bench::PeakRssKiB();
  if (orvella_trigger(w) || orvella_close(w)) return 1;
  printf(
      "pre-roll %u s, bound %llu bytes: kept %llu bytes at the end, at most %llu; "
      "peak resident %ld KiB before feeding, %ld KiB after ten minutes (+%ld KiB)\n",
      seconds, (unsigned long long)bound, (unsigned long long)info.preroll_bytes,
      (unsigned long long)info.preroll_peak, before, fed, fed - before);
  orvella_writer_release(w);
  orvella_desc_release(d);
  return 0;
}
