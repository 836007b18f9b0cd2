// Whether a video chunk is a key frame, from its own bytes, for a chunk no
// index on disk describes.
#ifndef ORVELLA_RECOVERY_KEY_FRAME_GUESS_H
#define ORVELLA_RECOVERY_KEY_FRAME_GUESS_H

#include <stddef.h>
#include <stdint.h>

#include "../format/stream_description.h"

namespace orvella {

class KeyFrameGuess {
 public:
  explicit KeyFrameGuess(const VideoDescription& video);

  // How many bytes of a chunk's start Guess wants; 0: it needs none (every
  // chunk of the format is a key frame).
  uint32_t wanted() const { return codec_ == kOther ? 0 : kWanted; }
  // head: the first bytes of the chunk (fewer when it is short).
  bool IsKey(const uint8_t* head, size_t size) const;

 private:
  enum Codec { kOther, kH264, kHevc };
  // Far enough for the parameter sets and SEI before the first slice.
  static const uint32_t kWanted = 4096;

  Codec codec_;
  // NAL units: Annex B start codes (0), or big-endian lengths of this size.
  uint32_t lengthSize_;
};

}  // namespace orvella

#endif
