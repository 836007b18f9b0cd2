#include "info_list.h"

#include <string.h>

#include "../base/le_bytes.h"

namespace orvella {

namespace {
const uint32_t kDateLength = 10;  // YYYY-MM-DD
}

bool IsInfoTag(const char* id) {
  for (int i = 0; i < 4; ++i) {
    unsigned char c = static_cast<unsigned char>(id[i]);
    if (c < 0x20 || c > 0x7E || (i == 0 && c == ' ')) return false;
  }
  return true;
}

InfoList::Result InfoList::Set(const char* id, const char* text, uint32_t length,
                               bool stampDate) {
  // The date is not known before open; its length is.
  const uint32_t shown = stampDate ? kDateLength : length;
  if (shown > kMaxInfoText) return kTooLarge;
  uint32_t i = 0;
  while (i < count_ && memcmp(tags_[i].id, id, 4) != 0) ++i;
  if (i == count_ && count_ == kMaxInfoTags) return kTooMany;
  const uint32_t old = i < count_ ? tags_[i].text.ChunkSize() : 0;
  const uint32_t added = 8u + ((shown + 2u) & ~1u);
  if (chunkBytes_ - old + added > kMaxInfoChunkBytes) return kTooLarge;
  TextChunk& slot = tags_[i].text;
  if (stampDate) {
    // Placeholder digits of the right length until StampDate.
    if (!slot.Assign("0000-00-00", kDateLength)) return kNoMemory;
  } else if (!slot.Assign(text, length)) {
    return kNoMemory;
  }
  if (i == count_) {
    memcpy(tags_[i].id, id, 4);
    ++count_;
  }
  tags_[i].stampDate = stampDate;
  chunkBytes_ = chunkBytes_ - old + added;
  return kSet;
}

bool InfoList::StampDate(const char* date) {
  for (uint32_t i = 0; i < count_; ++i) {
    if (!tags_[i].stampDate) continue;
    if (!tags_[i].text.Assign(date, kDateLength)) return false;
    tags_[i].stampDate = false;
  }
  return true;
}

bool InfoList::CopyFrom(const InfoList& other) {
  for (uint32_t i = 0; i < other.count_; ++i) {
    if (!tags_[i].text.CopyFrom(other.tags_[i].text)) return false;
    memcpy(tags_[i].id, other.tags_[i].id, 4);
    tags_[i].stampDate = other.tags_[i].stampDate;
  }
  for (uint32_t i = other.count_; i < count_; ++i) tags_[i].text.Clear();
  count_ = other.count_;
  chunkBytes_ = other.chunkBytes_;
  return true;
}

bool InfoList::Parse(const uint8_t* body, uint32_t size) {
  count_ = 0;
  chunkBytes_ = 0;
  uint32_t at = 0;
  while (at < size) {
    if (size - at < 8) return false;
    const char* id = reinterpret_cast<const char*>(body + at);
    TextChunk text;
    if (!IsInfoTag(id) || !text.AssignRendered(body + at, size - at, kMaxInfoText)) return false;
    for (uint32_t i = 0; i < count_; ++i)
      if (memcmp(tags_[i].id, id, 4) == 0) return false;  // never written twice
    if (Set(id, text.text(), text.length(), false) != kSet) return false;
    at += text.ChunkSize();
  }
  return count_ > 0;
}

void InfoList::Render(uint8_t* out) const {
  if (count_ == 0) return;
  PutListHeader(out, "LIST", 4u + chunkBytes_, "INFO");
  uint8_t* at = out + 12;
  for (uint32_t i = 0; i < count_; ++i) {
    tags_[i].text.Render(at, tags_[i].id);
    at += tags_[i].text.ChunkSize();
  }
}

}  // namespace orvella
