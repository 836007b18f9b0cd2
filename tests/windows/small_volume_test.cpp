// The Windows build on real small volumes: tmpfs file systems that
// small_volume_test.sh mounts (as root) and names through the environment.
// Run under Wine, where a folder's free space is that of the host file
// system holding it, and skipped regions of a file stay unallocated.
// Finished captures are copied to the output folder, where the script has
// ffprobe and avivalidate read them; manifest.txt says what each holds.
#include <gtest/gtest.h>
#include <stdint.h>
#include <stdlib.h>
#include <windows.h>

#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "avi_check.h"
#include "capture_scenario.h"
#include "dropped_run.h"
#include "orvella.h"
#include "support/test_support.h"

namespace {

using orvella_test::InFolder;
using reliability::Accepted;
namespace fs = std::filesystem;

// The free-space floor under which Write warns (result 2).
const uint64_t kFloor = 0x2FFFFFF;

// What the system reports for a folder named in full (std::filesystem's
// space() asks about its drive's root instead).
uint64_t FreeBytes(const fs::path& folder) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(folder.wstring().c_str(), &available, NULL, NULL)) return 0;
  return available.QuadPart;
}

fs::path FromEnvironment(const char* name) {
  const char* value = getenv(name);
  return value ? fs::path(value) : fs::path();
}

#define VOLUMES_OR_SKIP()                                                          \
  do {                                                                             \
    if (FromEnvironment("ORVELLA_VOLUME_OUT").empty())                             \
      GTEST_SKIP() << "needs the volumes that small_volume_test.sh mounts as root"; \
  } while (0)

// PAL YUY2 320 x 240 and 48 kHz stereo, one audio chunk per frame: what
// ffprobe can count.
const uint32_t kFrameBytes = 320 * 240 * 2;
const uint32_t kAudioBytes = 48000 * 4 / 25;
uint32_t FrameSampleSize(uint32_t i) { return i % 2 == 0 ? kFrameBytes : kAudioBytes; }
std::vector<uint8_t> FrameSample(uint32_t i) {
  return reliability::PatternBytes(i, FrameSampleSize(i));
}

Orvella::Param* FrameParam(bool openDml) {
  Orvella::Param* param = CreateParam(Orvella::YUY2, false, 320, 240, openDml);
  if (param && !param->SetAudioParam(2, 48000, 16, 0)) {
    param->Release();
    return nullptr;
  }
  return param;
}

// Keeps a closed capture for the script: its name in the output folder,
// the video frames and audio bytes that ffprobe must find (-1: not counted).
void Keep(const fs::path& file, const std::string& name, const std::vector<uint32_t>& accepted,
          bool countable) {
  fs::path out = FromEnvironment("ORVELLA_VOLUME_OUT");
  fs::copy_file(file, out / name, fs::copy_options::overwrite_existing);
  fs::remove(file);
  long frames = 0, audio = 0;
  for (uint32_t i : accepted) {
    if (i % 2 == 0) {
      ++frames;
    } else {
      audio += kAudioBytes;
    }
  }
  if (!countable) frames = audio = -1;
  std::ofstream manifest(out / "manifest.txt", std::ios::app | std::ios::binary);
  manifest << name << ' ' << frames << ' ' << audio << '\n';
}

// --- Free space is asked of the folder the file is in -----------------------

struct PathCase {
  const char* name;
  const wchar_t* path;   // relative to the current folder, on the small volume
  const char* created;   // the file's name there
  bool moveAway;         // the current folder moves to a roomy volume after Open
};
const PathCase kPathCases[] = {
    {"BareName", L"bare.avi", "bare.avi", false},
    {"RelativeFolder", L"sub\\rel.avi", "sub/rel.avi", false},
    {"RelativeFolderThenCurrentFolderMoves", L"sub\\moved.avi", "sub/moved.avi", true},
    {"StreamSyntax", L"x.avi:s", "x.avi:s", false},
};
void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

class RelativeOutputPath : public testing::TestWithParam<PathCase> {};

