// A window of a source kept in memory and moved as reading moves: a scan
// of millions of chunk headers reads the file in large blocks, never whole.
#ifndef ORVELLA_TOOLS_AVIREPAIR_READ_WINDOW_H
#define ORVELLA_TOOLS_AVIREPAIR_READ_WINDOW_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "read/byte_source.h"

namespace avirepair {

using orvella::read::ByteSource;

class ReadWindow {
 public:
  static const size_t kDefaultCapacity = size_t(4) << 20;
  explicit ReadWindow(ByteSource& source, size_t capacity = kDefaultCapacity);

  uint64_t size() const { return source_.size(); }
  // The n bytes at offset (n at most the capacity), or null when they run
  // past the source or reading failed (failed() then tells).
  const uint8_t* Get(uint64_t offset, size_t n);
  bool failed() const { return failed_; }
  size_t capacity() const { return capacity_; }

 private:
  ByteSource& source_;
  size_t capacity_;
  std::vector<uint8_t> buffer_;
  uint64_t start_ = 0;
  size_t filled_ = 0;
  bool failed_ = false;
};

}  // namespace avirepair

#endif
