/*
 * Loads a file into a buffer the object owns and then publishes its pointer and size, so the bytes
 * live as long as the object.
 */
#include "file_bytes.h"

#include <fstream>
#include <new>

namespace avicheck {

FileBytes::~FileBytes() {}

bool FileBytes::Open(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error_ = "cannot open the file";
    return false;
  }
  // The stream was opened at its end, so this position is the length.
  std::streamoff length = in.tellg();
  if (length < 0 || static_cast<unsigned long long>(length) > buffer_.max_size()) {
    error_ = "the file is too large to read into memory";
    return false;
  }
  try {
    buffer_.resize(static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    error_ = "the file is too large to read into memory";
    return false;
  }
  in.seekg(0);
  if (length != 0 && !in.read(reinterpret_cast<char*>(buffer_.data()), length)) {
    error_ = "cannot read the file";
    return false;
  }
  // Set after a complete read, so a failed first Open leaves no data visible.
  data_ = buffer_.data();
  size_ = buffer_.size();
  return true;
}

}  // namespace avicheck
