#include "stream_buffer.h"

#include <string.h>

namespace avicapture {

bool StreamBuffer::Have(size_t n) {
  if (n > limit_) {
    overflow_ = true;
    return false;
  }
  while (size() < n && !ended_) {
    if (start_ > 0) {
      memmove(window_.data(), window_.data() + start_, size());
      window_.resize(size());
      start_ = 0;
    }
    // Only what is missing: a pipe delivers a frame as soon as it is there,
    // which a paced capture needs to tell a late frame from a wait.
    size_t used = window_.size(), want = n - size();
    window_.resize(used + want);
    size_t got = fread(window_.data() + used, 1, want, in_);
    window_.resize(used + got);
    if (got < want) {
      ended_ = true;
      failed_ = ferror(in_) != 0;
    }
  }
  return size() >= n;
}

void StreamBuffer::Consume(size_t n) {
  start_ += n;
  consumed_ += n;
  if (start_ == window_.size()) {
    window_.clear();
    start_ = 0;
  }
}

}  // namespace avicapture
