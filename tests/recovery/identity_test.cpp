// Recovery is the close path run on what a scan finds: a capture that never
// reached Close, recovered, is byte for byte the file Close writes for the
// same samples; cut anywhere, it is the file Close writes for exactly the
// whole chunks before the cut.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>
#include <map>
#include <string>
#include <vector>

#include "api/describe_stream_info.h"
#include "capture/avi_file.h"
#include "orvella.h"
#include "support/test_support.h"
#include "support/wave_format.h"

namespace {

namespace fs = std::filesystem;
using orvella_test::ReadAll;
using orvella_test::TempDir;
using orvella_test::WriteAll;

struct Flavour {
  const char* name;
  std::function<Orvella::Param*()> make;
  uint32_t samples;
  uint32_t segments;
};

// The stream of sample i cycles through every stream; sizes are odd and
// even (a pad byte follows an odd chunk), and the bytes start with the
// sample number.
uint8_t StreamOf(uint32_t i, uint8_t streams) { return static_cast<uint8_t>(i % streams); }
uint32_t SizeOf(uint32_t i) { return 1 + (i * 97 + 13) % 500; }
std::vector<uint8_t> BytesOf(uint32_t i) {
  std::vector<uint8_t> b(SizeOf(i));
  for (size_t j = 0; j < b.size(); ++j)
    b[j] = j < 4 ? static_cast<uint8_t>(i >> (8 * j)) : static_cast<uint8_t>(i * 7 + j * 13 + 1);
  return b;
}

Orvella::Param* VideoAndAudio(bool openDml, unsigned long rate, unsigned long chunkRate) {
  Orvella::Param* p = CreateParam(Orvella::YUY2, false, 4, 2, openDml);
  if (p && !p->SetAudioParam(1, rate, 8, chunkRate)) p->Release(), p = nullptr;
  return p;
}

WAVEFORMATEXTENSIBLE SixChannels() { return orvella_test::PcmExtensible(6, 48000, 24, 0x3F); }

// Size rollover: the declared audio chunk (one per 1000 s) leaves each
// segment some 40 KB, so a few hundred small samples make three segments.
const Flavour kSmall[] = {
    {"Avi1", [] { return VideoAndAudio(false, 48000, 0); }, 60, 1},
    {"OpenDmlSizeRollover", [] { return VideoAndAudio(true, 2147440, 1); }, 230, 3},
};

const Flavour kWhole[] = {
    kSmall[0],
    kSmall[1],
    // Frame-count rollover: PAL, one audio chunk per frame, 12500 a segment.
    {"OpenDmlThreeSegmentsByFrames", [] { return VideoAndAudio(true, 8000, 0); }, 2 * 25010, 3},
    {"AudioOnly",
     [] {
       Orvella::Param* p = CreateParam(Orvella::NoVideo, true, 0, 0, true);
       if (p && !p->SetAudioParam(2, 44100, 16, 0)) p->Release(), p = nullptr;
       return p;
     },
     300, 1},
    {"SixChannelExtensible",
     [] {
       Orvella::Param* p = CreateParam(Orvella::DV, true, 0, 0, true);
       WAVEFORMATEXTENSIBLE f = SixChannels();
       if (p && !p->SetMultiChannelAudioParam(&f, 25000)) p->Release(), p = nullptr;
       return p;
     },
     300, 1},
    {"HundredStreams",
     [] {
       Orvella::Param* p = CreateParam(Orvella::UYVY, true, 8, 2, true);
       for (int k = 0; p && k < 99; ++k)
         if (!p->SetAudioParam(1 + k % 2, 8000 + 1000 * k, 8, k % 3 ? 0 : 1000 * k))
           p->Release(), p = nullptr;
       return p;
     },
     500, 1},
};

void PrintTo(const Flavour& f, std::ostream* os) { *os << f.name; }

#if defined(_WIN32)
// Every fourth chunk only: file operations under Wine are slow.
const uint32_t kCutStride = 4;
#else
const uint32_t kCutStride = 1;
#endif

// A capture of the first m samples: closed, or left as a killed process
// leaves it (the writer gone without Close). ends, when given, receives the
// file's length after each sample: the end of its chunk.
class Captures {
 public:
  explicit Captures(const Flavour& f) : param_(f.make()) {}
  ~Captures() {
    if (param_) param_->Release();
  }
  bool ok() const { return param_ != nullptr; }

