// Frames of an MPEG audio layer III stream (MP3), found from their headers:
// ID3 tags and bytes that are no frame are skipped, and a LAME/Xing tag
// frame at the start says whether the stream is VBR ("Xing") or CBR
// ("Info"). Every frame must have the first frame's version and rate.
#ifndef AVICAPTURE_MPEG_AUDIO_SPLITTER_H
#define AVICAPTURE_MPEG_AUDIO_SPLITTER_H

#include "audio_splitter.h"

namespace avicapture {

class MpegAudioSplitter : public AudioSplitter {
 public:
  using AudioSplitter::AudioSplitter;
  Split Next(std::vector<uint8_t>* frame, bool* key) override;
  // 1 the stream's tag said VBR, 0 CBR, -1 it has none.
  int tagged_vbr() const { return taggedVbr_; }

 private:
  // The frame whose header is at the window's start; false when it is no
  // layer III header (or not of this stream).
  bool Parse(AudioFrame* f, unsigned* version) const;
  // The "Xing" or "Info" tag in the frame at the window's start when it is
  // the stream's first; null otherwise.
  const uint8_t* Tag(unsigned version, unsigned channels) const;

  unsigned version_ = 4;  // of the first frame; 4: none yet
  unsigned rate_ = 0;
  int taggedVbr_ = -1;
};

}  // namespace avicapture

#endif
