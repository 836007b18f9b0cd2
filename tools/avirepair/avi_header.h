// The header list of a file as a repair needs it: what each stream is, and
// where the fields lie that a repair rewrites (lengths, frame counts, the
// super index areas).
#ifndef ORVELLA_TOOLS_AVIREPAIR_AVI_HEADER_H
#define ORVELLA_TOOLS_AVIREPAIR_AVI_HEADER_H

#include <stdint.h>

#include <string>
#include <vector>

#include "read_window.h"

namespace avirepair {

const uint32_t kMaxStreams = 100;  // two decimal digits name the streams
const uint32_t kAvihFlagHasIndex = 0x10;
const uint32_t kIndexFlagKeyFrame = 0x10;

struct StreamHeader {
  uint32_t type = 0;         // fccType: "vids", "auds", "txts"...
  uint32_t handler = 0;      // fccHandler
  uint32_t compression = 0;  // biCompression of a video stream, wFormatTag of audio
  uint32_t sampleSize = 0;   // dwSampleSize: 0 when each chunk is one sample
  uint32_t length = 0;       // dwLength as the file has it
  uint64_t strhData = 0;     // offset of the strh chunk's data
  // The "indx" chunk, or the "JUNK" that a writer reserved for one; its
  // data size. 0 when the stream has neither.
  uint64_t indexArea = 0;
  uint32_t indexAreaSize = 0;
  bool indexAreaIsIndx = false;
  uint32_t indxEntriesInUse = 0;
};

struct AviHeader {
  uint32_t riffSize = 0;
  uint64_t avihData = 0;  // offset of the avih chunk's data
  uint32_t avihFlags = 0;
  uint32_t totalFrames = 0;
  uint64_t dmlhData = 0;  // 0 when the file has no "odml" list
  uint32_t dmlhTotalFrames = 0;
  std::vector<StreamHeader> streams;
  uint64_t movi = 0;      // offset of the "LIST" header of the first "movi"
  uint32_t moviSize = 0;  // as the file has it
  // Where the header list lies: "LIST" size "hdrl" and what it holds.
  uint64_t hdrl = 0;
  uint32_t hdrlSize = 0;
};

// False, with error saying why, when the start of the file is not a
// readable RIFF AVI header list followed by a "movi" list.
bool ReadAviHeader(ReadWindow& window, AviHeader* header, std::string* error);

bool IsVideo(const StreamHeader& stream);
bool IsAudio(const StreamHeader& stream);

inline uint32_t FourCC(const char* code) {
  return static_cast<uint32_t>(static_cast<uint8_t>(code[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(code[3])) << 24;
}
std::string FourCCText(uint32_t code);

}  // namespace avirepair

#endif
