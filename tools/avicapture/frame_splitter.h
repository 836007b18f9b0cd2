// The frames of a compressed stream read from a file or a pipe, one whole
// frame at a time, found from the stream's own markers.
#ifndef AVICAPTURE_FRAME_SPLITTER_H
#define AVICAPTURE_FRAME_SPLITTER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "stream_buffer.h"

namespace avicapture {

enum class Split { kFrame, kEnd, kError };

class FrameSplitter {
 public:
  FrameSplitter(FILE* in, size_t limit) : in_(in, limit) {}
  virtual ~FrameSplitter() {}
  // The next whole frame; kEnd at the end of the input (a frame cut short
  // there is dropped and counted), kError with error() set.
  virtual Split Next(std::vector<uint8_t>* frame, bool* key) = 0;
  const std::string& error() const { return error_; }
  // Bytes skipped because they belonged to no whole frame.
  uint64_t skipped() const { return skipped_; }

 protected:
  // kEnd, or kError when the input failed or a frame outgrew the limit.
  Split Ended(const char* what);
  void Take(size_t bytes, std::vector<uint8_t>* frame) {
    frame->assign(in_.data(), in_.data() + bytes);
    in_.Consume(bytes);
    searched_ = 0;
  }
  // Input that never frames (a pipe in another format, /dev/zero) is given
  // up after kSearchLimit bytes without a whole frame, not read for ever.
  void Skip(size_t bytes) {
    in_.Consume(bytes);
    skipped_ += bytes;
    searched_ += bytes;
    if (searched_ > kSearchLimit) in_.Stop();
  }
  static const uint64_t kSearchLimit = uint64_t(64) << 20;

  StreamBuffer in_;
  std::string error_;
  uint64_t skipped_ = 0;
  uint64_t searched_ = 0;  // skipped since the last whole frame
};

}  // namespace avicapture

#endif
