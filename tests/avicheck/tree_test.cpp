// The inspector on our own files and on files from ffmpeg's AVI muxer.
#include <gtest/gtest.h>

#include <cstring>

#include "avi_check.h"
#include "byte_view.h"
#include "capture_files.h"
#include "json_syntax.h"
#include "support/test_support.h"

using namespace avicheck_test;

namespace {

// Absolute "idx1" offsets trip only OpenCV's own reader, which takes MJPEG
// alone: a capture whose video is named MJPEG earns that warning.
void NameVideoMjpeg(std::vector<uint8_t>& b) {
  // The sums follow the layout: RIFF header 12, LIST "hdrl" 12 and "avih" 8 + 56 bytes put the
  // first "strl" list at 88. Its "strh" data starts at 88 + 12 + 8 = 108, and after those 56 bytes
  // and one more chunk header the "strf" data starts at 172.
  const uint64_t strh = 88 + 20, strf = 88 + 84;
  // A failed assertion here returns from this helper only, leaving the bytes as they were; the
  // calling test runs on.
  ASSERT_EQ(0, memcmp(&b[strh], "vids", 4));
  // The codec is named twice, as fccHandler in the stream header and as biCompression at byte 16
  // of the bitmap header, so both are changed together.
  memcpy(&b[strh + 4], "MJPG", 4);
  memcpy(&b[strf + 16], "MJPG", 4);
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  // The search resumes one character after each hit, so overlapping matches count too. Leading
  // spaces in a pattern set a least indentation, not an exact one, since a deeper line contains
  // them as well.
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(Inspect, ShowsTheTreeOfAThreeSegmentFile) {
  std::vector<uint8_t> b = CaptureBytes(OpenDmlThreeSegments());
  ASSERT_FALSE(b.empty());

  std::string text = avicheck::Inspect(b.data(), b.size(), false, "o.avi");
  EXPECT_EQ(0u, text.find("RIFF \"AVI \" @0 size "));
  EXPECT_EQ(2u, Count(text, "RIFF \"AVIX\" @"));
  EXPECT_EQ(3u, Count(text, "LIST \"movi\" @"));
  // Each of the two streams has one "ix##" chunk per segment and one "indx" in the header, while
  // "idx1" stands in the first segment only.
  EXPECT_EQ(3u, Count(text, "    ix00 @"));
  EXPECT_EQ(3u, Count(text, "    ix01 @"));
  EXPECT_EQ(2u, Count(text, "    indx @"));
  EXPECT_EQ(1u, Count(text, "  idx1 @"));
  EXPECT_NE(std::string::npos, text.find("dwTotalFrames=25100"));
  EXPECT_NE(std::string::npos, text.find("bIndexType=0 nEntriesInUse=3"));
  // Two long movi lists are cut short and counted: 25000 chunks each.
  EXPECT_EQ(2u, Count(text, "... 23000 more chunk(s) from @"));
  // The chunks left out are still tallied by id: 11500 + 11500 makes the 23000 of the line above,
  // so 2000 of each 25000 are listed. The third segment holds 50100 - 2 * 25000 = 100 chunks and
  // is not cut.
  EXPECT_NE(std::string::npos, text.find(": 00db 11500, 01wb 11500\n"));
  EXPECT_NE(std::string::npos,
            text.find("\no.avi: valid (OpenDML, 3 segments, 2 streams, 50100 chunks)\n"));

  std::string json = avicheck::Inspect(b.data(), b.size(), true, "o.avi");
  EXPECT_TRUE(JsonSyntax::Valid(json));
  EXPECT_NE(std::string::npos, json.find("\"counts\":{\"00db\":11500,\"01wb\":11500}"));
  EXPECT_NE(std::string::npos, json.find("\"verdict\":{\"valid\":true,"));
}

// Made at build time by ffmpeg, when it is installed.
class FfmpegFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(FfmpegFiles, PrintTheirTreeAndAVerdict) {
  std::string path = std::string(AVICHECK_FFMPEG_DIR) + "/" + GetParam();
  std::vector<uint8_t> b = orvella_test::ReadAll(path);
  if (b.empty()) GTEST_SKIP() << "no " << path << " (ffmpeg was not found at configure time)";
  // No name is passed, so the last line starts with "verdict: " instead of a file name. Only its
  // presence is asked for, not that the file is valid.
  std::string text = avicheck::Inspect(b.data(), b.size(), false);
  EXPECT_EQ(0u, text.find("RIFF \"AVI \" @0 size "));
  EXPECT_NE(std::string::npos, text.find("  LIST \"movi\" @"));
  EXPECT_NE(std::string::npos, text.find("fccType=vids"));
  EXPECT_NE(std::string::npos, text.find("biWidth=320 biHeight=240"));
  // The id is left open after "00d" so that compressed "00dc" and raw "00db" chunks both match.
  EXPECT_NE(std::string::npos, text.find("    00d"));
  EXPECT_NE(std::string::npos, text.find("  idx1 @"));
  EXPECT_NE(std::string::npos, text.find("\nverdict: "));
  EXPECT_EQ(std::string::npos, text.find("past its parent"));  // padding understood
  EXPECT_TRUE(JsonSyntax::Valid(avicheck::Inspect(b.data(), b.size(), true)));
}

INSTANTIATE_TEST_SUITE_P(Muxer, FfmpegFiles,
                         ::testing::Values("ffmpeg_mpeg4.avi", "ffmpeg_rawvideo.avi",
                                           "ffmpeg_with_audio.avi"));

// The check's findings stand under the chunk they concern: a broken length
// under its "strh", a warning under the "idx1" it is about.
TEST(Inspect, ShowsTheFindingsBesideTheChunksTheyConcern) {
  std::vector<uint8_t> b = CaptureBytes(ExtensibleSixChannels());
  ASSERT_FALSE(b.empty());
  NameVideoMjpeg(b);
  // The view must go on reading b's own storage: a byte of b is changed below and the same view is
  // inspected again. Nothing may resize b in between.
  const avicheck::ByteView view(b.data(), b.size());
  std::string text = avicheck::Inspect(view, false, "x.avi", false);
  const size_t idx1 = text.find("\n  idx1 @");
  const size_t warning = text.find("\n    !! warning at offset ");
  ASSERT_NE(std::string::npos, idx1) << text;
  ASSERT_NE(std::string::npos, warning) << text;
  EXPECT_LT(idx1, warning);
  // Searching from the warning's position ties the text to that finding, not to something printed
  // earlier.
  EXPECT_NE(std::string::npos, text.find("idx1 offsets count from the file start", warning));
  EXPECT_NE(std::string::npos, text.find("\nx.avi: valid (OpenDML"));

  // strh dwLength of the video stream, far off.
  const uint64_t length = 88 + 20 + 32;
  // Bit 16 of the little-endian length flips, moving it by 65536. The finding still names the
  // start of the field, 108 + 32 = 140, not the changed byte at 142.
  b[length + 2] ^= 1;
  std::string broken = avicheck::Inspect(view, false, "x.avi", false);
  const size_t strh = broken.find("      strh @100 size 56\n");
  const size_t finding =
      broken.find("\n        !! INVALID: at offset 140: strh dwLength of stream 0");
  ASSERT_NE(std::string::npos, strh) << broken;
  ASSERT_NE(std::string::npos, finding) << broken;
  EXPECT_LT(strh, finding);
  // The "strh" chunk ends at 100 + 8 + 56 = 164, where "strf" begins, so the finding has to be
  // printed between the two.
  EXPECT_LT(finding, broken.find("strf @164", strh));
  EXPECT_NE(std::string::npos, broken.find("\nx.avi: INVALID: at offset 140: "));
  std::string json = avicheck::Inspect(view, true, "x.avi", false);
  EXPECT_TRUE(JsonSyntax::Valid(json));
  EXPECT_NE(std::string::npos, json.find("\"findings\":[\"INVALID: at offset 140: strh dwLength"));
}

// The verdict as JSON, for every status.
TEST(JsonReport, IsValidJsonForEveryStatus) {
  std::vector<uint8_t> b = CaptureBytes(ExtensibleSixChannels());
  ASSERT_FALSE(b.empty());
  // The rename earns a warning, without which the "warnings" array checked below could be empty.
  NameVideoMjpeg(b);
  avicheck::Report valid =
      avicheck::Check(avicheck::ByteView(b.data(), b.size()), avicheck::FormatLevel());
  ASSERT_TRUE(valid.valid);
  std::string json = avicheck::JsonReport(valid);
  EXPECT_TRUE(JsonSyntax::Valid(json)) << json;
  // A match at position 0 fixes the order of the leading keys as well as their values.
  EXPECT_EQ(0u, json.find("{\"valid\":true,\"status\":\"valid\",\"text\":\"valid (OpenDML"));
  EXPECT_NE(std::string::npos, json.find("\"warnings\":[{\"offset\":"));
  // All zeros is what a capture looks like when its headers were never written, so it counts as
  // not closed rather than as invalid.
  std::vector<uint8_t> zeros(4096, 0);
  avicheck::Report unclosed = avicheck::Check(zeros.data(), zeros.size());
  EXPECT_TRUE(JsonSyntax::Valid(avicheck::JsonReport(unclosed)));
  EXPECT_NE(std::string::npos, avicheck::JsonReport(unclosed).find("\"status\":\"not closed\""));
  avicheck::Report missing = avicheck::CheckFile("no/such/file.avi");
  EXPECT_EQ(2, avicheck::ExitStatus(missing));
  EXPECT_NE(std::string::npos, avicheck::JsonReport(missing).find("\"status\":\"cannot read\""));
  EXPECT_TRUE(JsonSyntax::Valid(avicheck::JsonReport(missing)));
}
