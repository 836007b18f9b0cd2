/*
 * Writes the index chunk of one stream within one segment. The constructor walks the shared entry
 * list once to count the stream's entries and add up its duration; chunkSize() and WriteTo then
 * rely on that count. The list must outlive the object and stay unchanged until WriteTo has run.
 */
#include "standard_index.h"

#include <string.h>

#include "../base/avi_format.h"
#include "../base/le_bytes.h"
#include "block_output.h"

namespace orvella {

namespace {
// AVISTDINDEX header fields, and those of each entry.
const int kCb = 4;
const int kLongsPerEntry = 8;
const int kIndexSubType = 10;
const int kIndexType = 11;
const int kEntriesInUse = 12;
const int kChunkId = 16;
const int kBaseOffset = 20;
const int kEntryOffset = 0;
const int kEntrySize = 4;
}  // namespace

// With no separate choice given, video counts chunks and audio counts data bytes.
StandardIndex::StandardIndex(uint64_t position, const IndexEntryList& entries,
                             uint64_t baseOffset, uint8_t stream, bool isVideo)
    : StandardIndex(position, entries, baseOffset, stream, isVideo, isVideo) {}

StandardIndex::StandardIndex(uint64_t position, const IndexEntryList& entries,
                             uint64_t baseOffset, uint8_t stream, bool isVideo,
                             bool countsChunks)
    : StandardIndex(position, entries, baseOffset, stream,
                    isVideo ? kWholeFrameChunk : kAudioChunk, countsChunks) {}

StandardIndex::StandardIndex(uint64_t position, const IndexEntryList& entries,
                             uint64_t baseOffset, uint8_t stream, ChunkType type,
                             bool countsChunks)
    : position_(position),
      entries_(entries),
      baseOffset_(baseOffset),
      stream_(stream),
      duration_(0),
      count_(0),
      type_(type) {
  entries.ForEach([&](const IndexEntry& e) {
    if (e.stream == stream_) {
      ++count_;
      // Three audio chunks of 4000 bytes give 12000, or 3 when chunks are counted.
      duration_ += countsChunks ? 1 : e.size;
    }
    return true;
  });
}

uint32_t StandardIndex::chunkSize() const {
  // Three entries make 32 + 3 * 8 = 56 bytes.
  return kStandardIndexHeaderSize + kStandardIndexEntrySize * count_;
}

bool StandardIndex::WriteTo(FileWriter& file) const {
  if (!file.SeekTo(position_)) return false;
  BlockOutput out(file, chunkSize());
  uint8_t* header = out.Take(kStandardIndexHeaderSize);
  if (!header) return false;
  memset(header, 0, kStandardIndexHeaderSize);
  PutIndexChunkId(header, stream_);
  // The size field leaves out the chunk's own 8-byte id and size, so a 56-byte chunk stores 48.
  PutU32(header + kCb, chunkSize() - 8);
  // Each entry is two 32-bit values, an offset and a size.
  PutU16(header + kLongsPerEntry, 2);
  header[kIndexSubType] = 0;
  header[kIndexType] = 1;  // AVI_INDEX_OF_CHUNKS
  PutU32(header + kEntriesInUse, count_);
  PutChunkId(header + kChunkId, stream_, type_);
  // Readers add this 64-bit base to each 32-bit entry offset, which lets the index reach chunks
  // past 4 GB.
  PutU64(header + kBaseOffset, baseOffset_);
  return entries_.ForEach([&](const IndexEntry& e) {
           // Returning true skips another stream's entry; false would end the walk and fail the
           // write.
           if (e.stream != stream_) return true;
           uint8_t* entry = out.Take(kStandardIndexEntrySize);
           if (!entry) return false;
           // The list holds the offset of the chunk header, so its size is added: a chunk at 100
           // is stored as 108.
           PutU32(entry + kEntryOffset, e.offset + kChunkHeaderSize);  // of the data
           // Bit 31 set: not a key frame (the writer refuses sizes that reach it).
           PutU32(entry + kEntrySize, e.size | (e.reserved & kEntryDelta ? 0x80000000u : 0));
           return true;
         }) &&
         out.Finish();
}

}  // namespace orvella
