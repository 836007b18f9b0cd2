/* Test host of the C interface, C89 and orvella_c.h only: writes the video
 * packets of a packet_dump file (FourCC, size, bit count, rate, codec data,
 * key flags) to an OpenDML file, as a capture program with a compressor
 * of its own does.
 *   packet_host IN.pkt OUT.avi */
#include <stdio.h>
#include <stdlib.h>

#include "orvella_c.h"

static int get32(FILE* in, orvella_u32* v) {
  unsigned char b[4];
  if (fread(b, 1, 4, in) != 4) return 0;
  *v = (orvella_u32)b[0] | (orvella_u32)b[1] << 8 | (orvella_u32)b[2] << 16 |
       (orvella_u32)b[3] << 24;
  return 1;
}

static int fail(const char* what, const char* why) {
  fprintf(stderr, "packet_host: %s: %s\n", what, why);
  return 1;
}

int main(int argc, char** argv) {
  /* Largest packet taken: these test clips stay far below it. */
  const orvella_u32 kLargest = 64u << 20;
  FILE* in;
  orvella_desc* desc = NULL;
  orvella_writer* writer = NULL;
  orvella_u32 head[8], size, flags;
  unsigned char* data = NULL;
  unsigned long packets = 0;
  int status, k;
  char magic[4];
  if (argc != 3) return fail("usage", "packet_host IN.pkt OUT.avi");
  if (!(in = fopen(argv[1], "rb"))) return fail(argv[1], "cannot open");
  if (fread(magic, 1, 4, in) != 4 || magic[0] != 'O' || magic[1] != 'P' || magic[2] != 'K' ||
      magic[3] != 'T')
    return fail(argv[1], "not a packet file");
  for (k = 1; k < 8; ++k)
    if (!get32(in, &head[k])) return fail(argv[1], "header cut short");
  if (head[7] > kLargest || !(data = (unsigned char*)malloc(head[7] ? head[7] : 1)) ||
      fread(data, 1, head[7], in) != head[7])
    return fail(argv[1], "codec data unreadable");
  if (orvella_desc_create(&desc, 1) != ORVELLA_OK) return fail("description", "no memory");
  status = orvella_desc_set_video(desc, head[1], (int)head[2], (int)head[3], head[4], head[5],
                                  head[6], 0, data, head[7]);
  if (status != ORVELLA_OK) return fail("orvella_desc_set_video", orvella_desc_message(desc));
  if (orvella_writer_create(&writer) != ORVELLA_OK) return fail("writer", "no memory");
  if ((status = orvella_open(writer, argv[2], desc)) != ORVELLA_OK)
    return fail(argv[2], orvella_writer_message(writer));
  orvella_desc_release(desc);
  free(data);
  data = NULL;
  while (get32(in, &size) && get32(in, &flags)) {
    if (size == 0 || size > kLargest || !(data = (unsigned char*)malloc(size)) ||
        fread(data, 1, size, in) != size)
      return fail(argv[1], "packet unreadable");
    status = orvella_write(writer, 0, data, size, (flags & 1) ? 0 : ORVELLA_FLAG_DELTA);
    free(data);
    data = NULL;
    if (status != ORVELLA_OK) return fail("orvella_write", orvella_errstr(status));
    ++packets;
  }
  fclose(in);
  if ((status = orvella_close(writer)) != ORVELLA_OK)
    return fail("orvella_close", orvella_writer_message(writer));
  orvella_writer_release(writer);
  printf("%lu packets\n", packets);
  return 0;
}
