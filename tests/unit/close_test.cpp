// Where Close leaves the end of the file: a file that came up short is never
// lengthened, and neither a file without samples nor the blocks reserved
// ahead of the data keep room on the volume.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "capture_fixtures.h"
#include "orvella.h"
#include "platform/file_writer.h"
#include "support/test_support.h"

using namespace orvella_test;

namespace {

// Two chunks, a third whose data writes short (its bytes past the data end
// are cut at close), then Close with the idx1 header and records failing:
// Close is false and the file keeps the length it had, without an index of
// zeros that would look whole.
TEST(AviFileClose, NeverLengthensAFileWhoseIndexFailed) {
  // The calls Close makes, counted on a run without faults.
  uint64_t closeCalls = 0;
  {
    FaultInjector seam;
    Capture c(TinyVideoAndAudio(true, false, 0));
    ASSERT_TRUE(c.opened());
    ASSERT_EQ(0u, c.Write(8, 0));
    ASSERT_EQ(0u, c.Write(8, 1));
    seam.FailCall(seam.calls() + 2, FaultInjector::kShort);
    ASSERT_EQ(1u, c.Write(8, 0));
    uint64_t before = seam.calls();
    ASSERT_TRUE(c.Close());
    closeCalls = seam.calls() - before;
  }
  FaultInjector seam;
  Capture c(TinyVideoAndAudio(true, false, 0));
  ASSERT_TRUE(c.opened());
  const uint64_t d = FirstDataOffset(c.param());
  ASSERT_EQ(0u, c.Write(8, 0));
  ASSERT_EQ(0u, c.Write(8, 1));
  seam.FailCall(seam.calls() + 2, FaultInjector::kShort);
  ASSERT_EQ(1u, c.Write(8, 0));
  // Close writes idx1 first: its seek, then the write that fails, and
  // every call after it.
  ASSERT_GE(closeCalls, 4u);
  seam.FailFrom(seam.calls() + 2);
  EXPECT_FALSE(c.Close());
  std::vector<uint8_t> bytes = c.Bytes();
  // Two chunks of 16 bytes, then the failed chunk's header and 7 of its bytes.
  EXPECT_EQ(d + 32 + 15, bytes.size());
  // The sizes that would name the missing index were never written.
  EXPECT_EQ(0u, U32(bytes, 4));
}

// No sample: the file is empty and holds no blocks of the header room.
TEST(AviFileClose, EmptyCaptureKeepsNoBlocks) {
#if defined(_WIN32)
  GTEST_SKIP() << "block counts: POSIX only";
#else
  for (bool openDml : {false, true}) {
    SCOPED_TRACE(openDml ? "OpenDML" : "AVI 1.0");
    Capture c(TinyVideoAndAudio(true, openDml, 0));
    ASSERT_TRUE(c.opened());
    EXPECT_TRUE(c.Close());
    struct stat info;
    ASSERT_EQ(0, stat(c.path().c_str(), &info));
    EXPECT_EQ(0, info.st_size);
    EXPECT_EQ(0, info.st_blocks);
  }
#endif
}

// On a volume that allocates late (ext4), blocks are reserved ahead of the
// data while capturing, and released at close.
TEST(AviFileClose, ReleasesTheBlocksReservedAhead) {
#if defined(_WIN32)
  GTEST_SKIP() << "block counts: POSIX only";
#else
  TempDir probe;
  {
    orvella::FileWriter file(probe.wide("probe").c_str());
    if (!file.AllocatesLate()) GTEST_SKIP() << "the temporary folder is not on ext4";
  }
  for (bool openDml : {false, true}) {
    SCOPED_TRACE(openDml ? "OpenDML" : "AVI 1.0");
    FaultInjector seam;
    seam.SetFreeBytes(uint64_t(1) << 40);
    Capture c(TinyVideoAndAudio(true, openDml, 0));
    ASSERT_TRUE(c.opened());
    for (int i = 0; i < 100; ++i) {
      ASSERT_EQ(0u, c.Write(30001, 0));
      ASSERT_EQ(0u, c.Write(6404, 1));
    }
    struct stat info;
    ASSERT_EQ(0, stat(c.path().c_str(), &info));
    EXPECT_GT(uint64_t(info.st_blocks) * 512, uint64_t(info.st_size) + (512u << 10));
    EXPECT_TRUE(c.Close());
    ASSERT_EQ(0, stat(c.path().c_str(), &info));
    EXPECT_LT(uint64_t(info.st_blocks) * 512, uint64_t(info.st_size) + (64u << 10));
    Walk(c.Bytes());
  }
#endif
}

}  // namespace
