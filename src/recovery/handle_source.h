// The capture file, read by position, for the read layer.
#ifndef ORVELLA_RECOVERY_HANDLE_SOURCE_H
#define ORVELLA_RECOVERY_HANDLE_SOURCE_H

#include <stdint.h>

#include "../platform/os.h"
#include "../read/byte_source.h"

namespace orvella {

// Serves reads from an open file handle, refusing any range that passes the size given at
// construction.
class HandleSource : public read::ByteSource {
 public:
  HandleSource(os::FileHandle file, uint64_t size) : file_(file), size_(size) {}
  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t offset, uint8_t* out, size_t n) override {
    // Testing offset first keeps the subtraction from wrapping: size 100 and offset 96 admit n up
    // to 4. The UINT32_MAX bound keeps the cast lossless.
    return offset <= size_ && n <= size_ - offset && n <= UINT32_MAX &&
           os::ReadAt(file_, offset, out, static_cast<uint32_t>(n));
  }

 private:
  os::FileHandle file_;
  uint64_t size_;
};

}  // namespace orvella

#endif
