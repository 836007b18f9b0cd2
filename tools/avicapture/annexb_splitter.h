// Access units of an H.264 or HEVC elementary stream in Annex B form (NAL
// units after 00 00 01 start codes), as encoders write them to a pipe. A
// unit starts at an access unit delimiter, a parameter set or prefix SEI
// after the last picture's slices, or at the first slice of a new picture;
// it is a key frame when it holds an IDR (H.264) or IRAP (HEVC) picture.
#ifndef AVICAPTURE_ANNEXB_SPLITTER_H
#define AVICAPTURE_ANNEXB_SPLITTER_H

#include "frame_splitter.h"

namespace avicapture {

class AnnexBSplitter : public FrameSplitter {
 public:
  AnnexBSplitter(FILE* in, size_t limit, bool hevc) : FrameSplitter(in, limit), hevc_(hevc) {}
  Split Next(std::vector<uint8_t>* frame, bool* key) override;

 private:
  enum class Nal { kOther, kPicture, kKeyPicture, kNewPicture, kNewKeyPicture, kBefore };
  // What the NAL unit whose header starts at the window's offset pos is.
  Nal Classify(size_t pos) const;
  // The offset of the next start code at or after pos (its first zero,
  // with a fourth leading zero included), or -1 when the input ended first.
  long long NextStartCode(size_t pos);

  bool hevc_;
};

}  // namespace avicapture

#endif
