// What readers are told about the video frames: the chunk type of each
// frame, AVIF_TRUSTCKTYPE, and where the first "idx1" counts its offsets
// from, for the descriptions of the C interface. Video for Windows takes
// every "db" chunk for a key frame and, with the flag, every "dc" chunk for
// none; OpenCV's own reader looks for "dc" chunks and for "idx1" offsets
// inside the "movi" list. The C++ formats keep the layout their files
// always had.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "capi_files.h"
#include "support/test_support.h"

namespace {

using namespace capi_test;
using orvella_test::Code;
using orvella_test::U32;

struct Case {
  const char* name;
  std::function<int(orvella_desc*)> video;
  uint32_t frameSize;  // every frame's
  const char* frameId;
  uint32_t flags;       // avih dwFlags
  bool absoluteIdx1;    // OpenDML: the first record gives the file offset
};

const Case kCases[] = {
    {"H264", [](orvella_desc* d) {
       return orvella_desc_set_video(d, ORVELLA_FOURCC('H', '2', '6', '4'), 64, 48, 24, 25, 1, 0,
                                     nullptr, 0);
     }, 300, "00dc", 0x10, false},
    {"Mjpeg", [](orvella_desc* d) {
       return orvella_desc_set_video(d, ORVELLA_FOURCC('M', 'J', 'P', 'G'), 64, 48, 24, 25, 1, 0,
                                     nullptr, 0);
     }, 300, "00dc", 0x10, false},
    {"DvGivenAsFourcc", [](orvella_desc* d) {
       return orvella_desc_set_video(d, ORVELLA_FOURCC('d', 'v', 's', 'd'), 720, 576, 24, 25, 2,
                                     144000, nullptr, 0);
     }, 144000, "00dc", 0x10, false},
    // Whole pictures of a fixed size: "db" tells the truth.
    {"Nv12", [](orvella_desc* d) {
       return orvella_desc_set_video(d, ORVELLA_FOURCC('N', 'V', '1', '2'), 16, 8, 12, 30, 1, 192,
                                     nullptr, 0);
     }, 192, "00db", 0x810, false},
    // Uncompressed but of no fixed size: frames may be delta frames.
    {"RgbOfNoFixedSize", [](orvella_desc* d) {
       return orvella_desc_set_video(d, 0, 16, 8, 32, 25, 1, 0, nullptr, 0);
     }, 512, "00db", 0x10, false},
    // The C++ formats: the files of the C++ interface.
    {"CppDv", [](orvella_desc* d) { return orvella_desc_set_video_type(d, ORVELLA_TYPE_DV, 0, 0, 0); },
     144000, "00db", 0x810, true},
    {"CppYuy2", [](orvella_desc* d) {
       return orvella_desc_set_video_type(d, ORVELLA_TYPE_YUY2, 1, 32, 16);
     }, 1024, "00db", 0x810, true},
};

class ReaderLayout : public ::testing::TestWithParam<std::tuple<Case, bool>> {};

TEST_P(ReaderLayout, ChunkTypesFlagsAndIndexBase) {
  const Case& c = std::get<0>(GetParam());
  const bool openDml = std::get<1>(GetParam());
  DescPtr d = MakeDesc(openDml);
  ASSERT_EQ(ORVELLA_OK, c.video(d.get()));
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 2, 48000, 16, 0));
  // A key frame, a delta frame (ignored where frames are of a fixed size),
  // a dropped frame, a key frame.
  std::vector<Chunk> plan = {{0, c.frameSize, 0, 0}, {1, 7680, 0, 0},
                             {0, c.frameSize, ORVELLA_FLAG_DELTA, 0}, {1, 7680, 0, 0},
                             {0, 0, 0, 1}, {1, 7680, 0, 0},
                             {0, c.frameSize, 0, 0}, {1, 7680, 0, 0}};
  orvella_test::TempDir dir;
  std::vector<uint8_t> f = WriteWithC(dir.file("f.avi"), d.get(), plan);
  ASSERT_FALSE(f.empty());
  EXPECT_EQ(c.flags, Avih(f, kAvihFlags));

  uint64_t movi = FindList(f, 12, "movi");
  ASSERT_NE(0u, movi);
  std::vector<std::string> ids;
  uint64_t at = movi + 12;
  for (int i = 0; i < 8; ++i) {
    ids.push_back(Code(f, at));
    uint32_t size = U32(f, at + 4);
    at += 8 + size + (size & 1);
  }
  const std::string frame = c.frameId;
  EXPECT_EQ((std::vector<std::string>{frame, "01wb", frame, "01wb", "00dc", "01wb", frame, "01wb"}),
            ids);

  std::vector<Listed> idx1 = Idx1(f);
  ASSERT_EQ(8u, idx1.size());
  for (size_t i = 0; i < idx1.size(); ++i) EXPECT_EQ(ids[i], idx1[i].id) << "record " << i;
  EXPECT_EQ(0u, idx1[4].flags);  // the dropped frame
  // The first record's offset: from the "movi" code (4) or the file start.
  uint64_t idx1At = at;
  while (Code(f, idx1At) != "idx1") idx1At += 8 + U32(f, idx1At + 4);
  const bool absolute = openDml && c.absoluteIdx1;
  EXPECT_EQ(absolute ? movi + 12 : 4u, U32(f, idx1At + 16));
  if (openDml) {
    const uint64_t indx = StreamListAt(f, 0) + 84 + U32(f, StreamListAt(f, 0) + 80);
    EXPECT_EQ("indx", Code(f, indx));
    EXPECT_EQ(frame == "00dc" ? "00dc" : "00db", Code(f, indx + 16));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Descriptions, ReaderLayout, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<Case, bool>>& i) {
      return std::string(std::get<0>(i.param).name) + (std::get<1>(i.param) ? "OpenDml" : "Avi10");
    });

}  // namespace

