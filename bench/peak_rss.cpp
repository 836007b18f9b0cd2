/*
 * Reads the kernel's own high-water mark from /proc/self/status, so a peak between two calls is
 * not missed.
 */
#include "peak_rss.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace bench {

long PeakRssKiB() {
  FILE* f = fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  // Stays -1 when no VmHWM line is found.
  long kib = -1;
  while (fgets(line, sizeof line, f))
    if (strncmp(line, "VmHWM:", 6) == 0) kib = strtol(line + 6, nullptr, 10);
  fclose(f);
  return kib;
}

}  // namespace bench
