// Pre-roll: until the trigger nothing reaches the disk; the file then
// begins at the newest key frame at least the pre-roll back, every audio
// stream from that frame's time to the sample, and goes on live; the memory
// kept stays within its bound.
#include <gtest/gtest.h>

#include "parts_files.h"
#include "support/test_support.h"

namespace {

using namespace parts_test;

struct Preroll {
  const char* name;
  Case c;
  uint32_t ms;
  uint64_t bound;
  uint32_t triggerAt;  // frames written before the trigger
  uint32_t expectFirst;
  bool split;
};

std::vector<Preroll> Cases() {
  const Audio stereo{2, 48000, 16, 0}, own{1, 44100, 16, 1000};
  Case h264{"", Video::kH264, false, 25, {stereo, own}, 260, 0, true, 0, 0};
  Case ntsc{"", Video::kMjpeg, true, 0, {stereo}, 200, 0, false, 0, 0};
  Case gop2{"", Video::kH264, true, 60, {stereo}, 400, 6, false, 0, 0};
  return {
      // Key frames at 0, 25, ... 150, 175, 200: 2 s back from 210 is 160.
      {"H264TwoSeconds", h264, 2000, 0, 210, 150, false},
      // Every frame a key frame: exactly 1.5 s, 45 frames at NTSC (44.955).
      {"MjpegNtsc", ntsc, 1500, 0, 120, 75, false},
      // Key frames every 60 with dropped frames: 3 s back from 300 is 210.1.
      {"H264KeyEveryTwoSeconds", gop2, 3000, 0, 300, 180, false},
      // The bound holds less than 10 s: the oldest groups go.
      {"BoundWins", h264, 10000, 600000, 210, 175, false},
      // A trigger before any key frame waits for the first.
      {"TriggerBeforeKeyFrame", h264, 2000, 0, 0, 0, false},
      // With parts: the first part begins at the pre-roll's key frame.
      {"InParts", h264, 2000, 0, 210, 150, true},
  };
}

void PrintTo(const Preroll& p, std::ostream* os) { *os << p.name; }

class PrerollStart : public ::testing::TestWithParam<Preroll> {};

TEST_P(PrerollStart, AtTheKeyFrameWithItsAudio) {
  const Preroll p = GetParam();
  Case c = p.c;
  if (p.split) c.maxMs = 1000;
  const std::vector<Call> calls = Plan(c);
  const unsigned streams = unsigned(c.audio.size()) + 1;
  orvella_test::TempDir dir;
  ASSERT_NO_FATAL_FAILURE(WriteWhole(dir.file("whole.avi"), c, calls));

  orvella_desc* d = nullptr;
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_desc_create(&d, 1));
  ASSERT_EQ(ORVELLA_OK, Describe(c, d));
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  ASSERT_EQ(ORVELLA_OK, orvella_set_preroll(w, p.ms, p.bound));
  if (p.split) {
    ASSERT_EQ(ORVELLA_OK, orvella_set_split(w, 0, c.maxMs));
  }
  const std::string path = dir.file(p.split ? "pre-%d.avi" : "pre.avi").u8string();
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, path.c_str(), d));
  uint32_t frames = 0;
  bool triggered = false;
  uint64_t peak = 0;
  for (size_t i = 0; i < calls.size(); ++i) {
    if (!triggered && frames == p.triggerAt && calls[i].stream == 0) {
      EXPECT_FALSE(fs::exists(dir.file(p.split ? "pre-0.avi" : "pre.avi")));
      orvella_part_info info;
      ASSERT_EQ(ORVELLA_OK, orvella_part_status(w, &info));
      peak = info.preroll_peak;
      ASSERT_EQ(ORVELLA_OK, orvella_trigger(w));
      EXPECT_EQ(ORVELLA_ERR_STATE, orvella_trigger(w));
      triggered = true;
    }
    ASSERT_EQ(ORVELLA_OK, Put(w, calls, i)) << i << ": " << orvella_writer_message(w);
    if (calls[i].stream == 0) ++frames;
  }
  ASSERT_EQ(ORVELLA_OK, orvella_close(w)) << orvella_writer_message(w);
  orvella_writer_release(w);
  orvella_desc_release(d);
  if (p.bound) {
    EXPECT_LE(peak, p.bound);
    EXPECT_GT(peak, p.bound / 2);
  }

  // The file, or its parts joined, is the unsplit capture from the frame.
  Walked whole = Walk(dir.file("whole.avi"), streams);
  std::vector<Walked> files;
  if (p.split)
    for (int k = 0; fs::exists(dir.file("pre-" + std::to_string(k) + ".avi")); ++k)
      files.push_back(Walk(dir.file("pre-" + std::to_string(k) + ".avi"), streams));
  else
    files.push_back(Walk(path, streams));
  ASSERT_FALSE(files.empty());
  if (p.split) {
    EXPECT_GE(files.size(), 2u);
  }
  EXPECT_TRUE(files[0].firstVideoKey);
  for (unsigned s = 0; s < streams; ++s) {
    std::vector<uint8_t> joined;
    for (const Walked& f : files) {
      std::vector<uint8_t> b = f.Joined(s);
      joined.insert(joined.end(), b.begin(), b.end());
    }
    std::vector<uint8_t> all = whole.Joined(s);
    size_t from;
    if (s == 0) {
      std::vector<std::vector<uint8_t>> video;
      for (const Walked& f : files)
        video.insert(video.end(), f.chunks[0].begin(), f.chunks[0].end());
      ASSERT_EQ(c.frames - p.expectFirst, video.size());
      EXPECT_TRUE(std::equal(video.begin(), video.end(), whole.chunks[0].begin() + p.expectFirst));
      continue;
    }
    const Audio& a = c.audio[s - 1];
    from = size_t(uint64_t(p.expectFirst) * a.rate * RateDen(c) / RateNum(c)) * BlockOf(a);
    ASSERT_EQ(all.size() - from, joined.size()) << "stream " << s;
    EXPECT_TRUE(std::equal(joined.begin(), joined.end(), all.begin() + from)) << "stream " << s;
  }
}

INSTANTIATE_TEST_SUITE_P(Recordings, PrerollStart, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Preroll>& i) { return i.param.name; });

TEST(Preroll, NeverTriggeredWritesNothing) {
  Case c{"", Video::kMjpeg, false, 0, {{2, 48000, 16, 0}}, 50, 0, false, 0, 0};
  const std::vector<Call> calls = Plan(c);
  orvella_test::TempDir dir;
  orvella_desc* d = nullptr;
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_desc_create(&d, 1));
  ASSERT_EQ(ORVELLA_OK, Describe(c, d));
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  ASSERT_EQ(ORVELLA_OK, orvella_set_preroll(w, 1000, 0));
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, dir.file("x.avi").u8string().c_str(), d));
  EXPECT_EQ(ORVELLA_ERR_STATE, orvella_set_preroll(w, 500, 0));
  for (size_t i = 0; i < calls.size(); ++i) ASSERT_EQ(ORVELLA_OK, Put(w, calls, i));
  EXPECT_EQ(ORVELLA_OK, orvella_close(w));
  EXPECT_FALSE(fs::exists(dir.file("x.avi")));
  orvella_writer_release(w);
  orvella_desc_release(d);
}

}  // namespace
