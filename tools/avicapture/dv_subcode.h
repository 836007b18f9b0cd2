// The start timecode and recording date a DV frame carries in its subcode
// and VAUX packs, for captures whose host gives none.
#ifndef AVICAPTURE_DV_SUBCODE_H
#define AVICAPTURE_DV_SUBCODE_H

#include <stddef.h>
#include <stdint.h>

#include <string>

namespace avicapture {

struct DvRecording {
  std::string timecode;  // "HH:MM:SS:FF" or ";FF"; empty when the frame has none
  bool dated = false;    // the date and time below were found
  unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Reads the first DIF sequence of a frame (size bytes).
DvRecording ReadDvRecording(const uint8_t* frame, size_t size);

}  // namespace avicapture

#endif
