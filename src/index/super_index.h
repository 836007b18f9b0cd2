// The "indx" chunk of one stream (AVI_INDEX_OF_INDEXES): one record per
// segment, pointing at that segment's "ix##" chunk of the stream.
#ifndef ORVELLA_INDEX_SUPER_INDEX_H
#define ORVELLA_INDEX_SUPER_INDEX_H

#include <stdint.h>

#include <memory>

#include "../base/avi_format.h"
#include "../platform/file_writer.h"

namespace orvella {

struct SuperIndexEntry {
  uint64_t qwOffset;    // absolute offset of the "ix##" chunk
  uint32_t dwSize;      // that chunk, header included
  uint32_t dwDuration;  // video: chunks; audio: sample frames once stored
};

class SuperIndex {
 public:
  // Null when memory runs out or when there are more records than the
  // 16384-byte area holds.
  static std::unique_ptr<SuperIndex> Create(uint32_t position, uint8_t stream,
                                            bool isVideo,
                                            const SuperIndexEntry* records,
                                            uint32_t count);
  static std::unique_ptr<SuperIndex> Create(uint32_t position, uint8_t stream, ChunkType type,
                                            const SuperIndexEntry* records, uint32_t count);

  // Formed in memory and written with one call.
  bool WriteTo(FileWriter& file) const;
  // The chunk's RenderedSize() bytes: header and records in use; a "JUNK"
  // header while there are none.
  void Render(uint8_t* out) const;
  uint32_t RenderedSize() const;
  uint32_t position() const { return position_; }

  uint32_t count() const { return count_; }
  const SuperIndexEntry& record(uint32_t i) const { return records_[i]; }

 private:
  SuperIndex(uint32_t position, uint8_t stream, ChunkType type)
      : position_(position), stream_(stream), type_(type), count_(0) {}

  uint32_t position_;
  uint8_t stream_;
  ChunkType type_;
  std::unique_ptr<SuperIndexEntry[]> records_;
  uint32_t count_;
};

}  // namespace orvella

#endif
