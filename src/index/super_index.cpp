#include "super_index.h"

#include <new>

#include "avi_format.h"
#include "le_bytes.h"

namespace orvella {

std::unique_ptr<SuperIndex> SuperIndex::Create(uint32_t position,
                                               uint8_t stream, bool isVideo,
                                               const SuperIndexEntry* records,
                                               uint32_t count) {
  // Past 1022 records the chunk would run over what follows its area.
  if (count > kMaxSuperIndexRecords) return nullptr;
  std::unique_ptr<SuperIndex> index(new (std::nothrow)
                                        SuperIndex(position, stream, isVideo));
  if (!index) return nullptr;
  if (count > 0) {
    index->records_.reset(new (std::nothrow) SuperIndexEntry[count]);
    if (!index->records_) return nullptr;
    for (uint32_t i = 0; i < count; ++i) index->records_[i] = records[i];
  }
  index->count_ = count;
  return index;
}

bool SuperIndex::WriteTo(FileWriter& file) const {
  uint8_t header[kSuperIndexHeaderSize] = {0};
  // cb covers the whole area whatever the record count; the rest of the
  // area lies in skipped space and reads as zeros.
  PutChunkHeader(header, "indx", kIndxChunkBodySize);
  PutU16(header + 8, 4);  // wLongsPerEntry
  header[10] = 0;         // bIndexSubType
  header[11] = 0;         // bIndexType: AVI_INDEX_OF_INDEXES
  PutU32(header + 12, count_);
  PutChunkId(header + 16, stream_, isVideo_);
  if (!file.SeekTo(position_) || !file.WriteBytes(header, sizeof header))
    return false;
  for (uint32_t i = 0; i < count_; ++i) {
    uint8_t record[kSuperIndexRecordSize];
    PutU64(record, records_[i].qwOffset);
    PutU32(record + 8, records_[i].dwSize);
    PutU32(record + 12, records_[i].dwDuration);
    if (!file.WriteBytes(record, sizeof record)) return false;
  }
  return true;
}

}  // namespace orvella
