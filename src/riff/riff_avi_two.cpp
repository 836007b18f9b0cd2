/*
 * Places and writes the opening segment, whose data offset is fixed at construction from the
 * header list's size, so that samples can be written before an index exists. WriteStartTo lays
 * down the headers with zero sizes. BuildIndex turns the collected entries into the standard
 * indexes and the "idx1" table in memory and then sets moviEnd_. The index and size writers return
 * false while moviEnd_ is 0, and ReleaseIndex brings that state back.
 */
#include "riff_avi_two.h"

#include <new>

#include "../format/reader_layout.h"

namespace orvella {

// The header list is declared before dataOffset_ and so is built first. Moving the member would
// compute the data offset from a list that does not exist yet.
RiffAviTwo::RiffAviTwo(const StreamDescription& d)
    : headerList_(d, true),
      moviEnd_(0),
      dataOffset_(static_cast<uint32_t>(
          DataOffsetFor(12 + static_cast<uint64_t>(headerList_.GetHeaderSize())))),
      firstStandardIndexOffset_(0),
      moviRelative_(MoviRelativeIndex(d)) {}

uint32_t RiffAviTwo::GetLegacyIndexSize(uint32_t count) const {
  return kLegacyIndexRecordSize * count + 8;
}

uint32_t RiffAviTwo::GetStandardIndexSize(uint32_t count) const {
  // The room for each stream's index chunk header equals four entries: 100 chunks in 2 streams
  // take the space of 108 entries.
  return (count + 4u * headerList_.streamCount()) * kStandardIndexEntrySize;
}

bool RiffAviTwo::BuildIndex(const IndexEntryList& entries) {
  if (entries.empty()) return false;
  // The end of the last entry is taken as the end of all data, so entries must be in file order.
  const IndexEntry& last = entries.back();
  uint32_t count = static_cast<uint32_t>(entries.size());
  uint32_t dataEnd = ChunkEnd(last);
  uint32_t moviEnd = GetStandardIndexSize(count) + dataEnd;
  // Offsets of this "idx1" count from the "movi" code where readers need
  // it; the C++ interface's files keep their absolute offsets (base 0).
  const uint8_t video = headerList_.VideoStream();
  legacyIndex_.reset(new (std::nothrow) LegacyIndex(
      entries, moviEnd, moviRelative_ ? dataOffset_ - 4 : 0, kLegacyIndexRecordSize * count,
      video, video == kNoVideoStream ? kAudioChunk : headerList_.streamList(video).chunkType));
  if (!legacyIndex_) return false;
  const HeaderList& headers = headerList_;
  if (!standardIndexes_.Build(entries, dataEnd, 0, headers.streamCount(),
                              [&](uint8_t i) { return headers.streamList(i).chunkType; },
                              [&](uint8_t i) { return headers.streamList(i).countsChunks(); }))
    return false;
  // Reached only when both indexes are built, so a failed build on a fresh segment leaves moviEnd_
  // at 0 and the writers still refuse.
  firstStandardIndexOffset_ = dataEnd;
  moviEnd_ = moviEnd;
  return true;
}

// Call between BuildIndex and ReleaseIndex, since the record comes from the set that ReleaseIndex
// clears.
void RiffAviTwo::GetSuperIndexEntry(uint8_t stream,
                                    SuperIndexEntry* record) const {
  standardIndexes_.GetSuperIndexEntry(stream, record);
}

bool RiffAviTwo::SetSuperIndexEntries(uint8_t stream,
                                      const SuperIndexEntry* records,
                                      uint32_t count) {
  return headerList_.SetSuperIndexEntries(stream, records, count);
}

bool RiffAviTwo::WriteTo(FileWriter& file) const {
  if (moviEnd_ == 0 || !legacyIndex_) return false;
  uint32_t headerEnd = 12 + headerList_.GetHeaderSize();
  // As a checkpoint: the index chunks, then the list and sizes naming them.
  return WriteIndexTo(file) && headerList_.WriteTo(file) &&
         WriteFiller(file, headerEnd, dataOffset_) && WriteSizesTo(file);
}

// The "movi" size counts its own 4-byte code: with data at 2048 and moviEnd_ 10000 it is 7956. The
// RIFF size runs to the end of "idx1", header included, less the 8 bytes of the RIFF header
// itself.
bool RiffAviTwo::WriteSizesTo(FileWriter& file) const {
  if (moviEnd_ == 0 || !legacyIndex_) return false;
  // "movi" first: a RIFF size never encloses a "movi" of size 0.
  return WriteMoviHeader(file, dataOffset_, moviEnd_ - dataOffset_ + 4) &&
         WriteRiffHeader(file, 0, legacyIndex_->bodySize + 8 + moviEnd_ - 8, "AVI ");
}

bool RiffAviTwo::WriteIndexTo(FileWriter& file) const {
  if (moviEnd_ == 0 || !legacyIndex_) return false;
  return standardIndexes_.WriteTo(file) && legacyIndex_->WriteTo(file);
}

bool RiffAviTwo::WriteProgressTo(FileWriter& file, uint64_t dataEnd,
                                 const uint64_t* lengths) const {
  return WriteSegmentProgress(file, 0, dataOffset_, dataEnd, "AVI ", &headerList_, lengths);
}

bool RiffAviTwo::WriteStartTo(FileWriter& file) const {
  uint32_t headerEnd = 12 + headerList_.GetHeaderSize();
  return WriteRiffHeader(file, 0, 0, "AVI ") && headerList_.WriteTo(file) &&
         WriteFiller(file, headerEnd, dataOffset_) && WriteMoviHeader(file, dataOffset_, 0);
}

// The header list stays, and with it the super index entries already handed to it.
void RiffAviTwo::ReleaseIndex() {
  legacyIndex_.reset();
  standardIndexes_.Clear();
  moviEnd_ = 0;
}

}  // namespace orvella
