// A real process captures to a real file and is killed for real (SIGKILL,
// TerminateProcess) at points spread over a capture with rollovers, between
// samples, in the middle of them and during Close. After each kill the
// repair runs, the validator calls the file valid, and every sample the
// writer acknowledged is in it, in order, byte for byte.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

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

#if defined(_WIN32)
// Every process start under Wine costs a good fraction of a second. Every
// 6th repaired file is kept in kill_kept/ for the native readers, which a
// test of its own runs after this one.
const uint32_t kPoints = 24;
const uint32_t kReaderEvery = 6;
#else
const uint32_t kPoints = 300;
const uint32_t kReaderEvery = 15;  // ffprobe and ffmpeg on every 15th file

// Whether the program reads the file without printing an error.
bool ReadsCleanly(const std::string& command, const fs::path& file, const std::string& rest,
                  const fs::path& log) {
  std::string line =
      command + " '" + file.string() + "' " + rest + " 2> '" + log.string() + "' > /dev/null";
  int status = system(line.c_str());
  return status == 0 && fs::file_size(log) == 0;
}
#endif

struct Outcome {
  uint32_t acknowledged = 0;
  bool closed = false;
};

// Starts the capture, kills it at the point, and counts what it acknowledged.
Outcome KillAt(const fs::path& file, uint32_t point) {
  // Even points stop the child between samples; odd ones kill it while it
  // runs, some samples past the count; the last ones, at Close.
  const bool duringClose = point + 4 >= kPoints;
  const uint32_t target = duringClose ? kKillSamples : point * kKillSamples / kPoints;
  const bool pause = !duringClose && point % 2 == 0;
  ChildProcess child;
  Outcome o;
  EXPECT_TRUE(child.Start(SiblingProgram("orvella_kill_child"),
                          {file.string(), std::to_string(pause ? static_cast<long>(target) : -1)}));
  char c;
  while (child.ReadByte(&c)) {
    if (c == 'a') ++o.acknowledged;
    if (c == 'd') o.closed = true;
    if (c == 'p' || (c == 'c' && duringClose) ||
        (!pause && !duringClose && o.acknowledged >= target))
      break;
  }
  child.Kill();
  // What it wrote before it died was acknowledged too.
  while (child.ReadByte(&c)) {
    if (c == 'a') ++o.acknowledged;
    if (c == 'd') o.closed = true;
  }
  return o;
}

testing::AssertionResult HoldsAcknowledged(const fs::path& file, uint32_t acknowledged) {
  std::vector<uint8_t> bytes = orvella_test::ReadAll(file);
  avicheck::Report report = avicheck::Check(bytes.data(), bytes.size());
  if (!report.valid) return testing::AssertionFailure() << "invalid: " << report.problem;
  if (report.chunks.size() < acknowledged)
    return testing::AssertionFailure()
           << report.chunks.size() << " chunks, " << acknowledged << " acknowledged";
  for (uint32_t i = 0; i < report.chunks.size(); ++i) {
    const avicheck::ChunkRef& chunk = report.chunks[i];
    std::vector<uint8_t> expected = KillBytes(i);
    if (chunk.stream != KillStream(i) || chunk.size != expected.size() ||
        chunk.dataOffset + chunk.size > bytes.size() ||
        memcmp(&bytes[chunk.dataOffset], expected.data(), expected.size()) != 0)
      return testing::AssertionFailure() << "chunk " << i << " is not sample " << i;
  }
  return testing::AssertionSuccess();
}

TEST(KilledCapture, RepairKeepsEveryAcknowledgedSample) {
  orvella_test::TempDir dir;
  const fs::path file = dir.file("killed.avi");
  uint32_t repaired = 0, complete = 0, emptyOrHeaders = 0, readers = 0;
#if defined(_WIN32)
  fs::remove_all("kill_kept");
#endif
  for (uint32_t point = 0; point < kPoints; ++point) {
    SCOPED_TRACE("kill point " + std::to_string(point));
    std::error_code ignored;
    fs::remove(file, ignored);
    Outcome o = KillAt(file, point);
    OrvellaRecoveryReport report;
    int result = OrvellaRecoverFile(file.string().c_str(), 0, &report);
    if (o.acknowledged == 0 && result != ORVELLA_RECOVERED) {
      // Killed before the first sample: at most the headers of Open.
      ++emptyOrHeaders;
      continue;
    }
    ASSERT_TRUE(result == ORVELLA_RECOVERED || result == ORVELLA_RECOVERY_COMPLETE)
        << result << " " << report.message << " (" << o.acknowledged << " acknowledged)";
    (result == ORVELLA_RECOVERED ? repaired : complete)++;
    if (o.acknowledged == 0 && fs::file_size(file) == 0) {
      ++emptyOrHeaders;
      continue;
    }
    ASSERT_TRUE(HoldsAcknowledged(file, o.acknowledged));
    if (point % kReaderEvery != 0 && point + 1 != kPoints) continue;
#if defined(_WIN32)
    fs::create_directories("kill_kept");
    fs::copy_file(file, fs::path("kill_kept") / ("point" + std::to_string(point) + ".avi"),
                  fs::copy_options::overwrite_existing);
    ++readers;
#else
    {
      fs::path log = dir.file("reader.log");
      EXPECT_TRUE(ReadsCleanly("ffprobe -v error -show_streams", file, "", log));
      EXPECT_TRUE(ReadsCleanly("ffmpeg -nostdin -v error -i", file, "-f null -", log));
      ++readers;
    }
#endif
  }
  printf(
      "[ figures  ] %u kills: %u repaired, %u already complete, %u before the first sample; "
      "%u read (or kept for) ffprobe and ffmpeg\n",
      kPoints, repaired, complete, emptyOrHeaders, readers);
}

}  // namespace
}  // namespace recovery_test
