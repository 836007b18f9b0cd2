// The record of one RIFF segment: where it starts, its body, and one index
// entry per sample chunk written into it.
#ifndef ORVELLA_RIFF_RIFF_CHUNK_H
#define ORVELLA_RIFF_RIFF_CHUNK_H

#include <stdint.h>

#include <memory>

#include "../base/avi_format.h"
#include "../format/stream_description.h"
#include "../index/index_entry.h"
#include "riff_avi.h"

namespace orvella {

class RiffChunk {
 public:
  // The first segment: an OpenDML or an AVI 1.0 body.
  RiffChunk(const StreamDescription& d);
  // An "AVIX" segment at start; headers as for RiffAviX.
  RiffChunk(uint64_t start, uint8_t streamCount, uint8_t videoStream,
            const HeaderList* headers = 0);
  virtual ~RiffChunk() {}

  // False when the entry cannot be stored.
  bool AddEntry(uint64_t position, uint32_t size, uint8_t stream, uint32_t flags = 0) {
    IndexEntry entry = {static_cast<uint32_t>(position - start), size, stream, flags};
    return entries.push_back(entry);
  }

  // Where the segment ends when its data ends at dataEnd with n chunks:
  // its index chunks follow the data ("idx1" of an AVI 1.0 file left out).
  uint64_t ProjectedEnd(uint64_t dataEnd, uint32_t n) const {
    return dataEnd + body->GetStandardIndexSize(n) + body->GetLegacyIndexSize(n);
  }
  // The RIFF size field with that projected end and n chunks. An AVI 1.0
  // file ends with its "idx1", which the projection leaves out.
  uint64_t RiffSizeFor(uint64_t projectedEnd, uint32_t n, bool openDml) const {
    uint64_t size = projectedEnd - start - 8;
    if (!openDml) size += 8 + static_cast<uint64_t>(kLegacyIndexRecordSize) * n;
    return size;
  }

  uint64_t start;              // P
  std::unique_ptr<RiffAvi> body;  // null when it could not be made
  IndexEntryList entries;
  // Set when its indexes and sizes are on disk; its entries are gone then,
  // and only the super index records and the end stay.
  bool checkpointed;
  std::unique_ptr<SuperIndexEntry[]> records;  // one per stream, once finished
  uint64_t end;                                // P + 8 + RIFF size, once finished

 private:
  RiffChunk(const RiffChunk&);
  RiffChunk& operator=(const RiffChunk&);
};

}  // namespace orvella

#endif
