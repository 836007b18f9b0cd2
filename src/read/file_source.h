// A file read by position, for tools that check or repair files far larger
// than memory: nothing is held but what the caller asks for, and offsets are
// 64-bit on every build.
#ifndef ORVELLA_READ_FILE_SOURCE_H
#define ORVELLA_READ_FILE_SOURCE_H

#include <stddef.h>
#include <stdint.h>

#include <fstream>
#include <string>

#include "byte_source.h"

namespace orvella {
namespace read {

class FileSource : public ByteSource {
 public:
  FileSource() = default;
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Opens a regular file. False, with error() in the user's terms, when it
  // is missing, is no regular file (a pipe, /dev/stdin, a folder, a device)
  // or cannot be opened.
  bool Open(const std::string& path);
  uint64_t size() const override { return size_; }
  // Reads exactly `length` bytes at `at`. False, with error(), when they are
  // not all in the file or the system cannot read them.
  bool ReadAt(uint64_t at, uint8_t* out, size_t length) override;
  std::string error() const override { return error_; }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
  std::string error_;
};

}  // namespace read
}  // namespace orvella

#endif
