// Frames of a compressed audio stream, and what the header of the last one
// said.
#ifndef AVICAPTURE_AUDIO_SPLITTER_H
#define AVICAPTURE_AUDIO_SPLITTER_H

#include "frame_splitter.h"

namespace avicapture {

struct AudioFrame {
  unsigned rate = 0;      // samples a second
  unsigned channels = 0;
  unsigned samples = 0;   // sample frames the frame decodes to
  unsigned bitrate = 0;   // bits a second
  unsigned bytes = 0;     // the frame's length, header included
};

class AudioSplitter : public FrameSplitter {
 public:
  using FrameSplitter::FrameSplitter;
  const AudioFrame& frame() const { return frame_; }

 protected:
  AudioFrame frame_;
};

}  // namespace avicapture

#endif