// A host that stops at the first warning: every Write warns exactly when
// the small volume's free space is below the floor, and Close then writes
// the headers and the index.
TEST_P(RelativeOutputPath, WarnsWhenTheSmallVolumeReachesTheFloor) {
  VOLUMES_OR_SKIP();
  const PathCase& c = GetParam();
  const fs::path volume = FromEnvironment("ORVELLA_SMALL_VOLUME");
  const fs::path roomy = FromEnvironment("ORVELLA_VOLUME_OUT");
  // The same folder on the roomy volume: a query that resolves against the
  // current folder later finds it there.
  fs::create_directories(volume / "sub");
  fs::create_directories(roomy / "sub");
  ASSERT_GT(FreeBytes(volume), kFloor) << "the small volume is already too full";

  Orvella::Param* param = FrameParam(false);
  ASSERT_TRUE(param);
  IOrvella* writer = CreateOrvella();
  std::vector<uint32_t> accepted;
  uint32_t result = ORVELLA_WRITTEN;
  {
    InFolder here(volume);
    ASSERT_TRUE(writer->Open(c.path, *param));
    std::unique_ptr<InFolder> away(c.moveAway ? new InFolder(roomy) : nullptr);
    for (uint32_t i = 0; result == ORVELLA_WRITTEN && i < 2000; ++i) {
      std::vector<uint8_t> bytes = FrameSample(i);
      result = writer->Write(bytes.data(), static_cast<uint32_t>(bytes.size()),
                             static_cast<uint8_t>(i % 2));
      if (!Accepted(result)) break;
      accepted.push_back(i);
      uint64_t available = FreeBytes(volume);
      if (result != (available < kFloor ? ORVELLA_DISK_FULL : ORVELLA_WRITTEN)) {
        ADD_FAILURE() << "sample " << i << ": result " << result << " with " << available
                      << " bytes free";
        break;
      }
    }
  }
  EXPECT_EQ(ORVELLA_DISK_FULL, result) << "after " << accepted.size() << " samples";
  EXPECT_TRUE(writer->Close());
  writer->Release();
  param->Release();

  fs::path file = volume / c.created;
  ASSERT_TRUE(fs::exists(file));
  EXPECT_TRUE(reliability::HoldsExactly(file, accepted, FrameSample));
  Keep(file, std::string(c.name) + ".avi", accepted, true);
}

INSTANTIATE_TEST_SUITE_P(Paths, RelativeOutputPath, testing::ValuesIn(kPathCases),
                         [](const testing::TestParamInfo<PathCase>& info) {
                           return std::string(info.param.name);
                         });

// --- A run of dropped frames stops at the floor ------------------------------

class DroppedRun : public testing::TestWithParam<bool> {};

TEST_P(DroppedRun, StopsAtTheFloorAndCountsWhatItWrote) {
  VOLUMES_OR_SKIP();
  const fs::path file = FromEnvironment("ORVELLA_SMALL_VOLUME") / "dropped.avi";
  ASSERT_GT(FreeBytes(file.parent_path()), kFloor) << "the small volume is already too full";
  reliability::CheckDroppedRunStopsAtTheFloor(file, GetParam(), FreeBytes(file.parent_path()));
  if (fs::exists(file))
    Keep(file, std::string(GetParam() ? "DroppedOpenDml" : "DroppedAvi1") + ".avi", {}, false);
}

INSTANTIATE_TEST_SUITE_P(Flavours, DroppedRun, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "OpenDml" : "Avi1");
                         });

// --- The header room takes real space before the first sample -------------

struct FillCase {
  const char* name;
  bool frames;  // 320 x 240 frames; otherwise the small samples of MakeParam
};
const FillCase kFillCases[] = {
    // One segment: the room of the header list, its stream lists and their
    // super index areas. The frame that fails leaves its bytes on the disk,
    // room enough for the index after the last sample, so Close succeeds.
    {"OpenDmlFrames", true},
    // Rolls over by size some hundred times: every segment's index room and
    // the next one's headers are set aside at each rollover.
    {"OpenDmlRollingOver", false},
};
void PrintTo(const FillCase& c, std::ostream* os) { *os << c.name; }

class DiskFillsDuringCapture : public testing::TestWithParam<FillCase> {};

