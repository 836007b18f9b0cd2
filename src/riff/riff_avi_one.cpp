#include "riff_avi_one.h"

#include <new>

namespace orvella {

RiffAviOne::RiffAviOne(const StreamDescription& d)
    : headerList_(d, false),
      dataEnd_(0),
      dataOffset_(static_cast<uint32_t>(
          DataOffsetFor(12 + static_cast<uint64_t>(headerList_.GetHeaderSize())))) {}

bool RiffAviOne::BuildIndex(const IndexEntryList& entries) {
  if (entries.empty()) return false;
  const IndexEntry& last = entries.back();
  uint32_t dataEnd = ChunkEnd(last);
  uint32_t count = static_cast<uint32_t>(entries.size());
  // Offsets counted from the "movi" code, so the first chunk's is 4.
  const uint8_t video = headerList_.VideoStream();
  legacyIndex_.reset(new (std::nothrow) LegacyIndex(
      entries, dataEnd, dataOffset_ - 4, kLegacyIndexRecordSize * count, video,
      video == kNoVideoStream ? kAudioChunk : headerList_.streamList(video).chunkType));
  if (!legacyIndex_) return false;
  dataEnd_ = dataEnd;
  headerList_.SetStreamLengths(entries);
  return true;
}

bool RiffAviOne::WriteTo(FileWriter& file) const {
  if (dataEnd_ == 0 || !legacyIndex_) return false;
  uint32_t headerEnd = 12 + headerList_.GetHeaderSize();
  // "idx1" first: the sizes then never reach past the bytes written.
  return legacyIndex_->WriteTo(file) && headerList_.WriteTo(file) &&
         WriteFiller(file, headerEnd, dataOffset_) &&
         WriteMoviHeader(file, dataOffset_, dataEnd_ - dataOffset_ + 4) &&
         WriteRiffHeader(file, 0, legacyIndex_->bodySize + 8 + dataEnd_ - 8, "AVI ");
}

bool RiffAviOne::WriteProgressTo(FileWriter& file, uint64_t dataEnd,
                                 const uint64_t* lengths) const {
  return WriteSegmentProgress(file, 0, dataOffset_, dataEnd, "AVI ", &headerList_, lengths);
}

bool RiffAviOne::WriteStartTo(FileWriter& file) const {
  uint32_t headerEnd = 12 + headerList_.GetHeaderSize();
  return WriteRiffHeader(file, 0, 0, "AVI ") && headerList_.WriteTo(file) &&
         WriteFiller(file, headerEnd, dataOffset_) && WriteMoviHeader(file, dataOffset_, 0);
}

}  // namespace orvella
