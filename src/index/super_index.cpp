#include "super_index.h"

#include <string.h>

#include <new>

#include "../base/avi_format.h"
#include "../base/le_bytes.h"

namespace orvella {

namespace {
// AVISUPERINDEX header fields, and those of each record.
const int kLongsPerEntry = 8;
const int kIndexSubType = 10;
const int kIndexType = 11;
const int kEntriesInUse = 12;
const int kChunkId = 16;
const int kRecordOffset = 0;
const int kRecordSize = 8;
const int kRecordDuration = 12;
}  // namespace

std::unique_ptr<SuperIndex> SuperIndex::Create(uint32_t position,
                                               uint8_t stream, bool isVideo,
                                               const SuperIndexEntry* records,
                                               uint32_t count) {
  return Create(position, stream, isVideo ? kWholeFrameChunk : kAudioChunk, records, count);
}

std::unique_ptr<SuperIndex> SuperIndex::Create(uint32_t position, uint8_t stream, ChunkType type,
                                               const SuperIndexEntry* records, uint32_t count) {
  // Past 1022 records the chunk would run over what follows its area.
  if (count > kMaxSuperIndexRecords) return nullptr;
  std::unique_ptr<SuperIndex> index(new (std::nothrow)
                                        SuperIndex(position, stream, type));
  if (!index) return nullptr;
  if (count > 0) {
    index->records_.reset(new (std::nothrow) SuperIndexEntry[count]);
    if (!index->records_) return nullptr;
    for (uint32_t i = 0; i < count; ++i) index->records_[i] = records[i];
  }
  index->count_ = count;
  return index;
}

void SuperIndex::Render(uint8_t* out) const {
  memset(out, 0, RenderedSize());
  // Room that holds no record yet is filler, as in an unclosed file of
  // ffmpeg: readers that find an "indx" trust it and see no frame, readers
  // that find none scan the chunks.
  if (count_ == 0) {
    PutChunkHeader(out, "JUNK", kIndxChunkBodySize);
    return;
  }
  // cb covers the whole area whatever the record count; the rest of the
  // area lies in skipped space and reads as zeros.
  PutChunkHeader(out, "indx", kIndxChunkBodySize);
  PutU16(out + kLongsPerEntry, 4);
  out[kIndexSubType] = 0;
  out[kIndexType] = 0;  // AVI_INDEX_OF_INDEXES
  PutU32(out + kEntriesInUse, count_);
  PutChunkId(out + kChunkId, stream_, type_);
  for (uint32_t i = 0; i < count_; ++i) {
    uint8_t* record = out + kSuperIndexHeaderSize + i * kSuperIndexRecordSize;
    PutU64(record + kRecordOffset, records_[i].qwOffset);
    PutU32(record + kRecordSize, records_[i].dwSize);
    PutU32(record + kRecordDuration, records_[i].dwDuration);
  }
}

uint32_t SuperIndex::RenderedSize() const {
  return kSuperIndexHeaderSize + count_ * kSuperIndexRecordSize;
}

bool SuperIndex::WriteTo(FileWriter& file) const {
  uint8_t* out = file.Buffer(RenderedSize());
  if (!out) return false;
  Render(out);
  return file.SeekTo(position_) && file.WriteBytes(out, RenderedSize());
}

}  // namespace orvella
