// The pages of a file that a reader touches, at most a fixed number held at
// once: readers walk a file in several places at a time (the chunks, and an
// index per stream), each of them mostly forward.
#ifndef ORVELLA_READ_PAGE_CACHE_H
#define ORVELLA_READ_PAGE_CACHE_H

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "byte_source.h"

namespace orvella {
namespace read {

// Thrown when the file cannot be read where it says it has bytes.
struct ReadFailure {
  std::string text;
};

class PageCache {
 public:
  static constexpr size_t kPageSize = 4096;
  static constexpr size_t kPages = 640;  // 2.5 MiB: the chunk walk plus 100+ index cursors

  explicit PageCache(ByteSource* file);
  uint64_t size() const { return file_->size(); }
  ByteSource& source() { return *file_; }
  // Copies [at, at + n), which the caller has tested lies inside the file.
  void Copy(uint64_t at, uint8_t* out, size_t n);

 private:
  struct Page {
    uint64_t number = ~0ull;
    uint64_t used = 0;
  };
  const uint8_t* Fetch(uint64_t number);

  ByteSource* file_;
  std::unique_ptr<uint8_t[]> memory_;
  std::vector<Page> pages_;
  size_t last_ = 0;
  uint64_t clock_ = 0;
};

}  // namespace read
}  // namespace orvella

#endif
