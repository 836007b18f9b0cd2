// The standard index chunks of one OpenDML segment: one per stream, back to
// back from the segment's data end, and the super index record of each.
#ifndef ORVELLA_INDEX_STANDARD_INDEX_SET_H
#define ORVELLA_INDEX_STANDARD_INDEX_SET_H

#include <stdint.h>

#include <memory>

#include "../base/avi_format.h"
#include "../platform/file_writer.h"
#include "index_entry.h"
#include "standard_index.h"
#include "super_index.h"

namespace orvella {

class StandardIndexSet {
 public:
  StandardIndexSet() : count_(0) {}

  // isVideo(i) tells whether stream i is the video stream, or the type of
  // its chunks. False when memory
  // runs out; what was built stays and is released with the set.
  template <class IsVideo>
  bool Build(const IndexEntryList& entries, uint64_t dataEnd,
             uint64_t baseOffset, uint8_t streamCount, IsVideo isVideo) {
    return Build(entries, dataEnd, baseOffset, streamCount, isVideo, isVideo);
  }
  // countsChunks(i): whether stream i's durations are chunks, not bytes.
  template <class IsVideo, class CountsChunks>
  bool Build(const IndexEntryList& entries, uint64_t dataEnd, uint64_t baseOffset,
             uint8_t streamCount, IsVideo isVideo, CountsChunks countsChunks) {
    if (streamCount > kMaxStreams) return false;
    uint64_t at = dataEnd;
    for (uint8_t i = 0; i < streamCount; ++i) {
      StandardIndex* index = new (std::nothrow)
          StandardIndex(at, entries, baseOffset, i, isVideo(i), countsChunks(i));
      if (!index) return false;
      indexes_[i].reset(index);
      count_ = i + 1;
      at += index->chunkSize();
    }
    return true;
  }

  bool built(uint8_t stream) const { return stream < count_; }

  void Clear() {
    for (uint8_t i = 0; i < count_; ++i) indexes_[i].reset();
    count_ = 0;
  }

  void GetSuperIndexEntry(uint8_t stream, SuperIndexEntry* record) const {
    if (!built(stream)) return;
    const StandardIndex& index = *indexes_[stream];
    record->qwOffset = index.position();
    record->dwSize = index.chunkSize();
    record->dwDuration = index.duration();
  }

  bool WriteTo(FileWriter& file) const {
    for (uint8_t i = 0; i < count_; ++i)
      if (!indexes_[i]->WriteTo(file)) return false;
    return true;
  }

 private:
  std::unique_ptr<StandardIndex> indexes_[kMaxStreams];
  uint8_t count_;
};

}  // namespace orvella

#endif
