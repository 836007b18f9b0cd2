// The read layer's walkers and header decoders on hand-made bytes: where a
// walk goes after an odd-sized chunk under each pad rule, how it ends on a
// chunk that claims too much or on a cut header, and the one size rule of
// the decoders (the shortest data each takes, and what it flags).
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "read/list_walk.h"
#include "read/header_fields.h"
#include "read/riff_walk.h"

namespace {

using orvella::read::ChunkHeader;
using orvella::read::ListWalk;
using orvella::read::MemorySource;
using orvella::read::PadByte;

struct Bytes {
  std::vector<uint8_t> b;
  Bytes& Chunk(const char* id, uint32_t size, uint8_t fill = 'x') {
    b.insert(b.end(), id, id + 4);
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(size >> (8 * i)));
    b.insert(b.end(), size, fill);
    return *this;
  }
  Bytes& Raw(const char* text, size_t n) {
    b.insert(b.end(), text, text + n);
    return *this;
  }
};

// Each id the walk gives, "!" after one that runs past the end, then
// "+N" for N bytes left that are too few for a header.
std::string Walk(const std::vector<uint8_t>& b, PadByte pad) {
  MemorySource source(b.data(), b.size());
  ListWalk walk(source, 0, b.size(), pad);
  ChunkHeader c;
  std::string out;
  while (walk.Next(&c)) {
    out += (out.empty() ? "" : " ") + std::string(reinterpret_cast<const char*>(c.id), 4);
    if (c.truncated()) out += "!";
  }
  if (walk.left() != 0) out += " +" + std::to_string(walk.left());
  return out;
}

TEST(ListWalk, PadRulesAfterAnOddChunk) {
  struct Case {
    const char* name;
    Bytes bytes;
    PadByte pad;
    std::string walked;
  };
  const Bytes padded = Bytes().Chunk("odd1", 3).Raw("\0", 1).Chunk("next", 2);
  const Bytes unpadded = Bytes().Chunk("odd1", 3).Chunk("next", 2);
  const Case kCases[] = {
      {"PaddedAlways", padded, PadByte::kAlways, "odd1 next"},
      {"PaddedWhenZero", padded, PadByte::kWhenZero, "odd1 next"},
      // Without a pad byte the next id starts at once: the tolerant rule
      // finds it, the strict one reads from its second byte (a header of
      // nonsense that runs past the end), as does no rule where one is.
      {"UnpaddedWhenZero", unpadded, PadByte::kWhenZero, "odd1 next"},
      {"UnpaddedAlways", unpadded, PadByte::kAlways, "odd1 ext\x02!"},
      {"PaddedNoRule", padded, PadByte::kNone, std::string("odd1 \0nex!", 10)},
      // The pad byte of the last chunk may be missing at the end.
      {"LastUnpadded", Bytes().Chunk("even", 2).Chunk("odd1", 1), PadByte::kAlways, "even odd1"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.walked, Walk(c.bytes.b, c.pad));
  }
}

TEST(ListWalk, EndsOnAChunkPastItsParentOrACutHeader) {
  // A size that claims more than the parent holds: given once, marked.
  Bytes past = Bytes().Chunk("good", 4).Chunk("long", 4);
  past.b[past.b.size() - 8] = 200;
  EXPECT_EQ("good long!", Walk(past.b, PadByte::kWhenZero));
  // Five bytes behind the last chunk are no header.
  EXPECT_EQ("good +5", Walk(Bytes().Chunk("good", 4).Raw("abcde", 5).b, PadByte::kWhenZero));
  // A list's form is there when four bytes of room are.
  Bytes list = Bytes().Chunk("LIST", 4).Chunk("LIST", 0);
  memcpy(&list.b[8], "strl", 4);
  MemorySource source(list.b.data(), list.b.size());
  ListWalk walk(source, 0, list.b.size(), PadByte::kAlways);
  ChunkHeader c;
  ASSERT_TRUE(walk.Next(&c));
  EXPECT_TRUE(c.IsList("strl"));
  ASSERT_TRUE(walk.Next(&c));
  EXPECT_FALSE(c.IsList("strl"));  // size 0 and no room: no list
  EXPECT_FALSE(walk.Next(&c));
}

