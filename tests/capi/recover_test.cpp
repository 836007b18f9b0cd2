// orvella_recover's statuses and report: each outcome of the repair as a C
// status, the report's counts, and check-only leaving the file alone.
#include <gtest/gtest.h>

#include <cstring>

#include "capi_files.h"
#include "support/test_support.h"

namespace {

using namespace capi_test;

// A closed OpenDML capture of 10 MJPG frames and 10 PCM chunks.
std::vector<uint8_t> Capture(const fs::path& file) {
  DescPtr d = MakeDesc(true);
  EXPECT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), ORVELLA_FOURCC('M', 'J', 'P', 'G'), 64, 48,
                                               24, 25, 1, 0, nullptr, 0));
  EXPECT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 1, 8000, 16, 0));
  return WriteWithC(file, d.get(), Interleaved(10, 333, {640}));
}

TEST(Recover, StatusesAndReport) {
  orvella_test::TempDir dir;
  const fs::path file = dir.file("c.avi");
  const std::string path = file.u8string();
  std::vector<uint8_t> closed = Capture(file);
  orvella_recovery_report r;

  EXPECT_EQ(ORVELLA_ERR_COMPLETE, orvella_recover(path.c_str(), 0, &r));
  EXPECT_EQ(ORVELLA_ERR_COMPLETE, r.status);
  EXPECT_EQ(1, r.opendml);
  EXPECT_EQ(2u, r.stream_count);
  EXPECT_STRNE("", r.message);

  // As a kill leaves it: sizes 0, no index; the data and header list stay.
  std::vector<uint8_t> killed = closed;
  uint64_t movi = FindList(killed, 12, "movi");
  ASSERT_NE(0u, movi);
  uint64_t dataEnd = movi + 12 + 10 * (8 + 334) + 10 * (8 + 640);
  killed.resize(dataEnd);
  memset(&killed[4], 0, 4);
  memset(&killed[movi + 4], 0, 4);
  // The indexes of the header list are what Open wrote: no records.
  uint64_t strf = StreamListAt(killed, 0) + 12 + 64;
  uint64_t indx0 = strf + 8 + orvella_test::U32(killed, strf + 4);
  memset(&killed[indx0 + 12], 0, 4);
  memset(&killed[indx0 + 32], 0, 16);
  strf = StreamListAt(killed, 1) + 12 + 64;
  uint64_t indx1 = strf + 8 + orvella_test::U32(killed, strf + 4);
  memset(&killed[indx1 + 12], 0, 4);
  memset(&killed[indx1 + 32], 0, 16);
  orvella_test::WriteAll(file, killed);

  EXPECT_EQ(ORVELLA_OK, orvella_recover(path.c_str(), ORVELLA_RECOVER_CHECK_ONLY, &r)) << r.message;
  EXPECT_EQ(killed, orvella_test::ReadAll(file));
  EXPECT_EQ(ORVELLA_OK, orvella_recover(path.c_str(), ORVELLA_RECOVER_FLUSH, &r)) << r.message;
  EXPECT_EQ(ORVELLA_OK, r.status);
  EXPECT_EQ(1u, r.segments);
  EXPECT_EQ(10u, r.chunks[0]);
  EXPECT_EQ(10u, r.chunks[1]);
  EXPECT_EQ(3330u, r.bytes[0]);
  EXPECT_EQ(6400u, r.bytes[1]);
  EXPECT_EQ(killed.size(), r.size_before);
  EXPECT_EQ(closed.size(), r.size_after);
  EXPECT_EQ(closed, orvella_test::ReadAll(file));

  // Not ours, cut inside the header list, and arguments.
  orvella_test::WriteAll(file, std::vector<uint8_t>(4096, 'x'));
  EXPECT_EQ(ORVELLA_ERR_NOT_OURS, orvella_recover(path.c_str(), 0, &r));
  killed.resize(600);
  orvella_test::WriteAll(file, killed);
  EXPECT_EQ(ORVELLA_ERR_DAMAGED, orvella_recover(path.c_str(), 0, &r));
  EXPECT_EQ(killed, orvella_test::ReadAll(file));
  EXPECT_EQ(ORVELLA_ERR_IO, orvella_recover(dir.file("missing.avi").u8string().c_str(), 0, &r));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_recover(nullptr, 0, &r));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_recover(path.c_str(), 8, nullptr));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_recover("bad\xff", 0, &r));
  EXPECT_EQ(ORVELLA_ERR_DAMAGED, orvella_recover(path.c_str(), 0, nullptr));
}

}  // namespace
