// Whether the index a file already has describes exactly the chunks the
// scan found: a file whose index is sound is left as it is.
#ifndef ORVELLA_TOOLS_AVIREPAIR_INDEX_CHECK_H
#define ORVELLA_TOOLS_AVIREPAIR_INDEX_CHECK_H

#include <string>

#include "avi_header.h"
#include "chunk_scan.h"
#include "read_window.h"

namespace avirepair {

struct IndexSoundness {
  bool idx1Sound = false;   // the first segment's "idx1" lists each of its chunks
  bool superSound = false;  // every stream's super and standard indexes list its chunks
  std::string idx1Problem;
  std::string superProblem;
};

IndexSoundness CheckIndexes(ReadWindow& window, const AviHeader& header, const ScanResult& scan);

// Whether each RIFF and movi size ends where the scan found its segment
// and list to end, and nothing lies behind the last segment.
bool SizesSound(const ScanResult& scan, uint64_t fileSize);

}  // namespace avirepair

#endif
