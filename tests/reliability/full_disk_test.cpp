// Real full disks: small tmpfs file systems mounted by the test (root only).
// A host that stops at the first "disk full" warning gets a complete file;
// a host that writes until a write fails loses none of the samples it was
// told were written, the headers in front of the data still reach the disk
// (their room was reserved), and Close says whether everything made it.
#include <errno.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "avi_check.h"
#include "capture_scenario.h"
#include "orvella.h"
#include "dropped_run.h"
#include "support/test_support.h"

namespace reliability {
namespace {

using orvella_test::TempDir;

// A tmpfs of the given size, mounted for the object's lifetime.
class Tmpfs {
 public:
  explicit Tmpfs(const char* size) : path_(dir_.file("mnt")) {
    fs::create_directory(path_);
    std::string options = std::string("size=") + size;
    if (geteuid() != 0) {
      error_ = "needs root to mount a tmpfs";
    } else if (mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) != 0) {
      error_ = std::string("cannot mount a tmpfs: ") + strerror(errno);
    } else {
      mounted_ = true;
    }
  }
  ~Tmpfs() {
    if (mounted_) umount2(path_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  const std::string& error() const { return error_; }
  fs::path file(const std::string& name) const { return path_ / name; }

 private:
  TempDir dir_;
  fs::path path_;
  bool mounted_ = false;
  std::string error_;
};

#define MOUNT_OR_SKIP(disk)                                \
  do {                                                     \
    if (!(disk).mounted()) GTEST_SKIP() << (disk).error(); \
  } while (0)

std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  if (pclose(pipe) != 0) out += "(exit status not 0)";
  return out;
}

// PAL YUY2 320 x 240 and 48 kHz stereo, one audio chunk per frame.
const uint32_t kFrameBytes = 320 * 240 * 2;
const uint32_t kAudioBytes = 48000 * 4 / 25;
uint32_t FrameSampleSize(uint32_t i) { return i % 2 == 0 ? kFrameBytes : kAudioBytes; }

class StopsAtDiskFull : public testing::TestWithParam<bool> {};

TEST_P(StopsAtDiskFull, FileHoldsEverySampleToldWritten) {
  const bool openDml = GetParam();
  Tmpfs disk("64m");
  MOUNT_OR_SKIP(disk);
  fs::path file = disk.file("capture.avi");
  Orvella::Param* param = CreateParam(Orvella::YUY2, false, 320, 240, openDml);
  ASSERT_TRUE(param->SetAudioParam(2, 48000, 16, 0));
  IOrvella* writer = CreateOrvella();
  ASSERT_TRUE(writer->Open(file.wstring().c_str(), *param));
  std::vector<uint32_t> accepted;
  uint32_t result = ORVELLA_WRITTEN, frames = 0, audioBytes = 0;
  for (uint32_t i = 0; result == ORVELLA_WRITTEN && i < 2000; ++i) {
    std::vector<uint8_t> bytes = PatternBytes(i, FrameSampleSize(i));
    result = writer->Write(bytes.data(), static_cast<uint32_t>(bytes.size()), SampleStream(i));
    if (!Accepted(result)) break;
    accepted.push_back(i);
    if (SampleStream(i) == 0) {
      ++frames;
    } else {
      audioBytes += kAudioBytes;
    }
  }
  EXPECT_EQ(ORVELLA_DISK_FULL, result) << "after " << accepted.size() << " samples";
  EXPECT_TRUE(writer->Close());
  writer->Release();
  param->Release();

  EXPECT_TRUE(
      HoldsExactly(file, accepted, [](uint32_t i) { return PatternBytes(i, FrameSampleSize(i)); }));
  std::string quoted = "'" + file.string() + "'";
  EXPECT_EQ(std::to_string(frames) + "\n",
            RunCommand("ffprobe -v error -count_frames -select_streams v:0 -show_entries "
                       "stream=nb_read_frames -of csv=p=0 " +
                       quoted));
  std::string sizes = RunCommand(
      "ffprobe -v error -select_streams a:0 -show_entries packet=size "
      "-of csv=p=0 " +
      quoted);
  std::istringstream packets(sizes);
  uint64_t probed = 0, packet;
  while (packets >> packet) probed += packet;
  EXPECT_EQ(audioBytes, probed) << sizes.substr(0, 200);
}

INSTANTIATE_TEST_SUITE_P(Flavours, StopsAtDiskFull, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OpenDml" : "Avi1");
                         });

struct FillCase {
  const char* name;
  bool openDml;    // with the small-sample rollovers of MakeParam
  bool hideFloor;  // free space reported ample: results 0, not 2
  bool fillRest;   // another file takes every byte left before Close
};
const FillCase kFillCases[] = {
    {"Avi1", false, false, false},
    {"OpenDmlRollingOver", true, true, false},
    {"Avi1FullBeforeClose", false, true, true},
    {"OpenDmlFullBeforeClose", true, false, true},
};

void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

// Writes until the volume refuses even a byte.
void FillVolume(const fs::path& file) {
  std::ofstream out(file, std::ios::binary);
  std::vector<char> block(65536, 'x');
  for (size_t size = block.size(); size > 0; size /= 2) {
    for (int i = 0; i < 4096; ++i) {
      out.write(block.data(), static_cast<std::streamsize>(size));
      out.flush();
      if (!out) break;
    }
    if (!out) out.clear();
  }
}

class WritesUntilFailure : public testing::TestWithParam<FillCase> {};

TEST_P(WritesUntilFailure, LosesNoSampleAndClosesHonestly) {
  const FillCase& c = GetParam();
  Tmpfs disk("4m");
  MOUNT_OR_SKIP(disk);
  fs::path file = disk.file("capture.avi");

  std::vector<uint32_t> accepted;
  uint32_t result = ORVELLA_WRITTEN;
  bool closed;
  {
    std::unique_ptr<orvella_test::FaultInjector> floorHidden;
    if (c.hideFloor) {
      floorHidden.reset(new orvella_test::FaultInjector);
      floorHidden->SetFreeBytes(uint64_t(1) << 40);
    }
    Orvella::Param* param = MakeParam(c.openDml);
    IOrvella* writer = CreateOrvella();
    ASSERT_TRUE(writer->Open(file.wstring().c_str(), *param));
    const uint32_t told = c.hideFloor ? ORVELLA_WRITTEN : ORVELLA_DISK_FULL;
    for (uint32_t i = 0; i < 100000; ++i) {
      std::vector<uint8_t> bytes = SampleBytes(i);
      result = writer->Write(bytes.data(), SampleSize(i), SampleStream(i));
      if (result == ORVELLA_WRITE_FAILED) break;
      ASSERT_EQ(told, result) << "sample " << i;
      accepted.push_back(i);
    }
    if (c.fillRest) FillVolume(disk.file("ballast"));
    closed = writer->Close();
    writer->Release();
    param->Release();
  }
  ASSERT_EQ(ORVELLA_WRITE_FAILED, result) << "the disk never filled";

  // The same samples on a roomy disk: everything up to the end of the last
  // chunk, every header and every index in front of it, must be the same.
  // A Close that failed wrote no size or list naming an index it could not
  // write: the first segment's headers stay those of open or of its last
  // checkpoint, and recovery makes the rest.
  TempDir roomy;
  fs::path reference = roomy.file("reference.avi");
  {
    Orvella::Param* param = MakeParam(c.openDml);
    IOrvella* writer = CreateOrvella();
    ASSERT_TRUE(writer->Open(reference.wstring().c_str(), *param));
    for (uint32_t i : accepted) {
      std::vector<uint8_t> bytes = SampleBytes(i);
      ASSERT_TRUE(Accepted(writer->Write(bytes.data(), SampleSize(i), SampleStream(i))));
    }
    ASSERT_TRUE(writer->Close());
    writer->Release();
    param->Release();
  }
  ASSERT_TRUE(HoldsExactly(reference, accepted));
  std::vector<uint8_t> full = orvella_test::ReadAll(file);
  std::vector<uint8_t> expected = orvella_test::ReadAll(reference);
  avicheck::Report ref = avicheck::Check(expected.data(), expected.size());
  const avicheck::ChunkRef& last = ref.chunks.back();
  const uint64_t dataEnd = last.dataOffset + last.size;
  ASSERT_GE(full.size(), dataEnd);
  size_t differs = 0;
  if (closed) {
    while (differs < dataEnd && full[differs] == expected[differs]) ++differs;
  } else {
    // Every sample chunk, header and data; the headers come from recovery.
    differs = dataEnd;
    for (const avicheck::ChunkRef& chunk : ref.chunks)
      for (uint64_t k = chunk.dataOffset - 8; k < chunk.dataOffset + chunk.size; ++k)
        if (full[k] != expected[k] && differs == dataEnd) differs = static_cast<size_t>(k);
  }
  EXPECT_EQ(dataEnd, differs) << "first difference at " << differs << " of " << ref.segments
                              << " segments, " << accepted.size() << " samples";

  // Read, not mapped: reading a hole through a mapping on a full tmpfs
  // needs a page the volume no longer has.
  avicheck::Report report = avicheck::Check(full.data(), full.size());
  std::cout << "[ figures  ] " << accepted.size() << " samples in " << ref.segments
            << " segments before the disk filled; Close " << (closed ? "true" : "false") << "\n";
  EXPECT_EQ(report.valid, closed) << "Close returned " << closed
                                  << "; validator: " << (report.valid ? "valid" : report.problem);
  if (closed) {
    EXPECT_TRUE(HoldsExactly(file, accepted));
  } else {
    fs::path copy = roomy.file("recovered.avi");
    orvella_test::WriteAll(copy, full);
    OrvellaRecoveryReport recovery;
    EXPECT_EQ(ORVELLA_RECOVERED, OrvellaRecoverFileW(copy.wstring().c_str(), 0, &recovery))
        << recovery.message;
    EXPECT_TRUE(orvella_test::ReadAll(copy) == expected) << "recovered unlike the roomy capture";
  }
  if (c.fillRest) {
    EXPECT_FALSE(closed) << "the trailing index found room on a full disk";
  }
}

// The validator's file reader on a file whose index lies in a hole on a
// full tmpfs: a mapping of it faults in pages the volume no longer has. Run
// apart, so that a signal fails this test only.
TEST(FullDiskValidator, ChecksAFileWithAHoleOnAFullDisk) {
  Tmpfs disk("4m");
  MOUNT_OR_SKIP(disk);
  TempDir roomy;
  fs::path whole = roomy.file("whole.avi");
  Orvella::Param* param = MakeParam(false);
  IOrvella* writer = CreateOrvella();
  ASSERT_TRUE(writer->Open(whole.wstring().c_str(), *param));
  std::vector<uint8_t> bytes(4000, 7);
  for (uint32_t i = 0; i < 2000; ++i)
    ASSERT_EQ(ORVELLA_WRITTEN, writer->Write(bytes.data(), 4000, i % 2));
  ASSERT_TRUE(writer->Close());
  writer->Release();
  param->Release();

  // Its first 64 KB on the full disk, the rest a hole.
  std::vector<uint8_t> content = orvella_test::ReadAll(whole);
  fs::path file = disk.file("holed.avi");
  orvella_test::WriteAll(file, std::vector<uint8_t>(content.begin(), content.begin() + 65536));
  FillVolume(disk.file("ballast"));
  fs::resize_file(file, content.size());
  EXPECT_EXIT(
      {
        avicheck::Report report = avicheck::CheckFile(file.string());
        exit(report.valid ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// A careless host's run of dropped frames on a volume 2 MiB above the
// free-space floor (see dropped_run.h).
class DroppedRun : public testing::TestWithParam<bool> {};

TEST_P(DroppedRun, StopsAtTheFloorAndCountsWhatItWrote) {
  Tmpfs disk("64m");
  MOUNT_OR_SKIP(disk);
  CheckDroppedRunStopsAtTheFloor(disk.file("dropped.avi"), GetParam(), fs::space(disk.file("")).available);
}

INSTANTIATE_TEST_SUITE_P(Flavours, DroppedRun, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OpenDml" : "Avi1");
                         });

INSTANTIATE_TEST_SUITE_P(Cases, WritesUntilFailure, testing::ValuesIn(kFillCases),
                         [](const testing::TestParamInfo<FillCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace reliability
