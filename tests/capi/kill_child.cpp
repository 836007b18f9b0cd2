// The killed process of the C interface's kill test: capi_kill_child FILE
// PAUSE_AT [OPTIONS] (p: every NAL unit a P slice, see KillBytes; 1: an
// AVI 1.0 file; x: MPEG-4 Part 2 video instead of H.264; q: through a queue
// of 64 KiB, reporting with an 'i' each chunk the progress call counts in the
// file). Writes 'a' for each chunk acknowledged, 'p' when it stops after
// PAUSE_AT chunks (and waits to be killed; -1: never), 'c' before close and
// 'd' after.
#include <string>

#include "kill_plan.h"
#include "support/kill_child.h"

using namespace capi_test;

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) return 2;
  long pauseAt = orvella_test::PauseAt(argv[2]);
  const std::string options = argc == 4 ? argv[3] : "";
  const bool allPSlices = options.find('p') != std::string::npos;
  const bool openDml = options.find('1') == std::string::npos;
  const KillCodec codec =
      options.find('x') != std::string::npos ? KillCodec::kMpeg4 : KillCodec::kH264;
  const bool queued = options.find('q') != std::string::npos;
  orvella_desc* d = 0;
  orvella_writer* w = 0;
  if (orvella_desc_create(&d, openDml ? 1 : 0) != ORVELLA_OK ||
      KillDescription(d, codec) != ORVELLA_OK || orvella_writer_create(&w) != ORVELLA_OK ||
      (queued && orvella_set_queue(w, 65536, ORVELLA_QUEUE_WAIT) != ORVELLA_OK) ||
      orvella_open(w, argv[1], d) != ORVELLA_OK)
    return 1;
  orvella_u64 reported = 0;
  for (uint32_t i = 0; i < kKillChunks; ++i) {
    if (static_cast<long>(i) == pauseAt) orvella_test::WaitToBeKilled();
    if (KillWrite(w, i, allPSlices, codec) != ORVELLA_OK) return 1;
    putchar('a');
    orvella_progress progress;
    if (queued && orvella_get_progress(w, &progress) == ORVELLA_OK)
      for (; reported < progress.chunks_in_file; ++reported) putchar('i');
    fflush(stdout);
  }
  orvella_test::Tell('c');
  int rc = orvella_close(w);
  orvella_test::Tell('d');
  orvella_writer_release(w);
  orvella_desc_release(d);
  return rc == ORVELLA_OK ? 0 : 1;
}
