// One "ix##" chunk (AVI_INDEX_OF_CHUNKS): the chunks of one stream in one
// segment, offsets relative to the segment start.
#ifndef ORVELLA_INDEX_STANDARD_INDEX_H
#define ORVELLA_INDEX_STANDARD_INDEX_H

#include <stdint.h>

#include "../base/avi_format.h"
#include "../platform/file_writer.h"
#include "index_entry.h"

namespace orvella {

class StandardIndex {
 public:
  StandardIndex(uint64_t position, const IndexEntryList& entries,
                uint64_t baseOffset, uint8_t stream, bool isVideo);
  // countsChunks: durations in chunks (video, and audio of one frame a
  // chunk) rather than data bytes.
  StandardIndex(uint64_t position, const IndexEntryList& entries,
                uint64_t baseOffset, uint8_t stream, bool isVideo, bool countsChunks);
  StandardIndex(uint64_t position, const IndexEntryList& entries, uint64_t baseOffset,
                uint8_t stream, ChunkType type, bool countsChunks);

  bool WriteTo(FileWriter& file) const;

  uint64_t position() const { return position_; }
  // Whole chunk, header included: 32 + 8 per entry of the stream.
  uint32_t chunkSize() const;
  // Chunks, or data bytes (the header list converts them).
  uint32_t duration() const { return duration_; }
  uint32_t count() const { return count_; }

 private:
  uint64_t position_;
  const IndexEntryList& entries_;  // not owned; unchanged until written
  uint64_t baseOffset_;
  uint8_t stream_;
  uint32_t duration_;
  uint32_t count_;
  ChunkType type_;
};

}  // namespace orvella

#endif
