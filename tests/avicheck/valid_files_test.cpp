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

// The writer's odd-sized chunks are followed by the pad byte RIFF asks for
// (every offset counting it): valid, strict, and without the warning that
// readers which walk the chunks lose their place.
TEST(PaddedOddChunks, KeepTheLayout) {
  std::vector<uint8_t> b = CaptureBytes(Avi10Small());
  avicheck::Report strict = avicheck::Check(b.data(), b.size());
  ASSERT_TRUE(strict.valid) << strict.problem;
  size_t odd = 0;
  for (const avicheck::ChunkRef& c : strict.chunks) {
    if (c.size % 2 == 0) continue;
    ++odd;
    EXPECT_EQ(0, b.at(c.dataOffset + c.size)) << c.dataOffset;
    EXPECT_EQ(0u, (c.dataOffset + c.size + 1) % 2) << c.dataOffset;
  }
  EXPECT_GT(odd, 0u);
  for (const avicheck::Warning& w : strict.warnings)
    EXPECT_EQ(std::string::npos, w.text.find("without the pad byte")) << w.text;
}
