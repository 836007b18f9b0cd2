/*
 * Serves reads from a fixed set of file pages and refills the least recently used one. Copy splits
 * a range at page borders and has Fetch find or load each page; the pointer Fetch returns holds
 * only until the next Fetch.
 */
#include "page_cache.h"

#include <string.h>

#include <algorithm>

namespace orvella {
namespace read {

// No more pages than the file has: a small file costs little.
PageCache::PageCache(ByteSource* file)
    : file_(file),
      pages_(static_cast<size_t>(std::max<uint64_t>(
          1, std::min<uint64_t>(kPages, (file->size() + kPageSize - 1) / kPageSize)))) {
  // There is at least one page even for an empty file, as Fetch looks at pages_[last_] first.
  memory_.reset(new uint8_t[kPageSize * pages_.size()]);
}

const uint8_t* PageCache::Fetch(uint64_t number) {
  ++clock_;
  if (pages_[last_].number != number) {
    size_t victim = 0;
    bool found = false;
    for (size_t i = 0; i < pages_.size(); ++i) {
      if (pages_[i].number == number) {
        victim = i;
        found = true;
        break;
      }
      if (pages_[i].used < pages_[victim].used) victim = i;
    }
    if (!found) {
      const uint64_t start = number * kPageSize;
      // The last page may be short: in a 9000-byte file, page 2 has 808 bytes.
      const size_t length = static_cast<size_t>(std::min<uint64_t>(kPageSize, size() - start));
      // Cleared before the read, so a failed one cannot leave a half-overwritten page under its
      // old number.
      pages_[victim].number = ~0ull;
      if (!file_->ReadAt(start, &memory_[victim * kPageSize], length))
        throw ReadFailure{file_->error()};
      pages_[victim].number = number;
    }
    last_ = victim;
  }
  pages_[last_].used = clock_;
  return &memory_[last_ * kPageSize];
}

void PageCache::Copy(uint64_t at, uint8_t* out, size_t n) {
  while (n > 0) {
    const uint64_t number = at / kPageSize;
    const size_t within = static_cast<size_t>(at % kPageSize);
    const size_t part = std::min(n, kPageSize - within);
    memcpy(out, Fetch(number) + within, part);
    out += part;
    at += part;
    n -= part;
  }
}

}  // namespace read
}  // namespace orvella
