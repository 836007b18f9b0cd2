// The "hdrl" list at offset 12 of the first segment: "avih", one "strl" per
// stream, in an OpenDML file "odml" with "dmlh", and the recording date
// ("IDIT") when the host gave one; then, when the host
// gave tags, the "INFO" list. Laid out at open, written once at close with
// final values.
#ifndef ORVELLA_RIFF_HEADER_LIST_H
#define ORVELLA_RIFF_HEADER_LIST_H

#include <stdint.h>

#include <memory>

#include "../base/le_bytes.h"
#include "../format/stream_description.h"
#include "../index/index_entry.h"
#include "../index/super_index.h"
#include "../platform/file_writer.h"
#include "file_metadata.h"
#include "info_list.h"
#include "stream_list.h"

namespace orvella {

struct ExtendedHeader {
  uint32_t odmlOffset;   // absolute offset of the "odml" list
  uint32_t totalFrames;  // dmlh dwTotalFrames: stream 0 over the whole file
};

class HeaderList {
 public:
  // Never throws: a list that ran out of memory is not valid().
  HeaderList(const StreamDescription& d, bool openDml);
  virtual ~HeaderList() {}

  // False when memory ran out during construction.
  bool valid() const { return valid_; }

  // S: the whole list, its 8-byte header included.
  uint32_t GetTotalSize() const;
  // S and the "INFO" list behind it: the bytes from offset 12 to H.
  uint32_t GetHeaderSize() const { return GetTotalSize() + (valid_ ? info_.ListSize() : 0); }
  // AVI 1.0: lengths and total frames from the segment's entries.
  void SetStreamLengths(const IndexEntryList& entries);
  // OpenDML: the records of stream s, one per segment in file order, with
  // audio durations in bytes. False when they cannot be stored.
  bool SetSuperIndexEntries(uint8_t stream, const SuperIndexEntry* records,
                            uint32_t count);
  // The same, but the records replace any given before: at open (none yet),
  // at each checkpoint (those so far) and at close.
  bool ReplaceSuperIndexEntries(uint8_t stream, const SuperIndexEntry* records,
                                uint32_t count);
  // Formed in memory (GetHeaderSize() bytes, from offset 12) and written
  // with one call.
  bool WriteTo(FileWriter& file) const;
  void Render(uint8_t* out) const;
  // Where WriteTo writes what Render forms.
  uint32_t listOffset() const { return listOffset_; }
  // The bytes Render laid out at out, as their chunk headers tell, every
  // stream list checked where its offset places it; 0 when one is not.
  uint64_t RenderedSize(const uint8_t* out) const;
  // The same with each stream's length (frames, sample frames or blocks)
  // taken from lengths[] instead: what readers see while a capture runs.
  void RenderProgress(uint8_t* out, const uint64_t* lengths) const;
  // Positioned at resume afterwards.
  bool WriteProgressTo(FileWriter& file, const uint64_t* lengths, uint64_t resume) const;

  // A chunk of stream s, chunkBytes with its header, was written: the
  // suggested buffer sizes cover it. Called only for descriptions that ask
  // for that (StreamDescription::coverLargestChunk).
  void CoverChunk(uint8_t s, uint32_t chunkBytes) {
    streamLists_[s]->CoverChunk(chunkBytes);
    if (chunkBytes > suggestedBufferSize_) suggestedBufferSize_ = chunkBytes;
  }

  uint8_t streamCount() const { return streamCount_; }
  const StreamList& streamList(uint8_t i) const { return *streamLists_[i]; }
  // The first stream whose video flag is set; 0xFF when none is.
  uint8_t VideoStream() const;
  const ExtendedHeader* extendedHeader() const { return extendedHeader_.get(); }
  uint32_t totalFrames() const { return Saturate32(totalFrames_); }

 private:
  HeaderList(const HeaderList&);
  HeaderList& operator=(const HeaderList&);

  void SetTotalFrames(uint64_t frames);
  // avih dwTotalFrames for stream 0's length (milliseconds without video).
  uint32_t MainHeaderFrames(uint64_t length) const;
  bool StoreSuperIndexEntries(uint8_t stream, const SuperIndexEntry* records,
                              uint32_t count, bool replace);

  uint32_t listOffset_;
  // Length of stream 0, summed in 64 bits: 2^32 sample frames are 24.9
  // hours at 48 kHz.
  uint64_t totalFrames_;
  uint8_t streamCount_;
  uint32_t microSecPerFrame_;
  int32_t width_;
  int32_t height_;
  uint32_t maxBytesPerSec_;
  uint32_t suggestedBufferSize_;
  bool audioOnly_;
  bool trustsChunkTypes_;
  // Without video a "frame" is a millisecond: stream 0's length times
  // audioUnit_ over audioRate_ seconds.
  uint32_t audioUnit_;
  uint32_t audioRate_;
  std::unique_ptr<ExtendedHeader> extendedHeader_;
  std::unique_ptr<std::unique_ptr<StreamList>[]> streamLists_;
  InfoList info_;
  TextChunk recordingDate_;  // "IDIT", last in the list when given
  bool valid_;
};

}  // namespace orvella

#endif
