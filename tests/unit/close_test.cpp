// Where Close leaves the end of the file: a file that came up short is never
// lengthened, and a file without samples keeps no room on the volume.
#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <sys/stat.h>
#endif

#include "capture_fixtures.h"
#include "orvella.h"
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
  // The last calls: idx1 seek, header, two records.
  seam.FailFrom(seam.calls() + closeCalls - 2);
  EXPECT_FALSE(c.Close());
  std::vector<uint8_t> bytes = c.Bytes();
  // Two chunks of 16 bytes, then the failed chunk's header and 7 of its bytes.
  EXPECT_EQ(d + 32 + 15, bytes.size());
  EXPECT_LT(bytes.size(), U32(bytes, 4) + 8u);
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

}  // namespace
