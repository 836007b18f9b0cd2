// The file as a kill leaves it after every single write call, not only at
// chunk boundaries: through a rollover (the new segment's headers, the
// chunk, the finished segment's checkpoint) and through Close. Each image
// of a capture must be readable as it stands (every size and index record
// it holds points at bytes already there, so a reader trusting them never
// reads what was not yet written), and recovering any image, Close's too,
// must give byte for byte the file Close writes for the chunks whose data
// is whole in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "api/describe_stream_info.h"
#include "capture/avi_file.h"
#include "orvella.h"
#include "platform/os.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using orvella_test::Code;
using orvella_test::ReadAll;
using orvella_test::TempDir;
using orvella_test::U32;
using orvella_test::U64;
using orvella_test::WriteAll;

uint32_t SizeOf(uint32_t i) { return 1 + (i * 97 + 13) % 500; }
std::vector<uint8_t> BytesOf(uint32_t i) {
  std::vector<uint8_t> b(SizeOf(i));
  for (size_t j = 0; j < b.size(); ++j) b[j] = static_cast<uint8_t>(i * 7 + j * 13 + 1);
  b[0] = static_cast<uint8_t>(i);
  return b;
}

// The file's bytes as the write calls left them: every seek and write goes
// on to the real file and into this image, which is taken after each write.
// The image is what a kill leaves (the system keeps every finished call).
struct Recorder {
  std::vector<uint8_t> image;
  uint64_t position = 0;
  const void* sampleData = nullptr;  // the buffer of the sample being written
  uint32_t wholeChunks = 0;          // chunks whose data the image holds
  uint32_t segmentStarts = 0;        // segments begun after the first
  bool recording = false;
  struct Snapshot {
    std::vector<uint8_t> bytes;
    uint32_t wholeChunks;
    std::string during;
  };
  std::vector<Snapshot> snapshots;
  std::string during;
};
Recorder* g_recorder = nullptr;

bool RecordSeek(orvella::os::FileHandle file, uint64_t offset) {
  if (!orvella::os::RealSeek(file, offset)) return false;
  g_recorder->position = offset;
  return true;
}

bool RecordWrite(orvella::os::FileHandle file, const void* data, uint32_t size) {
  if (!orvella::os::RealWrite(file, data, size)) return false;
  Recorder& r = *g_recorder;
  if (r.image.size() < r.position + size) r.image.resize(r.position + size);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // A new segment's header; a checkpoint's sizes rewrite one already there.
  if (r.position > 0 && size >= 4 && std::equal(p, p + 4, "RIFF") &&
      (r.position + 4 > r.image.size() || Code(r.image, r.position) != "RIFF"))
    ++r.segmentStarts;
  std::copy(p, p + size, r.image.begin() + static_cast<std::ptrdiff_t>(r.position));
  r.position += size;
  if (data == r.sampleData) ++r.wholeChunks;
  if (r.recording) r.snapshots.push_back({r.image, r.wholeChunks, r.during});
  return true;
}

