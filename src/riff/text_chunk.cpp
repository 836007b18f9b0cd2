/*
 * Owns one optional text and converts it to and from its chunk form; Assign does the storing for
 * both CopyFrom and AssignRendered, so all texts held end in a NUL.
 */
#include "text_chunk.h"

#include <string.h>

#include <new>

#include "../base/le_bytes.h"
#include "utf8.h"

namespace orvella {

bool TextChunk::Assign(const char* text, uint32_t length) {
  // The copy is complete before text_ is replaced, so failure keeps the old text, and the source
  // may be that old text itself.
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1u]);
  if (!copy) return false;
  if (length) memcpy(copy.get(), text, length);
  copy[length] = 0;
  text_ = std::move(copy);
  length_ = length;
  set_ = true;
  return true;
}

bool TextChunk::CopyFrom(const TextChunk& other) {
  if (!other.set_) {
    Clear();
    return true;
  }
  return Assign(other.text_.get(), other.length_);
}

void TextChunk::Clear() {
  text_.reset();
  length_ = 0;
  set_ = false;
}

bool TextChunk::AssignRendered(const uint8_t* chunk, uint32_t rest, uint32_t maxLength) {
  const uint32_t size = GetU32(chunk + 4);
  const uint32_t padded = (size + 1u) & ~1u;
  // Zero is tested first, as size - 1 would wrap.
  if (size == 0 || size - 1u > maxLength || rest - 8 < padded) return false;
  const uint8_t* text = chunk + 8;
  const uint32_t length = size - 1u;
  if (text[length] != 0 || (padded != size && text[size] != 0) ||
      !IsValidUtf8(reinterpret_cast<const char*>(text), length))
    return false;
  return Assign(reinterpret_cast<const char*>(text), length);
}

void TextChunk::Render(uint8_t* out, const char* id) const {
  if (!set_) return;
  const uint32_t size = ChunkSize();
  PutChunkHeader(out, id, length_ + 1u);
  memcpy(out + 8, text_.get(), length_);
  // Clears the NUL and any pad byte: "ab" states size 3 and takes 12 bytes, the last two zero.
  memset(out + 8 + length_, 0, size - 8 - length_);
}

}  // namespace orvella
