// Bytes read by position, what every reader of AVI files in this tree reads
// through: a file on disk, a buffer in memory (the fuzz targets), or a file
// seen through a replacement header region.
#ifndef ORVELLA_READ_BYTE_SOURCE_H
#define ORVELLA_READ_BYTE_SOURCE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

namespace orvella {
namespace read {

class ByteSource {
 public:
  virtual ~ByteSource() {}
  virtual uint64_t size() const = 0;
  // True only when all n bytes at offset were read; offset + n <= size().
  virtual bool ReadAt(uint64_t offset, uint8_t* out, size_t n) = 0;
  // Why the last read failed, in the user's terms.
  virtual std::string error() const { return "cannot read the file"; }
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

}  // namespace read
}  // namespace orvella

#endif
