// The "idx1" chunk: one 16-byte record per sample chunk, in file order.
#ifndef ORVELLA_INDEX_LEGACY_INDEX_H
#define ORVELLA_INDEX_LEGACY_INDEX_H

#include <stdint.h>

#include "../base/avi_format.h"
#include "../platform/file_writer.h"
#include "index_entry.h"

namespace orvella {

struct LegacyIndex {
  LegacyIndex(const IndexEntryList& entries, uint32_t position,
              uint32_t offsetBase, uint32_t bodySize, uint8_t videoStream,
              ChunkType videoType = kWholeFrameChunk)
      : entries(entries),
        position(position),
        offsetBase(offsetBase),
        bodySize(bodySize),
        videoStream(videoStream),
        videoType(videoType) {}

  bool WriteTo(FileWriter& file) const;

  const IndexEntryList& entries;  // not owned; unchanged until written
  uint32_t position;              // absolute offset of the chunk
  uint32_t offsetBase;            // subtracted from each entry's offset
  uint32_t bodySize;              // 16 per entry
  uint8_t videoStream;            // 0xFF when the file has none
  ChunkType videoType;
};

}  // namespace orvella

#endif
