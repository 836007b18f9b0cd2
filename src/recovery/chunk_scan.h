// The walk of an unclosed capture: each segment's chunks from its data
// offset on, while each chunk's id names a stream of the file and its data
// lies whole in the file; then the next segment where the last one's index
// chunks end, if its headers are there.
//
// Key frames: a segment whose standard indexes a checkpoint wrote keeps the
// flags they give. Those of a segment without (the last one, or an AVI 1.0
// file) are not on disk: empty chunks (dropped frames) are not key frames,
// H.264 and HEVC chunks are key frames when they hold an IDR or IRAP
// picture, every other chunk is one.
#ifndef ORVELLA_RECOVERY_CHUNK_SCAN_H
#define ORVELLA_RECOVERY_CHUNK_SCAN_H

#include <stdint.h>

#include "../../include/orvella.h"
#include "../format/stream_description.h"
#include "../platform/os.h"

namespace orvella {

// What the walk finds, in file order.
class ScanSink {
 public:
  virtual ~ScanSink() {}
  // A whole chunk with its IndexEntry flags; false stops the walk.
  virtual bool Chunk(uint64_t position, uint32_t size, uint8_t stream, uint32_t flags) = 0;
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

ScanResult ScanChunks(os::FileHandle file, uint64_t fileSize, const StreamDescription& d,
                      ScanSink& sink);

}  // namespace orvella

#endif
