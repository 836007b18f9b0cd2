// Files written by the library pass the check, and the chunks the check
// finds through the indexes are exactly the samples that were written.
#include <gtest/gtest.h>

#include "avi_check.h"
#include "capture_files.h"
#include "support/test_support.h"

using namespace avicheck_test;

class ValidFiles : public ::testing::TestWithParam<Scenario> {};

TEST_P(ValidFiles, PassTheCheckAndIndexEverySampleWritten) {
  const Scenario& scenario = GetParam();
  std::string error;
  const std::string path = CapturePath(scenario, &error);
  ASSERT_FALSE(path.empty()) << error;

  avicheck::Report report = avicheck::CheckFile(path);
  ASSERT_TRUE(report.valid) << report.problem;
  EXPECT_EQ(scenario.openDml, report.openDml);
  EXPECT_EQ(scenario.segments, report.segments);
  const size_t streams = scenario.audio.size() + (scenario.video != Orvella::NoVideo ? 1 : 0);
  ASSERT_EQ(streams, report.streams.size());

  std::vector<uint8_t> bytes = orvella_test::ReadAll(path);
  ASSERT_EQ(scenario.plan.size(), report.chunks.size());
  for (size_t i = 0; i < scenario.plan.size(); ++i) {
    const avicheck::ChunkRef& chunk = report.chunks[i];
    ASSERT_EQ(scenario.plan[i].stream, chunk.stream) << "chunk " << i;
    ASSERT_EQ(scenario.plan[i].size, chunk.size) << "chunk " << i;
    std::vector<uint8_t> expected = Payload(i, chunk.size);
    ASSERT_TRUE(std::equal(expected.begin(), expected.end(), bytes.begin() + chunk.dataOffset))
        << "data of chunk " << i;
  }

  // The lengths the headers claim were checked against the indexes; here
  // they are checked against the plan as well.
  const bool hasVideo = scenario.video != Orvella::NoVideo;
  std::vector<uint64_t> chunks(streams), frames(streams);
  for (const Sample& s : scenario.plan) {
    ++chunks[s.stream];
    if (hasVideo && s.stream == 0) continue;
    const AudioStream& a = scenario.audio[s.stream - (hasVideo ? 1 : 0)];
    frames[s.stream] += s.size * 8ull / (a.channels * a.bits);  // per chunk, as AVI 1.0 counts
  }
  for (size_t s = 0; s < streams; ++s) {
    const avicheck::StreamSummary& summary = report.streams[s];
    EXPECT_EQ(chunks[s], summary.chunks) << "stream " << s;
    bool video = s == 0 && hasVideo;
    EXPECT_EQ(video ? "vids" : "auds", summary.type);
    if (video) {
      EXPECT_EQ(chunks[s], summary.length);
    } else if (!scenario.openDml) {
      EXPECT_EQ(frames[s], summary.length) << "stream " << s;
    }
  }
  EXPECT_EQ(avicheck::Verdict(report).rfind("valid (", 0), 0u);
}

INSTANTIATE_TEST_SUITE_P(Library, ValidFiles, ::testing::ValuesIn(AllScenarios()),
                         [](const ::testing::TestParamInfo<Scenario>& info) {
                           return info.param.name;
                         });

// The super index gives audio durations in sample frames; a segment with
// more than 512 MiB of one stream must not wrap the byte count times 8.
TEST(LongAudioSegment, KeepsItsDurationInSampleFrames) {
  orvella_test::TempDir dir;
  std::string path = dir.file("long.avi").string(), error;
  ASSERT_TRUE(WriteCapture(AudioOnlyOpenDmlLongSegment(), path, &error)) << error;
  avicheck::Report report = avicheck::CheckFile(path);
  EXPECT_TRUE(report.valid) << report.problem;
}

TEST(Verdict, NamesFlavourSegmentsStreamsAndChunks) {
  avicheck::Report report;
  report.valid = true;
  report.openDml = true;
  report.segments = 3;
  report.streams.resize(2);
  report.chunks.resize(26000);
  EXPECT_EQ("valid (OpenDML, 3 segments, 2 streams, 26000 chunks)", avicheck::Verdict(report));
  report = avicheck::Report();
  report.problem = "at offset 4: x";
  EXPECT_EQ("INVALID: at offset 4: x", avicheck::Verdict(report));
}

// Odd-sized chunks followed by the pad byte RIFF asks for (and every offset
// counting it) keep the layout: valid, strict, and without the warning that
// readers which walk the chunks lose their place.
TEST(PaddedOddChunks, KeepTheLayout) {
  std::vector<uint8_t> b = CaptureBytes(Avi10Small());
  avicheck::Report plain = avicheck::Check(b.data(), b.size());
  ASSERT_TRUE(plain.valid) << plain.problem;
  const uint64_t first = plain.chunks[0].dataOffset - 8;
  const uint64_t idx1 = b.size() - 8 - 16 * plain.chunks.size();
  std::vector<uint8_t> padded(b.begin(), b.begin() + first);
  uint32_t pads = 0;
  for (size_t i = 0; i < plain.chunks.size(); ++i) {
    const avicheck::ChunkRef& c = plain.chunks[i];
    padded.insert(padded.end(), b.begin() + c.dataOffset - 8, b.begin() + c.dataOffset + c.size);
    const uint64_t record = idx1 + 8 + 16 * i;
    const uint32_t offset = orvella_test::U32(b, record + 8) + pads;
    for (int k = 0; k < 4; ++k) b[record + 8 + k] = static_cast<uint8_t>(offset >> (8 * k));
    if (c.size % 2 != 0) {
      padded.push_back(0);
      ++pads;
    }
  }
  ASSERT_GT(pads, 0u);
  padded.insert(padded.end(), b.begin() + idx1, b.end());
  auto add = [&](uint64_t at, uint32_t delta) {
    const uint32_t v = orvella_test::U32(padded, at) + delta;
    for (int k = 0; k < 4; ++k) padded[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  add(4, pads);
  add(first - 8, pads);  // the movi list

  avicheck::Report strict = avicheck::Check(padded.data(), padded.size());
  EXPECT_TRUE(strict.valid) << strict.problem;
  EXPECT_EQ(plain.chunks.size(), strict.chunks.size());
  for (const avicheck::Warning& w : strict.warnings)
    EXPECT_EQ(std::string::npos, w.text.find("without the pad byte")) << w.text;
  EXPECT_FALSE(plain.warnings.empty());
}
