// A list or index chunk as its renderer formed it, against the size its
// sizing function computed: the two are written by different code, and a
// mismatch would put a file on disk whose sizes lie. The write fails
// instead, and a debug build stops at the renderer that drifted.
#ifndef ORVELLA_INDEX_WRITTEN_SIZE_H
#define ORVELLA_INDEX_WRITTEN_SIZE_H

#include <assert.h>
#include <stdint.h>

#include "../base/le_bytes.h"

namespace orvella {

inline bool RenderedAsSized(uint64_t rendered, uint64_t sized) {
  assert(rendered == sized && "a renderer and its sizing function disagree");
  return rendered == sized;
}

// Measures rendered bytes by the chunk headers in them, never reading past
// the room the sizing gave: a header that would lie past it makes the
// measure run over, so that it matches no size.
class RenderedChunks {
 public:
  RenderedChunks(const uint8_t* out, uint64_t room) : out_(out), room_(room), at_(0) {}

  // The chunk or list at the current place, header and pad byte included.
  void Chunk() {
    if (at_ + 8 > room_) {
      at_ = room_ + 1;
      return;
    }
    uint64_t body = GetU32(out_ + at_ + 4);
    at_ += 8 + body + (body & 1);
  }
  // Bytes whose size no header tells (a list header, skipped space).
  void Skip(uint64_t n) { at_ += n; }
  uint64_t at() const { return at_; }
  const uint8_t* here() const { return out_ + at_; }
  uint64_t left() const { return at_ < room_ ? room_ - at_ : 0; }

 private:
  const uint8_t* out_;
  uint64_t room_;
  uint64_t at_;
};

}  // namespace orvella

#endif
