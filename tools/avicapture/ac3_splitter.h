// Sync frames of an AC-3 elementary stream, found from their headers
// (0B 77, then the frame size code); E-AC-3 is refused.
#ifndef AVICAPTURE_AC3_SPLITTER_H
#define AVICAPTURE_AC3_SPLITTER_H

#include "audio_splitter.h"

namespace avicapture {

class Ac3Splitter : public AudioSplitter {
 public:
  using AudioSplitter::AudioSplitter;
  Split Next(std::vector<uint8_t>* frame, bool* key) override;
};

}  // namespace avicapture

#endif
