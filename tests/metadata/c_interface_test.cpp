// Metadata through the C interface: behind a format with codec data of odd
// size (its pad byte counted), the same bytes at every open of one
// description, and a refusal that names its reason and changes nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata_fixtures.h"
#include "orvella_c.h"

namespace metadata_test {
namespace {

using orvella_test::TempDir;

// The destructor releases the handle, so a test needs no cleanup of its own when an ASSERT leaves
// it early.
struct Desc {
  orvella_desc* d = nullptr;
  Desc() { EXPECT_EQ(ORVELLA_OK, orvella_desc_create(&d, 1)); }
  ~Desc() { orvella_desc_release(d); }
};

// The file is read back only after close and release, since on Windows it cannot be read while it
// is open. The samples are fixed, so two results can be compared byte for byte.
std::vector<uint8_t> Write(const fs::path& file, const orvella_desc* d) {
  orvella_writer* w = nullptr;
  EXPECT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  EXPECT_EQ(ORVELLA_OK, orvella_open(w, file.string().c_str(), d)) << orvella_writer_message(w);
  const uint8_t frame[7] = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
  const uint8_t pcm[8] = {};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(ORVELLA_OK, orvella_write(w, 0, frame, sizeof frame, 0));
    EXPECT_EQ(ORVELLA_OK, orvella_write(w, 1, pcm, sizeof pcm, 0));
  }
  EXPECT_EQ(ORVELLA_OK, orvella_close(w));
  orvella_writer_release(w);
  return orvella_test::ReadAll(file);
}

// A failed ASSERT returns from here only; the calling test goes on. The streams come before their
// names: video is stream 0, PCM stream 1.
void Describe(orvella_desc* d) {
  const uint8_t codec[5] = {1, 2, 3, 4, 5};
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d, ORVELLA_FOURCC('M', 'J', 'P', 'G'), 64, 48, 24,
                                               30000, 1001, 0, codec, sizeof codec));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d, 2, 48000, 16, 0));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_stream_name(d, 0, "MJPEG"));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_stream_name(d, 1, "PCM"));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video_properties(d, ORVELLA_FIELDS_PROGRESSIVE, 1920, 1080));
  // A null text stands for the current date, so tests that compare whole files set a fixed one
  // afterwards.
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_info(d, "ICRD", nullptr));
}

TEST(CInterface, MetadataFollowsAPaddedFormat) {
  TempDir dir;
  Desc desc;
  Describe(desc.d);
  std::vector<uint8_t> b = Write(dir.file("a.avi"), desc.d);
  auto at = HeaderChunks(b);
  // The stored size leaves the pad byte out: 45, though the format takes up 46.
  EXPECT_EQ(45u, U32(b, at["strf.0"] + 4));
  // 40 + 5 bytes of format, a pad byte, the indx area, then the name.
  EXPECT_EQ(at["strl.0"] + 84 + 46 + orvella::kIndxAreaSize, at["strn.0"]);
  EXPECT_EQ("MJPEG", TextAt(b, at["strn.0"]));
  // Five letters and the NUL make 6 bytes, already even, so no pad byte follows.
  EXPECT_EQ(at["strn.0"] + 8 + 6, at["vprp.0"]);
  // 1920:1080 divided by 120 is 16:9, the width part in the upper 16 bits.
  EXPECT_EQ((16u << 16) | 9, U32(b, at["vprp.0"] + 8 + 20));
  EXPECT_EQ("PCM", TextAt(b, at["strn.1"]));
  EXPECT_EQ(10u, TextAt(b, at["INFO.ICRD"]).size());
}

TEST(CInterface, EveryOpenOfADescriptionWritesTheSameHeaders) {
  TempDir dir;
  Desc desc;
  Describe(desc.d);
  orvella_desc_add_info(desc.d, "ICRD", "2026-12-23");  // not the clock: it may pass midnight
  EXPECT_EQ(Write(dir.file("a.avi"), desc.d), Write(dir.file("b.avi"), desc.d));
}

TEST(CInterface, RefusalKeepsTheDescriptionAndSaysWhy) {
  TempDir dir;
  Desc desc, same;
  Describe(desc.d);
  Describe(same.d);
  // The byte 0xFF occurs in no valid UTF-8 text.
  EXPECT_EQ(ORVELLA_ERR_UNSUPPORTED, orvella_desc_add_info(desc.d, "ICMT", "\xFF"));
  EXPECT_NE(std::string(), orvella_desc_message(desc.d));
  // Describe made streams 0 and 1, so 2 is the first number out of range.
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_desc_set_stream_name(desc.d, 2, "none"));
  EXPECT_NE(std::string::npos, std::string(orvella_desc_message(desc.d)).find("stream"));
  // 0:0 stands for square pixels, but a ratio with one side zero is refused.
  EXPECT_EQ(ORVELLA_ERR_UNSUPPORTED,
            orvella_desc_set_video_properties(desc.d, ORVELLA_FIELDS_TOP_FIRST, 0, 9));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_desc_add_info(nullptr, "ICMT", "x"));
  orvella_desc_add_info(desc.d, "ICRD", "2026-12-23");
  orvella_desc_add_info(same.d, "ICRD", "2026-12-23");
  // Only desc went through the refused calls, so anything they left behind would make the files
  // differ.
  EXPECT_EQ(Write(dir.file("a.avi"), same.d), Write(dir.file("b.avi"), desc.d));
}

}  // namespace
}  // namespace metadata_test
