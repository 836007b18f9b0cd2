/*
 * Fills a small volume close to the free-space floor, then asks the writer for a run of dropped
 * frames far longer than fits. Run makes the capture and compares the counts the writer reported
 * with the chunks the validator finds in the closed file. The ballast goes only after Run returns,
 * so closing has to succeed on the filled volume too.
 */
#include "dropped_run.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "avi_check.h"
#include "orvella_c.h"
#include "support/test_support.h"

namespace reliability {

namespace {

// A failed ASSERT returns from here at once, so *longRun is set last and the caller's 0 stands for
// a failure.
void Run(const std::filesystem::path& file, bool openDml, uint32_t* longRun) {
  orvella_desc* d = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_desc_create(&d, openDml ? 1 : 0));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d, ORVELLA_FOURCC('M', 'J', 'P', 'G'), 320, 240,
                                               24, 25, 1, 0, nullptr, 0));
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, file.u8string().c_str(), d));
  std::vector<uint8_t> frame(3000, 0x5A);
  for (int i = 0; i < 5; ++i)
    ASSERT_EQ(ORVELLA_OK, orvella_write(w, 0, frame.data(), 3000, 0));
  // The unsigned image of -1 is refused, nothing written.
  orvella_u32 written = 7;
  // written starts at 7 so that the 0 expected below can only come from the call.
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_write_dropped_n(w, 0, 0xFFFFFFFFu, &written));
  EXPECT_EQ(0u, written);
  const orvella_u32 asked = 20000000;
  EXPECT_EQ(ORVELLA_WARN_DISK_FULL, orvella_write_dropped_n(w, 0, asked, &written));
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, asked);
  std::string said = orvella_writer_message(w);
  EXPECT_EQ(0u, said.find(std::to_string(written) + " of " + std::to_string(asked) + " written"))
      << said;
  // Past the warning a run writes its first frame only.
  orvella_u32 again = 0;
  EXPECT_EQ(ORVELLA_WARN_DISK_FULL, orvella_write_dropped_n(w, 0, 1000, &again));
  EXPECT_EQ(1u, again);
  EXPECT_EQ(ORVELLA_OK, orvella_close(w)) << orvella_writer_message(w);
  orvella_writer_release(w);
  orvella_desc_release(d);

  std::vector<uint8_t> bytes = orvella_test::ReadAll(file);
  avicheck::Report report = avicheck::Check(bytes.data(), bytes.size());
  ASSERT_TRUE(report.valid) << report.problem;
  ASSERT_EQ(1u, report.streams.size());
  EXPECT_EQ(5u + written + again, report.chunkCount);
  EXPECT_EQ(5u + written + again, report.streams[0].length);
  uint64_t empty = 0;
  // Each comparison adds 0 or 1; the five 3000-byte frames add nothing.
  for (const avicheck::ChunkRef& c : report.chunks) empty += c.size == 0;
  EXPECT_EQ(uint64_t(written) + again, empty);
  std::cout << "[ figures  ] a run of " << asked << " stopped after " << written
            << " frames; file " << bytes.size() << " bytes\n";
  *longRun = written;
}

}  // namespace

uint32_t CheckDroppedRunStopsAtTheFloor(const std::filesystem::path& file, bool openDml,
                                        uint64_t freeBytes) {
  // With 67108864 bytes free the ballast takes 67108864 - 50331647 - 2097152 = 14680065 bytes: 14
  // full blocks and one single byte.
  const uint64_t floor = 0x2FFFFFF, room = 2u << 20;
  const std::filesystem::path ballast = file.parent_path() / "ballast";
  // With less free than this the unsigned subtraction below would wrap, so no ballast is written.
  if (freeBytes > floor + room) {
    std::ofstream out(ballast, std::ios::binary);
    std::vector<char> block(1 << 20, 0x42);
    // A failed write ends the loop, and the check of the flush below records it.
    for (uint64_t left = freeBytes - floor - room; left > 0 && out;) {
      const size_t n = left < block.size() ? size_t(left) : block.size();
      out.write(block.data(), static_cast<std::streamsize>(n));
      left -= n;
    }
    EXPECT_TRUE(out.flush()) << "the ballast did not fit";
  }
  uint32_t written = 0;
  Run(file, openDml, &written);
  std::error_code ignored;
  // The error-code form does not throw, even when no ballast was made.
  std::filesystem::remove(ballast, ignored);
  return written;
}

}  // namespace reliability
