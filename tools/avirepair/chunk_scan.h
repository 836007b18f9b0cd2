// The chunks a file really holds, found by walking its "movi" lists from
// chunk to chunk and resynchronising over anything that is not a chunk,
// whatever its sizes and indexes say.
#ifndef ORVELLA_TOOLS_AVIREPAIR_CHUNK_SCAN_H
#define ORVELLA_TOOLS_AVIREPAIR_CHUNK_SCAN_H

#include <stdint.h>

#include <string>
#include <vector>

#include "avi_header.h"
#include "read/key_frames.h"
#include "read_window.h"

namespace avirepair {

// The shared key-frame rule of a stream.
inline orvella::read::KeyRule KeyRuleOf(const StreamHeader& stream) {
  return IsVideo(stream) ? orvella::read::KeyRuleForVideo(stream.compression, stream.handler)
                         : orvella::read::KeyRule::kEveryChunk;
}

// The repair's policy over the shared rules: a chunk is a key frame when
// its codec needs no look or cannot be read (every chunk marked, and
// reported), or its bitstream shows a key picture; a picture the rules
// cannot find is no key frame a reader may seek to.
inline bool RepairTakesAsKey(const orvella::read::KeyFrameRules& rules, const uint8_t* data,
                             size_t n) {
  return !rules.readsBitstream() ||
         rules.Judge(data, n) == orvella::read::KeyVerdict::kKey;
}

// One sample chunk: 16 bytes, the only memory that grows with the file.
struct ScannedChunk {
  uint64_t offset;  // of the chunk header
  uint32_t size;    // data bytes
  uint8_t stream;
  uint8_t key;
  char code[2];  // "dc", "wb"...
};

struct Segment {
  uint64_t riff = 0;      // "RIFF" header
  uint32_t riffSize = 0;  // as the file has it
  uint64_t movi = 0;      // "LIST" header of its "movi" list
  uint32_t moviSize = 0;  // as the file has it
  uint64_t dataEnd = 0;   // behind the last whole chunk (and its pad byte)
  uint64_t stop = 0;      // where the movi list was found to end
  uint64_t idx1 = 0;      // an "idx1" chunk behind the movi list, 0 if none
  uint32_t idx1Size = 0;
  uint64_t end = 0;       // where the next segment starts, or the scan stopped
  size_t firstChunk = 0;  // into ScanResult::chunks
  size_t chunkCount = 0;
};

struct IndexChunkSeen {
  uint64_t offset;  // an "ix##" chunk found among the data
  uint32_t size;
  size_t segment;
};

// Bytes among the data that are no chunk, stepped over by resynchronising.
struct SkippedRun {
  uint64_t offset;
  uint64_t length;
  size_t segment;
};

struct ScanResult {
  std::vector<Segment> segments;
  std::vector<ScannedChunk> chunks;
  std::vector<IndexChunkSeen> indexChunks;
  std::vector<SkippedRun> skipped;
  uint64_t skippedBytes = 0;  // not chunks, stepped over by resynchronising
  uint32_t skippedRuns = 0;
  uint64_t firstSkipped = 0;
  bool partialChunk = false;  // a last chunk that runs past the end of the file
  uint64_t partialOffset = 0;
  uint32_t partialSize = 0;  // its declared data size
  int partialStream = -1;    // whose chunk it was, -1 for an index or junk chunk
  uint64_t tailBytes = 0;    // from the end of the last whole chunk to the end of the file
  bool unpaddedChunks = false;
};

// False, with error, when reading fails or memory runs out.
bool ScanChunks(ReadWindow& window, const AviHeader& header, ScanResult* result,
                std::string* error);

}  // namespace avirepair

#endif
