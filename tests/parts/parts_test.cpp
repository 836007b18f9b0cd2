// Recordings in parts: the parts of each recording of the table add up to
// one capture of the same calls, chunk for chunk and byte for byte; each
// part begins with a key frame and holds exactly the audio of its own
// video frames; the limits end parts where they should.
#include <gtest/gtest.h>

#include "parts_files.h"
#include "support/test_support.h"

namespace {

using namespace parts_test;

class PartsTable : public ::testing::TestWithParam<Case> {};

TEST_P(PartsTable, AddUpToOneCapture) {
  const Case c = GetParam();
  const std::vector<Call> calls = Plan(c);
  orvella_test::TempDir dir;
  const unsigned streams = unsigned(c.audio.size()) + 1;
  ASSERT_NO_FATAL_FAILURE(WriteWhole(dir.file("whole.avi"), c, calls));
  std::vector<PartSeen> parts = WriteParts(dir.file("part-%03d.avi").u8string(), c, calls);
  ASSERT_GE(parts.size(), 2u);
  const Walked whole = Walk(dir.file("whole.avi"), streams);
  ASSERT_EQ(c.frames, whole.videoFrames());

  std::vector<Walked> walked;
  uint64_t frame = 0;
  for (size_t k = 0; k < parts.size(); ++k) {
    char name[32];
    snprintf(name, sizeof name, "part-%03zu.avi", k);
    EXPECT_EQ(dir.file(name).u8string(), parts[k].name);
    EXPECT_EQ(frame, parts[k].firstFrame) << k;
    walked.push_back(Walk(parts[k].name, streams));
    const Walked& w = walked.back();
    EXPECT_TRUE(w.firstVideoKey) << k;
    ASSERT_GT(w.videoFrames(), 0u);
    EXPECT_FALSE(w.chunks[0][0].empty()) << "part " << k << " begins with a dropped frame";
    uint64_t next = frame + w.videoFrames();
    // Exactly the sample frames of its own video frames.
    for (size_t a = 0; a < c.audio.size(); ++a) {
      const Audio& au = c.audio[a];
      uint64_t from = frame * au.rate * RateDen(c) / RateNum(c);
      uint64_t to = next * au.rate * RateDen(c) / RateNum(c);
      uint64_t have = w.Joined(unsigned(a + 1)).size() / BlockOf(au);
      // The last part holds the rest, however far the audio went.
      if (k + 1 == parts.size()) to = whole.Joined(unsigned(a + 1)).size() / BlockOf(au);
      EXPECT_EQ(to - from, have) << "part " << k << " stream " << a + 1;
    }
    // The limits: a part ends at the first key frame the limit allows.
    if (k + 1 < parts.size()) {
      uint32_t key = c.video == Video::kH264 ? c.keyEvery : 1;
      if (c.maxMs && !c.maxBytes) {
        uint64_t limit = (c.maxMs * RateNum(c) + RateDen(c) * 1000 - 1) / (RateDen(c) * 1000);
        EXPECT_GE(w.videoFrames(), limit) << k;
        EXPECT_LT(w.videoFrames(), limit + key) << k;
      }
      if (c.maxBytes) {
        EXPECT_LE(fs::file_size(parts[k].name), c.maxBytes) << k;
      }
    }
    frame = next;
  }
  EXPECT_EQ(c.frames, frame);

  // Concatenated, the parts are the unsplit capture: every video chunk, and
  // every audio stream's bytes; chunk for chunk where the host's audio
  // chunks follow the frames.
  for (unsigned s = 0; s < streams; ++s) {
    std::vector<std::vector<uint8_t>> joined;
    for (const Walked& w : walked) joined.insert(joined.end(), w.chunks[s].begin(), w.chunks[s].end());
    bool cadence = s == 0 || c.audio[s - 1].chunk == 0;
    if (cadence) {
      EXPECT_TRUE(joined == whole.chunks[s]) << "stream " << s;
    }
    std::vector<uint8_t> bytes;
    for (const Walked& w : walked) {
      std::vector<uint8_t> b = w.Joined(s);
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
    EXPECT_TRUE(bytes == whole.Joined(s)) << "stream " << s;
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, PartsTable, ::testing::ValuesIn(Table()),
                         [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

}  // namespace