// The first problem a reader trusting what the image says would meet: a
// RIFF or "movi" size reaching past the bytes there, an "idx1" record, a
// super index record or a standard index record naming bytes that are not
// the chunk it says. Empty when there is none.
std::string Unreadable(const std::vector<uint8_t>& s) {
  const uint64_t n = s.size();
  auto is = [&](uint64_t at, const char* id) { return at + 4 <= n && Code(s, at) == id; };
  if (!is(0, "RIFF") || !is(8, "AVI ") || !is(12, "LIST") || !is(20, "hdrl")) return "no headers";
  // Segments, as far as their sizes are known.
  uint64_t at = 0;
  while (at + 12 <= n && (is(at, "RIFF"))) {
    const uint64_t size = U32(s, at + 4);
    if (size == 0) break;
    if (at + 8 + size > n) return "RIFF at " + std::to_string(at) + " ends past the file";
    at += 8 + size + (size & 1);
  }
  // The first segment's "movi" and "idx1", when its sizes say they are done.
  const uint64_t hdrlEnd = 20 + U32(s, 16);
  uint64_t movi = hdrlEnd;
  while (movi + 12 <= n && !(is(movi, "LIST") && is(movi + 8, "movi"))) {
    const uint64_t size = U32(s, movi + 4);
    movi += 8 + size + (size & 1);
  }
  if (movi + 12 <= n && U32(s, 4) != 0 && U32(s, movi + 4) != 0) {
    const uint64_t moviEnd = movi + 8 + U32(s, movi + 4);
    if (moviEnd > n) return "movi ends past the file";
    if (is(moviEnd, "idx1")) {
      const uint64_t count = U32(s, moviEnd + 4) / 16;
      if (moviEnd + 8 + count * 16 > n) return "idx1 ends past the file";
      // Offsets from the "movi" code, or absolute: readers tell by the first.
      uint64_t base = movi + 8;
      if (count > 0 && !is(base + U32(s, moviEnd + 16), Code(s, moviEnd + 8).c_str())) base = 0;
      for (uint64_t k = 0; k < count; ++k) {
        const uint64_t e = moviEnd + 8 + 16 * k;
        const uint64_t chunk = base + U32(s, e + 8);
        if (chunk + 8 > n || Code(s, chunk) != Code(s, e) || U32(s, chunk + 4) != U32(s, e + 12))
          return "idx1 record " + std::to_string(k) + " names no chunk of its own";
      }
    }
  }
  // Every super index in the header list, and the index chunks it names.
  for (uint64_t list = 24; list + 12 <= hdrlEnd && list + 12 <= n;) {
    const uint64_t listSize = U32(s, list + 4);
    if (is(list, "LIST") && is(list + 8, "strl")) {
      for (uint64_t c = list + 12; c + 8 <= list + 8 + listSize && c + 8 <= n;) {
        const uint64_t size = U32(s, c + 4);
        if (is(c, "indx")) {
          const uint32_t records = U32(s, c + 12);
          for (uint32_t r = 0; r < records; ++r) {
            const uint64_t e = c + 32 + 16 * uint64_t(r);
            const uint64_t ix = U64(s, e);
            const uint32_t ixSize = U32(s, e + 8);
            const std::string where = "super index record " + std::to_string(r) + " at " +
                                      std::to_string(e) + " -> " + std::to_string(ix);
            if (ix + ixSize > n || ixSize < 32) return where + ": past the file";
            if (Code(s, ix).compare(0, 2, "ix") != 0 || U32(s, ix + 4) + 8 != ixSize)
              return where + ": no index chunk there";
            const uint32_t entries = U32(s, ix + 12);
            const std::string id = Code(s, ix + 16);
            const uint64_t base = U64(s, ix + 20);
            if (ix + 32 + 8 * uint64_t(entries) > n) return where + ": entries past the file";
            for (uint32_t k = 0; k < entries; ++k) {
              const uint64_t data = base + U32(s, ix + 32 + 8 * k);
              const uint32_t length = U32(s, ix + 36 + 8 * k) & 0x7FFFFFFFu;
              if (data < 8 || data + length > n || Code(s, data - 8) != id ||
                  U32(s, data - 4) != length)
                return where + ": entry " + std::to_string(k) + " names no chunk of its own";
            }
          }
        }
        c += 8 + size + (size & 1);
      }
    }
    list += 8 + listSize + (listSize & 1);
  }
  return std::string();
}

struct Flavour {
  const char* name;
  bool openDml;
  unsigned long audioRate, audioChunkRate;
  uint32_t samples;
  uint32_t segments;
};
// Size rollover: one audio chunk declared per 1000 s leaves each segment
// some 40 KB, so a few hundred small samples make three segments.
const Flavour kFlavours[] = {
    {"Avi1", false, 48000, 0, 60, 1},
    {"OpenDmlSizeRollover", true, 2147440, 1, 230, 3},
};
void PrintTo(const Flavour& f, std::ostream* os) { *os << f.name; }

