// What the C interface adds to a file: codec data after the
// BITMAPINFOHEADER, key and delta frames in both indexes, dropped frames as
// empty chunks, buffer sizes that cover the largest chunk, and the stream
// header fields of compressed audio.
#include <gtest/gtest.h>

#include <cstring>

#include "base/le_bytes.h"
#include "capi_files.h"
#include "support/test_support.h"

namespace {

using namespace capi_test;
using orvella_test::Code;
using orvella_test::U16;
using orvella_test::U32;

const orvella_u32 kMjpg = ORVELLA_FOURCC('M', 'J', 'P', 'G');
const orvella_u32 kH264 = ORVELLA_FOURCC('H', '2', '6', '4');
const uint8_t kCodecData[5] = {1, 0x64, 0, 0x1F, 0xFF};

class KeyFrames : public ::testing::TestWithParam<bool> {};

TEST_P(KeyFrames, OnlyKeyFramesAreKeyInEveryIndex) {
  const bool openDml = GetParam();
  DescPtr d = MakeDesc(openDml);
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), kH264, 320, 240, 24, 30000, 1001, 0,
                                               kCodecData, sizeof kCodecData));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 2, 48000, 16, 0));
  std::vector<Chunk> plan = Interleaved(12, 1001, {6400}, 5);
  orvella_test::TempDir dir;
  std::vector<uint8_t> f = WriteWithC(dir.file("k.avi"), d.get(), plan);
  ASSERT_FALSE(f.empty());

  // strf: 40 + 5 bytes, biSize counting them, then a pad byte.
  uint64_t strl = StreamListAt(f, 0);
  EXPECT_EQ("strf", Code(f, strl + 76));
  EXPECT_EQ(45u, U32(f, strl + 80));
  EXPECT_EQ(45u, U32(f, strl + 84));
  EXPECT_EQ(kH264, U32(f, strl + 84 + 16));
  EXPECT_EQ(0, memcmp(&f[strl + 84 + 40], kCodecData, 5));
  EXPECT_EQ(0, f[strl + 84 + 45]);
  EXPECT_EQ(kH264, Strh(f, 0, 4));  // fccHandler
  EXPECT_EQ(1001u, Strh(f, 0, kScale));
  EXPECT_EQ(30000u, Strh(f, 0, kRate));
  EXPECT_EQ(33367u, Avih(f, kMicroSec));
  EXPECT_EQ(0x10u, Avih(f, kAvihFlags));

  std::vector<Listed> idx1 = Idx1(f);
  ASSERT_EQ(24u, idx1.size());
  for (size_t i = 0; i < idx1.size(); ++i) {
    bool video = i % 2 == 0;
    bool key = !video || (i / 2) % 5 == 0;
    // Compressed frames are "dc", so readers that trust chunk types do not
    // take the delta frames for key frames; the main header does not ask them to.
    EXPECT_EQ(video ? "00dc" : "01wb", idx1[i].id);
    EXPECT_EQ(key ? 0x10u : 0u, idx1[i].flags) << "record " << i;
  }
  if (openDml) {
    std::vector<Listed> video = StandardIndexes(f, 0), audio = StandardIndexes(f, 1);
    ASSERT_EQ(12u, video.size());
    ASSERT_EQ(12u, audio.size());
    for (size_t i = 0; i < 12; ++i) {
      EXPECT_EQ(i % 5 == 0 ? 0u : 1u, video[i].flags) << "frame " << i;
      EXPECT_EQ(1001u, video[i].size);
      EXPECT_EQ(0u, audio[i].flags);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, KeyFrames, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "OpenDml" : "Avi10");
                         });

// Pictures of a fixed size are whole pictures: a delta flag on them would
// make readers skip frames that decode on their own.
TEST_P(KeyFrames, FramesOfAFixedSizeStayKeyFrames) {
  const bool openDml = GetParam();
  DescPtr d = MakeDesc(openDml);
  const orvella_u32 nv12 = ORVELLA_FOURCC('N', 'V', '1', '2');
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), nv12, 16, 8, 12, 25, 1, 192, nullptr, 0));
  std::vector<Chunk> plan = Interleaved(6, 192, {}, 3);
  orvella_test::TempDir dir;
  std::vector<uint8_t> f = WriteWithC(dir.file("nv12.avi"), d.get(), plan);
  ASSERT_FALSE(f.empty());
  std::vector<Listed> idx1 = Idx1(f);
  ASSERT_EQ(6u, idx1.size());
  for (const Listed& r : idx1) EXPECT_EQ(0x10u, r.flags);
  if (openDml) {
    for (const Listed& e : StandardIndexes(f, 0)) EXPECT_EQ(0u, e.flags);
  }
}

class DroppedFrames : public ::testing::TestWithParam<bool> {};