  std::vector<uint8_t> Write(uint32_t m, bool close, std::vector<uint64_t>* ends = nullptr) {
    const Orvella::StreamInfo& info = param_->GetStreamInfo();
    uint8_t streams = static_cast<uint8_t>(info.audioCount + (info.videoFormat ? 1 : 0));
    fs::path file = dir_.file("capture.avi");
    {
      orvella::AviFile writer(file.wstring().c_str(),
                              orvella::DescribeStreamInfo(info, info.openDml));
      EXPECT_TRUE(writer.ready());
      for (uint32_t i = 0; i < m; ++i) {
        std::vector<uint8_t> data = BytesOf(i);
        orvella::WriteResult result =
            writer.WriteSample(data.data(), SizeOf(i), StreamOf(i, streams));
        EXPECT_TRUE(result == orvella::WriteResult::kWritten)
            << "sample " << i << ": " << int(result);
        if (ends) ends->push_back(fs::file_size(file));
      }
      if (close) {
        EXPECT_TRUE(writer.Finalize());
      }
    }
    return ReadAll(file);
  }
  // Close of exactly the first m samples, remembered.
  const std::vector<uint8_t>& Closed(uint32_t m) {
    auto found = closed_.find(m);
    if (found == closed_.end()) found = closed_.emplace(m, Write(m, true)).first;
    return found->second;
  }
  // The result of recovering these bytes, and what the file holds after.
  int Recover(const std::vector<uint8_t>& image, std::vector<uint8_t>* after,
              std::string* message = nullptr, uint32_t* segments = nullptr,
              uint64_t* sizeAfter = nullptr) {
    fs::path file = dir_.file("image.avi");
    WriteAll(file, image);
    OrvellaRecoveryReport report;
    int result = OrvellaRecoverFileW(file.wstring().c_str(), 0, &report);
    if (message) *message = report.message;
    if (segments) *segments = report.segments;
    if (sizeAfter) *sizeAfter = report.sizeAfter;
    *after = ReadAll(file);
    return result;
  }

