// The walk of an unclosed capture: each segment's chunks from its data
// offset on, while each chunk's id names a stream of the file and its data
// lies whole in the file; then the next segment where the last one's index
// chunks end, if its headers are there.
#ifndef ORVELLA_RECOVERY_CHUNK_SCAN_H
#define ORVELLA_RECOVERY_CHUNK_SCAN_H

#include <stdint.h>

#include "../../include/orvella.h"
#include "../platform/os.h"
#include "../format/stream_description.h"

namespace orvella {

// What the walk finds, in file order.
class ScanSink {
 public:
  virtual ~ScanSink() {}
  // A whole chunk; false stops the walk.
  virtual bool Chunk(uint64_t position, uint32_t size, uint8_t stream) = 0;
  // The next segment's headers at start; false stops the walk.
  virtual bool Segment(uint64_t start) = 0;
};

struct ScanResult {
  uint32_t segments = 0;      // segments holding at least one chunk
  uint64_t chunksEnd = 0;     // just past the last whole chunk
  uint64_t end = 0;           // where the repaired file ends
  uint64_t partialBytes = 0;  // of a chunk whose header or data is cut short
  bool readFailed = false;
  bool stopped = false;  // the sink refused
};

// d: the description the headers were written from, metadata included.
ScanResult ScanChunks(os::FileHandle file, uint64_t fileSize, const StreamDescription& d,
                      ScanSink& sink);

}  // namespace orvella

#endif
