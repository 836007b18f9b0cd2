// A whole file's bytes for the reader, read into memory. Not mapped: a
// skipped region of a file on a full tmpfs cannot be faulted in through a
// mapping (the process gets SIGBUS), while read() returns its zeros.
#ifndef ORVELLA_TOOLS_AVICHECK_FILE_BYTES_H
#define ORVELLA_TOOLS_AVICHECK_FILE_BYTES_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace avicheck {

class FileBytes {
 public:
  FileBytes() = default;
  ~FileBytes();
  FileBytes(const FileBytes&) = delete;
  FileBytes& operator=(const FileBytes&) = delete;

  // False, with error() saying why, when the file cannot be read.
  bool Open(const std::string& path);
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  const std::string& error() const { return error_; }

 private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  std::vector<uint8_t> buffer_;
  std::string error_;
};

}  // namespace avicheck

#endif
