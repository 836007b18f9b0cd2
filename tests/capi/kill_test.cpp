// A real process writes a compressed stream with codec data, key and delta
// frames and dropped frames through the C interface and is killed for real
// (SIGKILL, TerminateProcess): between chunks, while it writes, around
// rollovers and during close. orvella_recover makes each file byte for
// byte the file close writes for the chunks it holds.
#include <gtest/gtest.h>

#include <string>

#include "capi_files.h"
#include "kill_plan.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace {

using namespace capi_test;
using orvella_test::ChildProcess;
using orvella_test::SiblingProgram;

struct Kill {
  uint32_t acknowledged = 0;
  uint32_t inFile = 0;  // queued: what the progress call counted in the file
  bool closed = false;
};

// pauseAt >= 0: killed once it stops there; else killed after `after`
// acknowledged chunks while it runs on; kKillChunks: during close.
Kill KillAt(const fs::path& file, long pauseAt, uint32_t after, const std::string& options = "") {
  ChildProcess child;
  Kill k;
  std::vector<std::string> args = {file.u8string(), std::to_string(pauseAt)};
  if (!options.empty()) args.push_back(options);
  EXPECT_TRUE(child.Start(SiblingProgram("capi_kill_child"), args));
  char c;
  while (child.ReadByte(&c)) {
    if (c == 'a') ++k.acknowledged;
    if (c == 'i') ++k.inFile;
    if (c == 'p' || (c == 'c' && after == kKillChunks) ||
        (pauseAt < 0 && after < kKillChunks && k.acknowledged >= after))
      break;
  }
  child.Kill();
  while (child.ReadByte(&c)) {
    if (c == 'a') ++k.acknowledged;
    if (c == 'i') ++k.inFile;
    if (c == 'd') k.closed = true;
  }
  return k;
}

// The closed file of the first n chunks.
std::vector<uint8_t> Closed(const fs::path& file, uint32_t n, bool openDml,
                            KillCodec codec = KillCodec::kH264) {
  orvella_desc* d = nullptr;
  orvella_writer* w = nullptr;
  EXPECT_EQ(ORVELLA_OK, orvella_desc_create(&d, openDml ? 1 : 0));
  EXPECT_EQ(ORVELLA_OK, KillDescription(d, codec));
  EXPECT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  EXPECT_EQ(ORVELLA_OK, orvella_open(w, file.u8string().c_str(), d));
  for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(ORVELLA_OK, KillWrite(w, i, false, codec)) << i;
  EXPECT_EQ(ORVELLA_OK, orvella_close(w));
  orvella_writer_release(w);
  orvella_desc_release(d);
  return orvella_test::ReadAll(file);
}

struct Point {
  long pauseAt;
  uint32_t after;
};

// Kills at each point, recovers, and compares with the closed file.
// queued: through a queue, where what the progress call counted in the file
// must survive.
uint32_t KillAndCompare(const std::vector<Point>& points, bool openDml,
                        KillCodec codec = KillCodec::kH264, bool queued = false) {
  orvella_test::TempDir dir;
  const fs::path file = dir.file("killed.avi"), closed = dir.file("closed.avi");
  uint32_t repaired = 0;
  for (const Point& p : points) {
    SCOPED_TRACE("pause at " + std::to_string(p.pauseAt) + ", after " + std::to_string(p.after));
    std::error_code ignored;
    fs::remove(file, ignored);
    std::string options = openDml ? "" : "1";
    if (codec == KillCodec::kMpeg4) options += "x";
    if (queued) options += "q";
    Kill k = KillAt(file, p.pauseAt, p.after, options);
    orvella_recovery_report report;
    int rc = orvella_recover(file.u8string().c_str(), 0, &report);
    EXPECT_TRUE(rc == ORVELLA_OK || rc == ORVELLA_ERR_COMPLETE)
        << orvella_errstr(rc) << ": " << report.message;
    if (rc != ORVELLA_OK && rc != ORVELLA_ERR_COMPLETE) continue;
    EXPECT_EQ(rc, report.status);
    EXPECT_EQ(openDml ? 1 : 0, report.opendml);
    uint32_t held = 0;
    for (unsigned s = 0; s < report.stream_count; ++s) held += report.chunks[s];
    if (rc == ORVELLA_ERR_COMPLETE) held = kKillChunks;
    EXPECT_GE(held, queued ? k.inFile : k.acknowledged);
    if (queued) {
      printf("[ figures  ] killed with %u chunks acknowledged, %u reported in the file, %u "
             "recovered\n", k.acknowledged, k.inFile, held);
    }
    std::vector<uint8_t> recovered = orvella_test::ReadAll(file);
    std::vector<uint8_t> expected = Closed(closed, held, openDml, codec);
    EXPECT_EQ(expected.size(), recovered.size()) << held << " chunks";
    size_t first = 0;
    while (first < expected.size() && first < recovered.size() && expected[first] == recovered[first])
      ++first;
    EXPECT_EQ(expected.size(), first) << "first difference at byte " << first << ", " << held
                                      << " chunks";
    if (openDml && p.pauseAt == 1002 && !queued) {
      // Past the rollover the second segment's flags come from its chunks.
      EXPECT_EQ(2u, report.segments);
    }
    ++repaired;
  }
  return repaired;
}

