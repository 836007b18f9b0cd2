#include "riff_avi.h"

#include <string.h>

#include "../base/le_bytes.h"

namespace orvella {

uint32_t RiffAvi::GetLegacyIndexSize(uint32_t) const { return 0; }
uint32_t RiffAvi::GetStandardIndexSize(uint32_t) const { return 0; }
void RiffAvi::GetSuperIndexEntry(uint8_t, SuperIndexEntry*) const {}
bool RiffAvi::SetSuperIndexEntries(uint8_t, const SuperIndexEntry*, uint32_t) {
  return true;
}
// An AVI 1.0 segment inherits these two, so a checkpoint asked of it fails and writes nothing.
bool RiffAvi::WriteIndexTo(FileWriter&) const { return false; }
bool RiffAvi::WriteSizesTo(FileWriter&) const { return false; }

bool WriteFiller(FileWriter& file, uint64_t headerEnd, uint64_t dataOffset) {
  uint8_t header[8];
  // With H at 4000, D is 4096 and the size 76: the body runs from 4008 to 4084, where the "movi"
  // list header begins.
  PutChunkHeader(header, "JUNK",
                 static_cast<uint32_t>(dataOffset - headerEnd - kFillerHeaderSize -
                                       kMoviHeaderSize));
  return file.SeekTo(headerEnd) && file.WriteBytes(header, sizeof header);
}

bool WriteMoviHeader(FileWriter& file, uint64_t dataOffset, uint32_t listSize) {
  uint8_t header[12];
  PutListHeader(header, "LIST", listSize, "movi");
  // The 12 bytes end at D, so the file is left positioned for the first sample chunk.
  return file.SeekTo(dataOffset - kMoviHeaderSize) &&
         file.WriteBytes(header, sizeof header);
}

bool WriteSegmentProgress(FileWriter& file, uint64_t start, uint64_t dataOffset,
                          uint64_t dataEnd, const char* form, const HeaderList* headers,
                          const uint64_t* lengths) {
  const uint32_t size = static_cast<uint32_t>(dataOffset - start);
  uint8_t* out = file.Buffer(size);
  if (!out) return false;
  memset(out, 0, size);
  uint32_t headerEnd = 12;
  if (headers) {
    headers->RenderProgress(out + 12, lengths);
    headerEnd += headers->GetHeaderSize();
  }
  PutListHeader(out, "RIFF", static_cast<uint32_t>(dataEnd - start - 8), form);
  PutChunkHeader(out + headerEnd, "JUNK", size - headerEnd - kFillerHeaderSize - kMoviHeaderSize);
  PutListHeader(out + size - kMoviHeaderSize, "LIST", static_cast<uint32_t>(dataEnd - dataOffset + 4),
                "movi");
  return file.WriteAt(start, out, size, dataEnd);
}

bool WriteRiffHeader(FileWriter& file, uint64_t start, uint32_t size,
                     const char* form) {
  uint8_t header[12];
  PutListHeader(header, "RIFF", size, form);
  return file.SeekTo(start) && file.WriteBytes(header, sizeof header);
}

}  // namespace orvella
