// Bounds-checked little-endian reads over bytes in memory or a file read by
// position. Every offset is 64-bit and every read is tested against the size
// first, so that hostile size fields can never lead a reader out of bounds.
#ifndef ORVELLA_TOOLS_AVICHECK_BYTE_VIEW_H
#define ORVELLA_TOOLS_AVICHECK_BYTE_VIEW_H

#include <stddef.h>
#include <stdint.h>

#include <string>

#include "read/page_cache.h"

namespace avicheck {

using orvella::read::PageCache;
using orvella::read::ReadFailure;

class ByteView {
 public:
  ByteView(const uint8_t* data, size_t size) : data_(data), size_(data ? size : 0) {}
  // Over a file through its cache; reads throw ReadFailure when the file
  // cannot give bytes it has.
  explicit ByteView(PageCache* file) : file_(file), size_(file->size()) {}

  uint64_t size() const { return size_; }
  // True when [at, at + length) lies inside the buffer; overflow-safe.
  bool Has(uint64_t at, uint64_t length) const { return at <= size_ && length <= size_ - at; }
  // Copies n bytes at `at`, or gives false when they are not all there.
  bool Get(uint64_t at, uint8_t* out, size_t n) const {
    if (!Has(at, n)) return false;
    if (file_ != nullptr)
      file_->Copy(at, out, n);
    else
      for (size_t i = 0; i < n; ++i) out[i] = data_[at + i];
    return true;
  }
  // Reads outside the buffer give 0; callers test Has first where it matters.
  uint8_t U8(uint64_t at) const {
    uint8_t b[1];
    return Get(at, b, 1) ? b[0] : 0;
  }
  uint16_t U16(uint64_t at) const {
    uint8_t b[2];
    return Get(at, b, 2) ? static_cast<uint16_t>(b[0] | (b[1] << 8)) : 0;
  }
  uint32_t U32(uint64_t at) const {
    uint8_t b[4];
    if (!Get(at, b, 4)) return 0;
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
           (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
  }
  uint64_t U64(uint64_t at) const { return U32(at) | (static_cast<uint64_t>(U32(at + 4)) << 32); }
  // The four bytes at `at` as a code; "" when they are not all there.
  std::string Code(uint64_t at) const {
    uint8_t b[4];
    if (!Get(at, b, 4)) return std::string();
    return std::string(reinterpret_cast<const char*>(b), 4);
  }
  bool Is(uint64_t at, const char* code) const {
    uint8_t b[4];
    return Get(at, b, 4) && b[0] == static_cast<uint8_t>(code[0]) &&
           b[1] == static_cast<uint8_t>(code[1]) && b[2] == static_cast<uint8_t>(code[2]) &&
           b[3] == static_cast<uint8_t>(code[3]);
  }

 private:
  const uint8_t* data_ = nullptr;
  PageCache* file_ = nullptr;
  uint64_t size_;
};

// The view as the read layer's byte source (a file view throws
// ReadFailure where the file cannot give its bytes).
class ViewSource : public orvella::read::ByteSource {
 public:
  explicit ViewSource(const ByteView& b) : b_(b) {}
  uint64_t size() const override { return b_.size(); }
  bool ReadAt(uint64_t offset, uint8_t* out, size_t n) override { return b_.Get(offset, out, n); }

 private:
  const ByteView& b_;
};

// A code made printable for messages: bytes outside ' '..'~' as \xNN.
inline std::string Printable(const std::string& code) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : code) {
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace avicheck

#endif
