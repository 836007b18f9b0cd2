// An independent reader of AVI files: it walks the RIFF tree of a file and
// checks it at two levels, and prints the tree for people and scripts.
//
// The format level holds any writer's file to the rules of AVI and OpenDML
// themselves (sizes, padding, headers, every index against the chunks it
// names) and notes what valid files do that some players mishandle. The
// strict level adds every promise of this library's own layout.
//
// Files are read by position through a small cache, so memory stays bounded
// whatever the file size; the same bytes always give the same answer.
#ifndef ORVELLA_TOOLS_AVICHECK_AVI_CHECK_H
#define ORVELLA_TOOLS_AVICHECK_AVI_CHECK_H

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <string>
#include <vector>

namespace avicheck {

class ByteView;

// One sample chunk, in file order, as the indexes list it.
struct ChunkRef {
  uint8_t stream;
  uint64_t dataOffset;  // absolute offset of the data, past the 8-byte header
  uint32_t size;
};

struct StreamSummary {
  std::string type;     // "vids", "auds", ...
  std::string handler;  // fccHandler without trailing zero bytes
  uint32_t length;      // strh dwLength
  uint64_t chunks;
  uint64_t bytes;
};

// A file that is valid, but that some players are known to mishandle.
struct Warning {
  uint64_t offset;
  std::string text;  // what, then what happens in which kind of reader
};

enum class Status { kValid, kInvalid, kNotClosed, kCannotRead };

struct Report {
  bool valid = false;
  Status status = Status::kInvalid;
  std::string problem;  // the first broken rule, with its offset; or why unread
  uint64_t problemOffset = 0;
  bool openDml = false;
  uint32_t segments = 0;
  uint64_t chunkCount = 0;
  std::vector<StreamSummary> streams;
  std::vector<Warning> warnings;
  std::vector<ChunkRef> chunks;  // only when asked for
};

// A sample chunk as the chunk table lists it.
struct ChunkRow {
  uint32_t segment;
  uint64_t offset;  // of the chunk header
  std::string id;
  uint32_t size;
  int stream;
  uint64_t number;  // within its stream
  int key;          // 1 key frame, 0 not, -1 no index says
  double time;      // seconds at the chunk's start, from the stream's rate
};

struct Options {
  bool strict = true;                            // our own layout on top of the format's rules
  bool listChunks = true;                        // fill Report::chunks (memory grows with the file)
  std::function<void(const ChunkRow&)> onChunk;  // each sample chunk, in file order
  // Strict only: every frame of a raw video format is its biSizeImage and
  // every constant-rate audio chunk whole blocks (what the C interface
  // refuses otherwise). Off for the tests' own captures of any size.
  bool chunkSizes = false;
};

inline Options FormatLevel() {
  Options options;
  options.strict = false;
  options.listChunks = false;
  return options;
}

// Strict, with the chunk list: what tests of this library's files want.
Report Check(const uint8_t* data, size_t size);
Report CheckFile(const std::string& path);
Report Check(const ByteView& bytes, const Options& options);
Report CheckFile(const std::string& path, const Options& options);

// "valid (OpenDML, 3 segments, 2 streams, 26000 chunks)", "INVALID: ...",
// "not closed: ..." or "cannot read: ...".
std::string Verdict(const Report& report);
// 0 valid, 1 invalid or not closed, 2 cannot read.
int ExitStatus(const Report& report);
// The report as one JSON object.
std::string JsonReport(const Report& report);

// The RIFF tree with decoded headers and the findings beside the nodes they
// concern, and the verdict as its last line (text) or member (JSON). name,
// when given, heads the verdict line.
std::string Inspect(const uint8_t* data, size_t size, bool json);
std::string Inspect(const uint8_t* data, size_t size, bool json, const std::string& name);
std::string Inspect(const ByteView& bytes, bool json, const std::string& name, bool strict,
                    Report* report = nullptr);

// JSON string syntax for any bytes (outside printable ASCII as \u00XX).
std::string JsonString(const std::string& s);

}  // namespace avicheck

#endif
