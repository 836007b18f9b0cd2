/*
 * Serves byte ranges from one buffered block of a ByteSource, refilling it from the requested
 * offset when the range is not wholly inside. A returned pointer holds only until the next Get,
 * which may overwrite or move the buffer.
 */
#include "read_window.h"

namespace avirepair {

ReadWindow::ReadWindow(ByteSource& source, size_t capacity)
    : source_(source), capacity_(capacity) {}

const uint8_t* ReadWindow::Get(uint64_t offset, size_t n) {
  uint64_t total = source_.size();
  if (n > capacity_ || offset > total || n > total - offset) return nullptr;
  if (offset >= start_ && offset - start_ + n <= filled_) return buffer_.data() + (offset - start_);
  uint64_t left = total - offset;
  size_t want = left < capacity_ ? static_cast<size_t>(left) : capacity_;
  // Small files get a small buffer; it never passes the capacity.
  if (buffer_.size() < want)
    buffer_.resize(total < capacity_ ? static_cast<size_t>(total) : capacity_);
  if (!source_.ReadAt(offset, buffer_.data(), want)) {
    failed_ = true;
    // A failed read may have overwritten part of the buffer, so its old contents no longer count.
    filled_ = 0;
    return nullptr;
  }
  start_ = offset;
  filled_ = want;
  return buffer_.data();
}

}  // namespace avirepair
