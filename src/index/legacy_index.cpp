#include "legacy_index.h"

#include "avi_format.h"
#include "block_output.h"
#include "le_bytes.h"

namespace orvella {

bool LegacyIndex::WriteTo(FileWriter& file) const {
  if (!file.SeekTo(position)) return false;
  BlockOutput out(file, 8 + static_cast<uint64_t>(bodySize));
  uint8_t* header = out.Take(8);
  if (!header) return false;
  PutChunkHeader(header, "idx1", bodySize);
  return entries.ForEach([&](const IndexEntry& e) {
           uint8_t* record = out.Take(kLegacyIndexRecordSize);
           if (!record) return false;
           PutChunkId(record, e.stream, e.stream == videoStream);
           PutU32(record + 4, e.reserved & kEntryDelta ? 0 : kAviifKeyframe);
           PutU32(record + 8, e.offset - offsetBase);
           PutU32(record + 12, e.size);
           return true;
         }) &&
         out.Finish();
}

}  // namespace orvella
