/*
 * Gives one top-level segment per call and moves at_ only past a whole one, so after any stop at_
 * still marks the place and the caller's segment is untouched.
 */
#include "riff_walk.h"

#include <string.h>

namespace orvella {
namespace read {

bool RiffWalk::Next(RiffSegment* segment) {
  const uint64_t size = source_.size();
  if (at_ >= size) {
    stop_ = RiffStop::kEndOfFile;
    return false;
  }
  uint8_t head[12];
  if (size - at_ < sizeof head) {
    stop_ = RiffStop::kNotRiff;
    return false;
  }
  if (!source_.ReadAt(at_, head, sizeof head)) {
    stop_ = RiffStop::kReadFailed;
    return false;
  }
  if (memcmp(head, "RIFF", 4) != 0) {
    stop_ = RiffStop::kNotRiff;
    return false;
  }
  RiffSegment found;
  found.start = at_;
  found.size = static_cast<uint32_t>(head[4]) | static_cast<uint32_t>(head[5]) << 8 |
               static_cast<uint32_t>(head[6]) << 16 | static_cast<uint32_t>(head[7]) << 24;
  memcpy(found.form, head + 8, 4);
  // end() adds in 64 bits, so a huge size cannot wrap. Size 100 at the start of a 108-byte file
  // ends at 108 and passes.
  if (found.size == 0 || found.end() > size) {
    stop_ = found.size == 0 ? RiffStop::kSizeZero : RiffStop::kPastEnd;
    stopped_ = found;
    return false;
  }
  uint64_t next = found.end();
  // Settled before the segment is handed out: a failed read here withholds it.
  if (!SkipPadByte(source_, pad_, found.size, size, &next)) {
    stop_ = RiffStop::kReadFailed;
    return false;
  }
  at_ = next;
  *segment = found;
  return true;
}

}  // namespace read
}  // namespace orvella
