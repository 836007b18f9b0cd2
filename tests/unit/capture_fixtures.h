// Helpers for the capture tests: stream descriptions, one writer with one
// open file, and a small RIFF walker that checks a finished file's sizes.
#ifndef ORVELLA_TESTS_UNIT_CAPTURE_FIXTURES_H
#define ORVELLA_TESTS_UNIT_CAPTURE_FIXTURES_H

#include <ctype.h>
#include <stdint.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "api/describe_stream_info.h"
#include "orvella.h"
#include "riff/riff_chunk.h"
#include "support/test_support.h"

namespace orvella_test {

// Mono 8-bit PCM of bytesPerSec at chunkRate chunks per 1000 s, the only
// stream: its chunk reserve is bytesPerSec * 1000 / chunkRate + 8, which
// lets a test put the size limits a few bytes ahead of a tiny file.
inline Orvella::Param* AudioOnly(bool openDml, unsigned long bytesPerSec,
                                 unsigned long chunkRate = 1) {
  Orvella::Param* p = CreateParam(Orvella::NoVideo, true, 0, 0, openDml);
  if (p && !p->SetAudioParam(1, bytesPerSec, 8, chunkRate)) {
    p->Release();
    return nullptr;
  }
  return p;
}

// 2 x 2 YUY2 video (8-byte frames) and 48 kHz 16-bit stereo.
inline Orvella::Param* TinyVideoAndAudio(bool ntsc, bool openDml,
                                         unsigned long chunkRate) {
  Orvella::Param* p = CreateParam(Orvella::YUY2, ntsc, 2, 2, openDml);
  if (p && !p->SetAudioParam(2, 48000, 16, chunkRate)) {
    p->Release();
    return nullptr;
  }
  return p;
}

// Every chunk of an AudioOnly(openDml, kHugeReserveRate) file of at least
// 600 bytes pushes its segment past the size limit: each sample of an
// OpenDML file schedules a rollover, and an AVI 1.0 file reports 4 at once.
const unsigned long kHugeReserveRate = 2147483;  // reserve 2147483008
const uint32_t kRollingSample = 600;

// Calls of a rollover before the first chunk of the new segment: its
// "RIFF", "JUNK" and "movi" headers, each a seek and a write.
const uint64_t kSegmentStartCalls = 6;

// Where the first sample chunk of a file described by param lands.
inline uint64_t FirstDataOffset(const Orvella::Param& param) {
  const Orvella::StreamInfo& info = param.GetStreamInfo();
  orvella::RiffChunk first(orvella::DescribeStreamInfo(info, info.openDml));
  return first.body ? first.body->GetDataOffset() : 0;
}

// The index chunks of an OpenDML segment: one "ix##" per stream (32 bytes
// and 8 per entry), and for the first segment an "idx1" (8 + 16 per entry).
inline uint64_t StandardIndexBytes(uint64_t entries, uint64_t streams) {
  return 32 * streams + 8 * entries;
}
inline uint64_t LegacyIndexBytes(uint64_t entries) { return 8 + 16 * entries; }
// The data offset of an "AVIX" segment at start.
inline uint64_t AvixDataOffset(uint64_t start) { return (start + 32 + 2047) / 2048 * 2048; }

// A writer that owns its stream description and one file in a fresh folder.
class Capture {
 public:
  explicit Capture(Orvella::Param* param, const std::string& name = "capture.avi")
      : param_(param), writer_(CreateOrvella()), path_(dir_.file(name)), buffer_(65536) {
    opened_ = param_ && writer_ && writer_->Open(path_.wstring().c_str(), *param_);
  }
  ~Capture() {
    if (writer_) writer_->Release();
    if (param_) param_->Release();
  }
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  bool opened() const { return opened_; }
  IOrvella& writer() { return *writer_; }
  const Orvella::Param& param() const { return *param_; }
  const fs::path& path() const { return path_; }
  const TempDir& dir() const { return dir_; }

  // size bytes of fill on stream; up to 64 KiB without an allocation.
  uint32_t Write(uint32_t size, uint8_t stream = 0, uint8_t fill = 0x5A) {
    if (buffer_.size() < size) buffer_.resize(size);
    std::fill(buffer_.begin(), buffer_.begin() + size, fill);
    return writer_->Write(buffer_.data(), size, stream);
  }
  bool Close() { return writer_->Close(); }
  std::vector<uint8_t> Bytes() const { return ReadAll(path_); }

