// The captured process of the metadata kill test: kill_child FILE PAUSE_AT
// FORMAT (yuy2 or mjpeg).
// Writes 'a' on standard output for each sample acknowledged, 'p' when it
// stops after PAUSE_AT samples (then waits to be killed; -1: never), 'c'
// before close and 'd' after it.
#include "metadata_capture.h"
#include "support/kill_child.h"

using namespace metadata_test;

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  long pauseAt = orvella_test::PauseAt(argv[2]);
  const bool mjpeg = argv[3][0] == 'm';
  orvella_desc* desc = KillDescription(mjpeg);
  orvella_writer* writer = 0;
  if (!desc || orvella_writer_create(&writer) != ORVELLA_OK ||
      orvella_open(writer, argv[1], desc) != ORVELLA_OK)
    return 1;
  for (uint32_t i = 0; i < kKillSamples; ++i) {
    if (static_cast<long>(i) == pauseAt) orvella_test::WaitToBeKilled();
    std::vector<uint8_t> data = KillBytes(i);
    int rc = orvella_write(writer, KillStream(i), data.data(), KillSize(i), 0);
    if (rc != ORVELLA_OK) return 1;
    orvella_test::Tell('a');
  }
  orvella_test::Tell('c');
  int rc = orvella_close(writer);
  orvella_test::Tell('d');
  orvella_writer_release(writer);
  orvella_desc_release(desc);
  return rc == ORVELLA_OK ? 0 : 1;
}
