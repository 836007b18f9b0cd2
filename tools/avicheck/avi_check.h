// An independent reader of the capture files this library writes: it walks
// the RIFF tree of a whole file and checks every structural rule the writer
// keeps (sizes, placement, alignment, every index against the chunks), and
// prints the tree of any AVI file for people and scripts.
//
// Check and Inspect take the file as bytes in memory, never read outside
// them, are bounded by the input size, and give the same answer for the same
// bytes.
#ifndef ORVELLA_TOOLS_AVICHECK_AVI_CHECK_H
#define ORVELLA_TOOLS_AVICHECK_AVI_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace avicheck {

// One sample chunk, in file order, as the indexes list it.
struct ChunkRef {
  uint8_t stream;
  uint64_t dataOffset;  // absolute offset of the data, past the 8-byte header
  uint32_t size;
};

struct StreamSummary {
  std::string type;     // "vids" or "auds"
  std::string handler;  // fccHandler without trailing zero bytes
  uint32_t length;      // strh dwLength
  uint32_t chunks;
  uint64_t bytes;
};

struct Report {
  bool valid = false;
  std::string problem;  // the first broken rule, with its offset
  bool openDml = false;
  uint32_t segments = 0;
  std::vector<StreamSummary> streams;
  std::vector<ChunkRef> chunks;
};

Report Check(const uint8_t* data, size_t size);
// Maps (POSIX) or reads (Windows) the file, then checks it.
Report CheckFile(const std::string& path);

// "valid (OpenDML, 3 segments, 2 streams, 26000 chunks)" or "INVALID: ...".
std::string Verdict(const Report& report);

// The RIFF tree with decoded headers, and the verdict as its last line
// (text) or member (JSON). name, when given, heads the verdict line.
std::string Inspect(const uint8_t* data, size_t size, bool json);
std::string Inspect(const uint8_t* data, size_t size, bool json, const std::string& name);

}  // namespace avicheck

#endif
