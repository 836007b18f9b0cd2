// OpenDML segments that end by frame count: 500 seconds of frames each
// (the frame rate rounded up), counted once per frame whatever the number
// of audio streams, and only where every audio chunk follows the frames
// one to one. Tiny chunks keep the size limit far away.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capture_fixtures.h"
#include "orvella.h"

using namespace orvella_test;

namespace {

struct Row {
  const char* name;
  bool ntsc;
  // Audio streams, each its chunk rate (0: one chunk per frame).
  std::vector<unsigned long> audio;
  uint32_t frames;                       // written, each with one chunk of each audio stream
  std::vector<size_t> framesPerSegment;  // video chunks in each segment
};
void PrintTo(const Row& r, std::ostream* os) { *os << r.name; }

const Row kRows[] = {
    {"PalOneAudio", false, {0}, 12501, {12500, 1}},
    {"PalThreeAudio", false, {0, 0, 0}, 12501, {12500, 1}},
    {"NtscOneAudio", true, {0}, 15001, {15000, 1}},
    // An audio stream with a rate of its own: no frame counting at all.
    {"PalRatedAudio", false, {0, 25000}, 12600, {12600}},
    {"PalVideoOnly", false, {}, 12600, {12600}},
};

class FrameRollover : public testing::TestWithParam<Row> {};

TEST_P(FrameRollover, SegmentsHoldTheirFrames) {
  const Row& row = GetParam();
  Orvella::Param* p = CreateParam(Orvella::YUY2, row.ntsc, 2, 2, true);
  ASSERT_NE(nullptr, p);
  for (unsigned long rate : row.audio) ASSERT_TRUE(p->SetAudioParam(1, 8000, 8, rate));
  Capture c(p);
  ASSERT_TRUE(c.opened());
  const uint8_t streams = static_cast<uint8_t>(1 + row.audio.size());
  for (uint32_t i = 0; i < row.frames; ++i)
    for (uint8_t s = 0; s < streams; ++s) ASSERT_EQ(0u, c.Write(s ? 4 : 8, s)) << i;
  ASSERT_TRUE(c.Close());
  std::vector<Segment> segments = Walk(c.Bytes());
  std::vector<size_t> frames;
  for (const Segment& seg : segments) {
    size_t n = 0;
    for (const Chunk& chunk : seg.Samples()) n += chunk.id == "00db";
    frames.push_back(n);
  }
  EXPECT_EQ(row.framesPerSegment, frames);
}

INSTANTIATE_TEST_SUITE_P(Rows, FrameRollover, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