TEST(KilledCapture, RecoversToTheClosedFile) {
  // Pauses in the first segment, just past a rollover (500 frames, 1000
  // chunks), in the last segment; kills while it runs; one during close.
#if defined(ORVELLA_CAPI_FEW_KILLS)
  // Under Wine each start and each reference file costs seconds.
  std::vector<Point> points = {{97, 0}, {1002, 0}, {-1, 1500}, {-1, kKillChunks}};
#else
  std::vector<Point> points = {{1, 0},    {97, 0},     {1001, 0},   {1002, 0},
                               {2040, 0}, {-1, 300},   {-1, 1010},  {-1, 2100},
                               {-1, kKillChunks}};
#endif
  uint32_t repaired = KillAndCompare(points, true);
  // AVI 1.0: no index before close, every flag from the chunks.
  repaired += KillAndCompare({{97, 0}, {-1, 1500}, {-1, kKillChunks}}, false);
  printf("[ figures  ] %u kills recovered to the closed file\n", repaired);
}

// MPEG-4 Part 2 (XVID) with delta flags: the chunks no index describes
// (the last segment, every chunk of an AVI 1.0 file) get their key frames
// from the VOP types, so the recovered file is the closed one, delta
// frames included.
TEST(KilledCapture, Mpeg4Part2KeepsItsDeltaFrames) {
  uint32_t repaired = KillAndCompare({{97, 0}, {1002, 0}, {-1, 1500}}, true, KillCodec::kMpeg4);
  repaired += KillAndCompare({{97, 0}, {-1, 1500}}, false, KillCodec::kMpeg4);
  EXPECT_EQ(5u, repaired);
  // And the flags are there: the closed file of 97 chunks has delta frames
  // in its idx1 (only 5 of its 49 frames are key frames).
  orvella_test::TempDir dir;
  std::vector<uint8_t> f = Closed(dir.file("closed.avi"), 97, false, KillCodec::kMpeg4);
  uint32_t delta = 0;
  for (const Listed& entry : Idx1(f)) delta += entry.flags == 0 && entry.size > 0;
  EXPECT_LT(30u, delta);
}

// Through a queue: killed while the host runs on (the queue full, since the
// host outruns the file), just past a rollover, during close; everything the
// progress call counted in the file is recovered, byte for byte as the
// closed file of those chunks.
TEST(KilledCapture, QueuedKeepsWhatReachedTheFile) {
  uint32_t repaired = KillAndCompare({{1002, 0}, {-1, 300}, {-1, 1500}, {-1, kKillChunks}}, true,
                                     KillCodec::kH264, true);
  repaired += KillAndCompare({{-1, 700}}, false, KillCodec::kH264, true);
  EXPECT_EQ(5u, repaired);
}

