// An OpenDML file of any size made by hand in moments: every header, chunk
// header and index is written, the frame data is never (the file system
// leaves those regions as holes that read as zeros). One video stream.
#ifndef ORVELLA_TESTS_AVICHECK_SPARSE_AVI_H
#define ORVELLA_TESTS_AVICHECK_SPARSE_AVI_H

#include <stdint.h>

#include <string>

namespace avicheck_test {

struct SparsePlan {
  uint32_t segments;
  uint32_t framesPerSegment;
  uint32_t frameSize;  // even
};

// Writes the file; false when it cannot be written.
bool WriteSparseOpenDml(const std::string& path, const SparsePlan& plan);
// Its size in bytes.
uint64_t SparseFileSize(const SparsePlan& plan);

}  // namespace avicheck_test

#endif