TEST(RiffWalk, AZeroAfterAnOddSegmentIsItsPadByteOnlyWhenAsked) {
  Bytes b = Bytes().Chunk("RIFF", 5).Raw("\0", 1).Chunk("RIFF", 4);
  memcpy(&b.b[8], "AVI ", 4);
  memcpy(&b.b[22], "AVIX", 4);
  MemorySource source(b.b.data(), b.b.size());
  orvella::read::RiffSegment s;
  orvella::read::RiffWalk exact(source);
  ASSERT_TRUE(exact.Next(&s));
  EXPECT_FALSE(exact.Next(&s));
  EXPECT_EQ(orvella::read::RiffStop::kNotRiff, exact.stop());
  EXPECT_EQ(13u, exact.at());
  orvella::read::RiffWalk tolerant(source, PadByte::kWhenZero);
  ASSERT_TRUE(tolerant.Next(&s));
  ASSERT_TRUE(tolerant.Next(&s));
  EXPECT_EQ(0, memcmp(s.form, "AVIX", 4));
  EXPECT_FALSE(tolerant.Next(&s));
  EXPECT_EQ(orvella::read::RiffStop::kEndOfFile, tolerant.stop());
  // Where it stops on a segment past the end, it says which header.
  Bytes cut = Bytes().Chunk("RIFF", 4);
  memcpy(&cut.b[8], "AVI ", 4);
  cut.b[4] = 100;
  MemorySource cutSource(cut.b.data(), cut.b.size());
  orvella::read::RiffWalk walk(cutSource, PadByte::kWhenZero);
  EXPECT_FALSE(walk.Next(&s));
  EXPECT_EQ(orvella::read::RiffStop::kPastEnd, walk.stop());
  EXPECT_EQ(100u, walk.stopped().size);
}

// Whether decoder D takes n bytes.
template <typename T, bool (*D)(const uint8_t*, size_t, T*)>
bool Takes(const uint8_t* p, size_t n) {
  T decoded;
  return D(p, n, &decoded);
}

// The shortest data each decoder takes: one byte less is refused.
TEST(HeaderFields, EachDecoderTakesItsStructureAndNoLess) {
  namespace r = orvella::read;
  uint8_t data[128];
  for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i + 1);
  struct Case {
    const char* name;
    size_t least;
    bool (*takes)(const uint8_t*, size_t);
  };
  const Case kCases[] = {
      {"avih", 56, Takes<r::MainHeader, r::DecodeMainHeader>},
      {"strh without its frame rectangle", 48, Takes<r::StreamHeader, r::DecodeStreamHeader>},
      {"BITMAPINFOHEADER", 40, Takes<r::BitmapInfo, r::DecodeBitmapInfo>},
      {"WAVEFORMAT", 14, Takes<r::WaveFormat, r::DecodeWaveFormat>},
      {"index header", 24, Takes<r::IndexHeader, r::DecodeIndexHeader>},
      {"dmlh", 4, Takes<r::OdmlHeader, r::DecodeOdmlHeader>},
      {"vprp without field descriptions", 36,
       Takes<r::VideoProperties, r::DecodeVideoProperties>},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.takes(data, c.least));
    EXPECT_FALSE(c.takes(data, c.least - 1));
  }
}

// The audio format's shorter forms, each with what it holds.
TEST(HeaderFields, WaveFormatFlagsWhatItsSizeHolds) {
  uint8_t f[40] = {};
  f[0] = 0xFE, f[1] = 0xFF;  // WAVE_FORMAT_EXTENSIBLE
  f[12] = 4;                 // nBlockAlign
  f[14] = 16;                // wBitsPerSample
  f[16] = 22;                // cbSize
  f[18] = 12;                // wValidBitsPerSample
  struct Case {
    size_t size;
    bool bits, cbSize, extensible;
  };
  const Case kCases[] = {
      {14, false, false, false},  // WAVEFORMAT
      {16, true, false, false},   // PCMWAVEFORMAT
      {18, true, true, false},    // WAVEFORMATEX
      {39, true, true, false},
      {40, true, true, true},  // WAVEFORMATEXTENSIBLE
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.size);
    orvella::read::WaveFormat w;
    ASSERT_TRUE(orvella::read::DecodeWaveFormat(f, c.size, &w));
    EXPECT_EQ(4u, w.blockAlign);
    EXPECT_EQ(c.bits, w.hasBitsPerSample);
    EXPECT_EQ(c.bits ? 16u : 0u, w.bitsPerSample);
    EXPECT_EQ(c.cbSize, w.hasCbSize);
    EXPECT_EQ(c.extensible, w.extensible);
    EXPECT_EQ(c.extensible ? 12u : 0u, w.validBitsPerSample);
  }
}

}  // namespace
