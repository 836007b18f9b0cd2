/*
 * Checks what a host passes to the metadata setters and stores it in a FileMetadata only after
 * every check has passed. Errors leave through Refuse, which pairs a status with a fixed sentence.
 * SetTimecode stores its text through AddInfoTag, so that text is held to the same tag limits. A
 * timecode is valid only for a given video rate, so CheckTimecodeAtOpen tests the stored one again
 * with the rate at open.
 */
#include "metadata_rules.h"

#include <string.h>

#include "../../include/orvella_c.h"
#include "../platform/local_date.h"
#include "../riff/utf8.h"
#include "../timecode/timecode.h"

namespace orvella {

namespace {

// The length of text, or limit + 1 when it is longer than limit: a host's
// runaway string is not read to its end.
uint32_t BoundedLength(const char* text, uint32_t limit) {
  // Looks at text[0] to text[limit] at most: with limit 4, "ISMP" stops at its terminator and
  // gives 4, while "ISMPX" gives 5 and text[5] is not read.
  uint32_t n = 0;
  while (n <= limit && text[n] != 0) ++n;
  return n;
}

// Keeps the pointer and copies nothing, so the sentence must outlive the call, as a string literal
// does.
int Refuse(int status, const char* sentence, const char** reason) {
  *reason = sentence;
  return status;
}

}  // namespace

int AddInfoTag(FileMetadata& m, const char* tag, const char* text, const char** reason) {
  if (!tag) return Refuse(ORVELLA_ERR_INVALID_ARG, "The tag is a null pointer.", reason);
  // The length comes first: it ensures four bytes are there before the memcmp below reads them.
  if (BoundedLength(tag, 4) != 4 || !IsInfoTag(tag))
    return Refuse(ORVELLA_ERR_UNSUPPORTED,
                  "An INFO tag is exactly four printable ASCII characters, the first not a space.",
                  reason);
  const bool stamp = text == 0;
  if (stamp && memcmp(tag, "ICRD", 4) != 0)
    return Refuse(ORVELLA_ERR_INVALID_ARG, "Only ICRD takes a null text (the date of open).",
                  reason);
  // A null text must not reach BoundedLength, which would read through it; a waiting tag is stored
  // with length 0.
  const uint32_t length = stamp ? 0 : BoundedLength(text, kMaxInfoText);
  if (length > kMaxInfoText)
    return Refuse(ORVELLA_ERR_UNSUPPORTED, "An INFO tag's text is at most 65535 bytes.", reason);
  if (!stamp && !IsValidUtf8(text, length))
    return Refuse(ORVELLA_ERR_UNSUPPORTED, "An INFO tag's text is not valid UTF-8.", reason);
  switch (m.info.Set(tag, text, length, stamp)) {
    case InfoList::kSet:
      return ORVELLA_OK;
    case InfoList::kNoMemory:
      return Refuse(ORVELLA_ERR_NO_MEMORY, "Out of memory.", reason);
    case InfoList::kTooMany:
      return Refuse(ORVELLA_ERR_TOO_MANY, "A file holds at most 64 INFO tags.", reason);
    case InfoList::kTooLarge:
      // Leaves for the return below the switch, so the function ends in a return whatever Set
      // answers.
      break;
  }
  return Refuse(ORVELLA_ERR_TOO_MANY, "The INFO tags together would pass 256 KiB.", reason);
}

int SetStreamName(FileMetadata& m, bool hasVideo, uint32_t audioCount, unsigned int stream,
                  const char* name, const char** reason) {
  if (!name) return Refuse(ORVELLA_ERR_INVALID_ARG, "The name is a null pointer.", reason);
  // With video and two audio streams the valid numbers are 0 to 2; without video, 0 and 1.
  const uint32_t streams = audioCount + (hasVideo ? 1u : 0u);
  if (stream >= streams)
    return Refuse(ORVELLA_ERR_INVALID_ARG,
                  "No such stream: name a stream after adding it (with video, stream 0 is the "
                  "video and k the k-th audio stream; without, k - 1).",
                  reason);
  const uint32_t length = BoundedLength(name, kMaxStreamName);
  if (length > kMaxStreamName)
    return Refuse(ORVELLA_ERR_UNSUPPORTED, "A stream name is at most 4096 bytes.", reason);
  if (!IsValidUtf8(name, length))
    return Refuse(ORVELLA_ERR_UNSUPPORTED, "The stream name is not valid UTF-8.", reason);
  // Names are kept by slot because a stream's number shifts by one once video is set. The cast
  // relies on the range check above and on at most 256 streams.
  if (!m.names[FileMetadata::SlotOf(static_cast<uint8_t>(stream), hasVideo)].Assign(name, length))
    return Refuse(ORVELLA_ERR_NO_MEMORY, "Out of memory.", reason);
  return ORVELLA_OK;
}

int SetVideoProperties(FileMetadata& m, bool hasVideo, int fieldOrder, unsigned int aspectX,
                       unsigned int aspectY, const char** reason) {
  if (!hasVideo)
    return Refuse(ORVELLA_ERR_UNSUPPORTED, "Video properties need the video stream set first.",
                  reason);
  if (fieldOrder != ORVELLA_FIELDS_PROGRESSIVE && fieldOrder != ORVELLA_FIELDS_TOP_FIRST &&
      fieldOrder != ORVELLA_FIELDS_BOTTOM_FIRST)
    return Refuse(ORVELLA_ERR_UNSUPPORTED,
                  "The field order is ORVELLA_FIELDS_PROGRESSIVE, _TOP_FIRST or _BOTTOM_FIRST.",
                  reason);
  if ((aspectX == 0) != (aspectY == 0))
    return Refuse(ORVELLA_ERR_UNSUPPORTED,
                  "An aspect ratio has two parts above 0, or is 0:0 for square pixels.", reason);
  // Reducing first lets large parts through: 70000:35000 becomes 2:1, while 65537:2 cannot be
  // reduced and is refused. The test on g avoids a division by zero, and 0:0 stays 0:0.
  const uint32_t g = GreatestCommonDivisor(aspectX, aspectY);
  const uint32_t x = g ? aspectX / g : 0, y = g ? aspectY / g : 0;
  if (x > 0xFFFF || y > 0xFFFF)
    return Refuse(ORVELLA_ERR_UNSUPPORTED,
                  "The aspect ratio in lowest terms must fit 16 bits in each part.", reason);
  m.video.set = true;
  m.video.fieldOrder = static_cast<uint8_t>(fieldOrder);
  m.video.aspectX = static_cast<uint16_t>(x);
  m.video.aspectY = static_cast<uint16_t>(y);
  return ORVELLA_OK;
}

int SetTimecode(FileMetadata& m, bool hasVideo, uint32_t rateNum, uint32_t rateDen,
                const char* timecode, const char** reason) {
  if (!timecode) return Refuse(ORVELLA_ERR_INVALID_ARG, "The timecode is a null pointer.", reason);
  if (!hasVideo)
    return Refuse(ORVELLA_ERR_UNSUPPORTED, "A timecode needs the video stream set first.", reason);
  Timecode tc;
  // A null result means success. The rate check runs only on a timecode that parsed.
  const char* why = ParseTimecode(timecode, &tc);
  if (!why) why = CheckTimecode(tc, rateNum, rateDen);
  if (why) return Refuse(ORVELLA_ERR_UNSUPPORTED, why, reason);
  char text[12];
  FormatTimecode(tc, text);
  // This step can still fail, so it comes before the fields below; the tag's text and the parsed
  // value then change together.
  const int status = AddInfoTag(m, "ISMP", text, reason);
  if (status != ORVELLA_OK) return status;
  m.timecodeSet = true;
  m.timecode = tc;
  return ORVELLA_OK;
}

int SetRecordingDate(FileMetadata& m, unsigned year, unsigned month, unsigned day,
                     unsigned hour, unsigned minute, unsigned second, const char** reason) {
  const RecordingDate d = {year, month, day, hour, minute, second};
  const char* why = CheckRecordingDate(d);
  if (why) return Refuse(ORVELLA_ERR_UNSUPPORTED, why, reason);
  char text[kIditTextLength + 1];
  FormatIdit(d, text);
  if (!m.recordingDate.Assign(text, kIditTextLength))
    return Refuse(ORVELLA_ERR_NO_MEMORY, "Out of memory.", reason);
  return ORVELLA_OK;
}

int CheckTimecodeAtOpen(const FileMetadata& m, bool hasVideo, uint32_t rateNum,
                        uint32_t rateDen, const char** reason) {
  // Without a timecode there is nothing to check, so a file with audio alone passes.
  if (!m.timecodeSet) return ORVELLA_OK;
  if (!hasVideo)
    return Refuse(ORVELLA_ERR_UNSUPPORTED, "A timecode needs a video stream.", reason);
  const char* why = CheckTimecode(m.timecode, rateNum, rateDen);
  return why ? Refuse(ORVELLA_ERR_UNSUPPORTED, why, reason) : ORVELLA_OK;
}

bool MetadataForOpen(const FileMetadata& m, FileMetadata* out) {
  if (!out->CopyFrom(m)) return false;
  // Without a waiting tag the clock is not asked.
  bool waiting = false;
  for (uint32_t i = 0; i < m.info.count(); ++i) waiting = waiting || m.info.stamps(i);
  char date[11];
  // The date goes into the copy only: the tags in m keep waiting, and a later open gets the date
  // of its own day. After false, out may hold a copy with its date still missing.
  return !waiting || (os::LocalDate(date) && out->info.StampDate(date));
}

}  // namespace orvella
