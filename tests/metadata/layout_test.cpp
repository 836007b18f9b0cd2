// Metadata in real files: the "INFO" list at the top level right behind
// "hdrl", "strn" and "vprp" behind each stream list's format and indx area,
// all inside the room computed at open; rendered the same at every
// checkpoint and at close; and a file without metadata unchanged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metadata_fixtures.h"
#include "riff/riff_avi.h"

namespace metadata_test {
namespace {

using orvella::kBottomFieldFirst;
using orvella::kProgressive;
using orvella::kTopFieldFirst;
using orvella_test::TempDir;

struct ReleaseParam {
  void operator()(Orvella::Param* p) const { p->Release(); }
};
typedef std::unique_ptr<Orvella::Param, ReleaseParam> ParamPtr;

ParamPtr VideoAndAudio(Orvella::MediaType type, bool ntsc, uint32_t w, uint32_t h, bool openDml,
                       unsigned long rate = 48000, unsigned long chunkRate = 0, int audio = 2) {
  ParamPtr p(CreateParam(type, ntsc, w, h, openDml));
  for (int k = 0; p && k < audio; ++k)
    if (!p->SetAudioParam(1 + k, rate, 8, chunkRate)) p.reset();
  EXPECT_TRUE(p != nullptr);
  return p;
}

FileMetadata& Full(FileMetadata& m) {
  Tag(m, "INAM", "Band 17, Überspielung");  // UTF-8, 22 bytes: size 23, a pad byte
  Tag(m, "ICMT", "odd");                   // size 4
  Tag(m, "IARL", "Archiv");
  Name(m, 0, "Kamera 1");
  Name(m, 1, "Ton links");
  Name(m, 2, "");  // a name of no characters is still a chunk
  Video(m, kTopFieldFirst, 16, 9);
  return m;
}

TEST(InfoList, StandsBehindHdrlWithEachTagNulTerminatedAndPadded) {
  TempDir dir;
  ParamPtr p = VideoAndAudio(Orvella::YUY2, false, 8, 4, false);
  FileMetadata m;
  Full(m);
  std::vector<uint8_t> b = Capture(dir.file("a.avi"), p->GetStreamInfo(), &m, 30, true);
  auto at = HeaderChunks(b);
  const uint64_t hdrlEnd = 20 + U32(b, 16);
  ASSERT_EQ(hdrlEnd, at["INFO"]);
  EXPECT_EQ(4u + (8 + 24) + (8 + 4) + (8 + 8), U32(b, at["INFO"] + 4));
  EXPECT_EQ(at["INFO"] + 12, at["INFO.INAM"]);  // in the order given
  EXPECT_EQ(at["INFO.INAM"] + 32, at["INFO.ICMT"]);
  EXPECT_EQ(at["INFO.ICMT"] + 12, at["INFO.IARL"]);
  EXPECT_EQ(23u, U32(b, at["INFO.INAM"] + 4));
  EXPECT_EQ("Band 17, Überspielung", TextAt(b, at["INFO.INAM"]));
  EXPECT_EQ(0, b[at["INFO.INAM"] + 8 + 22]);  // NUL
  EXPECT_EQ(0, b[at["INFO.INAM"] + 8 + 23]);  // pad
  EXPECT_EQ(4u, U32(b, at["INFO.ICMT"] + 4));
  EXPECT_EQ("odd", TextAt(b, at["INFO.ICMT"]));
  EXPECT_EQ(7u, U32(b, at["INFO.IARL"] + 4));
  // The filler follows, and the data starts where the whole header room
  // puts it.
  const uint64_t headerEnd = at["INFO"] + 8 + U32(b, at["INFO"] + 4);
  EXPECT_EQ(headerEnd, at["JUNK"]);
  EXPECT_EQ("JUNK", Code(b, headerEnd));
  const uint64_t data = orvella::DataOffsetFor(headerEnd);
  EXPECT_EQ(data - 12, at["movi"]);
  EXPECT_EQ("movi", Code(b, data - 4));
  EXPECT_EQ("00db", Code(b, data));
}

struct StreamCase {
  const char* name;
  bool openDml;
};

class StreamChunks : public testing::TestWithParam<StreamCase> {};

TEST_P(StreamChunks, FollowFormatAndIndxAreaInsideEachStreamList) {
  const bool openDml = GetParam().openDml;
  TempDir dir;
  ParamPtr p = VideoAndAudio(Orvella::YUY2, false, 8, 4, openDml);
  FileMetadata m;
  Full(m);
  std::vector<uint8_t> b = Capture(dir.file("a.avi"), p->GetStreamInfo(), &m, 30, true);
  std::vector<uint8_t> bare = Capture(dir.file("b.avi"), p->GetStreamInfo(), nullptr, 30, true);
  auto at = HeaderChunks(b);
  auto was = HeaderChunks(bare);
  const uint32_t area = openDml ? orvella::kIndxAreaSize : 0;
  const std::string names[] = {"Kamera 1", "Ton links", ""};
  for (int i = 0; i < 3; ++i) {
    const std::string n = "." + std::to_string(i);
    const uint64_t strl = at["strl" + n];
    const uint32_t format = U32(b, at["strf" + n] + 4);
    // strh, strf and indx keep their places in the list.
    EXPECT_EQ(was["strf" + n] - was["strl" + n], at["strf" + n] - strl) << i;
    if (openDml) {
      EXPECT_EQ(strl + 84 + format, at["indx" + n]) << i;
    }
    const uint64_t strn = strl + 84 + format + area;
    ASSERT_EQ(strn, at["strn" + n]) << i;
    EXPECT_EQ(names[i].size() + 1, U32(b, strn + 4));
    EXPECT_EQ(names[i], TextAt(b, strn));
    uint64_t end = strn + 8 + ((names[i].size() + 2) & ~size_t(1));
    if (i == 0) {
      EXPECT_EQ(end, at["vprp.0"]);
      end += 8 + 36 + 2 * 32;
    }
    EXPECT_EQ(at.count("vprp" + n), i == 0 ? 1u : 0u);
    // The list counts them: the next list starts right behind.
    EXPECT_EQ(end, strl + 8 + U32(b, strl + 4)) << i;
  }
  // The samples and indexes are those of the file without metadata, moved
  // as a whole by the room the headers gained.
  const uint64_t data = at["movi"] + 12, wasData = was["movi"] + 12;
  EXPECT_EQ(std::vector<uint8_t>(bare.begin() + wasData, bare.begin() + wasData + 1000),
            std::vector<uint8_t>(b.begin() + data, b.begin() + data + 1000));
}

INSTANTIATE_TEST_SUITE_P(Flavours, StreamChunks,
                         testing::Values(StreamCase{"Avi1", false}, StreamCase{"OpenDml", true}),
                         [](const testing::TestParamInfo<StreamCase>& i) {
                           return std::string(i.param.name);
                         });

struct VprpCase {
  const char* name;
  Orvella::MediaType type;
  bool ntsc;
  uint32_t width, height;
  uint8_t fieldOrder;
  uint16_t x, y;
  // Expected: refresh, aspect field, fields, field height, start lines.
  uint32_t refresh, aspect, fields, fieldHeight, start0, start1;
};

// clang-format off
const VprpCase kVprpCases[] = {
    {"ProgressiveNtsc16x9", Orvella::YUY2, true, 720, 480, kProgressive, 16, 9,
     30, (16u << 16) | 9, 1, 480, 0, 0},
    {"TopFirstPal4x3", Orvella::UYVY, false, 720, 576, kTopFieldFirst, 4, 3,
     50, (4u << 16) | 3, 2, 288, 0, 1},
    {"BottomFirstDvNtsc", Orvella::DV, true, 0, 0, kBottomFieldFirst, 4, 3,
     60, (4u << 16) | 3, 2, 240, 1, 0},
    // Square pixels: the frame's own ratio in lowest terms.
    {"SquarePal", Orvella::YUY2, false, 720, 576, kProgressive, 0, 0,
     25, (5u << 16) | 4, 1, 576, 0, 0},
};
// clang-format on

class Vprp : public testing::TestWithParam<VprpCase> {};

TEST_P(Vprp, HoldsFieldOrderAspectAndFrame) {
  const VprpCase& c = GetParam();
  TempDir dir;
  ParamPtr p = VideoAndAudio(c.type, c.ntsc, c.width, c.height, true, 48000, 0, 1);
  FileMetadata m;
  Video(m, c.fieldOrder, c.x, c.y);
  std::vector<uint8_t> b = Capture(dir.file("a.avi"), p->GetStreamInfo(), &m, 4, true);
  auto at = HeaderChunks(b);
  ASSERT_EQ(1u, at.count("vprp.0"));
  const uint64_t v = at["vprp.0"] + 8;
  const uint32_t width = U32(b, at["strf.0"] + 12), height = U32(b, at["strf.0"] + 16);
  EXPECT_EQ(36 + 32 * c.fields, U32(b, v - 4));
  EXPECT_EQ(0u, U32(b, v + 0));  // format token unknown
  EXPECT_EQ(0u, U32(b, v + 4));  // video standard unknown
  EXPECT_EQ(c.refresh, U32(b, v + 8));
  EXPECT_EQ(width, U32(b, v + 12));
  EXPECT_EQ(height, U32(b, v + 16));
  EXPECT_EQ(c.aspect, U32(b, v + 20));
  EXPECT_EQ(width, U32(b, v + 24));
  EXPECT_EQ(height, U32(b, v + 28));
  EXPECT_EQ(c.fields, U32(b, v + 32));
  for (uint32_t f = 0; f < c.fields; ++f) {
    const uint64_t d = v + 36 + 32 * f;
    EXPECT_EQ(c.fieldHeight, U32(b, d + 0));
    EXPECT_EQ(width, U32(b, d + 4));
    EXPECT_EQ(c.fieldHeight, U32(b, d + 8));
    EXPECT_EQ(width, U32(b, d + 12));
    EXPECT_EQ(f == 0 ? c.start0 : c.start1, U32(b, d + 28));
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Vprp, testing::ValuesIn(kVprpCases),
                         [](const testing::TestParamInfo<VprpCase>& i) {
                           return std::string(i.param.name);
                         });

TEST(NoMetadata, LeavesTheFileAsTheCppInterfaceWritesIt) {
  TempDir dir;
  for (bool openDml : {false, true}) {
    ParamPtr p = VideoAndAudio(Orvella::DV, true, 0, 0, openDml);
    FileMetadata empty;
    EXPECT_EQ(Capture(dir.file("a.avi"), p->GetStreamInfo(), nullptr, 40, true),
              Capture(dir.file("b.avi"), p->GetStreamInfo(), &empty, 40, true))
        << openDml;
  }
}

TEST(Checkpoints, RenderTheMetadataAsCloseDoes) {
  TempDir dir;
  // The declared audio chunk leaves each segment some 40 KB: three segments.
  ParamPtr p = VideoAndAudio(Orvella::YUY2, false, 4, 2, true, 2147440, 1, 2);
  FileMetadata m;
  Full(m);
  // What a killed capture leaves (the file cannot be read while it is open
  // on Windows), and the closed one.
  std::vector<uint8_t> image = Capture(dir.file("a.avi"), p->GetStreamInfo(), &m, 290, false);
  std::vector<uint8_t> closed = Capture(dir.file("a.avi"), p->GetStreamInfo(), &m, 300, true);
  // A checkpoint has rewritten the header list by then.
  ASSERT_NE(0u, U32(image, 4)) << "no checkpoint before the image";
  auto at = HeaderChunks(closed);
  ASSERT_EQ(at, HeaderChunks(image));
  const uint64_t infoEnd = at["INFO"] + 8 + U32(closed, at["INFO"] + 4);
  EXPECT_EQ(std::vector<uint8_t>(closed.begin() + at["INFO"], closed.begin() + infoEnd),
            std::vector<uint8_t>(image.begin() + at["INFO"], image.begin() + infoEnd));
  for (const char* id : {"strn.0", "vprp.0", "strn.1", "strn.2"}) {
    const uint64_t from = at[id], to = from + 8 + U32(closed, from + 4);
    EXPECT_EQ(std::vector<uint8_t>(closed.begin() + from, closed.begin() + to),
              std::vector<uint8_t>(image.begin() + from, image.begin() + to))
        << id;
  }
}

}  // namespace
}  // namespace metadata_test
