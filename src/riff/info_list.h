// The "INFO" list: tags of four characters (INAM, ICMT, ISFT, ICRD, ...)
// with UTF-8 text, in the order first given. It stands at the top level of
// the first segment, behind "hdrl", where readers look for it.
#ifndef ORVELLA_RIFF_INFO_LIST_H
#define ORVELLA_RIFF_INFO_LIST_H

#include <stdint.h>

#include "text_chunk.h"

namespace orvella {

// Bounds that keep the header room small: a tag's text in bytes, the tags,
// and the chunks of all tags together.
const uint32_t kMaxInfoText = 65535;
const uint32_t kMaxInfoTags = 64;
const uint32_t kMaxInfoChunkBytes = 256u << 10;
// The largest list: its 12-byte header and the chunks.
const uint32_t kMaxInfoListSize = 12 + kMaxInfoChunkBytes;

// Four printable ASCII characters, spaces allowed but not first.
bool IsInfoTag(const char* id);

class InfoList {
 public:
  enum Result { kSet, kNoMemory, kTooMany, kTooLarge };

  InfoList() : count_(0), chunkBytes_(0) {}

  // A tag given again replaces its text and keeps its place. stampDate: the
  // text is the date of open, filled in by StampDate. The text is taken as
  // valid: the caller checks it.
  Result Set(const char* id, const char* text, uint32_t length, bool stampDate);
  // Gives each tag waiting for it the date (YYYY-MM-DD). False when memory
  // ran out.
  bool StampDate(const char* date);
  bool CopyFrom(const InfoList& other);
  // Reads the body of a list this class rendered (after "INFO"). False
  // when it is not exactly such a list.
  bool Parse(const uint8_t* body, uint32_t size);

  uint32_t count() const { return count_; }
  const char* id(uint32_t i) const { return tags_[i].id; }
  const TextChunk& text(uint32_t i) const { return tags_[i].text; }
  // Whether tag i waits for the date of open.
  bool stamps(uint32_t i) const { return tags_[i].stampDate; }

  // The whole list, header included; 0 without tags (no list is written).
  uint32_t ListSize() const { return count_ ? 12u + chunkBytes_ : 0u; }
  // ListSize() bytes.
  void Render(uint8_t* out) const;

 private:
  InfoList(const InfoList&);
  InfoList& operator=(const InfoList&);

  struct Tag {
    char id[4];
    TextChunk text;
    bool stampDate;
  };
  Tag tags_[kMaxInfoTags];
  uint32_t count_;
  uint32_t chunkBytes_;
};

}  // namespace orvella

#endif
