/*
 * Steps through a run of chunks: each Next reads the header at the current position, then moves on
 * by its size and the pad rule, and a failed read leaves both the position and the caller's chunk
 * unchanged.
 */
#include "list_walk.h"

namespace orvella {
namespace read {

bool SkipPadByte(ByteSource& source, PadByte pad, uint32_t size, uint64_t limit, uint64_t* next) {
  if ((size & 1) == 0 || pad == PadByte::kNone || *next >= limit) return true;
  uint8_t byte = 0;
  if (pad == PadByte::kWhenZero && !source.ReadAt(*next, &byte, 1)) return false;
  // Under kAlways nothing was read and byte is still 0, so the pad byte is passed whatever it
  // holds.
  if (byte == 0) ++*next;
  return true;
}

bool ListWalk::Next(ChunkHeader* chunk) {
  if (at_ >= end_ || end_ - at_ < 8) return false;
  uint8_t head[12];
  const uint64_t room = end_ - at_ - 8;
  // The form is read along only where it fits, so the read never crosses end_.
  const size_t n = room >= 4 ? 12 : 8;
  if (!source_.ReadAt(at_, head, n)) {
    failed_ = true;
    return false;
  }
  ChunkHeader c;
  c.at = at_;
  memcpy(c.id, head, 4);
  c.size = static_cast<uint32_t>(head[4]) | static_cast<uint32_t>(head[5]) << 8 |
           static_cast<uint32_t>(head[6]) << 16 | static_cast<uint32_t>(head[7]) << 24;
  c.room = room;
  if (n == 12) memcpy(c.form, head + 8, 4);
  if (c.truncated()) {
    // The size cannot be followed, so the next call finds nothing left.
    at_ = end_;
  } else {
    uint64_t next = c.data() + c.size;
    if (!SkipPadByte(source_, pad_, c.size, end_, &next)) {
      failed_ = true;
      return false;
    }
    at_ = next;
  }
  *chunk = c;
  return true;
}

}  // namespace read
}  // namespace orvella
