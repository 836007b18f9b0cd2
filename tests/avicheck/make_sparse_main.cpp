// avicheck_make_sparse FILE SEGMENTS FRAMES FRAME_SIZE: writes a sparse
// OpenDML file, for the large-file tests of both builds and the benchmark.
#include <stdio.h>
#include <stdlib.h>

#include "sparse_avi.h"

int main(int argc, char** argv) {
  if (argc != 5) {
    fprintf(stderr, "usage: avicheck_make_sparse FILE SEGMENTS FRAMES_PER_SEGMENT FRAME_SIZE\n");
    return 2;
  }
  avicheck_test::SparsePlan plan{static_cast<uint32_t>(strtoul(argv[2], nullptr, 10)),
                                 static_cast<uint32_t>(strtoul(argv[3], nullptr, 10)),
                                 static_cast<uint32_t>(strtoul(argv[4], nullptr, 10))};
  if (!avicheck_test::WriteSparseOpenDml(argv[1], plan)) {
    fprintf(stderr, "avicheck_make_sparse: cannot write %s\n", argv[1]);
    return 1;
  }
  printf("%s: %llu bytes\n", argv[1],
         static_cast<unsigned long long>(avicheck_test::SparseFileSize(plan)));
  return 0;
}