namespace {

// Uncompressed RGB rows are padded to 4 bytes: mplayer decodes no frame of
// packed 33x17 RGB24 ("Frame too small"), VLC drops the stream, DirectShow
// reads it at the wrong stride.
TEST(PackedRgb, TheCInterfaceDescribesPaddedRows) {
  struct {
    int type;
    uint32_t width, height, imageSize;
  } const kTypes[] = {{ORVELLA_TYPE_RGB24, 33, 17, 1700},  // 99-byte rows padded to 100
                      {ORVELLA_TYPE_RGB24, 4, 3, 36},      // rows of 12 bytes as they are
                      {ORVELLA_TYPE_RGB32, 33, 17, 2244}};
  for (const auto& t : kTypes) {
    DescPtr d = MakeDesc(false);
    ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video_type(d.get(), t.type, 0, t.width, t.height));
    std::vector<Chunk> plan = {{0, t.imageSize, 0, 0}, {0, t.imageSize, 0, 0}};
    orvella_test::TempDir dir;
    std::vector<uint8_t> f = WriteWithC(dir.file("rgb.avi"), d.get(), plan);
    ASSERT_FALSE(f.empty());
    EXPECT_EQ(t.imageSize, U32(f, StreamListAt(f, 0) + 84 + 20)) << t.width << "x" << t.height;
    EXPECT_EQ(t.imageSize + 8, Strh(f, 0, kSuggested)) << t.width << "x" << t.height;
  }
}

TEST(PackedRgb, FramesOfPackedRowsAreRefusedWithTheirPaddedSize) {
  DescPtr d = MakeDesc(false);
  EXPECT_EQ(ORVELLA_ERR_UNSUPPORTED,
            orvella_desc_set_video(d.get(), 0, 33, 17, 24, 25, 1, 1683, nullptr, 0));
  EXPECT_NE(nullptr, strstr(orvella_desc_message(d.get()), "a 33x17 frame of 24 bits is 1700"))
      << orvella_desc_message(d.get());
  EXPECT_EQ(ORVELLA_ERR_UNSUPPORTED,
            orvella_desc_set_video(d.get(), 0, 33, -17, 24, 25, 1, 1683, nullptr, 0));
  EXPECT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), 0, 33, 17, 24, 25, 1, 1700, nullptr, 0));
  EXPECT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), 0, 33, -17, 24, 25, 1, 1700, nullptr, 0));
  EXPECT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), 3, 33, 17, 16, 25, 1, 1156, nullptr, 0));
  EXPECT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), 0, 33, 17, 24, 25, 1, 0, nullptr, 0));
  // Compressed frames have no rows to pad.
  EXPECT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), ORVELLA_FOURCC('M', 'J', 'P', 'G'), 33,
                                               17, 24, 25, 1, 1683, nullptr, 0));
}

}  // namespace
