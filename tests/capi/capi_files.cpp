/*
 * Writes a plan of chunks to an AVI file through the C or the C++ interface, reads the file back
 * whole, and finds headers and index entries in those bytes. Both writers number chunks by their
 * place in the plan, so one plan gives the same payloads either way. The readers step over chunks
 * by their stored sizes and must start on a chunk boundary.
 */
#include "capi_files.h"

#include <gtest/gtest.h>

#include <cstring>

#include "base/le_bytes.h"
#include "support/test_support.h"

namespace capi_test {

using orvella_test::Code;
using orvella_test::ReadAll;
using orvella_test::U16;
using orvella_test::U32;
using orvella_test::U64;

std::vector<uint8_t> ChunkBytes(size_t index, uint32_t size) {
  // The chunk's number first, then a pattern of it.
  std::vector<uint8_t> b(size, static_cast<uint8_t>(index * 7 + 1));
  // Little-endian, cut short when size is under 4. Index 300 gives 2C 01 00 00, then the fill 0x35
  // (300 * 7 + 1 = 2101, low byte).
  for (uint32_t i = 0; i < size && i < 4; ++i) b[i] = static_cast<uint8_t>(index >> (8 * i));
  return b;
}

std::vector<Chunk> Interleaved(uint32_t frames, uint32_t videoSize,
                               const std::vector<uint32_t>& audioSizes, uint32_t keyEvery,
                               bool video) {
  std::vector<Chunk> plan;
  for (uint32_t f = 0; f < frames; ++f) {
    // Stream numbers restart with each frame: video takes 0 and audio follows from 1, or audio
    // starts at 0 without video.
    unsigned s = 0;
    if (video) {
      // keyEvery is tested first, as a modulo by 0 is undefined. With 5, frames 0, 5 and 10 carry
      // no flag.
      unsigned flags = keyEvery && f % keyEvery ? ORVELLA_FLAG_DELTA : 0;
      plan.push_back(Chunk{s++, videoSize, flags, 0});
    }
    for (uint32_t a : audioSizes) plan.push_back(Chunk{s++, a, 0, 0});
  }
  return plan;
}

std::vector<uint8_t> WriteWithC(const fs::path& file, const orvella_desc* desc,
                                const std::vector<Chunk>& plan) {
  orvella_writer* w = nullptr;
  EXPECT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  int rc = orvella_open(w, file.u8string().c_str(), desc);
  EXPECT_EQ(ORVELLA_OK, rc) << orvella_writer_message(w);
  if (rc == ORVELLA_OK) {
    for (size_t i = 0; i < plan.size(); ++i) {
      const Chunk& c = plan[i];
      // A dropped count wins over size and flags. The entry still uses up an index, so later
      // chunks keep the number of their place in the plan.
      if (c.dropped) {
        rc = orvella_write_dropped(w, c.stream, c.dropped);
      } else {
        std::vector<uint8_t> data = ChunkBytes(i, c.size);
        rc = orvella_write(w, c.stream, data.data(), c.size, c.flags);
      }
      if (rc != ORVELLA_OK) {
        ADD_FAILURE() << "chunk " << i << ": " << orvella_errstr(rc) << ": "
                      << orvella_writer_message(w);
        break;
      }
    }
    EXPECT_EQ(ORVELLA_OK, orvella_close(w)) << orvella_writer_message(w);
  }
  orvella_writer_release(w);
  return ReadAll(file);
}

std::vector<uint8_t> WriteWithCpp(const fs::path& file, const Orvella::Param& param,
                                  const std::vector<Chunk>& plan) {
  IOrvella* w = CreateOrvella();
  EXPECT_TRUE(w->Open(file.string().c_str(), param));
  for (size_t i = 0; i < plan.size(); ++i) {
    std::vector<uint8_t> data = ChunkBytes(i, plan[i].size);
    unsigned rc = w->Write(data.data(), plan[i].size, static_cast<unsigned char>(plan[i].stream));
    if (rc != ORVELLA_WRITTEN) {
      ADD_FAILURE() << "chunk " << i << ": " << rc;
      break;
    }
  }
  EXPECT_TRUE(w->Close());
  w->Release();
  return ReadAll(file);
}

DescPtr MakeDesc(bool openDml) {
  orvella_desc* d = nullptr;
  EXPECT_EQ(ORVELLA_OK, orvella_desc_create(&d, openDml ? 1 : 0));
  return DescPtr(d);
}

std::vector<uint8_t> Wave(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg,
                          uint16_t blockAlign, uint16_t bits, std::vector<uint8_t> extra) {
  std::vector<uint8_t> b(18 + extra.size());
  orvella::PutU16(&b[0], tag);
  orvella::PutU16(&b[2], channels);
  orvella::PutU32(&b[4], rate);
  orvella::PutU32(&b[8], avg);
  orvella::PutU16(&b[12], blockAlign);
  orvella::PutU16(&b[14], bits);
  orvella::PutU16(&b[16], static_cast<uint16_t>(extra.size()));
  // With no extra bytes b ends at 18, and b[18] would be out of range.
  if (!extra.empty()) memcpy(&b[18], extra.data(), extra.size());
  return b;
}

namespace {
// RIFF pads odd chunks to an even length without counting the pad byte: 5 takes 6.
uint64_t Padded(uint32_t size) { return size + (size & 1u); }
}  // namespace

uint64_t FindList(const std::vector<uint8_t>& file, uint64_t at, const char* type) {
  while (at + 12 <= file.size()) {
    uint32_t size = U32(file, at + 4);
    if (Code(file, at) == "LIST" && Code(file, at + 8) == type) return at;
    at += 8 + Padded(size);
  }
  return 0;
}

std::vector<Listed> Idx1(const std::vector<uint8_t>& file) {
  std::vector<Listed> out;
  uint64_t at = 12;
  // The first RIFF chunk's own size bounds the walk, so later OpenDML segments are not searched.
  uint64_t end = std::min<uint64_t>(file.size(), 8 + uint64_t(U32(file, 4)));
  while (at + 8 <= end) {
    uint32_t size = U32(file, at + 4);
    if (Code(file, at) == "idx1") {
      for (uint64_t r = at + 8; r + 16 <= at + 8 + size; r += 16)
        out.push_back(Listed{Code(file, r), U32(file, r + 4), U32(file, r + 12)});
      return out;
    }
    at += 8 + Padded(size);
  }
  ADD_FAILURE() << "no idx1";
  return out;
}

uint64_t StreamListAt(const std::vector<uint8_t>& file, unsigned stream) {
  uint64_t hdrl = FindList(file, 12, "hdrl");
  uint64_t at = hdrl + 12;
  unsigned s = 0;
  while (at + 12 <= hdrl + 8 + U32(file, hdrl + 4)) {
    // s goes up at strl lists only, since && evaluates s++ last; other chunks in hdrl do not shift
    // the numbering.
    if (Code(file, at) == "LIST" && Code(file, at + 8) == "strl" && s++ == stream) return at;
    at += 8 + Padded(U32(file, at + 4));
  }
  ADD_FAILURE() << "no strl " << stream;
  return 0;
}

uint32_t Strh(const std::vector<uint8_t>& file, unsigned stream, unsigned field) {
  return U32(file, StreamListAt(file, stream) + 20 + field);
}

std::vector<Listed> StandardIndexes(const std::vector<uint8_t>& file, unsigned stream) {
  std::vector<Listed> out;
  // 12 bytes of list header, then strh with 8 of header and 56 of data. indx is expected right
  // after strf.
  uint64_t strf = StreamListAt(file, stream) + 12 + 64;
  uint64_t indx = strf + 8 + Padded(U32(file, strf + 4));
  EXPECT_EQ("indx", Code(file, indx));
  uint32_t records = U32(file, indx + 12);
  for (uint32_t r = 0; r < records; ++r) {
    // indx entries of 16 bytes begin at +32, each with the absolute offset of an ix chunk, whose
    // own 8-byte entries also begin at +32.
    uint64_t ix = U64(file, indx + 32 + 16 * r);
    uint32_t entries = U32(file, ix + 12);
    std::string id = Code(file, ix + 16);
    for (uint32_t e = 0; e < entries; ++e) {
      // The second word is the size, with bit 31 set for a frame that is not a key frame:
      // 0x800003E9 gives flags 1, size 1001.
      uint32_t v = U32(file, ix + 32 + 8 * e + 4);
      out.push_back(Listed{id, v >> 31, v & 0x7FFFFFFFu});
    }
  }
  return out;
}

}  // namespace capi_test
