// A real process writes a compressed stream with codec data, key and delta
// frames and dropped frames through the C interface and is killed for real
// (SIGKILL, TerminateProcess): between chunks, while it writes, around
// rollovers and during close. orvella_recover makes each file byte for
// byte the file close writes for the chunks it holds.
#include <gtest/gtest.h>

#include <string>

#include "capi_files.h"
#include "kill_plan.h"
#include "recovery/child_process.h"
#include "support/test_support.h"

namespace {

using namespace capi_test;
using recovery_test::ChildProcess;
using recovery_test::SiblingProgram;

struct Kill {
  uint32_t acknowledged = 0;
  bool closed = false;
};

// pauseAt >= 0: killed once it stops there; else killed after `after`
// acknowledged chunks while it runs on; kKillChunks: during close.
Kill KillAt(const fs::path& file, long pauseAt, uint32_t after, bool allPSlices = false) {
  ChildProcess child;
  Kill k;
  std::vector<std::string> args = {file.u8string(), std::to_string(pauseAt)};
  if (allPSlices) args.push_back("p");
  EXPECT_TRUE(child.Start(SiblingProgram("capi_kill_child"), args));
  char c;
  while (child.ReadByte(&c)) {
    if (c == 'a') ++k.acknowledged;
    if (c == 'p' || (c == 'c' && after == kKillChunks) ||
        (pauseAt < 0 && after < kKillChunks && k.acknowledged >= after))
      break;
  }
  child.Kill();
  while (child.ReadByte(&c)) {
    if (c == 'a') ++k.acknowledged;
    if (c == 'd') k.closed = true;
  }
  return k;
}

// The closed file of the first n chunks.
std::vector<uint8_t> Closed(const fs::path& file, uint32_t n) {
  orvella_desc* d = nullptr;
  orvella_writer* w = nullptr;
  EXPECT_EQ(ORVELLA_OK, orvella_desc_create(&d, 1));
  EXPECT_EQ(ORVELLA_OK, KillDescription(d));
  EXPECT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  EXPECT_EQ(ORVELLA_OK, orvella_open(w, file.u8string().c_str(), d));
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(ORVELLA_OK, KillWrite(w, i)) << i;
  EXPECT_EQ(ORVELLA_OK, orvella_close(w));
  orvella_writer_release(w);
  orvella_desc_release(d);
  return orvella_test::ReadAll(file);
}

TEST(KilledCapture, RecoversToTheClosedFile) {
  orvella_test::TempDir dir;
  const fs::path file = dir.file("killed.avi"), closed = dir.file("closed.avi");
  // Pauses in the first segment, just past a rollover (12500 frames, 25000
  // chunks), in the last segment; kills while it runs; one during close.
  struct Point {
    long pauseAt;
    uint32_t after;
  };
#if defined(ORVELLA_CAPI_FEW_KILLS)
  // Under Wine each start and each reference file costs seconds.
  std::vector<Point> points = {{997, 0}, {25002, 0}, {-1, 30000}, {-1, kKillChunks}};
#else
  std::vector<Point> points = {{1, 0},     {997, 0},     {25001, 0},   {25002, 0},
                               {51000, 0}, {-1, 3000},   {-1, 25010},  {-1, 52000},
                               {-1, kKillChunks}};
#endif
  uint32_t repaired = 0;
  for (const Point& p : points) {
    SCOPED_TRACE("pause at " + std::to_string(p.pauseAt) + ", after " + std::to_string(p.after));
    std::error_code ignored;
    fs::remove(file, ignored);
    Kill k = KillAt(file, p.pauseAt, p.after);
    orvella_recovery_report report;
    int rc = orvella_recover(file.u8string().c_str(), 0, &report);
    ASSERT_TRUE(rc == ORVELLA_OK || rc == ORVELLA_ERR_COMPLETE)
        << orvella_errstr(rc) << ": " << report.message;
    EXPECT_EQ(rc, report.status);
    uint32_t held = 0;
    for (unsigned s = 0; s < report.stream_count; ++s) held += report.chunks[s];
    if (rc == ORVELLA_ERR_COMPLETE) held = kKillChunks;
    ASSERT_GE(held, k.acknowledged);
    ++repaired;
    std::vector<uint8_t> recovered = orvella_test::ReadAll(file);
    std::vector<uint8_t> expected = Closed(closed, held);
    ASSERT_EQ(expected.size(), recovered.size()) << held << " chunks";
    size_t first = 0;
    while (first < expected.size() && expected[first] == recovered[first]) ++first;
    EXPECT_EQ(expected.size(), first) << "first difference at byte " << first << ", " << held
                                      << " chunks";
    if (p.pauseAt == 25002) {
      // Past the rollover the second segment's flags come from its chunks.
      EXPECT_EQ(1, report.opendml);
      EXPECT_EQ(2u, report.segments);
    }
  }
  printf("[ figures  ] %u kills recovered to the closed file\n", repaired);
}

// The segments a checkpoint indexed keep the key frames their standard
// indexes give; the last one's come from the pictures (here all P slices,
// so none is a key frame: what a repair cannot know).
TEST(KilledCapture, FinishedSegmentsKeepTheirKeyFrames) {
  orvella_test::TempDir dir;
  const fs::path file = dir.file("killed.avi");
  Kill k = KillAt(file, 51000, 0, true);
  ASSERT_EQ(51000u, k.acknowledged);
  orvella_recovery_report report;
  ASSERT_EQ(ORVELLA_OK, orvella_recover(file.u8string().c_str(), 0, &report)) << report.message;
  ASSERT_EQ(3u, report.segments);
  std::vector<uint8_t> f = orvella_test::ReadAll(file);
  std::vector<Listed> video = StandardIndexes(f, 0);
  ASSERT_EQ(25500u, video.size());
  uint32_t wrong = 0;
  for (uint32_t frame = 0; frame < video.size(); ++frame) {
    const uint32_t chunk = 2 * frame;
    const bool key = frame < 25000 ? KillKey(chunk) && !KillDropped(chunk) : false;
    if ((video[frame].flags == 0) != key) ++wrong;
  }
  EXPECT_EQ(0u, wrong);
  // idx1 of the first segment agrees.
  std::vector<Listed> idx1 = Idx1(f);
  ASSERT_EQ(25000u, idx1.size());
  for (uint32_t i = 0; i < idx1.size(); i += 2)
    EXPECT_EQ(KillKey(i) && !KillDropped(i) ? 0x10u : 0u, idx1[i].flags) << i;
}

}  // namespace
