// A file read and written by absolute position, never held in memory.
#ifndef ORVELLA_TOOLS_AVIREPAIR_RANDOM_ACCESS_FILE_H
#define ORVELLA_TOOLS_AVIREPAIR_RANDOM_ACCESS_FILE_H

#include <stdint.h>

#include <fstream>
#include <string>

#include "read/byte_source.h"
#include "read/capture_lock.h"

namespace avirepair {

using orvella::read::ByteSource;

// Tests: how many more writes (WriteAt, and the cut of CloseAndTruncate)
// succeed before every later one fails, as if the process had been killed
// there; negative, the default: no limit.
void SetWriteLimitForTests(long long writes);

class RandomAccessFile : public ByteSource {
 public:
  enum Mode { kRead, kReadWrite, kCreate };

  // False, with error() saying why, when the file cannot be opened.
  bool Open(const std::string& path, Mode mode);
  void Close();

  uint64_t size() const override { return size_; }
  bool ReadAt(uint64_t offset, uint8_t* out, size_t n) override;
  bool WriteAt(uint64_t offset, const void* data, size_t n);
  // Closes the file and sets its length.
  bool CloseAndTruncate(uint64_t length);

  std::string error() const override { return error_; }

 private:
  std::fstream file_;
  orvella::read::CaptureLock lock_;  // held while the file is open
  std::string path_;
  uint64_t size_ = 0;
  std::string error_;
};

}  // namespace avirepair

#endif
