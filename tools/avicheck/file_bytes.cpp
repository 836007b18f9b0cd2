#include "file_bytes.h"

#include <fstream>
#include <new>

#if !defined(_WIN32)
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace avicheck {

#if !defined(_WIN32)

FileBytes::~FileBytes() {
  if (mapping_ != nullptr) munmap(mapping_, size_);
}

bool FileBytes::Open(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error_ = strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error_ = "not a regular file";
    close(fd);
    return false;
  }
  size_ = static_cast<size_t>(st.st_size);
  if (size_ != 0) {
    void* p = mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) {
      error_ = strerror(errno);
      size_ = 0;
      close(fd);
      return false;
    }
    mapping_ = p;
    data_ = static_cast<const uint8_t*>(p);
  }
  close(fd);
  return true;
}

#else

FileBytes::~FileBytes() {}

bool FileBytes::Open(const std::string& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) {
    error_ = "cannot open the file";
    return false;
  }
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
  data_ = buffer_.data();
  size_ = buffer_.size();
  return true;
}

#endif

}  // namespace avicheck
