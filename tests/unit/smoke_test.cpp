/*
 * Writes five pairs of DV video and PCM audio chunks through the public interface, closes, then
 * checks the finished file's RIFF header on disk.
 */
#include <gtest/gtest.h>

#include "orvella.h"
#include "support/test_support.h"

using namespace orvella_test;

TEST(Smoke, WritesAndClosesAnAvi10File) {
  TempDir dir;
  Orvella::Param* param = CreateParam(Orvella::DV, true, 0, 0, false);
  ASSERT_TRUE(param->SetAudioParam(2, 48000, 16, 0));
  IOrvella* writer = CreateOrvella();
  ASSERT_TRUE(writer->Open(dir.wide("a.avi").c_str(), *param));
  std::vector<uint8_t> video(120000, 1), audio(6400, 2);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(0u, writer->Write(video.data(), 120000, 0));
    EXPECT_EQ(0u, writer->Write(audio.data(), 6400, 1));
  }
  EXPECT_TRUE(writer->Close());
  writer->Release();
  param->Release();
  auto bytes = ReadAll(dir.file("a.avi"));
  ASSERT_GT(bytes.size(), 2048u);
  EXPECT_EQ("RIFF", Code(bytes, 0));
  // The RIFF size leaves out its own id and size field, eight bytes together.
  EXPECT_EQ(bytes.size() - 8, U32(bytes, 4));
}
