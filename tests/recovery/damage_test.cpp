// A killed capture with a 4 KiB run of zeros (a page lost in a power cut, a
// bad sector) is repaired without losing what the damage did not touch:
// a segment a checkpoint finished is taken from its index, damage among
// the data being walked is stepped over, and a repair that would cut
// sample chunks behind the damage leaves the file unchanged unless forced.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "avi_check.h"
#include "child_process.h"
#include "kill_samples.h"
#include "orvella.h"
#include "support/test_support.h"

namespace recovery_test {
namespace {

namespace fs = std::filesystem;
using orvella_test::ReadAll;
using orvella_test::WriteAll;

const uint32_t kPage = 4096;
// Samples before the kill: several segments, the last one unfinished.
const uint32_t kPauseAt = 500;

struct Killed {
  std::vector<uint8_t> bytes;          // as the killed capture left it
  std::vector<uint64_t> chunkAt;       // sample i's chunk header
  uint64_t lastSegment = 0;            // the unfinished segment's "RIFF"
  uint64_t headerListEnd = 0;
};

// One killed capture for every case: the child stops after kPauseAt
// samples and is killed; a clean repair of a copy tells where each chunk is.
const Killed& TheKilledCapture() {
  static Killed killed;
  if (!killed.bytes.empty()) return killed;
  static orvella_test::TempDir dir;
  const fs::path file = dir.file("killed.avi");
  ChildProcess child;
  EXPECT_TRUE(child.Start(SiblingProgram("orvella_kill_child"),
                          {file.string(), std::to_string(kPauseAt)}));
  char c;
  while (child.ReadByte(&c) && c != 'p') {
  }
  child.Kill();
  killed.bytes = ReadAll(file);
  OrvellaRecoveryReport report;
  EXPECT_EQ(ORVELLA_RECOVERED, OrvellaRecoverFile(file.string().c_str(), 0, &report));
  std::vector<uint8_t> repaired = ReadAll(file);
  avicheck::Report check = avicheck::Check(repaired.data(), repaired.size());
  EXPECT_TRUE(check.valid) << check.problem;
  EXPECT_EQ(kPauseAt, check.chunks.size());
  for (const avicheck::ChunkRef& chunk : check.chunks) killed.chunkAt.push_back(chunk.dataOffset - 8);
  for (uint64_t at = 0; at + 12 <= killed.bytes.size(); at += 2)
    if (memcmp(&killed.bytes[at], "RIFF", 4) == 0 && memcmp(&killed.bytes[at + 8], "AVIX", 4) == 0)
      killed.lastSegment = at;
  killed.headerListEnd = 12 + 8 + orvella_test::U32(killed.bytes, 16);
  return killed;
}

struct Damage {
  const char* where;
  uint64_t at;
  bool repaired;  // false: refused, the file left as it was
};

// Repairs a copy of the killed capture with the damage; every sample whose
// chunk lies outside it must be where it was, byte for byte, and indexed.
testing::AssertionResult RepairKeepsTheRest(const Damage& damage, unsigned int flags,
                                            int* result) {
  const Killed& killed = TheKilledCapture();
  orvella_test::TempDir dir;
  const fs::path file = dir.file("damaged.avi");
  std::vector<uint8_t> damaged = killed.bytes;
  uint64_t end = damage.at + kPage < damaged.size() ? damage.at + kPage : damaged.size();
  memset(&damaged[damage.at], 0, end - damage.at);
  WriteAll(file, damaged);
  OrvellaRecoveryReport report;
  *result = OrvellaRecoverFile(file.string().c_str(), flags, &report);
  std::vector<uint8_t> after = ReadAll(file);
  if (*result != ORVELLA_RECOVERED) {
    if (after != damaged) return testing::AssertionFailure() << "refused, yet changed the file";
    return testing::AssertionSuccess() << report.message;
  }
  // Filler chunks over damage are the format's, not this library's layout.
  avicheck::Options options = avicheck::FormatLevel();
  options.listChunks = true;
  avicheck::Report check = avicheck::CheckFile(file.string(), options);
  if (!check.valid) return testing::AssertionFailure() << "invalid: " << check.problem;
  std::map<uint64_t, const avicheck::ChunkRef*> indexed;
  for (const avicheck::ChunkRef& chunk : check.chunks) indexed[chunk.dataOffset - 8] = &chunk;
  uint32_t kept = 0, lost = 0;
  for (uint32_t i = 0; i < killed.chunkAt.size(); ++i) {
    const uint64_t at = killed.chunkAt[i];
    const uint64_t chunkEnd = at + 8 + KillSize(i);
    const bool touched = at < end && chunkEnd > damage.at;
    auto found = indexed.find(at);
    if (touched) {
      lost += found == indexed.end();
      continue;
    }
    std::vector<uint8_t> expected = KillBytes(i);
    if (found == indexed.end()) {
      // Behind a cut that was forced on.
      if ((flags & ORVELLA_RECOVER_FORCE) && at > damage.at) continue;
      return testing::AssertionFailure() << "sample " << i << " at " << at << " is gone";
    }
    if (found->second->size != expected.size() || found->second->stream != KillStream(i) ||
        memcmp(&after[at + 8], expected.data(), expected.size()) != 0)
      return testing::AssertionFailure() << "sample " << i << " at " << at << " changed";
    ++kept;
  }
  return testing::AssertionSuccess() << kept << " kept, " << lost << " lost (" << report.message
                                     << ")";
}

TEST(DamagedCapture, KeepsEveryChunkOutsideTheDamage) {
  const Killed& k = TheKilledCapture();
  ASSERT_EQ(kPauseAt, k.chunkAt.size());
  ASSERT_GT(k.lastSegment, k.chunkAt[0]);
  uint32_t firstOfLast = 0;
  while (k.chunkAt[firstOfLast] < k.lastSegment) ++firstOfLast;
  ASSERT_LT(firstOfLast + 20, kPauseAt);
  const Damage named[] = {
      {"the first chunk", k.chunkAt[0], true},
      {"inside the first finished segment", k.chunkAt[6], true},
      {"a finished segment's last chunks", k.chunkAt[firstOfLast - 3] - kPage + 100, true},
      {"inside the unfinished segment", k.chunkAt[firstOfLast + 4], true},
      {"the unfinished segment's last chunks", k.bytes.size() - kPage, true},
      {"the main header", 24, false},
      {"the second stream's list", k.headerListEnd - 16 * 1024 - 1000, false},
  };
  for (const Damage& d : named) {
    SCOPED_TRACE(d.where);
    int result = -1;
    testing::AssertionResult kept = RepairKeepsTheRest(d, 0, &result);
    EXPECT_TRUE(kept);
    EXPECT_EQ(d.repaired, result == ORVELLA_RECOVERED) << result << ": " << kept.message();
  }
}

TEST(DamagedCapture, EveryPageZeroedNeverLosesWhatItDidNotTouch) {
  const Killed& k = TheKilledCapture();
  uint32_t repaired = 0, refused = 0;
  for (uint64_t at = 0; at < k.bytes.size(); at += kPage) {
    SCOPED_TRACE("page at " + std::to_string(at));
    int result = -1;
    ASSERT_TRUE(RepairKeepsTheRest(Damage{"", at, true}, 0, &result));
    (result == ORVELLA_RECOVERED ? repaired : refused)++;
    // What a refusal leaves, a forced repair cuts behind the damage only;
    // a header list it cannot read stays unread.
    if (result == ORVELLA_RECOVERY_DAMAGED) {
      EXPECT_TRUE(RepairKeepsTheRest(Damage{"", at, true}, ORVELLA_RECOVER_FORCE, &result));
    }
  }
  printf("[ figures  ] %zu-byte capture, a page zeroed at each of %u places: %u repaired, %u "
         "left unchanged\n",
         k.bytes.size(), repaired + refused, repaired, refused);
}

// A copy of the killed capture changed where no sample lies, repaired:
// every sample is kept (and, strict, the file is valid by this library's
// own layout).
testing::AssertionResult RepairKeepsEverySample(const std::vector<uint8_t>& bytes, bool strict) {
  orvella_test::TempDir dir;
  const fs::path file = dir.file("changed.avi");
  WriteAll(file, bytes);
  OrvellaRecoveryReport report;
  int result = OrvellaRecoverFile(file.string().c_str(), 0, &report);
  if (result != ORVELLA_RECOVERED)
    return testing::AssertionFailure() << result << ": " << report.message;
  if (report.chunks[0] != kPauseAt / 2 || report.chunks[1] != kPauseAt / 2)
    return testing::AssertionFailure() << report.chunks[0] << " and " << report.chunks[1]
                                       << " chunks kept";
  if (!strict) return testing::AssertionSuccess();
  std::vector<uint8_t> after = ReadAll(file);
  avicheck::Report check = avicheck::Check(after.data(), after.size());
  if (!check.valid) return testing::AssertionFailure() << "invalid: " << check.problem;
  if (check.chunks.size() != kPauseAt)
    return testing::AssertionFailure() << check.chunks.size() << " chunks indexed";
  return testing::AssertionSuccess();
}

// One stream's index of a finished segment damaged (or torn by a kill in
// the checkpoint's header list write), the other's whole: the segment is
// walked instead, from its first chunk, and nothing the index of the
// whole stream gave is counted twice.
TEST(DamagedCapture, AFinishedSegmentWithOneIndexDamagedIsWalked) {
  const Killed& k = TheKilledCapture();
  std::vector<uint8_t> damaged = k.bytes;
  uint64_t ix01 = 0;
  for (uint64_t at = k.chunkAt[0]; at + 4 <= k.lastSegment; at += 2)
    if (memcmp(&damaged[at], "ix01", 4) == 0) ix01 = at;  // the last finished segment's
  ASSERT_NE(0u, ix01);
  memset(&damaged[ix01], 0, 8);
  EXPECT_TRUE(RepairKeepsEverySample(damaged, true));
}

// Video frames of compressed formats are "##dc" chunks: the walk of the
// unfinished segment takes them as it takes "##db".
TEST(DamagedCapture, VideoChunksNamedDcAreFramesToo) {
  const Killed& k = TheKilledCapture();
  std::vector<uint8_t> renamed = k.bytes;
  uint32_t walked = 0;
  for (uint32_t i = 0; i < k.chunkAt.size(); ++i) {
    if (KillStream(i) != 0 || k.chunkAt[i] < k.lastSegment) continue;
    renamed[k.chunkAt[i] + 3] = 'c';
    ++walked;
  }
  ASSERT_LT(0u, walked);
  EXPECT_TRUE(RepairKeepsEverySample(renamed, false));
}

// A size damaged in the unfinished segment so that its chunk seems to run
// past the end of the file is damage like any other: that chunk is lost,
// the samples behind it are kept. Only a chunk nothing whole follows is
// the tail a kill tore.
TEST(DamagedCapture, ASizeRunningPastTheEndCostsOnlyItsChunk) {
  const Killed& k = TheKilledCapture();
  uint32_t damagedSample = 0;
  while (k.chunkAt[damagedSample] < k.lastSegment) ++damagedSample;
  damagedSample += 6;
  ASSERT_LT(damagedSample + 10, kPauseAt);
  std::vector<uint8_t> damaged = k.bytes;
  const uint8_t size[4] = {0xF0, 0xFF, 0xFF, 0x7F};
  memcpy(&damaged[k.chunkAt[damagedSample] + 4], size, sizeof size);
  orvella_test::TempDir dir;
  const fs::path file = dir.file("size.avi");
  WriteAll(file, damaged);
  OrvellaRecoveryReport report;
  ASSERT_EQ(ORVELLA_RECOVERED, OrvellaRecoverFile(file.string().c_str(), 0, &report))
      << report.message;
  EXPECT_EQ(kPauseAt - 1, report.chunks[0] + report.chunks[1]);
  EXPECT_EQ(0u, report.partialChunkBytes);
  avicheck::Options options = avicheck::FormatLevel();
  options.listChunks = true;
  avicheck::Report check = avicheck::CheckFile(file.string(), options);
  ASSERT_TRUE(check.valid) << check.problem;
  ASSERT_EQ(kPauseAt - 1, check.chunks.size());
  std::map<uint64_t, const avicheck::ChunkRef*> indexed;
  for (const avicheck::ChunkRef& chunk : check.chunks) indexed[chunk.dataOffset - 8] = &chunk;
  std::vector<uint8_t> after = ReadAll(file);
  for (uint32_t i = 0; i < kPauseAt; ++i) {
    if (i == damagedSample) continue;
    auto found = indexed.find(k.chunkAt[i]);
    ASSERT_TRUE(found != indexed.end()) << "sample " << i << " is gone";
    const std::vector<uint8_t> expected = KillBytes(i);
    EXPECT_TRUE(found->second->size == expected.size() &&
                memcmp(&after[k.chunkAt[i] + 8], expected.data(), expected.size()) == 0)
        << "sample " << i << " changed";
  }
}

}  // namespace
}  // namespace recovery_test
