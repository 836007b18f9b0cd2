// Bytes read by position: a file on disk, a buffer in memory (the fuzz
// target), or a file seen through a replacement header region.
#ifndef ORVELLA_TOOLS_AVIREPAIR_BYTE_SOURCE_H
#define ORVELLA_TOOLS_AVIREPAIR_BYTE_SOURCE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

namespace avirepair {

class ByteSource {
 public:
  virtual ~ByteSource() {}
  virtual uint64_t size() const = 0;
  // True only when all n bytes at offset were read; offset + n <= size().
  virtual bool ReadAt(uint64_t offset, uint8_t* out, size_t n) = 0;
};

class MemorySource : public ByteSource {
 public:
  MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t offset, uint8_t* out, size_t n) override {
    if (offset > size_ || n > size_ - offset) return false;
    if (n) memcpy(out, data_ + offset, n);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

}  // namespace avirepair

#endif
