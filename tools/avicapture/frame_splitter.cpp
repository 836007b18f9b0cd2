/*
 * Turns a splitter's lack of a further whole frame into its final result, either an error with its
 * text or the end of the input.
 */
#include "frame_splitter.h"

namespace avicapture {

Split FrameSplitter::Ended(const char* what) {
  if (in_.overflow()) {
    error_ = std::string("the ") + what + " stream has a frame larger than " +
             std::to_string(in_.limit()) + " bytes, the most a frame may hold (--max-frame)";
    return Split::kError;
  }
  if (in_.failed()) {
    error_ = "the input could not be read";
    return Split::kError;
  }
  if (in_.stopped()) {
    error_ = std::string("no whole ") + what + " frame in " + std::to_string(kSearchLimit >> 20) +
             " MiB of input: the input is not " + what;
    return Split::kError;
  }
  // The cut-off tail is counted here directly, not through Skip, whose search limit could stop the
  // buffer.
  skipped_ += in_.size();
  in_.Consume(in_.size());
  return Split::kEnd;
}

}  // namespace avicapture