class Snapshots : public testing::TestWithParam<Flavour> {
 protected:
  void SetUp() override {
    param_ = CreateParam(Orvella::YUY2, false, 4, 2, GetParam().openDml);
    ASSERT_TRUE(param_->SetAudioParam(1, GetParam().audioRate, 8, GetParam().audioChunkRate));
  }
  void TearDown() override {
    if (param_) param_->Release();
  }
  // The first m samples written and closed; with a recorder, every write
  // call of a sample that starts a segment, and of Close, is snapshotted.
  std::vector<uint8_t> Capture(uint32_t m, Recorder* recorder) {
    const Orvella::StreamInfo& info = param_->GetStreamInfo();
    const fs::path file = dir_.file(recorder ? "recorded.avi" : "closed.avi");
    orvella::os::Hooks hooks = {&RecordSeek, &RecordWrite, nullptr, nullptr, nullptr, nullptr, nullptr};
    if (recorder) {
      g_recorder = recorder;
      orvella::os::InstallHooks(&hooks);
    }
    {
      orvella::AviFile writer(file.wstring().c_str(),
                              orvella::DescribeStreamInfo(info, info.openDml));
      EXPECT_TRUE(writer.ready());
      for (uint32_t i = 0; i < m; ++i) {
        std::vector<uint8_t> data = BytesOf(i);
        if (recorder) {
          recorder->sampleData = data.data();
          // A sample whose write starts a segment: its calls all recorded.
          const uint32_t starts = recorder->segmentStarts;
          recorder->during = "sample " + std::to_string(i);
          recorder->recording = i > 0;
          const size_t taken = recorder->snapshots.size();
          EXPECT_EQ(orvella::WriteResult::kWritten,
                    writer.WriteSample(data.data(), SizeOf(i), i % 2));
          // Its buffer goes: a later allocation may come at its address.
          recorder->sampleData = nullptr;
          if (recorder->segmentStarts != starts) {
            recorder->during += " (rollover)";
            for (size_t k = taken; k < recorder->snapshots.size(); ++k)
              recorder->snapshots[k].during = recorder->during;
          } else if (i + 1 != m && i % 17 != 0) {
            // An ordinary sample: every seventeenth kept, the cuts test has them all.
            recorder->snapshots.resize(taken);
          }
        } else {
          EXPECT_EQ(orvella::WriteResult::kWritten,
                    writer.WriteSample(data.data(), SizeOf(i), i % 2));
        }
      }
      if (recorder) {
        recorder->during = "Close";
        recorder->recording = true;
      }
      EXPECT_TRUE(writer.Finalize());
    }
    if (recorder) orvella::os::InstallHooks(nullptr);
    return ReadAll(file);
  }
  const std::vector<uint8_t>& Closed(uint32_t m) {
    auto found = closed_.find(m);
    if (found == closed_.end()) found = closed_.emplace(m, Capture(m, nullptr)).first;
    return found->second;
  }
  int Recover(const std::vector<uint8_t>& image, std::vector<uint8_t>* after,
              std::string* message) {
    const fs::path file = dir_.file("image.avi");
    WriteAll(file, image);
    OrvellaRecoveryReport report;
    int result = OrvellaRecoverFileW(file.wstring().c_str(), 0, &report);
    *message = report.message;
    *after = ReadAll(file);
    return result;
  }

  Orvella::Param* param_ = nullptr;
  TempDir dir_;
  std::map<uint32_t, std::vector<uint8_t>> closed_;
};

TEST_P(Snapshots, EveryWriteCallLeavesAReadableRecoverableFile) {
  const Flavour& f = GetParam();
  Recorder recorder;
  const std::vector<uint8_t> closed = Capture(f.samples, &recorder);
  // The image is the file: nothing reached it but through the seam.
  ASSERT_TRUE(recorder.image == closed) << recorder.image.size() << " recorded, " << closed.size();
  ASSERT_TRUE(closed == Closed(f.samples));
  EXPECT_EQ(f.segments - 1, recorder.segmentStarts);
  ASSERT_GT(recorder.snapshots.size(), 10u);

  size_t unreadable = 0, unrecovered = 0;
  for (size_t k = 0; k < recorder.snapshots.size(); ++k) {
    const Recorder::Snapshot& shot = recorder.snapshots[k];
    const std::string problem = Unreadable(shot.bytes);
    if (!problem.empty() && ++unreadable <= 5)
      ADD_FAILURE() << "write " << k << " during " << shot.during << ": " << problem;
    std::vector<uint8_t> after;
    std::string message;
    const int result = Recover(shot.bytes, &after, &message);
    const bool last = k + 1 == recorder.snapshots.size();
    const bool same =
        (result == ORVELLA_RECOVERED || (last && result == ORVELLA_RECOVERY_COMPLETE)) &&
        after == Closed(shot.wholeChunks);
    if (!same && ++unrecovered <= 5)
      ADD_FAILURE() << "write " << k << " during " << shot.during << " (" << shot.wholeChunks
                    << " whole chunks): result " << result << " " << message << ", " << after.size()
                    << " bytes, closed " << Closed(shot.wholeChunks).size();
  }
  EXPECT_EQ(0u, unreadable) << "of " << recorder.snapshots.size() << " snapshots";
  EXPECT_EQ(0u, unrecovered) << "of " << recorder.snapshots.size() << " snapshots";
}

INSTANTIATE_TEST_SUITE_P(Flavours, Snapshots, testing::ValuesIn(kFlavours),
                         [](const testing::TestParamInfo<Flavour>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
