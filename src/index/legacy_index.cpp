#include "legacy_index.h"

#include "avi_format.h"
#include "le_bytes.h"

namespace orvella {

bool LegacyIndex::WriteTo(FileWriter& file) const {
  uint8_t header[8];
  PutChunkHeader(header, "idx1", bodySize);
  if (!file.SeekTo(position) || !file.WriteBytes(header, sizeof header))
    return false;
  // One write per record: no buffer of the whole index is ever built.
  return entries.ForEach([&](const IndexEntry& e) {
    uint8_t record[kLegacyIndexRecordSize];
    PutChunkId(record, e.stream, e.stream == videoStream);
    PutU32(record + 4, kAviifKeyframe);
    PutU32(record + 8, e.offset - offsetBase);
    PutU32(record + 12, e.size);
    return file.WriteBytes(record, sizeof record);
  });
}

}  // namespace orvella
