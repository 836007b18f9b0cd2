// The start timecode and recording date through the C interface: the rules
// a timecode must keep at its video's rate (each refusal a sentence), the
// chunks the file holds ("ISMP" in INFO, "IDIT" last in "hdrl"), a timecode
// the video no longer fits refused at open, and a killed capture recovered
// with both.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "metadata_fixtures.h"
#include "orvella_c.h"

namespace metadata_test {
namespace {

using orvella_test::TempDir;

struct Desc {
  orvella_desc* d = nullptr;
  explicit Desc(int openDml = 1) { EXPECT_EQ(ORVELLA_OK, orvella_desc_create(&d, openDml)); }
  ~Desc() { orvella_desc_release(d); }
};

int Video(orvella_desc* d, uint32_t num, uint32_t den) {
  return orvella_desc_set_video(d, ORVELLA_FOURCC('M', 'J', 'P', 'G'), 64, 48, 24, num, den, 0,
                                nullptr, 0);
}

// Writes frames and, when close is false, leaves the file as a killed
// process does.
void WriteFrames(const fs::path& file, const orvella_desc* d, int frames, bool close = true) {
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, file.string().c_str(), d)) << orvella_writer_message(w);
  const uint8_t frame[7] = {0xFF, 0xD8, 1, 2, 3, 0xFF, 0xD9};
  for (int i = 0; i < frames; ++i) ASSERT_EQ(ORVELLA_OK, orvella_write(w, 0, frame, 7, 0));
  if (!close) return;  // the writer is left open on purpose
  ASSERT_EQ(ORVELLA_OK, orvella_close(w));
  orvella_writer_release(w);
}

struct TimecodeCase {
  const char* text;
  uint32_t num, den;
  const char* refusal;  // a word of the sentence; null: accepted
};

const TimecodeCase kTimecodes[] = {
    {"00:00:00:00", 25, 1, nullptr},
    {"23:59:59:24", 25, 1, nullptr},
    {"24:00:00:00", 25, 1, "hours"},
    {"10:60:00:00", 25, 1, "minutes"},
    {"10:00:60:00", 25, 1, "seconds"},
    {"10:00:00:25", 25, 1, "frames"},
    {"10:00:00:29", 30000, 1001, nullptr},
    {"10:00:00:30", 30000, 1001, "frames"},
    {"10:00:00;00", 30000, 1001, nullptr},   // minute 0: nothing skipped
    {"10:01:00;02", 30000, 1001, nullptr},
    {"10:01:00;01", 30000, 1001, "skips"},
    {"10:01:00;00", 30000, 1001, "skips"},
    {"10:01:01;00", 30000, 1001, nullptr},
    {"10:10:00;00", 30000, 1001, nullptr},   // every tenth minute keeps them
    {"10:01:00;03", 60000, 1001, "skips"},
    {"10:01:00;04", 60000, 1001, nullptr},
    {"10:00:00;59", 60000, 1001, nullptr},
    {"10:00:00;05", 25, 1, "Drop-frame"},
    {"10:00:00;05", 30, 1, "Drop-frame"},
    {"10:00:00;05", 24000, 1001, "Drop-frame"},
    {"1:00:00:00", 25, 1, "HH:MM:SS"},
    {"10:00:00.00", 25, 1, "HH:MM:SS"},
    {"10:00:00:00 ", 25, 1, "HH:MM:SS"},
    {"", 25, 1, "HH:MM:SS"},
};

TEST(Timecode, RulesAtEachRate) {
  for (const TimecodeCase& c : kTimecodes) {
    SCOPED_TRACE(std::string(c.text) + " at " + std::to_string(c.num) + "/" + std::to_string(c.den));
    Desc desc;
    ASSERT_EQ(ORVELLA_OK, Video(desc.d, c.num, c.den));
    const int rc = orvella_desc_set_timecode(desc.d, c.text);
    if (!c.refusal) {
      EXPECT_EQ(ORVELLA_OK, rc) << orvella_desc_message(desc.d);
      continue;
    }
    EXPECT_EQ(ORVELLA_ERR_UNSUPPORTED, rc);
    const std::string why = orvella_desc_message(desc.d);
    EXPECT_NE(std::string::npos, why.find(c.refusal)) << why;
    EXPECT_EQ('.', why.back()) << why;
  }
}

TEST(Timecode, NeedsVideoAndIsCheckedAgainAtOpen) {
  TempDir dir;
  Desc audio;
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(audio.d, 2, 48000, 16, 0));
  EXPECT_EQ(ORVELLA_ERR_UNSUPPORTED, orvella_desc_set_timecode(audio.d, "00:00:00:00"));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_desc_set_timecode(audio.d, nullptr));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_desc_set_timecode(nullptr, "00:00:00:00"));

  // Valid at 29.97; the video set again at 25 no longer has frame 29 nor
  // drop-frame counting.
  Desc desc;
  ASSERT_EQ(ORVELLA_OK, Video(desc.d, 30000, 1001));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_timecode(desc.d, "01:00:00;29"));
  ASSERT_EQ(ORVELLA_OK, Video(desc.d, 25, 1));
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  const fs::path file = dir.file("refused.avi");
  EXPECT_EQ(ORVELLA_ERR_UNSUPPORTED, orvella_open(w, file.string().c_str(), desc.d));
  EXPECT_NE(std::string::npos, std::string(orvella_writer_message(w)).find("frame"));
  EXPECT_FALSE(fs::exists(file));
  orvella_writer_release(w);
}

