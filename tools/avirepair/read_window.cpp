/*
 * Copies requested stretches from the page cache into one reused buffer, which grows as needed.
 */
#include "read_window.h"

namespace avirepair {

ReadWindow::ReadWindow(ByteSource& source, size_t capacity)
    : source_(source), capacity_(capacity), cache_(&source) {}

const uint8_t* ReadWindow::Get(uint64_t offset, size_t n) {
  uint64_t total = source_.size();
  if (n > capacity_ || offset > total || n > total - offset) return nullptr;
  // At least one byte, so that an empty request does not return null.
  if (buffer_.size() < n || buffer_.empty()) buffer_.resize(n ? n : 1);
  try {
    cache_.Copy(offset, buffer_.data(), n);
  } catch (const orvella::read::ReadFailure&) {
    failed_ = true;
    return nullptr;
  }
  return buffer_.data();
}

}  // namespace avirepair
