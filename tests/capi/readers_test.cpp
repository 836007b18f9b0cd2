// Independent readers on files of the C interface: MJPEG frames from
// ffmpeg's encoder with PCM, some frames dropped. ffprobe counts every
// frame in the headers and gives the whole duration; ffmpeg decodes every
// frame written without an error and, at a constant rate, repeats the one
// before each dropped frame.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>
#include <string>

#include "capi_files.h"
#include "support/test_support.h"

namespace {

using namespace capi_test;

// Standard output of a shell command; its standard error goes to err.
std::string Shell(const std::string& command, std::string* err) {
  orvella_test::TempDir dir;
  const fs::path out = dir.file("out"), errors = dir.file("err");
  int rc = system((command + " > '" + out.string() + "' 2> '" + errors.string() + "'").c_str());
  std::ifstream o(out), e(errors);
  std::stringstream so, se;
  so << o.rdbuf();
  se << e.rdbuf();
  *err = se.str();
  if (rc != 0) *err += "exit status " + std::to_string(rc);
  return so.str();
}

bool Have(const char* program) {
  return system((std::string("command -v ") + program + " > /dev/null 2>&1").c_str()) == 0;
}

class DroppedFrameReaders : public ::testing::TestWithParam<bool> {};

TEST_P(DroppedFrameReaders, CountAndRepeatThem) {
  if (!Have("ffmpeg") || !Have("ffprobe")) GTEST_SKIP() << "ffmpeg and ffprobe needed";
  const bool openDml = GetParam();
  orvella_test::TempDir dir;
  std::string err;
  Shell("ffmpeg -nostdin -v error -f lavfi -i testsrc=size=320x240:rate=25 -frames:v 20 "
      "-c:v mjpeg -f image2 '" + dir.path().string() + "/f%02d.jpg'",
      &err);
  ASSERT_EQ("", err);
  DescPtr d = MakeDesc(openDml);
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), ORVELLA_FOURCC('M', 'J', 'P', 'G'), 320,
                                               240, 24, 25, 1, 0, nullptr, 0));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 2, 48000, 16, 0));
  // 20 frames: 5, 6, 7 and 12 dropped.
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 1; i <= 20; ++i) {
    char name[16];
    snprintf(name, sizeof name, "f%02d.jpg", i);
    frames.push_back(orvella_test::ReadAll(dir.file(name)));
  }
  const fs::path file = dir.file("mjpeg.avi");
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, file.u8string().c_str(), d.get()));
  std::vector<uint8_t> pcm(7680, 0);
  for (int i = 0; i < 20; ++i) {
    if (i == 5 || i == 6 || i == 7 || i == 12) {
      EXPECT_EQ(ORVELLA_OK, orvella_write_dropped(w, 0, 1));
    } else {
      EXPECT_EQ(ORVELLA_OK, orvella_write(w, 0, frames[i].data(),
                                          static_cast<orvella_u32>(frames[i].size()), 0));
    }
    EXPECT_EQ(ORVELLA_OK, orvella_write(w, 1, pcm.data(), 7680, 0));
  }
  ASSERT_EQ(ORVELLA_OK, orvella_close(w));
  orvella_writer_release(w);

  const std::string f = "'" + file.string() + "'";
  std::string probe = Shell("ffprobe -v error -count_packets -select_streams v -show_entries "
                          "stream=codec_name,nb_frames,nb_read_packets,duration -of "
                          "default=nw=1 " + f,
                          &err);
  EXPECT_EQ("", err);
  EXPECT_NE(std::string::npos, probe.find("codec_name=mjpeg")) << probe;
  EXPECT_NE(std::string::npos, probe.find("nb_frames=20")) << probe;
  EXPECT_NE(std::string::npos, probe.find("duration=0.800000")) << probe;
  EXPECT_NE(std::string::npos, probe.find("nb_read_packets=16")) << probe;
  // Timestamps skip the dropped frames.
  std::string pts = Shell("ffprobe -v error -select_streams v -show_entries packet=pts -of csv=p=0 " +
                            f,
                        &err);
  EXPECT_EQ("0\n1\n2\n3\n4\n8\n9\n10\n11\n13\n14\n15\n16\n17\n18\n19\n", pts);
  // Every frame decodes; at a constant rate the four come back as repeats.
  std::string md5 = Shell("ffmpeg -nostdin -v error -i " + f + " -map 0:v -fps_mode cfr -f framemd5 -",
                        &err);
  EXPECT_EQ("", err);
  std::istringstream lines(md5);
  std::string line, last, previous;
  int decoded = 0, repeats = 0;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    ++decoded;
    std::string hash = line.substr(line.rfind(',') + 1);
    if (hash == previous) ++repeats;
    previous = hash;
  }
  EXPECT_EQ(20, decoded);
  EXPECT_EQ(4, repeats);
}

INSTANTIATE_TEST_SUITE_P(Layouts, DroppedFrameReaders, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "OpenDml" : "Avi10");
                         });

}  // namespace
