// The formats of the C++ interface written through the C interface give
// the very same file, byte for byte, over the layouts the C++ interface
// writes: AVI 1.0 and OpenDML, DV NTSC and PAL, the raw types, PCM and
// extensible audio, odd-sized chunks, audio alone, several segments.
#include <gtest/gtest.h>

#include <cstring>

#include "capi_files.h"
#include "api/describe_stream_info.h"
#include "riff/stream_sizes.h"
#include "support/test_support.h"
#include "unit/layout_fixtures.h"

namespace {

using namespace capi_test;

struct AudioSpec {
  bool sixChannels;  // the extensible 6-channel format, else PCM
  unsigned channels, rate, bits;
  unsigned long chunkRate;
};

struct IdentityCase {
  const char* name;
  bool openDml;
  int type;  // ORVELLA_TYPE_*, 0 without video
  bool ntsc;
  uint32_t width, height;
  std::vector<AudioSpec> audio;
  uint32_t frames;
  // Audio chunks of the sample frames each NTSC frame period really holds
  // (1601 and 1602 at 48 kHz), some above the size the headers declare.
  bool ntscCadence = false;
};

class Identity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(Identity, CGivesTheFileOfCpp) {
  const IdentityCase& c = GetParam();
  Orvella::Param* param = CreateParam(static_cast<Orvella::MediaType>(c.type), c.ntsc, c.width,
                                      c.height, c.openDml);
  ASSERT_NE(nullptr, param);
  DescPtr desc = MakeDesc(c.openDml);
  if (c.type || c.ntsc) {
    ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video_type(desc.get(), c.type, c.ntsc ? 1 : 0,
                                                      c.width, c.height));
  }
  for (const AudioSpec& a : c.audio) {
    if (a.sixChannels) {
      WAVEFORMATEXTENSIBLE f = layout_test::SixChannelFormat();
      ASSERT_TRUE(param->SetMultiChannelAudioParam(&f, a.chunkRate));
      ASSERT_EQ(ORVELLA_OK, orvella_desc_add_audio(desc.get(), &f, sizeof f, 0,
                                                   static_cast<orvella_u32>(a.chunkRate)));
    } else {
      ASSERT_TRUE(param->SetAudioParam(static_cast<unsigned short>(a.channels), a.rate,
                                       static_cast<unsigned short>(a.bits), a.chunkRate));
      ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(desc.get(), a.channels, a.rate, a.bits,
                                                 static_cast<orvella_u32>(a.chunkRate)));
    }
  }
  const Orvella::StreamInfo& info = param->GetStreamInfo();
  std::vector<uint32_t> audioSizes;
  // The declared chunk size, in whole blocks (the C interface refuses the
  // rest).
  for (uint8_t s = info.videoFormat ? 1 : 0; s < orvella::StreamCount(info); ++s) {
    const AudioSpec& a = c.audio[s - (info.videoFormat ? 1 : 0)];
    const uint32_t block = a.sixChannels ? layout_test::SixChannelFormat().Format.nBlockAlign
                                         : a.channels * a.bits / 8;
    const uint32_t size = static_cast<uint32_t>(orvella::GetChunkSize(info, s) - 8);
    audioSizes.push_back(size - size % block);
  }
  const uint32_t videoSize = info.videoFormat ? info.videoFormat->biSizeImage : 0;
  std::vector<Chunk> plan = Interleaved(c.frames, videoSize, audioSizes, 0, c.type != 0);
  if (c.ntscCadence) {
    std::vector<uint64_t> period(c.audio.size(), 0);
    for (Chunk& chunk : plan) {
      if (c.type != 0 && chunk.stream == 0) continue;
      const size_t k = chunk.stream - (c.type != 0 ? 1 : 0);
      const AudioSpec& a = c.audio[k];
      const uint64_t n = period[k]++;
      const uint64_t samples = (n + 1) * a.rate * 1001 / 30000 - n * a.rate * 1001 / 30000;
      chunk.size = static_cast<uint32_t>(samples * a.channels * a.bits / 8);
    }
  }

  orvella_test::TempDir dir;
  std::vector<uint8_t> cpp = WriteWithCpp(dir.file("cpp.avi"), *param, plan);
  std::vector<uint8_t> capi = WriteWithC(dir.file("c.avi"), desc.get(), plan);
  param->Release();
  ASSERT_GT(cpp.size(), 2048u);
  ASSERT_EQ(cpp.size(), capi.size());
  size_t first = 0;
  while (first < cpp.size() && cpp[first] == capi[first]) ++first;
  EXPECT_EQ(cpp.size(), first) << "the files differ first at byte " << first;
}

const AudioSpec kStereo = {false, 2, 48000, 16, 0};
const AudioSpec kMono8k = {false, 1, 8000, 8, 0};

INSTANTIATE_TEST_SUITE_P(
    CppFormats, Identity,
    ::testing::Values(
        IdentityCase{"DvNtscAvi10", false, ORVELLA_TYPE_DV, true, 0, 0, {kStereo}, 20},
        IdentityCase{"DvPalAvi10", false, ORVELLA_TYPE_DV, false, 0, 0, {kStereo}, 20},
        IdentityCase{"DvNtscOpenDml", true, ORVELLA_TYPE_DV, true, 0, 0, {kStereo}, 20},
        IdentityCase{"DvPalOpenDmlSixChannels", true, ORVELLA_TYPE_DV, false, 0, 0,
                     {{true, 6, 48000, 16, 0}}, 12},
        IdentityCase{"Yuy2TwoStreamsChunkRates", false, ORVELLA_TYPE_YUY2, false, 64, 48,
                     {{false, 2, 44100, 16, 50000}, {false, 1, 32000, 24, 10000}}, 30},
        // Rows that fill 4 bytes: at other widths the C interface pads RGB24
        // rows (reader_layout_test.cpp), the C++ interface does not.
        IdentityCase{"Rgb24OddHeightOpenDml", true, ORVELLA_TYPE_RGB24, true, 4, 3,
                     {{false, 1, 11025, 8, 0}}, 40},
        IdentityCase{"Rgb32", false, ORVELLA_TYPE_RGB32, false, 16, 8, {kStereo}, 10},
        IdentityCase{"UyvyOpenDml", true, ORVELLA_TYPE_UYVY, true, 32, 16, {}, 25},
        IdentityCase{"Yv12", false, ORVELLA_TYPE_YV12, false, 32, 16, {kStereo}, 10},
        IdentityCase{"AudioOnlyAvi10", false, 0, false, 0, 0, {kStereo}, 25},
        IdentityCase{"AudioOnlyOpenDml", true, 0, false, 0, 0, {kStereo, kMono8k}, 25},
        // Three segments of 12500 frames, two of 15000.
        IdentityCase{"PalSegments", true, ORVELLA_TYPE_YUY2, false, 16, 16, {kMono8k}, 25100},
        IdentityCase{"NtscSegments", true, ORVELLA_TYPE_UYVY, true, 8, 8, {kMono8k}, 15100},
        IdentityCase{"DvNtscCadence", false, ORVELLA_TYPE_DV, true, 0, 0, {kStereo}, 30, true},
        IdentityCase{"DvNtscCadenceOpenDml", true, ORVELLA_TYPE_DV, true, 0, 0,
                     {kStereo, kMono8k}, 30, true},
        IdentityCase{"AudioOnlyNtscCadence", true, ORVELLA_TYPE_NONE, true, 0, 0, {kStereo}, 30,
                     true}),
    [](const ::testing::TestParamInfo<IdentityCase>& i) { return std::string(i.param.name); });

}  // namespace
