// orvella_tiny_chunks FILE QUEUE_BYTES: 1,000,000 chunks of 64 bytes (W3's
// shape) through the C interface, without a queue (0) or with one; prints
// the time of the open (the queue's ring is touched there), of the writes
// and of the close (with a queue it drains what waits).
#include <stdio.h>
#include <stdlib.h>

#include <chrono>

#include "orvella_c.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  unsigned long long queue = strtoull(argv[2], 0, 10);
  orvella_desc* d = 0;
  orvella_writer* w = 0;
  if (orvella_desc_create(&d, 1) != ORVELLA_OK ||
      orvella_desc_set_video(d, ORVELLA_FOURCC('M', 'J', 'P', 'G'), 64, 48, 24, 25, 1, 0, 0, 0) !=
          ORVELLA_OK ||
      orvella_writer_create(&w) != ORVELLA_OK ||
      (queue && orvella_set_queue(w, queue, ORVELLA_QUEUE_WAIT) != ORVELLA_OK))
    return 1;
  unsigned char chunk[64] = {1};
  auto t0 = std::chrono::steady_clock::now();
  if (orvella_open(w, argv[1], d) != ORVELLA_OK) return 1;
  auto opened = std::chrono::steady_clock::now();
  for (int i = 0; i < 1000000; ++i)
    if (orvella_write(w, 0, chunk, sizeof chunk, 0) != ORVELLA_OK) return 1;
  auto t1 = std::chrono::steady_clock::now();
  int rc = orvella_close(w);
  auto t2 = std::chrono::steady_clock::now();
  printf("queue %llu: open %.3f s, writes %.3f s, close %.3f s\n", queue,
         std::chrono::duration<double>(opened - t0).count(),
         std::chrono::duration<double>(t1 - opened).count(),
         std::chrono::duration<double>(t2 - t1).count());
  orvella_writer_release(w);
  orvella_desc_release(d);
  return rc == ORVELLA_OK ? 0 : 1;
}
