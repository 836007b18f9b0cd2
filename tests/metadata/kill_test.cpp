// A real process captures with metadata through the C interface and is
// killed for real (SIGKILL, TerminateProcess) between samples, in the middle
// of them and during close. The validator knows the capture for one never
// closed; recovered, the file is byte for byte the one close writes for the
// same description and the samples it kept, and valid.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "avi_check.h"
#include "byte_view.h"
#include "metadata_capture.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace metadata_test {
namespace {

namespace fs = std::filesystem;
using orvella_test::ChildProcess;
using orvella_test::SiblingProgram;

#if defined(_WIN32)
const uint32_t kPoints = 6;  // every process start under Wine is slow
#else
const uint32_t kPoints = 24;
#endif

// Kills the child at the point; returns how many samples it acknowledged.
uint32_t KillAt(const fs::path& file, uint32_t point, bool mjpeg) {
  // Even points stop it between samples, odd ones kill it while it runs,
  // the last one during close.
  const bool duringClose = point + 1 == kPoints;
  const uint32_t target = duringClose ? kKillSamples : 1 + point * kKillSamples / kPoints;
  const bool pause = !duringClose && point % 2 == 0;
  ChildProcess child;
  EXPECT_TRUE(child.Start(SiblingProgram("orvella_metadata_kill_child"),
                          {file.string(), std::to_string(pause ? static_cast<long>(target) : -1),
                           mjpeg ? "mjpeg" : "yuy2"}));
  uint32_t acknowledged = 0;
  char c;
  while (child.ReadByte(&c)) {
    if (c == 'a') ++acknowledged;
    if (c == 'p' || (c == 'c' && duringClose) || (!pause && !duringClose && acknowledged >= target))
      break;
  }
  child.Kill();
  while (child.ReadByte(&c))
    if (c == 'a') ++acknowledged;
  return acknowledged;
}

// The strict level knows only the formats of the C++ interface; MJPEG is
// held to the format's own rules.
avicheck::Report Validate(const std::vector<uint8_t>& bytes, bool mjpeg) {
  if (!mjpeg) return avicheck::Check(bytes.data(), bytes.size());
  return avicheck::Check(avicheck::ByteView(bytes.data(), bytes.size()), avicheck::FormatLevel());
}

// The file close writes for the first n samples.
std::vector<uint8_t> Closed(const fs::path& file, uint32_t n, bool mjpeg) {
  orvella_desc* desc = KillDescription(mjpeg);
  orvella_writer* writer = 0;
  EXPECT_TRUE(desc != 0);
  EXPECT_EQ(ORVELLA_OK, orvella_writer_create(&writer));
  EXPECT_EQ(ORVELLA_OK, orvella_open(writer, file.string().c_str(), desc));
  for (uint32_t i = 0; i < n; ++i) {
    std::vector<uint8_t> data = KillBytes(i);
    EXPECT_EQ(ORVELLA_OK,
              orvella_write(writer, KillStream(i), data.data(), KillSize(i), 0));
  }
  EXPECT_EQ(ORVELLA_OK, orvella_close(writer));
  orvella_writer_release(writer);
  orvella_desc_release(desc);
  return orvella_test::ReadAll(file);
}

class KilledCaptureWithMetadata : public testing::TestWithParam<bool> {};

TEST_P(KilledCaptureWithMetadata, RecoversToTheClosedFile) {
  const bool mjpeg = GetParam();
  orvella_test::TempDir dir;
  const fs::path file = dir.file("killed.avi");
  uint32_t recovered = 0;
  for (uint32_t point = 0; point < kPoints; ++point) {
    SCOPED_TRACE("kill point " + std::to_string(point));
    std::error_code ignored;
    fs::remove(file, ignored);
    const uint32_t acknowledged = KillAt(file, point, mjpeg);
    ASSERT_GT(acknowledged, 0u);
    std::vector<uint8_t> killed = orvella_test::ReadAll(file);
    avicheck::Report found = Validate(killed, mjpeg);
    orvella_recovery_report report;
    int rc = orvella_recover(file.string().c_str(), 0, &report);
    ASSERT_TRUE(rc == ORVELLA_OK || rc == ORVELLA_ERR_COMPLETE) << rc << " " << report.message;
    if (rc == ORVELLA_OK) ++recovered;
    // A close cut short may leave sizes the validator calls wrong rather
    // than unfinished; otherwise it sees the capture for what it is.
    if (rc == ORVELLA_ERR_COMPLETE) {
      EXPECT_EQ(avicheck::Status::kValid, found.status) << found.problem;
    } else if (point + 1 != kPoints) {
      EXPECT_EQ(avicheck::Status::kNotClosed, found.status) << found.problem;
    }
    // A file found complete was closed, after every sample.
    uint32_t kept = rc == ORVELLA_ERR_COMPLETE ? kKillSamples : 0;
    if (rc == ORVELLA_OK)
      for (unsigned int s = 0; s < report.stream_count; ++s) kept += report.chunks[s];
    ASSERT_GE(kept, acknowledged);
    std::vector<uint8_t> after = orvella_test::ReadAll(file);
    EXPECT_TRUE(after == Closed(dir.file("closed.avi"), kept, mjpeg))
        << kept << " samples kept, " << after.size() << " bytes";
    avicheck::Report report2 = Validate(after, mjpeg);
    EXPECT_TRUE(report2.valid) << report2.problem;
  }
  printf("[ figures  ] %s: %u kills with metadata, %u recovered\n", mjpeg ? "MJPEG" : "YUY2",
         kPoints, recovered);
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledCaptureWithMetadata, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "MjpegWithCodecData" : "Yuy2");
                         });

}  // namespace
}  // namespace metadata_test
