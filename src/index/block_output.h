// An index chunk formed in memory and written in as few calls as its size
// allows: one for any chunk up to kIndexBlockSize, blocks of that size past
// it. The buffer is the file's own, asked for before any byte is formed.
// The bytes taken must come to the chunk's size: more are refused before
// they reach the file, fewer fail Finish.
#ifndef ORVELLA_INDEX_BLOCK_OUTPUT_H
#define ORVELLA_INDEX_BLOCK_OUTPUT_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "../platform/file_writer.h"
#include "written_size.h"

namespace orvella {

const size_t kIndexBlockSize = 4u << 20;

// The buffer a chunk of size bytes is formed in.
inline size_t IndexBlockFor(uint64_t size) {
  return size < kIndexBlockSize ? static_cast<size_t>(size) : kIndexBlockSize;
}

class BlockOutput {
 public:
  // For a chunk of chunkSize bytes at the file's current position.
  BlockOutput(FileWriter& file, uint64_t chunkSize)
      : file_(file),
        chunkSize_(chunkSize),
        taken_(0),
        capacity_(IndexBlockFor(chunkSize)),
        buffer_(file.Buffer(capacity_)),
        used_(0),
        ok_(buffer_ != 0) {}

  // Room for n bytes (n at most 32), to be filled by the caller; null once
  // a write failed.
  uint8_t* Take(size_t n) {
    if (!ok_) return 0;
    if (taken_ + n > chunkSize_) {
      ok_ = RenderedAsSized(taken_ + n, chunkSize_);
      return 0;
    }
    if (used_ + n > capacity_ && !Flush()) return 0;
    taken_ += n;
    uint8_t* p = buffer_ + used_;
    used_ += n;
    return p;
  }
  // The last block, once every byte of the chunk was taken.
  bool Finish() {
    if (ok_ && !RenderedAsSized(taken_, chunkSize_)) ok_ = false;
    return Flush();
  }
  bool Flush() {
    if (ok_ && used_ > 0) ok_ = file_.WriteBytes(buffer_, static_cast<uint32_t>(used_));
    used_ = 0;
    return ok_;
  }

 private:
  FileWriter& file_;
  uint64_t chunkSize_;
  uint64_t taken_;
  size_t capacity_;
  uint8_t* buffer_;
  size_t used_;
  bool ok_;
};

}  // namespace orvella

#endif
