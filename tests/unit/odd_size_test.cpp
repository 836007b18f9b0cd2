// Chunks of odd data size: each is followed by a zero pad byte, and every
// position after it (the next chunk, the index chunks, the next segment,
// the list and RIFF sizes) counts that byte.
#include <gtest/gtest.h>

#include <functional>

#include "capture_fixtures.h"
#include "orvella.h"
#include "support/test_support.h"

using namespace orvella_test;

namespace {

struct Sample {
  uint32_t size;
  uint8_t stream;
};

struct OddSizeRow {
  const char* name;
  std::function<Orvella::Param*()> param;
  std::vector<Sample> samples;  // written in turn, each `repeat` times
  unsigned repeat;
  size_t segments;
};

void PrintTo(const OddSizeRow& row, std::ostream* os) { *os << row.name; }

Orvella::Param* VideoWithAudio(Orvella::MediaType type, unsigned long w, unsigned long h,
                               bool openDml, unsigned short channels, unsigned short bits) {
  Orvella::Param* p = CreateParam(type, false, w, h, openDml);
  if (p && !p->SetAudioParam(channels, 11025, bits, 0)) {
    p->Release();
    return nullptr;
  }
  return p;
}

class AviFileOddSizes : public testing::TestWithParam<OddSizeRow> {};

TEST_P(AviFileOddSizes, PadEveryOddChunkAndCountThePad) {
  const OddSizeRow& row = GetParam();
  Capture c(row.param());
  ASSERT_TRUE(c.opened());
  std::vector<Sample> written;
  for (unsigned i = 0; i < row.repeat; ++i) {
    for (const Sample& s : row.samples) {
      ASSERT_EQ(0u, c.Write(s.size, s.stream, static_cast<uint8_t>(0x41 + written.size() % 50)));
      written.push_back(s);
    }
  }
  ASSERT_TRUE(c.Close());
  std::vector<uint8_t> bytes = c.Bytes();
  std::vector<Segment> segments = Walk(bytes);  // steps over pad bytes, which must be 0
  ASSERT_EQ(row.segments, segments.size());

  size_t n = 0;
  for (size_t j = 0; j < segments.size(); ++j) {
    SCOPED_TRACE(testing::Message() << "segment " << j);
    const Segment& seg = segments[j];
    EXPECT_EQ(0u, seg.at % 2);
    std::vector<Chunk> samples = seg.Samples();
    const Chunk* movi = seg.Find("movi");
    ASSERT_NE(nullptr, movi);
    for (size_t i = 0; i < samples.size(); ++i, ++n) {
      ASSERT_LT(n, written.size());
      EXPECT_EQ(written[n].size, samples[i].size) << n;
      EXPECT_EQ(0x41 + n % 50, bytes[samples[i].at + 8]) << n;
      EXPECT_EQ(0u, samples[i].at % 2) << n;
      if (i + 1 < samples.size()) {
        EXPECT_EQ(samples[i].at + 8 + samples[i].size + samples[i].size % 2, samples[i + 1].at) << n;
      }
    }
    // The index chunks point at each chunk and give its unpadded size.
    const Orvella::StreamInfo& info = c.param().GetStreamInfo();
    const unsigned streams = info.audioCount + (info.videoFormat ? 1 : 0);
    for (unsigned s = 0; info.openDml && s < streams; ++s) {
      std::string id = "ix0" + std::to_string(s);
      const Chunk* ix = seg.Find(id);
      ASSERT_NE(nullptr, ix) << id;
      uint64_t base = U64(bytes, ix->at + 20);
      uint32_t k = 0;
      for (const Chunk& sample : samples) {
        if (static_cast<unsigned>(sample.id[1] - '0') != s) continue;
        uint64_t entry = ix->at + 32 + 8 * uint64_t(k++);
        EXPECT_EQ(sample.at + 8, base + U32(bytes, entry)) << id << " entry " << k;
        EXPECT_EQ(sample.size, U32(bytes, entry + 4)) << id << " entry " << k;
      }
      EXPECT_EQ(k, EntriesInUse(bytes, *ix));
    }
    if (j == 0) {
      std::vector<LegacyRecord> records = LegacyRecords(bytes, seg);
      ASSERT_EQ(samples.size(), records.size());
      uint64_t base = c.param().GetStreamInfo().openDml ? 0 : movi->at + 8;
      for (size_t i = 0; i < records.size(); ++i) {
        EXPECT_EQ(samples[i].at, base + records[i].offset) << i;
        EXPECT_EQ(samples[i].size, records[i].size) << i;
      }
    }
  }
  EXPECT_EQ(written.size(), n);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AviFileOddSizes,
    testing::Values(
        // 8-bit mono at 11025 Hz: 441-byte chunks per PAL frame.
        OddSizeRow{"Avi10Mono8Bit",
                   [] { return VideoWithAudio(Orvella::YUY2, 4, 2, false, 1, 8); },
                   {{16, 0}, {441, 1}}, 91, 1},
        // 24-bit mono and 3-channel 8-bit: three bytes a sample frame.
        OddSizeRow{"Avi10Mono24Bit",
                   [] { return VideoWithAudio(Orvella::YUY2, 4, 2, false, 1, 24); },
                   {{16, 0}, {1323, 1}, {16, 0}, {1326, 1}}, 5, 1},
        // Raw 3 x 3 RGB24 frames of 27 bytes.
        OddSizeRow{"Avi10OddFrames",
                   [] { return VideoWithAudio(Orvella::RGB24, 3, 3, false, 3, 8); },
                   {{27, 0}, {1323, 1}}, 7, 1},
        OddSizeRow{"OpenDmlMono8Bit",
                   [] { return VideoWithAudio(Orvella::YUY2, 4, 2, true, 1, 8); },
                   {{16, 0}, {441, 1}}, 91, 1},
        // Every chunk rolls over: each "AVIX" follows an odd chunk.
        OddSizeRow{"OpenDmlSegmentsAfterOddChunks",
                   [] { return AudioOnly(true, kHugeReserveRate); },
                   {{kRollingSample + 1, 0}}, 4, 4}),
    [](const testing::TestParamInfo<OddSizeRow>& i) { return std::string(i.param.name); });

// Even sizes take no pad: the chunks lie back to back as before.
TEST(AviFileOddSizes, EvenChunksTakeNoPad) {
  Capture c(TinyVideoAndAudio(false, false, 0));
  ASSERT_TRUE(c.opened());
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(0u, c.Write(8, 0));
    ASSERT_EQ(0u, c.Write(7680, 1));
  }
  ASSERT_TRUE(c.Close());
  std::vector<uint8_t> bytes = c.Bytes();
  std::vector<Chunk> samples = Walk(bytes).at(0).Samples();
  ASSERT_EQ(6u, samples.size());
  for (size_t i = 1; i < samples.size(); ++i)
    EXPECT_EQ(samples[i - 1].at + 8 + samples[i - 1].size, samples[i].at);
}

}  // namespace
