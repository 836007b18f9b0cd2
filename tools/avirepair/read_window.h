// The bytes of a source as the repair reads them: through the read layer's
// page cache (the one every reader of this tree uses), so that a scan of
// millions of chunk headers reads the file in pages, never whole, and the
// header list, the indexes and the chunks each keep their pages.
#ifndef ORVELLA_TOOLS_AVIREPAIR_READ_WINDOW_H
#define ORVELLA_TOOLS_AVIREPAIR_READ_WINDOW_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "read/byte_source.h"
#include "read/page_cache.h"

namespace avirepair {

using orvella::read::ByteSource;

class ReadWindow {
 public:
  // The most one Get gives: a header list, a probe of a chunk.
  static const size_t kDefaultCapacity = size_t(4) << 20;
  explicit ReadWindow(ByteSource& source, size_t capacity = kDefaultCapacity);

  uint64_t size() const { return source_.size(); }
  // The n bytes at offset (n at most the capacity), valid until the next
  // Get; null when they run past the source or reading failed (failed()
  // then tells).
  const uint8_t* Get(uint64_t offset, size_t n);
  bool failed() const { return failed_; }
  size_t capacity() const { return capacity_; }
  ByteSource& source() { return source_; }
  // For the chunk walk, which reads its headers through the same pages.
  orvella::read::PageCache& cache() { return cache_; }

 private:
  ByteSource& source_;
  size_t capacity_;
  orvella::read::PageCache cache_;
  std::vector<uint8_t> buffer_;
  bool failed_ = false;
};

// The window as the read layer's byte source, for its walkers: a read that
// fails marks the window failed, as a Get does.
class WindowSource : public ByteSource {
 public:
  explicit WindowSource(ReadWindow& window) : window_(window) {}
  uint64_t size() const override { return window_.size(); }
  bool ReadAt(uint64_t offset, uint8_t* out, size_t n) override {
    const uint8_t* p = window_.Get(offset, n);
    if (p != nullptr && n != 0) memcpy(out, p, n);
    return p != nullptr;
  }

 private:
  ReadWindow& window_;
};

}  // namespace avirepair

#endif
