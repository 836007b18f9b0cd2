// OpenDML segments end by frame count only where every audio chunk follows
// the video frames one to one: constant-rate audio written a chunk per
// frame counts them; VBR audio, one compressed frame a chunk, does not, so
// its file's segments end by size alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi_files.h"
#include "orvella_c.h"
#include "support/test_support.h"

namespace {

using namespace capi_test;

const orvella_u32 kMjpg = ORVELLA_FOURCC('M', 'J', 'P', 'G');

// Video chunks ("00db", or "00dc" for compressed ones) in each RIFF of the file.
std::vector<size_t> FramesPerSegment(const std::vector<uint8_t>& b) {
  std::vector<size_t> frames;
  for (uint64_t at = 0; at + 12 <= b.size();) {
    const uint64_t end = at + 8 + orvella_test::U32(b, at + 4);
    size_t n = 0;
    for (uint64_t c = at + 12; c + 8 <= end && c + 8 <= b.size();) {
      const std::string id = orvella_test::Code(b, c);
      const uint32_t size = orvella_test::U32(b, c + 4);
      if (id == "LIST" && orvella_test::Code(b, c + 8) == "movi") {
        c += 12;
        continue;
      }
      n += id == "00db" || id == "00dc";
      c += 8 + size + (size & 1);
    }
    frames.push_back(n);
    at = end + (end & 1);
  }
  return frames;
}

struct Row {
  const char* name;
  uint32_t frameSamples;
  std::vector<size_t> frames;
};

TEST(FrameCount, OnlyAudioThatFollowsTheFramesCountsThem) {
  // MPEG audio layer III, 44.1 kHz stereo, 417-byte frames.
  std::vector<uint8_t> extra(12, 0);
  extra[0] = 1, extra[2] = 2, extra[6] = 417 & 0xFF, extra[7] = 417 >> 8, extra[8] = 1;
  const std::vector<uint8_t> mp3 = Wave(0x55, 2, 44100, 16000, 1152, 0, extra);
  const std::vector<uint8_t> cbr = Wave(0x55, 2, 44100, 16000, 1, 0, extra);
  const Row rows[] = {
      {"constant rate, a chunk a frame", 0, {12500, 100}},
      {"VBR, a frame a chunk", 1152, {12600}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    DescPtr d = MakeDesc(true);
    ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), kMjpg, 64, 48, 24, 25, 1, 0, nullptr, 0));
    const std::vector<uint8_t>& f = r.frameSamples ? mp3 : cbr;
    ASSERT_EQ(ORVELLA_OK,
              orvella_desc_add_audio(d.get(), f.data(), static_cast<orvella_u32>(f.size()),
                                     r.frameSamples, 0))
        << orvella_desc_message(d.get());
    orvella_test::TempDir dir;
    std::vector<uint8_t> file = WriteWithC(dir.file("f.avi"), d.get(), Interleaved(12600, 16, {8}));
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(r.frames, FramesPerSegment(file));
  }
}

}  // namespace
