// The free space the limits count is what an unprivileged process may still
// use on the volume: the blocks available to it, not those a file system
// such as ext4 keeps back for root. Counting those, a user's capture would
// run out of room with the floor's warning still to come.
#include <gtest/gtest.h>

#include <iostream>

#if !defined(_WIN32)
#include <sys/statvfs.h>
#endif

#include "platform/os.h"
#include "support/test_support.h"

namespace {

#if defined(_WIN32)
TEST(FreeSpace, IsWhatTheCallerMayUse) { GTEST_SKIP() << "POSIX only"; }
#else
TEST(FreeSpace, IsWhatTheCallerMayUse) {
  orvella_test::TempDir dir;
  const std::wstring path = dir.wide("free.avi");
  orvella::os::FileHandle f = orvella::os::CreateOutputFile(path.c_str());
  ASSERT_NE(orvella::os::kInvalidFile, f);
  uint64_t bytes = 0;
  ASSERT_TRUE(orvella::os::RealFreeBytes(f, dir.path().wstring().c_str(), &bytes));
  struct statvfs v;
  ASSERT_EQ(0, statvfs(dir.path().c_str(), &v));
  orvella::os::Close(f);
  const uint64_t available = uint64_t(v.f_bavail) * v.f_frsize;
  const uint64_t free = uint64_t(v.f_bfree) * v.f_frsize;
  // Other programs write meanwhile: within 256 MiB.
  const uint64_t slack = uint64_t(256) << 20;
  EXPECT_LE(bytes, available + slack);
  EXPECT_GE(bytes + slack, available);
  if (free - available <= 2 * slack)
    std::cout << "[   NOTE   ] this volume reserves no blocks: the test cannot tell them apart\n";
}
#endif

}  // namespace
