// A window on an input stream that the frame splitters scan: bytes are read
// as a splitter asks for them and dropped once it has taken them, so memory
// stays within the largest frame allowed.
#ifndef AVICAPTURE_STREAM_BUFFER_H
#define AVICAPTURE_STREAM_BUFFER_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <vector>

namespace avicapture {

class StreamBuffer {
 public:
  // limit: the most bytes a splitter may hold unconsumed.
  StreamBuffer(FILE* in, size_t limit) : in_(in), limit_(limit) {}

  // Makes at least n bytes available from the start of the window; false
  // when the input ended (or failed) first, or n passes the limit.
  bool Have(size_t n);
  const uint8_t* data() const { return window_.data() + start_; }
  size_t size() const { return window_.size() - start_; }
  void Consume(size_t n);

  // Reads no more: the input ends here for the splitter.
  void Stop() {
    ended_ = true;
    stopped_ = true;
  }
  bool stopped() const { return stopped_; }
  bool failed() const { return failed_; }     // a read error, not the end
  bool overflow() const { return overflow_; }  // Have asked for more than the limit
  size_t limit() const { return limit_; }
  uint64_t offset() const { return consumed_; }  // input bytes consumed so far

 private:
  FILE* in_;
  size_t limit_;
  std::vector<uint8_t> window_;
  size_t start_ = 0;
  uint64_t consumed_ = 0;
  bool ended_ = false;
  bool failed_ = false;
  bool overflow_ = false;
  bool stopped_ = false;
};

}  // namespace avicapture

#endif