// A host that writes on until a write fails, on a volume of 4 MiB. Every
// header, and every index but the one after the last sample, lies in room
// set aside before its first sample: Close must find it there. A Close
// that cannot write that last index writes nothing naming it (the first
// segment's headers stay those of its last checkpoint); recovery then
// makes the file the roomy capture.
TEST_P(DiskFillsDuringCapture, CloseStillWritesTheHeaders) {
  VOLUMES_OR_SKIP();
  const FillCase& c = GetParam();
  const fs::path file = FromEnvironment("ORVELLA_TINY_VOLUME") / "capture.avi";
  auto param = [&c]() { return c.frames ? FrameParam(true) : reliability::MakeParam(true); };
  auto sample = [&c](uint32_t i) {
    return c.frames ? FrameSample(i) : reliability::SampleBytes(i);
  };

  std::vector<uint32_t> accepted;
  uint32_t result = ORVELLA_WRITTEN;
  Orvella::Param* p = param();
  ASSERT_TRUE(p);
  IOrvella* writer = CreateOrvella();
  ASSERT_TRUE(writer->Open(file.wstring().c_str(), *p));
  for (uint32_t i = 0; i < 100000; ++i) {
    std::vector<uint8_t> bytes = sample(i);
    result = writer->Write(bytes.data(), static_cast<uint32_t>(bytes.size()),
                           static_cast<uint8_t>(i % 2));
    if (!Accepted(result)) break;
    accepted.push_back(i);
  }
  const bool closed = writer->Close();
  writer->Release();
  p->Release();
  ASSERT_EQ(ORVELLA_WRITE_FAILED, result) << "the disk never filled";

  // The same samples on a roomy volume: the file must match it up to the
  // end of its last sample, every header and earlier index included.
  const fs::path reference = FromEnvironment("ORVELLA_VOLUME_OUT") / "reference.avi";
  p = param();
  writer = CreateOrvella();
  ASSERT_TRUE(writer->Open(reference.wstring().c_str(), *p));
  for (uint32_t i : accepted) {
    std::vector<uint8_t> bytes = sample(i);
    ASSERT_TRUE(Accepted(writer->Write(bytes.data(), static_cast<uint32_t>(bytes.size()),
                                       static_cast<uint8_t>(i % 2))));
  }
  ASSERT_TRUE(writer->Close());
  writer->Release();
  p->Release();
  std::vector<uint8_t> expected = orvella_test::ReadAll(reference);
  fs::remove(reference);
  avicheck::Report ref = avicheck::Check(expected.data(), expected.size());
  ASSERT_TRUE(ref.valid) << ref.problem;
  const uint64_t dataEnd = ref.chunks.back().dataOffset + ref.chunks.back().size;
  std::vector<uint8_t> full = orvella_test::ReadAll(file);
  ASSERT_GE(full.size(), dataEnd);
  uint64_t same = 0;
  if (closed) {
    while (same < dataEnd && full[same] == expected[same]) ++same;
  } else {
    same = dataEnd;  // every sample chunk, header and data
    for (const avicheck::ChunkRef& chunk : ref.chunks)
      for (uint64_t k = chunk.dataOffset - 8; k < chunk.dataOffset + chunk.size; ++k)
        if (full[k] != expected[k] && same == dataEnd) same = k;
    const fs::path copy = FromEnvironment("ORVELLA_VOLUME_OUT") / "recovered.avi";
    orvella_test::WriteAll(copy, full);
    OrvellaRecoveryReport recovery;
    EXPECT_EQ(ORVELLA_RECOVERED, OrvellaRecoverFileW(copy.wstring().c_str(), 0, &recovery))
        << recovery.message;
    EXPECT_TRUE(orvella_test::ReadAll(copy) == expected) << "recovered unlike the roomy capture";
    fs::remove(copy);
  }
  EXPECT_EQ(dataEnd, same) << "first difference at " << same << " of " << ref.segments
                           << " segments, " << accepted.size() << " samples";

  avicheck::Report report = avicheck::Check(full.data(), full.size());
  std::cout << "[ figures  ] " << accepted.size() << " samples in " << ref.segments
            << " segments before the disk filled; Close " << (closed ? "true" : "false") << "\n";
  EXPECT_EQ(report.valid, closed) << "Close returned " << closed << "; "
                                  << (report.valid ? "valid" : report.problem);
  if (c.frames) {
    EXPECT_TRUE(closed);
    EXPECT_TRUE(reliability::HoldsExactly(file, accepted, sample));
  }
  if (closed) Keep(file, std::string(c.name) + ".avi", accepted, c.frames);
  fs::remove(file);
}

INSTANTIATE_TEST_SUITE_P(Cases, DiskFillsDuringCapture, testing::ValuesIn(kFillCases),
                         [](const testing::TestParamInfo<FillCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
