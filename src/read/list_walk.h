// The chunks of one list (or of any run of chunks), one after the other by
// their sizes, never trusting a size: a chunk that claims more than its
// parent holds is given once, marked, and ends the walk.
#ifndef ORVELLA_READ_LIST_WALK_H
#define ORVELLA_READ_LIST_WALK_H

#include <stdint.h>
#include <string.h>

#include "byte_source.h"

namespace orvella {
namespace read {

// What follows a chunk of odd size.
enum class PadByte {
  kNone,      // nothing: the next header follows at once
  kAlways,    // its pad byte, whatever it holds
  // A pad byte only where the byte after it is zero: older writers leave
  // none, and a chunk id never starts with a zero byte.
  kWhenZero,
};

// Moves *next, the byte after a chunk of `size` data bytes, past its pad
// byte where there is one before `limit`; false when that byte could not
// be read.
bool SkipPadByte(ByteSource& source, PadByte pad, uint32_t size, uint64_t limit, uint64_t* next);

struct ChunkHeader {
  uint64_t at = 0;  // of its 8-byte header
  uint8_t id[4] = {0, 0, 0, 0};
  uint32_t size = 0;                  // as its header says
  uint64_t room = 0;                  // data bytes its parent holds after the header
  uint8_t form[4] = {0, 0, 0, 0};     // a list's, when 4 bytes of room are there
  bool Is(const char* code) const { return memcmp(id, code, 4) == 0; }
  // A "LIST" (or code) chunk of this form.
  bool IsList(const char* listForm, const char* code = "LIST") const {
    return Is(code) && size >= 4 && room >= 4 && memcmp(form, listForm, 4) == 0;
  }
  bool truncated() const { return size > room; }
  uint64_t data() const { return at + 8; }
  // The data bytes that are there.
  uint64_t dataSize() const { return truncated() ? room : size; }
};

class ListWalk {
 public:
  ListWalk(ByteSource& source, uint64_t begin, uint64_t end, PadByte pad)
      : source_(source), at_(begin), end_(end), pad_(pad) {}
  // The next chunk; false at the end, when fewer than 8 bytes are left
  // (left() says how many), after a chunk that ran past the end, or when
  // the source could not be read (failed()).
  bool Next(ChunkHeader* chunk);
  // Where the next header would start, and the bytes left from there.
  uint64_t at() const { return at_; }
  uint64_t left() const { return at_ < end_ ? end_ - at_ : 0; }
  bool failed() const { return failed_; }
  // Goes on at a place the caller found itself (inside the walk's range).
  void SkipTo(uint64_t at) { at_ = at; }

 private:
  ByteSource& source_;
  uint64_t at_, end_;
  PadByte pad_;
  bool failed_ = false;
};

}  // namespace read
}  // namespace orvella

#endif