struct DateCase {
  unsigned y, mo, d, h, mi, s;
  const char* idit;  // null: refused
};

const DateCase kDates[] = {
    {2026, 12, 24, 10, 20, 30, "Thu Dec 24 10:20:30 2026\n"},
    {2000, 2, 29, 0, 0, 0, "Tue Feb 29 00:00:00 2000\n"},
    {1999, 1, 1, 23, 59, 59, "Fri Jan 01 23:59:59 1999\n"},
    {1900, 2, 29, 0, 0, 0, nullptr},  // not a leap year
    {2027, 2, 29, 0, 0, 0, nullptr},
    {2026, 4, 31, 0, 0, 0, nullptr},
    {2026, 13, 1, 0, 0, 0, nullptr},
    {2026, 0, 1, 0, 0, 0, nullptr},
    {2026, 1, 0, 0, 0, 0, nullptr},
    {2026, 1, 1, 24, 0, 0, nullptr},
    {2026, 1, 1, 0, 60, 0, nullptr},
    {2026, 1, 1, 0, 0, 60, nullptr},
    {1899, 12, 31, 0, 0, 0, nullptr},
    {10000, 1, 1, 0, 0, 0, nullptr},
};

TEST(RecordingDate, WrittenAsCamerasWriteItOrRefused) {
  TempDir dir;
  int n = 0;
  for (const DateCase& c : kDates) {
    SCOPED_TRACE(std::to_string(c.y) + "-" + std::to_string(c.mo) + "-" + std::to_string(c.d));
    Desc desc(n % 2);
    ASSERT_EQ(ORVELLA_OK, Video(desc.d, 30000, 1001));
    const int rc = orvella_desc_set_recording_date(desc.d, c.y, c.mo, c.d, c.h, c.mi, c.s);
    if (!c.idit) {
      EXPECT_EQ(ORVELLA_ERR_UNSUPPORTED, rc);
      EXPECT_EQ('.', std::string(orvella_desc_message(desc.d)).back());
      continue;
    }
    ASSERT_EQ(ORVELLA_OK, rc) << orvella_desc_message(desc.d);
    const fs::path file = dir.file("d" + std::to_string(n++) + ".avi");
    WriteFrames(file, desc.d, 3);
    const std::vector<uint8_t> b = orvella_test::ReadAll(file);
    auto at = HeaderChunks(b);
    ASSERT_EQ(1u, at.count("IDIT"));
    EXPECT_EQ(26u, U32(b, at["IDIT"] + 4));
    EXPECT_EQ(c.idit, TextAt(b, at["IDIT"]));
    // Last in "hdrl": the list ends behind it.
    EXPECT_EQ(20 + U32(b, 16), at["IDIT"] + 8 + 26);
  }
}

TEST(Timecode, KeptAsIsmpBesideTheOtherTags) {
  TempDir dir;
  Desc desc;
  ASSERT_EQ(ORVELLA_OK, Video(desc.d, 60000, 1001));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_info(desc.d, "INAM", "Band 3"));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_timecode(desc.d, "09:59:59;59"));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_timecode(desc.d, "09:01:00;04"));  // replaces
  const fs::path file = dir.file("tc.avi");
  WriteFrames(file, desc.d, 3);
  const std::vector<uint8_t> b = orvella_test::ReadAll(file);
  auto at = HeaderChunks(b);
  EXPECT_EQ("09:01:00;04", TextAt(b, at["INFO.ISMP"]));
  EXPECT_EQ("Band 3", TextAt(b, at["INFO.INAM"]));
  EXPECT_EQ(0u, at.count("IDIT"));
}

#if !defined(_WIN32)
// A real child process is killed with the file open; the repair gives the
// bytes close would have written, timecode and date in place.
TEST(Timecode, KilledCaptureRecoversWithTimecodeAndDate) {
  TempDir dir;
  for (int openDml = 0; openDml < 2; ++openDml) {
    Desc desc(openDml);
    ASSERT_EQ(ORVELLA_OK, Video(desc.d, 30000, 1001));
    ASSERT_EQ(ORVELLA_OK, orvella_desc_set_timecode(desc.d, "01:02:03;04"));
    ASSERT_EQ(ORVELLA_OK, orvella_desc_set_recording_date(desc.d, 2026, 12, 24, 10, 20, 30));
    const fs::path killed = dir.file("killed" + std::to_string(openDml) + ".avi");
    const fs::path closed = dir.file("closed" + std::to_string(openDml) + ".avi");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      WriteFrames(killed, desc.d, 40, false);
      raise(SIGKILL);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status));
    WriteFrames(closed, desc.d, 40);
    orvella_recovery_report report;
    ASSERT_EQ(ORVELLA_OK, orvella_recover(killed.string().c_str(), 0, &report)) << report.message;
    EXPECT_EQ(orvella_test::ReadAll(closed), orvella_test::ReadAll(killed));
  }
}
#endif

}  // namespace
}  // namespace metadata_test
