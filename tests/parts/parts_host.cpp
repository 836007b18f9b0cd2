// Writes a recording of the parts table through the shipped library for the
// independent readers: parts_host CASE FOLDER gives FOLDER/whole.avi (one
// capture) and FOLDER/part-%02d.avi (the same calls in parts).
#include <stdio.h>
#include <string.h>

#include <string>

#include "parts_plan.h"

using namespace parts_test;

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  for (const Case& c : Table()) {
    if (strcmp(c.name, argv[1]) != 0) continue;
    const std::vector<Call> calls = Plan(c);
    const std::string folder = argv[2];
    orvella_desc* d = 0;
    if (orvella_desc_create(&d, 1) || Describe(c, d)) return 1;
    for (int split = 0; split < 2; ++split) {
      orvella_writer* w = 0;
      if (orvella_writer_create(&w) || (split && orvella_set_split(w, c.maxBytes, c.maxMs)) ||
          orvella_open(w, (folder + (split ? "/part-%02d.avi" : "/whole.avi")).c_str(), d))
        return 1;
      for (size_t i = 0; i < calls.size(); ++i)
        if (Put(w, calls, i) != ORVELLA_OK) return 1;
      if (orvella_close(w)) return 1;
      orvella_writer_release(w);
    }
    orvella_desc_release(d);
    return 0;
  }
  fprintf(stderr, "no case %s\n", argv[1]);
  return 2;
}
