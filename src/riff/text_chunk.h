// A chunk of text as INFO tags and "strn" hold it: UTF-8, a terminating NUL
// that the size counts, and a pad byte when that size is odd.
#ifndef ORVELLA_RIFF_TEXT_CHUNK_H
#define ORVELLA_RIFF_TEXT_CHUNK_H

#include <stdint.h>

#include <memory>

namespace orvella {

class TextChunk {
 public:
  TextChunk() : length_(0), set_(false) {}

  // False when memory ran out; the text before is kept then.
  bool Assign(const char* text, uint32_t length);
  bool CopyFrom(const TextChunk& other);
  void Clear();

  bool set() const { return set_; }
  const char* text() const { return text_.get(); }
  uint32_t length() const { return length_; }

  // Header, text, NUL and pad; 0 when no text is set.
  uint32_t ChunkSize() const { return set_ ? 8u + ((length_ + 2u) & ~1u) : 0u; }
  // ChunkSize() bytes.
  void Render(uint8_t* out, const char* id) const;
  // Takes the text of the chunk at `chunk` (rest bytes to the end of its
  // list, at least 8) when Render could have written it: a size counting
  // the text and a NUL, a zero pad byte, UTF-8 of at most maxLength bytes.
  // ChunkSize() is then the chunk's bytes. False otherwise, or when memory
  // ran out.
  bool AssignRendered(const uint8_t* chunk, uint32_t rest, uint32_t maxLength);

 private:
  TextChunk(const TextChunk&);
  TextChunk& operator=(const TextChunk&);

  std::unique_ptr<char[]> text_;
  uint32_t length_;
  bool set_;
};

}  // namespace orvella

#endif