 private:
  TempDir dir_;
  Orvella::Param* param_;
  IOrvella* writer_;
  fs::path path_;
  bool opened_ = false;
  std::vector<uint8_t> buffer_;
};

// One chunk or list inside a RIFF; `at` is the offset of its header.
struct Chunk {
  std::string id;    // "LIST" for a list
  std::string type;  // the list type, empty for a chunk
  uint64_t at;
  uint32_t size;
};

struct Segment {
  std::string form;  // "AVI " or "AVIX"
  uint64_t at;
  uint32_t size;
  std::vector<Chunk> chunks;  // every chunk and list inside, in file order

  const Chunk* Find(const std::string& idOrType) const {
    for (const Chunk& c : chunks)
      if (c.id == idOrType || c.type == idOrType) return &c;
    return nullptr;
  }
  // The sample chunks ("##db", "##wb") in file order.
  std::vector<Chunk> Samples() const {
    std::vector<Chunk> out;
    for (const Chunk& c : chunks)
      if (c.id.size() == 4 && isdigit(static_cast<unsigned char>(c.id[0])) &&
          isdigit(static_cast<unsigned char>(c.id[1])) &&
          (c.id.compare(2, 2, "db") == 0 || c.id.compare(2, 2, "wb") == 0))
        out.push_back(c);
    return out;
  }
};

namespace detail {
inline bool WalkList(const std::vector<uint8_t>& b, uint64_t at, uint64_t end,
                     Segment& segment, std::string* why) {
  while (at < end) {
    if (end - at < 8) return *why = "chunk header cut at " + std::to_string(at), false;
    Chunk c{Code(b, at), "", at, U32(b, at + 4)};
    uint64_t next = at + 8 + c.size + c.size % 2;  // the pad byte after odd sizes
    if (next > end) return *why = c.id + " at " + std::to_string(at) + " overruns", false;
    if (c.size % 2 && b[next - 1] != 0)
      return *why = "pad byte of " + c.id + " at " + std::to_string(at) + " is not 0", false;
    if (c.id == "LIST") {
      if (c.size < 4) return *why = "short LIST at " + std::to_string(at), false;
      c.type = Code(b, at + 8);
      segment.chunks.push_back(c);
      if (!WalkList(b, at + 12, next, segment, why)) return false;
    } else {
      segment.chunks.push_back(c);
    }
    at = next;
  }
  return true;
}
}  // namespace detail

// The file's RIFFs, back to back and covering the whole file; false with a
// reason when anything does not fit.
inline bool WalkRiff(const std::vector<uint8_t>& b, std::vector<Segment>* out,
                     std::string* why) {
  out->clear();
  uint64_t at = 0;
  while (at < b.size()) {
    if (b.size() - at < 12 || Code(b, at) != "RIFF")
      return *why = "no RIFF at " + std::to_string(at), false;
    Segment s{Code(b, at + 8), at, U32(b, at + 4), {}};
    uint64_t end = at + 8 + static_cast<uint64_t>(s.size);
    if (end > b.size()) return *why = "RIFF at " + std::to_string(at) + " overruns the file", false;
    if (!detail::WalkList(b, at + 12, end, s, why)) return false;
    out->push_back(s);
    at = end;
  }
  return true;
}

// The walk of a finished file, or a test failure.
inline std::vector<Segment> Walk(const std::vector<uint8_t>& bytes) {
  std::vector<Segment> segments;
  std::string why;
  EXPECT_TRUE(WalkRiff(bytes, &segments, &why)) << why;
  EXPECT_FALSE(bytes.empty());
  return segments;
}

// A record of "idx1".
struct LegacyRecord {
  std::string id;
  uint32_t offset, size;
};
inline std::vector<LegacyRecord> LegacyRecords(const std::vector<uint8_t>& b,
                                               const Segment& s) {
  std::vector<LegacyRecord> out;
  const Chunk* idx1 = s.Find("idx1");
  if (!idx1) return out;
  for (uint64_t at = idx1->at + 8; at + 16 <= idx1->at + 8 + idx1->size; at += 16)
    out.push_back({Code(b, at), U32(b, at + 8), U32(b, at + 12)});
  return out;
}

// nEntriesInUse of an "indx" or "ix##" chunk.
inline uint32_t EntriesInUse(const std::vector<uint8_t>& b, const Chunk& c) {
  return U32(b, c.at + 12);
}

}  // namespace orvella_test

#endif
