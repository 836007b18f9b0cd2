/*
 * Reads and writes a recording's start timecode and date as text, and tells whether their values
 * can exist. ParseTimecode looks at the shape alone, so 99:99:99:99 parses; CheckTimecode then
 * judges the ranges, for which it needs the frame rate. The formatters refuse nothing, and
 * FormatIdit indexes its tables by month, so a date must have passed CheckRecordingDate first.
 */
#include "timecode.h"

#include <stdio.h>

namespace orvella {

namespace {

bool TwoDigits(const char* p, uint8_t* value) {
  if (p[0] < '0' || p[0] > '9' || p[1] < '0' || p[1] > '9') return false;
  *value = static_cast<uint8_t>((p[0] - '0') * 10 + (p[1] - '0'));
  return true;
}

bool IsLeapYear(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table; CheckRecordingDate tests the month before it calls
// this.
unsigned DaysInMonth(unsigned y, unsigned m) {
  static const unsigned char days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeapYear(y) ? 29u : days[m - 1];
}

// 0 for Sunday (Sakamoto's rule).
unsigned DayOfWeek(unsigned y, unsigned m, unsigned d) {
  static const unsigned char t[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, so that a leap day falls after them. For 24
  // December 2026: 2026 + 506 - 20 + 5 + 4 + 24 = 2545, and 2545 % 7 = 4, a Thursday.
  if (m < 3) y -= 1;
  return (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;
}

}  // namespace

const char* ParseTimecode(const char* text, Timecode* tc) {
  if (!text) return "The timecode is a null pointer.";
  Timecode t;
  // The tests run left to right and stop at the first mismatch, so a short text is not read past
  // its NUL.
  const bool shape = TwoDigits(text, &t.hours) && text[2] == ':' &&
                     TwoDigits(text + 3, &t.minutes) && text[5] == ':' &&
                     TwoDigits(text + 6, &t.seconds) && (text[8] == ':' || text[8] == ';') &&
                     TwoDigits(text + 9, &t.frames) && text[11] == 0;
  if (!shape)
    return "A timecode is HH:MM:SS:FF, or HH:MM:SS;FF for drop-frame, two digits each.";
  t.dropFrame = text[8] == ';';
  *tc = t;
  return 0;
}

const char* CheckTimecode(const Timecode& tc, uint32_t rateNum, uint32_t rateDen) {
  if (rateNum == 0 || rateDen == 0) return "A timecode needs the video's frame rate.";
  if (tc.hours > 23) return "The timecode's hours are 00 to 23.";
  if (tc.minutes > 59) return "The timecode's minutes are 00 to 59.";
  if (tc.seconds > 59) return "The timecode's seconds are 00 to 59.";
  // Frames count at the nominal rate: 30 for 29.97.
  const uint64_t nominal = (uint64_t(rateNum) + rateDen / 2) / rateDen;
  // 30000/1001 gives (30000 + 500) / 1001 = 30, so frames 00 to 29 pass.
  if (tc.frames >= nominal) return "The timecode's frames must be below the frame rate.";
  if (tc.dropFrame) {
    const bool ntsc30 = rateNum == 30000 && rateDen == 1001;
    const bool ntsc60 = rateNum == 60000 && rateDen == 1001;
    if (!ntsc30 && !ntsc60)
      return "Drop-frame timecode exists only at 30000/1001 and 60000/1001 frames per second.";
    // The first frame numbers of every minute but each tenth are skipped.
    const unsigned skipped = ntsc30 ? 2 : 4;
    // 00:01:00;00 is refused, while 00:10:00;00 and 00:01:00;02 pass.
    if (tc.minutes % 10 != 0 && tc.seconds == 0 && tc.frames < skipped)
      return ntsc30 ? "Drop-frame timecode skips frames 00 and 01 at the start of each minute "
                      "not divisible by ten."
                    : "Drop-frame timecode at 59.94 skips frames 00 to 03 at the start of each "
                      "minute not divisible by ten.";
  }
  return 0;
}

void FormatTimecode(const Timecode& tc, char (&out)[12]) {
  // The remainders keep each field at two digits, so the 11 characters and the NUL fit whatever tc
  // holds.
  snprintf(out, sizeof out, "%02u:%02u:%02u%c%02u", unsigned(tc.hours % 100),
           unsigned(tc.minutes % 100), unsigned(tc.seconds % 100), tc.dropFrame ? ';' : ':',
           unsigned(tc.frames % 100));
}

const char* CheckRecordingDate(const RecordingDate& d) {
  if (d.year < 1900 || d.year > 9999) return "The recording date's year is 1900 to 9999.";
  if (d.month < 1 || d.month > 12) return "The recording date's month is 1 to 12.";
  if (d.day < 1 || d.day > DaysInMonth(d.year, d.month))
    return "The recording date's day does not exist in its month.";
  if (d.hour > 23 || d.minute > 59 || d.second > 59)
    return "The recording time is 00:00:00 to 23:59:59.";
  return 0;
}

void FormatIdit(const RecordingDate& d, char (&out)[kIditTextLength + 1]) {
  static const char days[] = "SunMonTueWedThuFriSat";
  static const char months[] = "JanFebMarAprMayJunJulAugSepOctNovDec";
  const unsigned w = DayOfWeek(d.year, d.month, d.day);
  // Each name is three letters cut from the joined string: day 4 starts at 12, "Thu".
  snprintf(out, sizeof out, "%.3s %.3s %02u %02u:%02u:%02u %04u\n", days + 3 * w,
           months + 3 * (d.month - 1), d.day, d.hour, d.minute, d.second, d.year);
}

}  // namespace orvella
