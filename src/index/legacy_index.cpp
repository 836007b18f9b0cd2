/*
 * Writes the "idx1" chunk at its set position, turning each in-memory entry into one record
 * through a BlockOutput.
 */
#include "legacy_index.h"

#include "../base/avi_format.h"
#include "../base/le_bytes.h"
#include "block_output.h"

namespace orvella {

namespace {
// AVIINDEXENTRY fields.
const int kChunkId = 0;
const int kFlags = 4;
const int kOffset = 8;
const int kSize = 12;
}  // namespace

bool LegacyIndex::WriteTo(FileWriter& file) const {
  if (!file.SeekTo(position)) return false;
  // The records must fill exactly this size, or the write fails; bodySize must therefore match the
  // entry count.
  BlockOutput out(file, 8 + static_cast<uint64_t>(bodySize));
  uint8_t* header = out.Take(8);
  if (!header) return false;
  PutChunkHeader(header, "idx1", bodySize);
  return entries.ForEach([&](const IndexEntry& e) {
           uint8_t* record = out.Take(kLegacyIndexRecordSize);
           if (!record) return false;
           // The video chunk type is chosen per entry because it also depends on the entry's size.
           PutChunkId(record + kChunkId, e.stream,
                      e.stream == videoStream ? SampleChunkType(videoType, e.size) : kAudioChunk);
           PutU32(record + kFlags, e.reserved & kEntryDelta ? 0 : kAviifKeyframe);
           // Both offsets must count from the same origin for the difference to be right.
           PutU32(record + kOffset, e.offset - offsetBase);
           PutU32(record + kSize, e.size);
           return true;
         }) &&
         out.Finish();
}

}  // namespace orvella
