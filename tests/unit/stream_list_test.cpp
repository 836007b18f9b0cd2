// One "strl" list as written to a real file (strh fields, strf bytes, the
// indx area of an OpenDML file) and the chunk sizes and rates derived from
// a stream description.
#include "riff/stream_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/super_index.h"
#include "layout_fixtures.h"
#include "riff/stream_sizes.h"

namespace {

using namespace layout_test;
using orvella::StreamList;

// Reads the code's four characters through GetU32, so the result can be compared with a header
// field as a number. A null code gives 0, which is how a table row states that fccHandler must
// hold four zero bytes.
uint32_t FourCC(const char* code) {
  return code ? orvella::GetU32(reinterpret_cast<const uint8_t*>(code)) : 0;
}

// Built from the description the way the header list builds stream i.
std::unique_ptr<StreamList> MakeList(const Orvella::StreamInfo& info, uint8_t stream,
                                     uint32_t offset, bool openDml) {
  // The description supplies the rates and the audio entries, while the audio chunk size below
  // comes from GetChunkSize on the raw stream info, so both sources must describe the same
  // streams.
  const orvella::StreamDescription d = orvella::DescribeStreamInfo(info, openDml);
  if (info.videoFormat && stream == 0) return std::make_unique<StreamList>(offset, d, openDml);
  // Audio entries are numbered without the video stream: with video present, stream 1 is audio
  // entry 0, and without it stream 0 is. Stream 0 of a video capture has returned above, so the
  // subtraction cannot go below zero.
  const uint32_t k = info.videoFormat ? stream - 1u : stream;
  return std::make_unique<StreamList>(offset, d.audio[k], orvella::GetChunkSize(info, stream),
                                      stream, openDml);
}

// Picks the format structure that strf must reproduce, with the same stream-to-audio shift as
// MakeList. The two must stay in step, or the test would compare one stream's strf with another's
// format.
const uint8_t* FormatBytes(const Orvella::StreamInfo& info, uint8_t stream) {
  if (info.videoFormat && stream == 0) return reinterpret_cast<const uint8_t*>(info.videoFormat);
  return reinterpret_cast<const uint8_t*>(
      info.audioFormats[info.videoFormat ? stream - 1 : stream]);
}

// One row per list. Without an indx area L = 4 + 64 + 8 + F, for the list type, the whole strh and
// the strf header and data: F = 40 gives 116 and F = 18 gives 94. An OpenDML row adds the 16384
// reserved bytes, so 116 becomes 16500. The next list starts at O + 8 + L, as in 88 + 8 + 116 =
// 212.
struct ListCase {
  const char* name;
  // A function rather than a ready object, so the parameters are built inside the running test and
  // a failure to build them is reported there.
  ParamPtr (*make)();
  uint8_t stream;
  uint32_t offset;  // O
  bool openDml;
  uint32_t listSize;  // L
  const char* fccType;
  const char* handler;  // null: four zero bytes
  uint32_t scale, rate, suggestedBufferSize, sampleSize;
  uint32_t formatSize;  // F
  // Equal to O + 84 + F, right behind the strf data: 88 + 84 + 40 = 212 for the video row and
  // 16596 + 84 + 18 = 16698 for the audio row.
  uint32_t indxOffset;  // 0: no indx area
};

// 8 channels of 32 bits at 192 kHz: 6144000 bytes a second, whose product
// with 1001 passes 2^32.
ParamPtr EightChannels192k(Orvella::MediaType video) {
  ParamPtr p = MakeParam(video, true, false);
  WAVEFORMATEXTENSIBLE f = SixChannelFormat();
  f.Format.nChannels = 8;
  f.Format.nSamplesPerSec = 192000;
  f.Format.wBitsPerSample = 32;
  // The derived fields must agree with the ones above: 8 channels of 4 bytes make a 32-byte block,
  // and 192000 blocks a second make 6144000 bytes.
  f.Format.nBlockAlign = 32;
  f.Format.nAvgBytesPerSec = 6144000;
  f.Samples.wValidBitsPerSample = 32;
  f.dwChannelMask = 0xFF;
  // This failure does not stop the test by itself. A null p skips the call and is returned, and
  // the ASSERT_NE in the test body then ends the case.
  if (!p || !p->SetMultiChannelAudioParam(&f, 0)) ADD_FAILURE() << "SetMultiChannelAudioParam";
  return p;
}
ParamPtr DvNtscEightChannels192k() { return EightChannels192k(Orvella::DV); }
ParamPtr EightChannels192kOnly() { return EightChannels192k(Orvella::NoVideo); }

// The picture sizes give the table's buffer sizes: 320 x 240 x 3 + 8 = 230408 here, and 320 x 240
// x 2 + 8 = 153608 for YUY2.
ParamPtr Rgb24Ntsc() { return MakeParam(Orvella::RGB24, true, false, 320, 240); }
ParamPtr Yuy2Pal() { return MakeParam(Orvella::YUY2, false, false, 320, 240); }

// clang-format off
const ListCase kListCases[] = {
    {"DvNtscVideo", DvNtscAvi10, 0, 88, false, 116, "vids", "dvsd", 1001, 30000, 120008, 0, 40, 0},
    {"DvPalVideo", DvPalAvi10, 0, 88, false, 116, "vids", "dvsd", 1, 25, 144008, 0, 40, 0},
    {"Rgb24VideoHasNoHandler", Rgb24Ntsc, 0, 88, false, 116, "vids", nullptr, 1001, 30000, 230408,
     0, 40, 0},
    {"Yuy2Video", Yuy2Pal, 0, 88, false, 116, "vids", "YUY2", 1, 25, 153608, 0, 40, 0},
    // dwRate / dwScale is the sample rate; 18-byte strf, no pad byte.
    {"PcmStereoNtsc", DvNtscAvi10, 1, 212, false, 94, "auds", nullptr, 4, 192000, 6414, 4, 18, 0},
    {"PcmStereoPal", DvPalAvi10, 1, 212, false, 94, "auds", nullptr, 4, 192000, 7688, 4, 18, 0},
    {"SixChannelExtensible", DvNtscSixChannels, 1, 212, false, 116, "auds", nullptr, 12, 576000,
     19227, 12, 40, 0},
    {"AudioOnlyStreamZero", StereoOnlyAvi10, 0, 88, false, 94, "auds", nullptr, 4, 192000, 7688, 4,
     18, 0},
    // 6144000 x 1001 / 30000 in 64 bits: 205004 bytes, not 61839.
    {"EightChannels192kBufferSize", DvNtscEightChannels192k, 1, 212, false, 116, "auds", nullptr,
     32, 6144000, 205012, 32, 40, 0},
    {"OpenDmlVideo", DvNtscOpenDml, 0, 88, true, 16500, "vids", "dvsd", 1001, 30000, 120008, 0, 40,
     212},
    {"OpenDmlPcm", DvNtscOpenDml, 1, 16596, true, 16478, "auds", nullptr, 4, 192000, 6414, 4, 18,
     16698},
};
// clang-format on

class StreamListLayout : public ::testing::TestWithParam<ListCase> {};

TEST_P(StreamListLayout, WritesHeaderStrhStrfAndIndx) {
  const ListCase& c = GetParam();
  ParamPtr param = c.make();
  ASSERT_NE(nullptr, param);
  const Orvella::StreamInfo& info = param->GetStreamInfo();
  std::unique_ptr<StreamList> list = MakeList(info, c.stream, c.offset, c.openDml);
  const bool video = std::string(c.fccType) == "vids";
  EXPECT_EQ(video, list->isVideo);
  EXPECT_EQ(c.stream, list->streamIndex);
  // TotalSize also counts the list's own 8-byte header, which the size field L leaves out.
  EXPECT_EQ(c.listSize + 8, list->TotalSize());
  // An arbitrary value, set before WriteTo so that it can be recognised in dwLength below.
  list->length = 1234;
  const orvella::SuperIndexEntry record = {40000, 48, 2};
  if (c.indxOffset) {
    EXPECT_EQ(c.indxOffset, list->IndxOffset());
    // The index needs its file position at creation, so it is made from the list's own IndxOffset
    // and attached before the list is written.
    list->superIndex = orvella::SuperIndex::Create(list->IndxOffset(), c.stream, video, &record, 1);
    ASSERT_NE(nullptr, list->superIndex);
  }
  OutputFile out;
  ASSERT_TRUE(list->WriteTo(out.writer()));

  const uint64_t o = c.offset;
  // clang-format off
  std::vector<Field> fields = {
      Fcc(o, "LIST"),       Num(o + 4, c.listSize), Fcc(o + 8, "strl"),
      Fcc(o + 12, "strh"),  Num(o + 16, 56),        Fcc(o + 20, c.fccType),
      Num(o + 24, FourCC(c.handler)),  // fccHandler
      Num(o + 28, 0),                  // dwFlags
      Num(o + 32, 0),                  // wPriority, wLanguage
      Num(o + 36, 0),                  // dwInitialFrames
      Num(o + 40, c.scale),       Num(o + 44, c.rate),
      Num(o + 48, 0),                  // dwStart
      Num(o + 52, 1234),               // dwLength
      Num(o + 56, c.suggestedBufferSize),
      Num(o + 60, 0),                  // dwQuality
      Num(o + 64, c.sampleSize),
      Num(o + 68, 0, 8),               // rcFrame
      Fcc(o + 76, "strf"),  Num(o + 80, c.formatSize),
  };
  // clang-format on
  uint64_t end = o + 84 + c.formatSize;
  if (c.indxOffset) {
    // The size field covers the whole reserved area, 16384 - 8 = 16376, although just one record
    // is in use. That record's 64-bit offset follows the 8-byte chunk header and 24 bytes of index
    // fields.
    fields.insert(fields.end(), {Fcc(c.indxOffset, "indx"), Num(c.indxOffset + 4, 16376),
                                 Num(c.indxOffset + 12, 1), Num(c.indxOffset + 32, 40000, 8)});
    // The file ends after the one record, 8 + 24 + 16 = 48 bytes into the area; the rest of the
    // reservation is not written.
    end = c.indxOffset + 48;
  }
  out.Expect(fields);
  const std::vector<uint8_t> format = out.Read(o + 84, c.formatSize);
  EXPECT_EQ(0, memcmp(FormatBytes(info, c.stream), format.data(), c.formatSize));
  EXPECT_EQ(end, out.size());
}

INSTANTIATE_TEST_SUITE_P(Streams, StreamListLayout, ::testing::ValuesIn(kListCases),
                         CaseName<ListCase>);

// --- Sizes and rates ----------------------------------------------------------

struct SizeCase {
  const char* name;
  ParamPtr (*make)();
  std::vector<uint32_t> chunkSizes;  // per stream, header included
  uint32_t maxChunkSize;
  // The video term is rounded down, 120000 x 30000 / 1001 = 3596403, and the audio term is one
  // chunk's data without its 8-byte header. Without video the expected value is 0.
  uint32_t maxBytesPerSec;
};

// The rate is in chunks per 1000 seconds: 25000 means 25 a second, so 192000 / 25 + 8 = 7688 for
// NTSC and PAL alike.
ParamPtr DvStereoAtRate(bool ntsc) {
  ParamPtr p = MakeParam(Orvella::DV, ntsc, false);
  AddStereo(p, 25000);
  return p;
}

// clang-format off
const SizeCase kSizeCases[] = {
    // 3596403 + 6406 and 3600000 + 7680.
    {"DvNtscStereo", DvNtscAvi10, {120008, 6414}, 120008, 3602809},
    {"DvPalStereo", DvPalAvi10, {144008, 7688}, 144008, 3607680},
    // A fixed chunk rate gives the same audio chunk whatever the frame rate.
    {"DvNtscStereoRate25000", [] { return DvStereoAtRate(true); }, {120008, 7688}, 120008,
     3604083},
    {"DvPalStereoRate25000", [] { return DvStereoAtRate(false); }, {144008, 7688}, 144008,
     3607680},
    // 1036800 × 30000 passes 2^32; the quotient does not.
    {"NtscVideoTermWithoutOverflow",
     [] { return MakeParam(Orvella::RGB24, true, false, 720, 480); },
     {1036808},
     1036808,
     31072927},
    {"AudioOnlyHasNoByteRate",
     [] {
       ParamPtr p = StereoOnlyAvi10();
       AddSixChannels(p);
       return p;
     },
     {7688, 23048},
     23048,
     0},
    {"NoStreams", [] { return MakeParam(Orvella::NoVideo, true, false); }, {}, 0, 0},
    // Audio chunk bytes formed in 64 bits: 205004 per NTSC frame period.
    {"EightChannels192kAudioOnly", EightChannels192kOnly, {205012}, 205012, 0},
    {"EightChannels192kWithDv", DvNtscEightChannels192k, {120008, 205012}, 205012, 3801407},
};
// clang-format on

class StreamSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(StreamSizes, FollowFromTheDescription) {
  const SizeCase& c = GetParam();
  ParamPtr param = c.make();
  ASSERT_NE(nullptr, param);
  const Orvella::StreamInfo& info = param->GetStreamInfo();
  // The count must match before the loop, which asks for the chunk size of each stream the row
  // lists.
  ASSERT_EQ(c.chunkSizes.size(), orvella::StreamCount(info));
  for (uint8_t i = 0; i < c.chunkSizes.size(); ++i)
    EXPECT_EQ(c.chunkSizes[i], orvella::GetChunkSize(info, i)) << "stream " << int(i);
  EXPECT_EQ(c.maxChunkSize, orvella::GetMaxChunkSize(info));
  EXPECT_EQ(c.maxBytesPerSec, orvella::GetMaxBytesPerSec(info));
}

INSTANTIATE_TEST_SUITE_P(Descriptions, StreamSizes, ::testing::ValuesIn(kSizeCases),
                         CaseName<SizeCase>);

}  // namespace