TEST_P(DroppedFrames, AreEmptyChunksThatCountAsFrames) {
  const bool openDml = GetParam();
  DescPtr d = MakeDesc(openDml);
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), kMjpg, 64, 48, 24, 25, 1, 0, nullptr, 0));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 1, 8000, 16, 0));
  // Frames 0-2 written, 3-5 dropped, 6 written, 7 dropped, 8-9 written.
  std::vector<Chunk> plan;
  for (unsigned frame = 0; frame < 10; ++frame) {
    bool dropped = (frame >= 3 && frame <= 5) || frame == 7;
    if (frame == 3) plan.push_back(Chunk{0, 0, 0, 3});
    if (frame == 7) plan.push_back(Chunk{0, 0, 0, 1});
    if (!dropped) plan.push_back(Chunk{0, 500 + frame, 0, 0});
    plan.push_back(Chunk{1, 640, 0, 0});
  }
  orvella_test::TempDir dir;
  std::vector<uint8_t> f = WriteWithC(dir.file("d.avi"), d.get(), plan);
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(10u, Strh(f, 0, kLength));
  EXPECT_EQ(10u, Avih(f, kTotalFrames));
  EXPECT_EQ(3200u, Strh(f, 1, kLength));
  std::vector<Listed> idx1 = Idx1(f);
  unsigned frames = 0, empty = 0;
  for (const Listed& r : idx1) {
    if (r.id[0] != '0' || r.id[1] != '0') continue;
    // Every empty chunk is "dc", which no reader takes for a whole picture.
    EXPECT_EQ("00dc", r.id);
    ++frames;
    if (r.size == 0) {
      ++empty;
      EXPECT_EQ(0u, r.flags);
    } else {
      EXPECT_EQ(0x10u, r.flags);
    }
  }
  EXPECT_EQ(10u, frames);
  EXPECT_EQ(4u, empty);
  if (openDml) {
    std::vector<Listed> video = StandardIndexes(f, 0);
    ASSERT_EQ(10u, video.size());
    EXPECT_EQ(0u, video[3].size);
    EXPECT_EQ(1u, video[3].flags);
    EXPECT_EQ(0u, video[6].flags);
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, DroppedFrames, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "OpenDml" : "Avi10");
                         });

TEST(DroppedFrames, OnlyOnTheVideoStream) {
  DescPtr d = MakeDesc(false);
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 1, 8000, 16, 0));
  orvella_test::TempDir dir;
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, dir.file("a.avi").u8string().c_str(), d.get()));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_write_dropped(w, 0, 1));
  EXPECT_STRNE("", orvella_writer_message(w));
  orvella_writer_release(w);
}

// A write that fails part way through a run of dropped frames says how
// many went in before it.
TEST(DroppedFrames, AFailureSaysHowManyWereWritten) {
  DescPtr d = MakeDesc(false);
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), kMjpg, 64, 48, 24, 25, 1, 0, nullptr, 0));
  orvella_test::TempDir dir;
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, dir.file("f.avi").u8string().c_str(), d.get()));
  {
    orvella_test::FaultInjector faults;
    uint64_t before = faults.calls();
    ASSERT_EQ(ORVELLA_OK, orvella_write_dropped(w, 0, 1));
    uint64_t perChunk = faults.calls() - before;
    faults.FailFrom(faults.calls() + 2 * perChunk + 1);
    EXPECT_EQ(ORVELLA_ERR_IO, orvella_write_dropped(w, 0, 5));
    EXPECT_EQ(0, strncmp("2 of 5 written, then: ", orvella_writer_message(w), 22))
        << orvella_writer_message(w);
  }
  orvella_writer_release(w);
}

// dwSuggestedBufferSize of each stream and of the file: the declared chunk
// or the largest written, whichever is larger, its 8-byte header counted.
TEST(SuggestedBufferSize, CoversTheLargestChunkWritten) {
  for (bool openDml : {false, true}) {
    DescPtr d = MakeDesc(openDml);
    ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), kMjpg, 64, 48, 24, 25, 1, 0, nullptr, 0));
    ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 1, 8000, 16, 0));
    std::vector<Chunk> plan = {{0, 1000, 0, 0}, {1, 640, 0, 0}, {0, 70001, 0, 0},
                               {1, 2000, 0, 0}, {0, 3000, 0, 0}, {1, 640, 0, 0}};
    orvella_test::TempDir dir;
    std::vector<uint8_t> f = WriteWithC(dir.file("s.avi"), d.get(), plan);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(70009u, Strh(f, 0, kSuggested)) << openDml;
    EXPECT_EQ(2008u, Strh(f, 1, kSuggested)) << openDml;
    EXPECT_EQ(70009u, Avih(f, kAvihSuggested)) << openDml;
  }
  // The declared size stays when every chunk is smaller.
  DescPtr d = MakeDesc(false);
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), kMjpg, 64, 48, 24, 25, 1, 9000, nullptr, 0));
  orvella_test::TempDir dir;
  std::vector<uint8_t> f = WriteWithC(dir.file("t.avi"), d.get(), {{0, 100, 0, 0}});
  EXPECT_EQ(9008u, Strh(f, 0, kSuggested));
  EXPECT_EQ(9008u, Avih(f, kAvihSuggested));
}

