// The captured process of the metadata kill test: kill_child FILE PAUSE_AT
// FORMAT (yuy2 or mjpeg).
// Writes 'a' on standard output for each sample acknowledged, 'p' when it
// stops after PAUSE_AT samples (then waits to be killed; -1: never), 'c'
// before close and 'd' after it.
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <thread>

#include "metadata_capture.h"

using namespace metadata_test;

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  long pauseAt = strtol(argv[2], 0, 10);
  const bool mjpeg = argv[3][0] == 'm';
  orvella_desc* desc = KillDescription(mjpeg);
  orvella_writer* writer = 0;
  if (!desc || orvella_writer_create(&writer) != ORVELLA_OK ||
      orvella_open(writer, argv[1], desc) != ORVELLA_OK)
    return 1;
  for (uint32_t i = 0; i < kKillSamples; ++i) {
    if (static_cast<long>(i) == pauseAt) {
      putchar('p');
      fflush(stdout);
      for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    std::vector<uint8_t> data = KillBytes(i);
    int rc = orvella_write(writer, KillStream(i), data.data(), KillSize(i), 0);
    if (rc != ORVELLA_OK) return 1;
    putchar('a');
    fflush(stdout);
  }
  putchar('c');
  fflush(stdout);
  int rc = orvella_close(writer);
  putchar('d');
  fflush(stdout);
  orvella_writer_release(writer);
  orvella_desc_release(desc);
  return rc == ORVELLA_OK ? 0 : 1;
}
