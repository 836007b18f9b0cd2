// A file read by position, for tools that check or repair files far larger
// than memory: nothing is held but what the caller asks for, and offsets are
// 64-bit on every build.
#ifndef ORVELLA_TOOLS_AVICHECK_FILE_READER_H
#define ORVELLA_TOOLS_AVICHECK_FILE_READER_H

#include <stddef.h>
#include <stdint.h>

#include <fstream>
#include <string>

namespace avicheck {

class FileReader {
 public:
  FileReader() = default;
  FileReader(const FileReader&) = delete;
  FileReader& operator=(const FileReader&) = delete;

  // Opens a regular file. False, with error() in the user's terms, when it
  // is missing, is no regular file (a pipe, /dev/stdin, a folder, a device)
  // or cannot be opened.
  bool Open(const std::string& path);
  uint64_t size() const { return size_; }
  // Reads exactly `length` bytes at `at`. False, with error(), when they are
  // not all in the file or the system cannot read them.
  bool ReadAt(uint64_t at, void* out, size_t length);
  const std::string& error() const { return error_; }

 private:
  std::ifstream in_;
  uint64_t size_ = 0;
  std::string error_;
};

}  // namespace avicheck

#endif