// The writer's helper thread held for good inside the first rollover's
// checkpoint (before each of its writes in turn, and before its flush in
// the mode that flushes at each segment) while the host writes on, then the
// process killed: recovery gives the file close writes for the chunks it
// holds, every acknowledged one among them.
TEST(KilledCapture, DuringABackgroundCheckpointRecoversToTheClosedFile) {
#if defined(_WIN32)
  GTEST_SKIP() << "on Windows the checkpoint is written on the caller's thread";
#else
  orvella_test::TempDir dir;
  const fs::path file = dir.file("killed.avi"), closed = dir.file("closed.avi");
  uint32_t holds = 0;
  for (long hold = 0;; ++hold) {
    SCOPED_TRACE(hold == 0 ? std::string("held at the flush") : "held at write " + std::to_string(hold));
    std::error_code ignored;
    fs::remove(file, ignored);
    ChildProcess child;
    ASSERT_TRUE(child.Start(SiblingProgram("checkpoint_kill_child"),
                            {file.u8string(), std::to_string(hold), hold == 0 ? "s" : "x"}));
    uint32_t acknowledged = 0, heldAt = 0;
    bool held = false, atWait = false;
    char c, last = 0;
    // The host writes on while the helper is held: 40 chunks, or up to the
    // next segment or Close, which wait for the checkpoint.
    while (child.ReadByte(&c)) {
      if (c == 'a') ++acknowledged;
      if (c == 'h') {
        held = true, heldAt = acknowledged;
        // Held while the host may wait already.
        if ((atWait = last == 'r' || last == 'c')) break;
        continue;
      }
      if (held && (c == 'r' || c == 'c')) {
        atWait = true;
        break;
      }
      if (held && acknowledged >= heldAt + 40) break;
      last = c;
    }
    child.Kill();
    while (child.ReadByte(&c))
      if (c == 'a') ++acknowledged;
    // Past the writes of the rollovers' checkpoints the hold never comes.
    if (!held) break;
    ++holds;
    EXPECT_TRUE(acknowledged >= heldAt + 40 || atWait)
        << "the host waited for the helper: " << acknowledged << " chunks, held at " << heldAt;
    orvella_recovery_report report;
    int rc = orvella_recover(file.u8string().c_str(), 0, &report);
    ASSERT_EQ(ORVELLA_OK, rc) << orvella_errstr(rc) << ": " << report.message;
    uint32_t inFile = 0;
    for (unsigned s = 0; s < report.stream_count; ++s) inFile += report.chunks[s];
    EXPECT_GE(inFile, acknowledged);
    EXPECT_GE(report.segments, 2u);
    std::vector<uint8_t> recovered = orvella_test::ReadAll(file);
    std::vector<uint8_t> expected = Closed(closed, inFile, true);
    EXPECT_EQ(expected.size(), recovered.size()) << inFile << " chunks";
    size_t first = 0;
    while (first < expected.size() && first < recovered.size() && expected[first] == recovered[first])
      ++first;
    EXPECT_EQ(expected.size(), first) << "first difference at byte " << first << ", " << inFile
                                      << " chunks";
    ASSERT_LT(hold, 40) << "the hold always comes";
  }
  // The flush and at least the writes of the first checkpoint.
  EXPECT_GE(holds, 5u);
  printf("[ figures  ] %u kills with the helper held in a checkpoint, recovered to the closed file\n",
         holds);
#endif
}

// The segments a checkpoint indexed keep the key frames their standard
// indexes give; the last one's come from the pictures (here all P slices,
// so none is a key frame: what a repair cannot know).
TEST(KilledCapture, FinishedSegmentsKeepTheirKeyFrames) {
  orvella_test::TempDir dir;
  const fs::path file = dir.file("killed.avi");
  Kill k = KillAt(file, 2040, 0, "p");
  ASSERT_EQ(2040u, k.acknowledged);
  orvella_recovery_report report;
  ASSERT_EQ(ORVELLA_OK, orvella_recover(file.u8string().c_str(), 0, &report)) << report.message;
  ASSERT_EQ(3u, report.segments);
  std::vector<uint8_t> f = orvella_test::ReadAll(file);
  std::vector<Listed> video = StandardIndexes(f, 0);
  ASSERT_EQ(1020u, video.size());
  uint32_t wrong = 0;
  for (uint32_t frame = 0; frame < video.size(); ++frame) {
    const uint32_t chunk = 2 * frame;
    const bool key = frame < 1000 ? KillKey(chunk) && !KillDropped(chunk) : false;
    if ((video[frame].flags == 0) != key) ++wrong;
  }
  EXPECT_EQ(0u, wrong);
  // idx1 of the first segment agrees.
  std::vector<Listed> idx1 = Idx1(f);
  ASSERT_EQ(1000u, idx1.size());
  for (uint32_t i = 0; i < idx1.size(); i += 2)
    EXPECT_EQ(KillKey(i) && !KillDropped(i) ? 0x10u : 0u, idx1[i].flags) << i;
}

}  // namespace
