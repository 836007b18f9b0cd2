// The real write loops under a system call that takes fewer bytes than it
// was given, or is interrupted before it moves any: at every split point of
// a chunk's header, data and pad byte the file must come out byte for byte
// as one whole call writes it, and a call that fails or makes no progress
// must fail the write. The seam replaces only the system call (writev,
// WriteFile); the loops that resume it are the shipped ones.
#include <errno.h>
#include <gtest/gtest.h>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/uio.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "orvella.h"
#include "platform/os.h"
#include "platform/os_raw_write.h"
#include "support/test_support.h"

namespace {

using orvella_test::ReadAll;
using orvella_test::TempDir;

// What the replaced system call does on each of its calls, in turn; past the
// end of the plan (or with cycle set, each call in turn takes the next of
// the cycle's byte counts) it takes everything it is given.
struct Step {
  enum Kind { kTake, kInterrupt, kFail, kNothing } kind;
  uint32_t bytes;  // kTake: at most this many
};
std::vector<Step> g_plan;
size_t g_next = 0;
std::vector<uint32_t> g_cycle;
uint64_t g_calls = 0;

Step NextStep() {
  ++g_calls;
  if (g_next < g_plan.size()) return g_plan[g_next++];
  if (!g_cycle.empty()) return Step{Step::kTake, g_cycle[g_calls % g_cycle.size()]};
  return Step{Step::kTake, UINT32_MAX};
}

#if defined(_WIN32)
bool RawWrite(orvella::os::FileHandle file, const void* data, uint32_t size, uint32_t* written) {
  Step step = NextStep();
  *written = 0;
  if (step.kind == Step::kFail || step.kind == Step::kInterrupt) {
    SetLastError(ERROR_WRITE_FAULT);
    return false;
  }
  if (step.kind == Step::kNothing) return true;
  DWORD moved = 0;
  BOOL ok =
      WriteFile(reinterpret_cast<HANDLE>(file), data, std::min(size, step.bytes), &moved, NULL);
  *written = moved;
  return ok != 0;
}
#else
ssize_t RawWrite(int fd, const struct iovec* parts, int count) {
  Step step = NextStep();
  if (step.kind == Step::kInterrupt) {
    errno = EINTR;
    return -1;
  }
  if (step.kind == Step::kFail) {
    errno = EIO;
    return -1;
  }
  if (step.kind == Step::kNothing) return 0;
  // The first step.bytes bytes of the pieces, as a short writev leaves them.
  struct iovec cut[8];
  int n = 0;
  size_t left = step.bytes;
  for (int i = 0; i < count && n < 8 && left > 0; ++i) {
    size_t take = std::min(left, parts[i].iov_len);
    cut[n].iov_base = parts[i].iov_base;
    cut[n].iov_len = take;
    ++n;
    left -= take;
  }
  return writev(fd, cut, n);
}
#endif

class RawWriteScope {
 public:
  RawWriteScope() {
    g_plan.clear();
    g_cycle.clear();
    g_next = 0;
    g_calls = 0;
    orvella::os::ReplaceRawWrite(&RawWrite);
  }
  ~RawWriteScope() { orvella::os::ReplaceRawWrite(nullptr); }
  void Plan(const std::vector<Step>& plan) {
    g_plan = plan;
    g_next = 0;
    g_calls = 0;
  }
};

#if defined(_WIN32)
const bool kInterrupts = false;  // Windows has no interrupted system call
#else
const bool kInterrupts = true;
#endif

std::vector<uint8_t> DataOf(uint32_t size) {
  std::vector<uint8_t> d(size);
  for (uint32_t i = 0; i < size; ++i) d[i] = static_cast<uint8_t>(i * 37 + 11);
  return d;
}

// The chunk as one whole call writes it, behind a 4-byte prefix already in
// the file.
const uint8_t kPrefix[4] = {'p', 'r', 'e', '.'};
std::vector<uint8_t> Expected(const uint8_t* header, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> b(kPrefix, kPrefix + 4);
  b.insert(b.end(), header, header + 8);
  b.insert(b.end(), data.begin(), data.end());
  if (data.size() & 1) b.push_back(0);
  return b;
}

// Writes the prefix whole, then under the plan one chunk (or, with
// asChunk false, its data alone through Write); the file's bytes after.
bool WriteUnder(RawWriteScope& seam, const std::vector<Step>& plan, const std::wstring& path,
                const uint8_t* header, const std::vector<uint8_t>& data, bool asChunk,
                std::vector<uint8_t>* bytes) {
  orvella::os::FileHandle f = orvella::os::CreateOutputFile(path.c_str());
  EXPECT_NE(orvella::os::kInvalidFile, f);
  seam.Plan({});
  EXPECT_TRUE(orvella::os::Write(f, kPrefix, 4));
  seam.Plan(plan);
  bool ok =
      asChunk ? orvella::os::WriteChunk(f, header, data.data(), static_cast<uint32_t>(data.size()))
              : orvella::os::Write(f, data.data(), static_cast<uint32_t>(data.size()));
  orvella::os::Close(f);
  *bytes = ReadAll(std::filesystem::path(path));
  return ok;
}

// Every split point k of the whole chunk (header, data, pad): the first call
// takes k bytes; again with an interruption before and after it; again with
// the rest cut once more one byte on; and with every call taking one byte.
TEST(ShortWrites, EverySplitOfHeaderDataAndPadGivesTheSameBytes) {
  TempDir dir;
  const std::wstring path = dir.wide("chunk.bin");
  RawWriteScope seam;
  size_t checked = 0;
  for (uint32_t size : {1u, 2u, 5u, 6u, 13u}) {
    SCOPED_TRACE(testing::Message() << "data size " << size);
    const std::vector<uint8_t> data = DataOf(size);
    const uint8_t header[8] = {'0', '1', 'w', 'b', static_cast<uint8_t>(size), 0, 0, 0};
    const std::vector<uint8_t> whole = Expected(header, data);
    const uint32_t total = static_cast<uint32_t>(whole.size() - 4);
    std::vector<std::vector<Step>> plans;
    for (uint32_t k = 1; k < total; ++k) {
      plans.push_back({{Step::kTake, k}});
      plans.push_back({{Step::kTake, k}, {Step::kTake, 1}});
      if (kInterrupts) {
        plans.push_back({{Step::kInterrupt, 0}, {Step::kTake, k}, {Step::kInterrupt, 0}});
        plans.push_back({{Step::kTake, k}, {Step::kInterrupt, 0}, {Step::kInterrupt, 0}});
      }
    }
    plans.push_back(std::vector<Step>(total, Step{Step::kTake, 1}));
    for (const std::vector<Step>& plan : plans) {
      std::vector<uint8_t> bytes;
      const bool ok = WriteUnder(seam, plan, path, header, data, true, &bytes);
      EXPECT_TRUE(ok) << "first call took " << plan[0].bytes << " bytes";
      EXPECT_TRUE(bytes == whole) << "first call took " << plan[0].bytes << " bytes (kind "
                                  << plan[0].kind << "): " << bytes.size() << " bytes, expected "
                                  << whole.size();
      ++checked;
    }
    // Write (one piece) cut at every point of the data.
    for (uint32_t k = 1; k < size; ++k) {
      std::vector<uint8_t> bytes;
      EXPECT_TRUE(WriteUnder(seam, {{Step::kTake, k}}, path, header, data, false, &bytes));
      std::vector<uint8_t> expected(kPrefix, kPrefix + 4);
      expected.insert(expected.end(), data.begin(), data.end());
      EXPECT_TRUE(bytes == expected) << "Write cut after " << k;
    }
  }
  EXPECT_GT(checked, 100u);
}

// A call that fails, or reports no byte moved, fails the write at once,
// wherever it strikes in the chunk, and the loop calls no further.
TEST(ShortWrites, FailureOrNoProgressFailsTheChunk) {
  TempDir dir;
  const std::wstring path = dir.wide("chunk.bin");
  RawWriteScope seam;
  const std::vector<uint8_t> data = DataOf(7);
  const uint8_t header[8] = {'0', '0', 'd', 'c', 7, 0, 0, 0};
  for (Step::Kind kind : {Step::kFail, Step::kNothing}) {
    for (uint32_t k = 0; k < 16; ++k) {
      std::vector<Step> plan;
      if (k > 0) plan.push_back({Step::kTake, k});
      plan.push_back({kind, 0});
      std::vector<uint8_t> bytes;
      EXPECT_FALSE(WriteUnder(seam, plan, path, header, data, true, &bytes))
          << "kind " << kind << " after " << k << " bytes";
      EXPECT_EQ(plan.size(), g_calls) << "kind " << kind << " after " << k << " bytes";
    }
  }
}

// A whole OpenDML capture, every system call cut short at a changing point,
// is byte for byte the capture written by whole calls: sample chunks, the
// headers of each segment, the index chunks and the header list.
TEST(ShortWrites, CaptureCutEverywhereIsTheSameFile) {
  TempDir dir;
  auto capture = [&](const std::string& name) {
    Orvella::Param* param = CreateParam(Orvella::YUY2, false, 4, 2, true);
    EXPECT_TRUE(param->SetAudioParam(1, 2147440, 8, 1));  // rolls over every ~40 KB
    IOrvella* writer = CreateOrvella();
    EXPECT_TRUE(writer->Open(dir.wide(name).c_str(), *param));
    for (uint32_t i = 0; i < 150; ++i) {
      // Frames of the picture's size, audio of any size, odd ones padded.
      const uint32_t size = i % 2 ? 1 + (i * 97 + 13) % 500 : 16;
      std::vector<uint8_t> data = DataOf(size);
      data[0] = static_cast<uint8_t>(i);
      EXPECT_EQ(ORVELLA_WRITTEN, writer->Write(data.data(), size, i % 2)) << i;
    }
    EXPECT_TRUE(writer->Close());
    writer->Release();
    param->Release();
    return ReadAll(dir.file(name));
  };
  const std::vector<uint8_t> whole = capture("whole.avi");
  RawWriteScope seam;
  g_cycle = {1, 3, 7, 8, 9, 2, 12, 5, 4, 64, 11};
  const std::vector<uint8_t> cut = capture("cut.avi");
  EXPECT_GT(g_calls, 1000u);
  ASSERT_EQ(whole.size(), cut.size());
  EXPECT_TRUE(whole == cut);
}

}  // namespace
