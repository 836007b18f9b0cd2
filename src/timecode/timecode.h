// The start timecode of a recording (SMPTE) and its recording date, as
// the C interface takes them and as the file shows them: the INFO "ISMP"
// text and the "IDIT" chunk.
#ifndef ORVELLA_TIMECODE_TIMECODE_H
#define ORVELLA_TIMECODE_TIMECODE_H

#include <stdint.h>

namespace orvella {

struct Timecode {
  uint8_t hours, minutes, seconds, frames;
  bool dropFrame;
};

// "HH:MM:SS:FF", or "HH:MM:SS;FF" for drop-frame counting (two digits
// each). Null when it parses, else why not.
const char* ParseTimecode(const char* text, Timecode* tc);
// Whether tc names a frame that exists at rateNum/rateDen frames per
// second: null, or a sentence saying why not.
const char* CheckTimecode(const Timecode& tc, uint32_t rateNum, uint32_t rateDen);
// "HH:MM:SS:FF" or "HH:MM:SS;FF" and a NUL.
void FormatTimecode(const Timecode& tc, char (&out)[12]);

struct RecordingDate {
  unsigned year, month, day, hour, minute, second;
};

// Null when the date and time exist (years 1900 to 9999), else why not.
const char* CheckRecordingDate(const RecordingDate& d);
// The text of "IDIT" as cameras write it and readers parse it:
// "Thu Dec 24 10:20:30 2026\n" and a NUL.
const uint32_t kIditTextLength = 25;
void FormatIdit(const RecordingDate& d, char (&out)[kIditTextLength + 1]);

}  // namespace orvella

#endif
