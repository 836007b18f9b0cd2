/*
 * Reads and writes through one fstream at absolute offsets, with the length tracked in size_
 * rather than asked of the stream on each call. Open takes the lock before the file and Close
 * releases it after the file; CloseAndTruncate shuts only the stream and does not release the
 * lock, then sets the length by path.
 */
#include "random_access_file.h"

#include <filesystem>
#include <system_error>

namespace avirepair {

bool RandomAccessFile::Open(const std::string& path, Mode mode) {
  Close();
  path_ = path;
  std::ios::openmode how = std::ios::binary | std::ios::in;
  if (mode != kRead) how |= std::ios::out;
  if (mode == kCreate) how |= std::ios::trunc;
  // Taken before the open, since kCreate empties the file in the open itself.
  if (!lock_.Take(path, mode != kRead)) {
    error_ = path + " is in use by a capture (or another repair)";
    return false;
  }
  file_.open(path, how);
  if (!file_.is_open()) {
    error_ = mode == kRead ? "cannot open " + path + " for reading"
                           : "cannot open " + path + " for writing";
    return false;
  }
  file_.seekg(0, std::ios::end);
  std::streamoff end = file_.tellg();
  if (end < 0) {
    error_ = "cannot find the length of " + path;
    Close();
    return false;
  }
  size_ = static_cast<uint64_t>(end);
  return true;
}

void RandomAccessFile::Close() {
  if (file_.is_open()) file_.close();
  file_.clear();
  lock_.Release();
}

bool RandomAccessFile::ReadAt(uint64_t offset, uint8_t* out, size_t n) {
  // The subtraction cannot wrap after the first test, where offset + n could. A range past the end
  // fails without touching error_.
  if (offset > size_ || n > size_ - offset) return false;
  // An earlier failed read leaves state bits that would make this one fail too.
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(offset));
  file_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(n));
  if (!file_ || static_cast<size_t>(file_.gcount()) != n) {
    error_ = "cannot read " + path_;
    return false;
  }
  return true;
}

namespace {
long long writeLimit = -1;
// False when the test limit is used up.
bool MayWrite() {
  if (writeLimit < 0) return true;
  if (writeLimit == 0) return false;
  --writeLimit;
  return true;
}
}  // namespace

void SetWriteLimitForTests(long long writes) { writeLimit = writes; }

bool RandomAccessFile::WriteAt(uint64_t offset, const void* data, size_t n) {
  if (!MayWrite()) {
    error_ = "cannot write " + path_;
    return false;
  }
  file_.clear();
  file_.seekp(static_cast<std::streamoff>(offset));
  file_.write(static_cast<const char*>(data), static_cast<std::streamsize>(n));
  if (!file_) {
    error_ = "cannot write " + path_;
    return false;
  }
  if (offset + n > size_) size_ = offset + n;
  return true;
}

bool RandomAccessFile::CloseAndTruncate(uint64_t length) {
  if (file_.is_open()) {
    file_.flush();
    // Buffered bytes may fail to reach the file only at the flush or the close, so both are
    // checked before the cut.
    bool flushed = static_cast<bool>(file_);
    file_.close();
    if (!flushed || file_.fail()) {
      error_ = "cannot write " + path_;
      file_.clear();
      return false;
    }
  }
  file_.clear();
  if (!MayWrite()) {
    error_ = "cannot set the length of " + path_;
    return false;
  }
  std::error_code ec;
  std::filesystem::resize_file(path_, length, ec);
  if (ec) {
    error_ = "cannot set the length of " + path_ + ": " + ec.message();
    return false;
  }
  size_ = length;
  return true;
}

}  // namespace avirepair
