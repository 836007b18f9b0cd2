// The record that copies of a Param share, with the count of Params that
// refer to it. The only hand-written reference count of the library.
#ifndef ORVELLA_API_SHARED_STREAM_INFO_H
#define ORVELLA_API_SHARED_STREAM_INFO_H

#include "../../include/orvella.h"

namespace orvella {

struct SharedStreamInfo : Orvella::StreamInfo {
  unsigned int references;

  // Null when memory runs out.
  static SharedStreamInfo* Create(bool ntsc, bool openDml);
  static void AddReference(Orvella::StreamInfo* info);
  // Destroys the record with its formats when the last reference goes.
  static void DropReference(Orvella::StreamInfo* info);

  // Stores a 40-byte copy. False when memory runs out.
  bool SetVideoFormat(const BITMAPINFOHEADER& header);
  // Appends a copy of the format (18 bytes for tag 1, 40 for 0xFFFE) and
  // its chunk rate; false, with nothing changed, for another tag or when
  // memory runs out.
  bool AddAudioFormat(const WAVEFORMATEX& format, unsigned int chunkRate);
};

}  // namespace orvella

#endif