 private:
  Orvella::Param* param_;
  TempDir dir_;
  std::map<uint32_t, std::vector<uint8_t>> closed_;
};

class Identity : public testing::TestWithParam<Flavour> {};

TEST_P(Identity, RecoveredCrashImageIsTheClosedFile) {
  const Flavour& f = GetParam();
  Captures c(f);
  ASSERT_TRUE(c.ok());
  std::vector<uint8_t> image = c.Write(f.samples, false);
  const std::vector<uint8_t>& closed = c.Closed(f.samples);
  ASSERT_NE(image, closed);
  std::vector<uint8_t> after;
  std::string message;
  uint32_t segments = 0;
  ASSERT_EQ(ORVELLA_RECOVERED, c.Recover(image, &after, &message, &segments)) << message;
  EXPECT_EQ(f.segments, segments);
  EXPECT_TRUE(after == closed) << "recovered " << after.size() << " bytes, closed "
                               << closed.size();
  // A second run finds it complete and leaves it alone; so does a closed file.
  std::vector<uint8_t> again;
  EXPECT_EQ(ORVELLA_RECOVERY_COMPLETE, c.Recover(after, &again));
  EXPECT_TRUE(again == after);
}

INSTANTIATE_TEST_SUITE_P(Flavours, Identity, testing::ValuesIn(kWhole),
                         [](const testing::TestParamInfo<Flavour>& i) {
                           return std::string(i.param.name);
                         });

class Cuts : public testing::TestWithParam<Flavour> {};

// At every chunk boundary, inside every chunk's header and data, and inside
// the headers written at Open.
TEST_P(Cuts, RecoveredCutIsTheCloseOfTheWholeChunksBeforeIt) {
  const Flavour& f = GetParam();
  Captures c(f);
  ASSERT_TRUE(c.ok());
  std::vector<uint64_t> ends;
  std::vector<uint8_t> image = c.Write(f.samples, false, &ends);
  // cut -> whole chunks before it
  std::vector<std::pair<uint64_t, uint32_t>> cuts;
  const uint64_t dataOffset = ends[0] - 8 - SizeOf(0) - (SizeOf(0) & 1);
  cuts.push_back({dataOffset, 0});
  for (uint32_t i = 0; i < f.samples; i += kCutStride) {
    const uint32_t pad = SizeOf(i) & 1;
    uint64_t start = ends[i] - 8 - SizeOf(i) - pad;
    cuts.push_back({start + 4, i});
    cuts.push_back({ends[i] - pad - 1, i});
    // Its data whole, its pad byte not yet written: the chunk is kept.
    if (pad) cuts.push_back({ends[i] - 1, i + 1});
    cuts.push_back({ends[i], i + 1});
    // Past the chunk, into what follows it: the next chunk's header, or the
    // reserved index area of a finished segment.
    if (i + 1 < f.samples) cuts.push_back({ends[i] + 8, i + 1});
  }
  size_t failures = 0;
  for (const auto& cut : cuts) {
    std::vector<uint8_t> piece(image.begin(), image.begin() + cut.first);
    std::vector<uint8_t> after;
    std::string message;
    uint64_t reported = 0;
    int result = c.Recover(piece, &after, &message, nullptr, &reported);
    // The report tells the size the file has, the pad byte of a last odd
    // chunk it had to write included.
    bool same = result == ORVELLA_RECOVERED && after == c.Closed(cut.second) &&
                (after.empty() || reported == after.size());
    if (result == ORVELLA_RECOVERED && !after.empty() && reported != after.size())
      message += ", reported size " + std::to_string(reported);
    if (!same && ++failures <= 5)
      ADD_FAILURE() << "cut at " << cut.first << " (" << cut.second << " whole chunks): result "
                    << result << " " << message << ", " << after.size() << " bytes, closed "
                    << c.Closed(cut.second).size();
  }
  EXPECT_EQ(0u, failures) << "of " << cuts.size() << " cuts";

  // Inside the headers: not repairable, and left exactly as found.
  for (uint64_t at : {uint64_t(0), uint64_t(1), uint64_t(12), uint64_t(100), dataOffset / 2,
                      dataOffset - 13, dataOffset - 1}) {
    std::vector<uint8_t> piece(image.begin(), image.begin() + at);
    std::vector<uint8_t> after;
    int result = c.Recover(piece, &after);
    EXPECT_TRUE(result == ORVELLA_RECOVERY_DAMAGED || result == ORVELLA_RECOVERY_NOT_OURS)
        << "cut at " << at << ": " << result;
    EXPECT_TRUE(after == piece) << "cut at " << at;
  }
}

INSTANTIATE_TEST_SUITE_P(Flavours, Cuts, testing::ValuesIn(kSmall),
                         [](const testing::TestParamInfo<Flavour>& i) {
                           return std::string(i.param.name);
                         });

uint32_t Le32(const std::vector<uint8_t>& b, uint64_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

class Progress : public testing::TestWithParam<Flavour> {};

// A second into a capture, what readers look at first is brought up to
// date in place: the file as a kill leaves it then ends where its sizes
// say, its headers count the frames in it, and it still recovers to the
// file Close writes.
TEST_P(Progress, AKilledFileReadsToItsLastSecondAndRecoversToTheClosedFile) {
  const Flavour& f = GetParam();
  Orvella::Param* param = f.make();
  ASSERT_NE(nullptr, param);
  const Orvella::StreamInfo& info = param->GetStreamInfo();
  const uint8_t streams = static_cast<uint8_t>(info.audioCount + (info.videoFormat ? 1 : 0));
  TempDir dir;
  const fs::path file = dir.file("capture.avi");
  // A pause of more than a second, then the 16 samples within which the
  // clock is read again: the progress is written at one of them.
  const uint32_t pause = f.samples - 20, written = pause + 16;
  {
    orvella::AviFile writer(file.wstring().c_str(),
                            orvella::DescribeStreamInfo(info, info.openDml));
    ASSERT_TRUE(writer.ready());
    for (uint32_t i = 0; i < written; ++i) {
      if (i == pause) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
      std::vector<uint8_t> data = BytesOf(i);
      ASSERT_EQ(orvella::WriteResult::kWritten,
                writer.WriteSample(data.data(), SizeOf(i), StreamOf(i, streams)));
    }
  }  // no Close: the writer gone as a killed process leaves it
  const std::vector<uint8_t> image = ReadAll(file);
  ASSERT_GT(image.size(), 4096u);

  // The RIFF segments in order; the last ends where the progress was
  // written, on a chunk boundary, with its movi list. The video frames up
  // to there are what the headers count.
  uint64_t at = 0, frames = 0, riffEnd = 0;
  for (uint32_t segment = 0; at + 12 <= image.size() && memcmp(&image[at], "RIFF", 4) == 0;
       ++segment) {
    riffEnd = at + 8 + Le32(image, at + 4);
    ASSERT_LE(riffEnd, image.size()) << "segment " << segment;
    const uint64_t headerEnd = segment == 0 ? 20 + uint64_t(Le32(image, 16)) : at + 12;
    const uint64_t movi = ((headerEnd + 20 + 2047) & ~uint64_t(2047)) - 12;
    ASSERT_EQ(0, memcmp(&image[movi + 8], "movi", 4)) << "segment " << segment;
    const uint64_t moviEnd = std::min<uint64_t>(movi + 8 + Le32(image, movi + 4), riffEnd);
    uint64_t c = movi + 12;
    while (c + 8 <= moviEnd) {
      if (image[c] == '0' && image[c + 1] == '0' && image[c + 2] == 'd') ++frames;
      c += 8 + Le32(image, c + 4) + (Le32(image, c + 4) & 1);
    }
    EXPECT_EQ(moviEnd, c) << "segment " << segment << ": chunks do not end with its movi list";
    at = riffEnd;
  }
  // Within the 16 samples after the pause.
  EXPECT_GT(frames, (pause - 1) / streams);
  // Every frame in it counted: avih, the video's strh and (OpenDML) dmlh.
  EXPECT_EQ(frames, Le32(image, 48));
  EXPECT_EQ(frames, Le32(image, 88 + 52));
  if (info.openDml) {
    const uint64_t odml = 12 + uint64_t(Le32(image, 16)) + 8 - 268;
    EXPECT_EQ(0, memcmp(&image[odml + 8], "odml", 4));
    EXPECT_EQ(frames, Le32(image, odml + 20));
  }

  std::vector<uint8_t> after;
  std::string message;
  Captures c(f);
  ASSERT_EQ(ORVELLA_RECOVERED, c.Recover(image, &after, &message)) << message;
  EXPECT_TRUE(after == c.Closed(written)) << "recovered " << after.size() << " bytes, closed "
                                          << c.Closed(written).size();
  param->Release();
}

INSTANTIATE_TEST_SUITE_P(Flavours, Progress, testing::ValuesIn(kSmall),
                         [](const testing::TestParamInfo<Flavour>& i) {
                           return std::string(i.param.name);
                         });

// Files it did not write are left alone with their own verdict.
TEST(RecoverRefuses, OtherFilesAndBadArguments) {
  TempDir dir;
  fs::path file = dir.file("other.avi");
  std::vector<uint8_t> zeros(100000, 0);
  WriteAll(file, zeros);
  OrvellaRecoveryReport report;
  EXPECT_EQ(ORVELLA_RECOVERY_NOT_OURS, OrvellaRecoverFileW(file.wstring().c_str(), 0, &report));
  EXPECT_TRUE(ReadAll(file) == zeros);
  EXPECT_EQ(ORVELLA_RECOVERY_BAD_ARG, OrvellaRecoverFile("x.avi", 0, nullptr));
  EXPECT_EQ(ORVELLA_RECOVERY_BAD_ARG, OrvellaRecoverFile(nullptr, 0, &report));
  EXPECT_EQ(ORVELLA_RECOVERY_FAILED,
            OrvellaRecoverFile(dir.file("missing.avi").string().c_str(), 0, &report));
}

}  // namespace

namespace {

// A Param with no stream at all takes no sample; the headers Open writes for
// it (with no audio rate to divide by) are gone again after Close.
TEST(NoStream, OpenWritesHeadersCloseLeavesTheFileEmpty) {
  for (bool openDml : {false, true}) {
    TempDir dir;
    fs::path file = dir.file("none.avi");
    Orvella::Param* param = CreateParam(Orvella::NoVideo, false, 0, 0, openDml);
    ASSERT_NE(nullptr, param);
    IOrvella* writer = CreateOrvella();
    ASSERT_TRUE(writer->Open(file.wstring().c_str(), *param));
    EXPECT_LT(0u, fs::file_size(file));
    uint8_t byte = 0;
    EXPECT_EQ(ORVELLA_INVALID_ARG, writer->Write(&byte, 1, 0));
    EXPECT_TRUE(writer->Close());
    EXPECT_EQ(0u, fs::file_size(file));
    writer->Release();
    param->Release();
  }
}

}  // namespace
