// Captures written through either interface for the C interface's tests:
// a plan of chunks, the bytes of each, the file read back.
#ifndef ORVELLA_TESTS_CAPI_CAPI_FILES_H
#define ORVELLA_TESTS_CAPI_CAPI_FILES_H

#include <stdint.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orvella.h"
#include "orvella_c.h"

namespace capi_test {

namespace fs = std::filesystem;

// One call of the host: a chunk of stream, or (dropped > 0) that many
// dropped frames.
struct Chunk {
  unsigned stream;
  uint32_t size;
  unsigned flags;  // ORVELLA_FLAG_DELTA
  uint32_t dropped;
};

// The same bytes for a chunk whatever writes it.
std::vector<uint8_t> ChunkBytes(size_t index, uint32_t size);

// Frames of video chunks (every keyEvery-th a key frame, 0: all key) each
// followed by one chunk of each audio size.
std::vector<Chunk> Interleaved(uint32_t frames, uint32_t videoSize,
                               const std::vector<uint32_t>& audioSizes, uint32_t keyEvery = 0,
                               bool video = true);

// Writes the plan through the C interface; every call must give OK.
std::vector<uint8_t> WriteWithC(const fs::path& file, const orvella_desc* desc,
                                const std::vector<Chunk>& plan);
// Writes the plan (no flags, no drops) through the C++ interface.
std::vector<uint8_t> WriteWithCpp(const fs::path& file, const Orvella::Param& param,
                                  const std::vector<Chunk>& plan);

struct DescDeleter {
  void operator()(orvella_desc* d) const { orvella_desc_release(d); }
};
typedef std::unique_ptr<orvella_desc, DescDeleter> DescPtr;
DescPtr MakeDesc(bool openDml);

// A WAVEFORMATEX followed by extra (cbSize its length), little-endian.
std::vector<uint8_t> Wave(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg,
                          uint16_t blockAlign, uint16_t bits, std::vector<uint8_t> extra = {});

// Where the chunks of an AVI file are, from its indexes: idx1 records and
// (OpenDML) the standard index entries of every segment, in file order.
struct Listed {
  std::string id;
  uint32_t flags;   // idx1 dwFlags, or bit 31 of a standard index size
  uint32_t size;    // without bit 31
};
std::vector<Listed> Idx1(const std::vector<uint8_t>& file);
std::vector<Listed> StandardIndexes(const std::vector<uint8_t>& file, unsigned stream);

// The offset of the first "LIST" of type `type` at or after `from`, walking
// chunks from there; 0 when none.
uint64_t FindList(const std::vector<uint8_t>& file, uint64_t from, const char* type);

// The "strl" list of stream i; its strh fields lie at +20 on, strf at +84.
uint64_t StreamListAt(const std::vector<uint8_t>& file, unsigned stream);
// AVISTREAMHEADER fields by offset from the start of strh's data.
uint32_t Strh(const std::vector<uint8_t>& file, unsigned stream, unsigned field);
const unsigned kScale = 20, kRate = 24, kLength = 32, kSuggested = 36, kSampleSize = 44;
// avih fields by offset from the start of its data (at 32).
inline uint32_t Avih(const std::vector<uint8_t>& file, unsigned field) {
  return static_cast<uint32_t>(file.at(32 + field)) | (uint32_t(file.at(33 + field)) << 8) |
         (uint32_t(file.at(34 + field)) << 16) | (uint32_t(file.at(35 + field)) << 24);
}
const unsigned kMicroSec = 0, kAvihFlags = 12, kTotalFrames = 16, kAvihSuggested = 28;

}  // namespace capi_test

#endif