// The C++ interface's files stay as they were: the declared size only.
TEST(SuggestedBufferSize, CppKeepsTheDeclaredSize) {
  Orvella::Param* p = CreateParam(Orvella::YUY2, false, 16, 16, false);
  ASSERT_NE(nullptr, p);
  orvella_test::TempDir dir;
  std::vector<uint8_t> f = WriteWithCpp(dir.file("c.avi"), *p, {{0, 512, 0, 0}, {0, 4000, 0, 0}});
  p->Release();
  EXPECT_EQ(520u, Strh(f, 0, kSuggested));
}

struct AudioFieldsCase {
  const char* name;
  std::vector<uint8_t> format;
  uint32_t frameSamples;
  uint32_t chunkSize;
  uint32_t scale, rate, sampleSize;
  uint32_t length;  // after 6 chunks
};

// MPEGLAYER3WAVEFORMAT's 12 bytes: wID 1, fdwFlags 2 (padding off),
// nBlockSize, nFramesPerBlock 1, nCodecDelay 1393.
std::vector<uint8_t> Mp3Extra(uint16_t blockSize) {
  std::vector<uint8_t> e(12, 0);
  orvella::PutU16(&e[0], 1);
  orvella::PutU32(&e[2], 2);
  orvella::PutU16(&e[6], blockSize);
  orvella::PutU16(&e[8], 1);
  orvella::PutU16(&e[10], 1393);
  return e;
}

class AudioFields : public ::testing::TestWithParam<AudioFieldsCase> {};

TEST_P(AudioFields, StreamHeaderFitsTheFormat) {
  const AudioFieldsCase& c = GetParam();
  for (bool openDml : {false, true}) {
    DescPtr d = MakeDesc(openDml);
    ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), kMjpg, 64, 48, 24, 25, 1, 0, nullptr, 0));
    ASSERT_EQ(ORVELLA_OK, orvella_desc_add_audio(d.get(), c.format.data(),
                                                 static_cast<orvella_u32>(c.format.size()),
                                                 c.frameSamples, 0))
        << orvella_desc_message(d.get());
    orvella_test::TempDir dir;
    std::vector<uint8_t> f =
        WriteWithC(dir.file("a.avi"), d.get(), Interleaved(6, 700, {c.chunkSize}));
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(c.scale, Strh(f, 1, kScale));
    EXPECT_EQ(c.rate, Strh(f, 1, kRate));
    EXPECT_EQ(c.sampleSize, Strh(f, 1, kSampleSize));
    EXPECT_EQ(c.length, Strh(f, 1, kLength)) << (openDml ? "OpenDML" : "AVI 1.0");
    uint64_t strl = StreamListAt(f, 1);
    ASSERT_EQ(c.format.size(), U32(f, strl + 80));
    EXPECT_EQ(0, memcmp(&f[strl + 84], c.format.data(), c.format.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Formats, AudioFields,
    ::testing::Values(
        // A-law and mu-law: one byte a sample, constant rate.
        AudioFieldsCase{"Alaw", Wave(6, 1, 8000, 8000, 1, 8), 0, 320, 1, 8000, 1, 1920},
        AudioFieldsCase{"MulawStereo", Wave(7, 2, 8000, 16000, 2, 8), 0, 640, 2, 16000, 2, 1920},
        // AC-3 at 448 kbit/s: 1792-byte frames, counted in blocks.
        AudioFieldsCase{"Ac3", Wave(0x2000, 6, 48000, 56000, 1792, 0), 0, 1792 * 2, 1792, 56000,
                        1792, 12},
        // CBR MP3 at 128 kbit/s: byte-granular blocks.
        AudioFieldsCase{"Mp3Cbr", Wave(0x55, 2, 44100, 16000, 1, 0, Mp3Extra(417)), 0, 640, 1,
                        16000, 1, 3840},
        // VBR MP3: one frame a chunk, counted in frames of 1152 samples.
        AudioFieldsCase{"Mp3Vbr", Wave(0x55, 2, 44100, 16000, 1152, 0, Mp3Extra(417)), 1152, 417,
                        1152, 44100, 0, 6}),
    [](const ::testing::TestParamInfo<AudioFieldsCase>& i) { return std::string(i.param.name); });

}  // namespace
