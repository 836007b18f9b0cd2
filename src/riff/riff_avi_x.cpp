/*
 * Lays out a later segment, which may start beyond 4 GiB: file positions are 64-bit, while lengths
 * are 32-bit and count from start_. BuildIndex makes the standard indexes and sets length_,
 * without which the index and size writers return false. The start and progress writers need no
 * index, so they serve while samples are still arriving.
 */
#include "riff_avi_x.h"

namespace orvella {

RiffAviX::RiffAviX(uint64_t start, uint8_t streamCount, uint8_t videoStream,
                   const HeaderList* headers)
    : start_(start),
      streamCount_(streamCount),
      dataOffset_(DataOffsetFor(start + 12)),
      firstStandardIndexOffset_(0),
      length_(0),
      videoStream_(videoStream),
      headers_(headers) {}

uint32_t RiffAviX::GetStandardIndexSize(uint32_t count) const {
  return (count + 4u * streamCount_) * kStandardIndexEntrySize;
}

bool RiffAviX::BuildIndex(const IndexEntryList& entries) {
  if (entries.empty()) return false;
  const IndexEntry& last = entries.back();
  uint32_t count = static_cast<uint32_t>(entries.size());
  uint32_t dataEnd = ChunkEnd(last);  // from P
  const uint8_t video = videoStream_;
  const HeaderList* headers = headers_;
  // The first position is where the index chunks go in the file, the second the base that their
  // offsets count from.
  if (!standardIndexes_.Build(
          entries, start_ + dataEnd, start_, streamCount_,
          [video, headers](uint8_t i) {
            return headers ? headers->streamList(i).chunkType
                           : i == video ? kWholeFrameChunk : kAudioChunk;
          },
          [video, headers](uint8_t i) {
            return headers ? headers->streamList(i).countsChunks() : i == video;
          }))
    return false;
  firstStandardIndexOffset_ = start_ + dataEnd;
  length_ = GetStandardIndexSize(count) + dataEnd;
  return true;
}

void RiffAviX::GetSuperIndexEntry(uint8_t stream, SuperIndexEntry* record) const {
  standardIndexes_.GetSuperIndexEntry(stream, record);
}

bool RiffAviX::WriteTo(FileWriter& file) const {
  if (length_ == 0) return false;
  // The sizes go last, so they stay as they were when writing the index fails.
  return WriteIndexTo(file) && WriteFiller(file, start_ + 12, dataOffset_) &&
         WriteSizesTo(file);
}

bool RiffAviX::WriteSizesTo(FileWriter& file) const {
  if (length_ == 0) return false;
  // Both terms count from the segment start, so the difference fits 32 bits. With data 2048 bytes
  // in and length_ 10000, the size is 10000 - 2048 + 4 = 7956.
  uint32_t moviSize =
      length_ - static_cast<uint32_t>(dataOffset_ - start_) + 4;
  return WriteMoviHeader(file, dataOffset_, moviSize) &&
         WriteRiffHeader(file, start_, length_ - 8, "AVIX");
}

bool RiffAviX::WriteIndexTo(FileWriter& file) const {
  return length_ != 0 && standardIndexes_.WriteTo(file);
}

bool RiffAviX::WriteProgressTo(FileWriter& file, uint64_t dataEnd, const uint64_t*) const {
  // No header list is passed, as this segment holds none; the stream lengths are therefore
  // ignored.
  return WriteSegmentProgress(file, start_, dataOffset_, dataEnd, "AVIX", 0, 0);
}

bool RiffAviX::WriteStartTo(FileWriter& file) const {
  return WriteRiffHeader(file, start_, 0, "AVIX") &&
         WriteFiller(file, start_ + 12, dataOffset_) && WriteMoviHeader(file, dataOffset_, 0);
}

void RiffAviX::ReleaseIndex() {
  standardIndexes_.Clear();
  length_ = 0;
}

}  // namespace orvella
