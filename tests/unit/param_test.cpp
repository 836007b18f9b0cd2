// Orvella::Param: the video header each media type gives, the audio
// formats both setters store or refuse, stream numbering, and copies that
// share one record.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "api/shared_stream_info.h"
#include "layout_fixtures.h"
#include "orvella.h"
#include "riff/stream_sizes.h"

namespace {

// Checks what a Param records about its streams, and who keeps that record alive. The table-driven
// suites build a Param per row, call a setter where audio is concerned, and read the result back
// through GetStreamInfo, comparing it with values worked out by hand. Refusal suites first add one
// good stream, so that a rejected call can be seen to leave it alone. The later tests add several
// streams, checking their numbering and order, then copy, assign and release Params while watching
// the reference count of the record they share.
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER layout");
static_assert(sizeof(WAVEFORMATEX) == 18, "WAVEFORMATEX layout");
// The extensible structure is the 18-byte WAVEFORMATEX plus 22 bytes, which is the cbSize
// SixChannelFormat sets. The tests below compare stored formats as 40 raw bytes, so this size must
// hold for those comparisons to cover exactly one format.
static_assert(sizeof(WAVEFORMATEXTENSIBLE) == 40, "WAVEFORMATEXTENSIBLE layout");

// Copies the four characters in memory order, so the result matches a code stored as bytes
// whatever the byte order of the host. A null code gives 0, the value of BI_RGB.
uint32_t FourCC(const char* code) {
  uint32_t value = 0;
  if (code) memcpy(&value, code, 4);
  return value;
}

// Params made by CreateParam, released at the end of the test.
struct ParamPtr {
  explicit ParamPtr(Orvella::Param* p) : param(p) {}
  ~ParamPtr() {
    if (param) param->Release();
  }
  Orvella::Param* operator->() const { return param; }
  Orvella::Param* param;
};

// The cast down to SharedStreamInfo is unchecked: it is valid only while GetStreamInfo returns a
// record that really is of that type.
unsigned References(const Orvella::Param& p) {
  return static_cast<const orvella::SharedStreamInfo&>(p.GetStreamInfo()).references;
}

// --- Video header -----------------------------------------------------------

struct VideoCase {
  const char* name;
  // An int rather than a MediaType, so that rows can also hold numbers outside the named types,
  // such as 7 and 1000; the test casts it when it calls CreateParam.
  int mediaType;
  bool ntsc;
  unsigned long width, height;
  int biWidth, biHeight;
  uint16_t bits;
  const char* compression;  // null: BI_RGB
  uint32_t sizeImage;
};

// Except for DV, whose dimensions and image size depend on the ntsc flag alone, sizeImage is width
// * height * bits / 8, rounded down. Yv12OddSize: 721 * 481 * 12 / 8 = 520201.5, so 520201.
// Rgb24OddWidthUnpadded: 721 * 3 * 2 = 4326, where rows padded to four bytes would give 4328.
// ProductWrapsIn32Bits: 38400000000 modulo 2^32 is 4040261632, and an eighth of that is 505032704.
const VideoCase kVideoCases[] = {
    {"DvNtscIgnoresSize", Orvella::DV, true, 1920, 1080, 720, 480, 24, "dvsd", 120000},
    {"DvPalIgnoresSize", Orvella::DV, false, 1920, 1080, 720, 576, 24, "dvsd", 144000},
    {"Yuy2", Orvella::YUY2, true, 320, 240, 320, 240, 16, "YUY2", 153600},
    {"Rgb24", Orvella::RGB24, false, 320, 240, 320, 240, 24, nullptr, 230400},
    {"Rgb32", Orvella::RGB32, true, 320, 240, 320, 240, 32, nullptr, 307200},
    {"Uyvy", Orvella::UYVY, false, 320, 240, 320, 240, 16, "UYVY", 153600},
    {"Yv12", Orvella::YV12, true, 320, 240, 320, 240, 12, "YV12", 115200},
    {"UnknownSevenIsRgb24", 7, true, 320, 240, 320, 240, 24, nullptr, 230400},
    {"UnknownLargeIsRgb24", 1000, false, 320, 240, 320, 240, 24, nullptr, 230400},
    // Rows are not padded to four bytes.
    {"Rgb24OddWidthUnpadded", Orvella::RGB24, true, 721, 2, 721, 2, 24, nullptr, 4326},
    {"Yv12Ntsc", Orvella::YV12, true, 720, 480, 720, 480, 12, "YV12", 518400},
    {"Yv12OddSize", Orvella::YV12, true, 721, 481, 721, 481, 12, "YV12", 520201},
    // 24 * 40000 * 40000 wraps in 32 bits before the division.
    {"ProductWrapsIn32Bits", Orvella::RGB24, true, 40000, 40000, 40000, 40000, 24, nullptr,
     505032704},
};

// Failures name the case, not its bytes.
void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.name; }

class VideoHeader : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoHeader, FollowsTheMediaTypeTable) {
  const VideoCase& c = GetParam();
  ParamPtr p(CreateParam(static_cast<Orvella::MediaType>(c.mediaType), c.ntsc, c.width,
                         c.height, true));
  // Fatal, unlike the field checks below, because the next line dereferences the pointer.
  ASSERT_NE(nullptr, p.param);
  const Orvella::StreamInfo& info = p->GetStreamInfo();
  EXPECT_EQ(c.ntsc, info.ntsc);
  EXPECT_TRUE(info.openDml);
  EXPECT_EQ(0u, info.audioCount);
  ASSERT_NE(nullptr, info.videoFormat);
  const BITMAPINFOHEADER& h = *info.videoFormat;
  EXPECT_EQ(40u, h.biSize);
  EXPECT_EQ(c.biWidth, h.biWidth);
  EXPECT_EQ(c.biHeight, h.biHeight);
  EXPECT_EQ(1, h.biPlanes);
  EXPECT_EQ(c.bits, h.biBitCount);
  EXPECT_EQ(FourCC(c.compression), h.biCompression);
  EXPECT_EQ(c.sizeImage, h.biSizeImage);
  EXPECT_EQ(0, h.biXPelsPerMeter);
  EXPECT_EQ(0, h.biYPelsPerMeter);
  EXPECT_EQ(0u, h.biClrUsed);
  EXPECT_EQ(0u, h.biClrImportant);
}

INSTANTIATE_TEST_SUITE_P(MediaTypes, VideoHeader, ::testing::ValuesIn(kVideoCases),
                         [](const ::testing::TestParamInfo<VideoCase>& i) {
                           // The name becomes part of the test's own name, so within a table each
                           // must be unique and made of letters, digits and underscores.
                           return std::string(i.param.name);
                         });

// The 640 x 480 passed here must leave no trace, since without video there is no header to hold
// it. The second Param reverses both flags, so each flag is seen set and clear.
TEST(Param, NoVideoHasNoStreamsAndKeepsItsFlags) {
  ParamPtr p(CreateParam(Orvella::NoVideo, false, 640, 480, true));
  ASSERT_NE(nullptr, p.param);
  const Orvella::StreamInfo& info = p->GetStreamInfo();
  EXPECT_FALSE(info.ntsc);
  EXPECT_TRUE(info.openDml);
  EXPECT_EQ(nullptr, info.videoFormat);
  EXPECT_EQ(0u, info.audioCount);
  EXPECT_EQ(0u, orvella::StreamCount(info));

  ParamPtr q(CreateParam(Orvella::NoVideo, true, 0, 0, false));
  ASSERT_NE(nullptr, q.param);
  EXPECT_TRUE(q->GetStreamInfo().ntsc);
  EXPECT_FALSE(q->GetStreamInfo().openDml);
}

// --- SetAudioParam ----------------------------------------------------------

struct PcmCase {
  const char* name;
  unsigned short channels;
  unsigned long rate;
  unsigned short bits;
  unsigned long chunkRate;
  // Expected rate * channels * bits / 8, formed as one product and divided last.
  uint32_t avgBytes;
  uint16_t blockAlign;
};

// Mono8k12Bit tells the two ways of forming the byte rate apart: 8000 * 12 / 8 = 12000, while the
// block alignment 12 / 8 truncates to 1 and would give only 8000. LargestByteRate is 536870911 * 8
// = 4294967288, the highest multiple of 8 below 2^32; one more sample per second is refused in
// kPcmRefusals.
const PcmCase kPcmCases[] = {
    {"Stereo48k16", 2, 48000, 16, 0, 192000, 4},
    // The byte rate is not derived from the (truncated) block alignment.
    {"Mono8k12Bit", 1, 8000, 12, 25000, 12000, 1},
    // 2 * 32 * 100000000 passes 2^32 before the division; the quotient fits.
    {"ByteRateFormedIn64Bits", 2, 100000000, 32, 1, 800000000, 8},
    // The largest block alignment and byte rate the fields hold.
    {"LargestBlockAlign", 65535, 8000, 8, 0, 524280000, 65535},
    {"LargestByteRate", 1, 536870911, 64, 0, 4294967288u, 8},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the same namespace as the
// case type.
void PrintTo(const PcmCase& c, std::ostream* os) { *os << c.name; }

class PcmFormat : public ::testing::TestWithParam<PcmCase> {};

TEST_P(PcmFormat, StoresTheFieldsAndChunkRate) {
  const PcmCase& c = GetParam();
  ParamPtr p(CreateParam(Orvella::NoVideo, true, 0, 0, false));
  ASSERT_NE(nullptr, p.param);
  ASSERT_TRUE(p->SetAudioParam(c.channels, c.rate, c.bits, c.chunkRate));
  const Orvella::StreamInfo& info = p->GetStreamInfo();
  ASSERT_EQ(1u, info.audioCount);
  const WAVEFORMATEX& f = *info.audioFormats[0];
  EXPECT_EQ(1, f.wFormatTag);
  EXPECT_EQ(c.channels, f.nChannels);
  // unsigned long has 64 bits on 64-bit Linux and 32 on Windows, while the stored field has 32 on
  // both; the cast compares like with like.
  EXPECT_EQ(static_cast<uint32_t>(c.rate), f.nSamplesPerSec);
  EXPECT_EQ(c.avgBytes, f.nAvgBytesPerSec);
  EXPECT_EQ(c.blockAlign, f.nBlockAlign);
  EXPECT_EQ(c.bits, f.wBitsPerSample);
  EXPECT_EQ(0, f.cbSize);
  EXPECT_EQ(static_cast<uint32_t>(c.chunkRate), info.audioChunkRates[0]);
}

INSTANTIATE_TEST_SUITE_P(Audio, PcmFormat, ::testing::ValuesIn(kPcmCases),
                         [](const ::testing::TestParamInfo<PcmCase>& i) {
                           return std::string(i.param.name);
                         });

struct PcmRefusal {
  const char* name;
  unsigned short channels;
  unsigned long rate;
  unsigned short bits;
};

// BlockAlignTruncatesToZero: 1 * 4 / 8 = 0. BlockAlignWrapsToZeroIn16Bits: 4096 * 128 / 8 = 65536,
// which is 0 once cut to 16 bits. ByteRateJustPast32Bits: 536870912 * 8 is exactly 2^32, although
// its block alignment of 8 is fine, so the byte rate needs a check of its own.
const PcmRefusal kPcmRefusals[] = {
    {"ZeroChannels", 0, 48000, 16},
    {"ZeroRate", 2, 0, 16},
    {"ZeroBits", 2, 48000, 0},
    {"BlockAlignTruncatesToZero", 1, 48000, 4},
    {"BlockAlignWrapsToZeroIn16Bits", 4096, 48000, 128},
    // nBlockAlign 131070 does not fit 16 bits; nAvgBytesPerSec not 32.
    {"BlockAlignPast16Bits", 65535, 48000, 16},
    {"LargestChannelsAndBits", 65535, 8, 65535},
    {"ByteRatePast32Bits", 2, 4294967295ul, 16},
    {"ByteRateJustPast32Bits", 1, 536870912ul, 64},
};

void PrintTo(const PcmRefusal& c, std::ostream* os) { *os << c.name; }

class PcmRefused : public ::testing::TestWithParam<PcmRefusal> {};

TEST_P(PcmRefused, ReturnsFalseAndStoresNothing) {
  const PcmRefusal& c = GetParam();
  ParamPtr p(CreateParam(Orvella::YUY2, false, 64, 48, false));
  ASSERT_NE(nullptr, p.param);
  ASSERT_TRUE(p->SetAudioParam(2, 44100, 16, 0));
  const Orvella::StreamInfo& info = p->GetStreamInfo();
  // The pointer is kept as well as the count, so that a refused call which replaced the stored
  // format would show even with the count still at 1.
  const WAVEFORMATEX* first = info.audioFormats[0];
  EXPECT_FALSE(p->SetAudioParam(c.channels, c.rate, c.bits, 0));
  EXPECT_EQ(1u, info.audioCount);
  EXPECT_EQ(first, info.audioFormats[0]);
  EXPECT_EQ(44100u, first->nSamplesPerSec);
}

INSTANTIATE_TEST_SUITE_P(Audio, PcmRefused, ::testing::ValuesIn(kPcmRefusals),
                         [](const ::testing::TestParamInfo<PcmRefusal>& i) {
                           return std::string(i.param.name);
                         });

// --- SetMultiChannelAudioParam ----------------------------------------------

using layout_test::SixChannelFormat;

struct ExtensibleRefusal {
  const char* name;
  void (*spoil)(WAVEFORMATEXTENSIBLE*);  // null: no format at all
};

// Each row but the first changes one field of a format that is otherwise accepted. With 65535
// channels nBlockAlign stays at 12, so only the product 65535 * 16 / 8 = 131070 reveals that the
// format does not fit. The last row fails on 4294967295 * 12, which passes 32 bits.
const ExtensibleRefusal kExtensibleRefusals[] = {
    {"Null", nullptr},
    {"PcmTag", [](WAVEFORMATEXTENSIBLE* f) { f->Format.wFormatTag = 1; }},
    {"Stereo", [](WAVEFORMATEXTENSIBLE* f) { f->Format.nChannels = 2; }},
    {"Mono", [](WAVEFORMATEXTENSIBLE* f) { f->Format.nChannels = 1; }},
    {"CbSize21", [](WAVEFORMATEXTENSIBLE* f) { f->Format.cbSize = 21; }},
    {"CbSize23", [](WAVEFORMATEXTENSIBLE* f) { f->Format.cbSize = 23; }},
    {"CbSize65535", [](WAVEFORMATEXTENSIBLE* f) { f->Format.cbSize = 65535; }},
    {"ZeroRate", [](WAVEFORMATEXTENSIBLE* f) { f->Format.nSamplesPerSec = 0; }},
    {"ZeroBits", [](WAVEFORMATEXTENSIBLE* f) { f->Format.wBitsPerSample = 0; }},
    {"ZeroBlockAlign", [](WAVEFORMATEXTENSIBLE* f) { f->Format.nBlockAlign = 0; }},
    {"ChannelsTimesBitsPast16BitBlockAlign",
     [](WAVEFORMATEXTENSIBLE* f) { f->Format.nChannels = 65535; }},
    {"RateTimesBlockAlignPast32Bits",
     [](WAVEFORMATEXTENSIBLE* f) { f->Format.nSamplesPerSec = 4294967295u; }},
};

void PrintTo(const ExtensibleRefusal& c, std::ostream* os) { *os << c.name; }

class ExtensibleRefused : public ::testing::TestWithParam<ExtensibleRefusal> {};

TEST_P(ExtensibleRefused, ReturnsFalseAndStoresNothing) {
  ParamPtr p(CreateParam(Orvella::DV, true, 0, 0, true));
  ASSERT_NE(nullptr, p.param);
  ASSERT_TRUE(p->SetAudioParam(2, 48000, 16, 0));
  WAVEFORMATEXTENSIBLE f = SixChannelFormat();
  if (GetParam().spoil) GetParam().spoil(&f);
  // A row without a spoil function passes null instead of the untouched format, which would be
  // accepted.
  EXPECT_FALSE(p->SetMultiChannelAudioParam(GetParam().spoil ? &f : nullptr, 0));
  EXPECT_EQ(1u, p->GetStreamInfo().audioCount);
  EXPECT_EQ(1, p->GetStreamInfo().audioFormats[0]->wFormatTag);
}

INSTANTIATE_TEST_SUITE_P(Audio, ExtensibleRefused, ::testing::ValuesIn(kExtensibleRefusals),
                         [](const ::testing::TestParamInfo<ExtensibleRefusal>& i) {
                           return std::string(i.param.name);
                         });

TEST(Param, ExtensibleFormatIsStoredAsItsFortyBytes) {
  ParamPtr p(CreateParam(Orvella::NoVideo, true, 0, 0, true));
  ASSERT_NE(nullptr, p.param);
  WAVEFORMATEXTENSIBLE f = SixChannelFormat();
  ASSERT_TRUE(p->SetMultiChannelAudioParam(&f, 12500));
  // Taken before the caller's format is changed, so the comparison below fails if the Param kept a
  // pointer to f instead of copying it.
  const WAVEFORMATEXTENSIBLE input = f;
  f.Format.nChannels = 8;  // the caller keeps its format; the copy is ours
  const Orvella::StreamInfo& info = p->GetStreamInfo();
  ASSERT_EQ(1u, info.audioCount);
  // audioFormats points to WAVEFORMATEX, but an extensible entry has all 40 bytes behind that
  // pointer, and the comparison reads past the 18 of the declared type.
  EXPECT_EQ(0, memcmp(&input, info.audioFormats[0], 40));
  EXPECT_EQ(12500u, info.audioChunkRates[0]);
}

// --- Streams ----------------------------------------------------------------

// Chunk sizes tell the streams apart: 192000 and 8000 bytes per second at
// 25 chunks per second give 7680 and 320 data bytes per chunk.
TEST(Param, StreamNumberingWithAndWithoutVideo) {
  struct Case {
    Orvella::MediaType type;
    // The video stream, when there is one, takes index 0 and moves the audio streams up by one.
    // Each value includes the 8-byte chunk header; a 64 x 48 YUY2 frame gives 64 * 48 * 2 + 8 =
    // 6152.
    std::vector<uint32_t> chunkSizes;  // by stream index, headers included
  } cases[] = {
      {Orvella::NoVideo, {7680 + 8, 320 + 8}},
      {Orvella::YUY2, {64 * 48 * 2 + 8, 7680 + 8, 320 + 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    ParamPtr p(CreateParam(c.type, false, 64, 48, false));
    ASSERT_NE(nullptr, p.param);
    // The chunk rate is in thousandths, so 25000 means 25 chunks per second and 192000 * 1000 /
    // 25000 = 7680 bytes.
    ASSERT_TRUE(p->SetAudioParam(2, 48000, 16, 25000));
    ASSERT_TRUE(p->SetAudioParam(1, 8000, 8, 25000));
    const Orvella::StreamInfo& info = p->GetStreamInfo();
    ASSERT_EQ(c.chunkSizes.size(), orvella::StreamCount(info));
    for (uint8_t i = 0; i < c.chunkSizes.size(); ++i)
      EXPECT_EQ(c.chunkSizes[i], orvella::GetChunkSize(info, i)) << "stream " << int(i);
  }
}

TEST(Param, AudioStreamsKeepTheirOrderAndGrowPastTheFirstCapacity) {
  ParamPtr p(CreateParam(Orvella::NoVideo, true, 0, 0, false));
  ASSERT_NE(nullptr, p.param);
  WAVEFORMATEXTENSIBLE six = SixChannelFormat();
  // Every third stream, from k = 2 to 17, is extensible and the others are PCM. The chunk rate k,
  // and the sample rate 8000 + k of the PCM ones, mark each entry, so one lost or moved while the
  // arrays grow is noticed.
  for (unsigned k = 0; k < 20; ++k) {
    bool added = k % 3 == 2 ? p->SetMultiChannelAudioParam(&six, k)
                            : p->SetAudioParam(2, 8000 + k, 16, k);
    ASSERT_TRUE(added) << k;
  }
  const Orvella::StreamInfo& info = p->GetStreamInfo();
  ASSERT_EQ(20u, info.audioCount);
  EXPECT_GE(info.audioCapacity, 20u);
  for (unsigned k = 0; k < 20; ++k) {
    ASSERT_NE(nullptr, info.audioFormats[k]);
    EXPECT_EQ(k, info.audioChunkRates[k]);
    if (k % 3 == 2) {
      EXPECT_EQ(0, memcmp(&six, info.audioFormats[k], 40));
    } else {
      EXPECT_EQ(1, info.audioFormats[k]->wFormatTag);
      EXPECT_EQ(8000 + k, info.audioFormats[k]->nSamplesPerSec);
    }
  }
}

// --- Copies -----------------------------------------------------------------
// Each test ends with every Param gone, so the memory checker of the native
// build sees a record destroyed twice, too early, or never.

TEST(ParamCopy, SharesTheRecordAndOutlivesTheOriginal) {
  // Params made by CreateParam or new give up their reference through Release, while those on the
  // stack in the next tests do so when they go out of scope.
  Orvella::Param* a = CreateParam(Orvella::RGB24, true, 8, 8, false);
  ASSERT_NE(nullptr, a);
  Orvella::Param* b = new Orvella::Param(*a);
  EXPECT_EQ(&a->GetStreamInfo(), &b->GetStreamInfo());
  EXPECT_EQ(2u, References(*a));
  // Added through the copy and read through the original: a setter changes the shared record and
  // does not split off a private one.
  ASSERT_TRUE(b->SetAudioParam(2, 48000, 16, 0));
  EXPECT_EQ(1u, a->GetStreamInfo().audioCount);
  EXPECT_EQ(48000u, a->GetStreamInfo().audioFormats[0]->nSamplesPerSec);

  a->Release();
  EXPECT_EQ(1u, References(*b));
  EXPECT_EQ(8, b->GetStreamInfo().videoFormat->biWidth);
  EXPECT_EQ(48000u, b->GetStreamInfo().audioFormats[0]->nSamplesPerSec);
  b->Release();
}

TEST(ParamCopy, AssignmentDropsTheOldRecordAndSharesTheNewOne) {
  Orvella::Param a(Orvella::YUY2, false, 16, 16, true);
  ASSERT_TRUE(a.SetAudioParam(1, 8000, 8, 0));
  {
    Orvella::Param c(Orvella::NoVideo, true, 0, 0, false);
    ASSERT_TRUE(c.SetAudioParam(2, 44100, 16, 0));  // dropped on assignment
    // Taking the result by reference shows that assignment returns c itself rather than another
    // Param, which would also raise the count.
    Orvella::Param& result = (c = a);
    EXPECT_EQ(&c, &result);
    EXPECT_EQ(&a.GetStreamInfo(), &c.GetStreamInfo());
    EXPECT_EQ(2u, References(a));
    ASSERT_TRUE(c.SetAudioParam(2, 32000, 16, 0));
    EXPECT_EQ(2u, a.GetStreamInfo().audioCount);

    Orvella::Param& same = c;
    // The count must stay at 2, one each for a and c. An assignment that took a reference without
    // dropping one would leave 3, and the reverse would leave 1.
    c = same;  // self-assignment keeps the reference
    c = a;  // so does assigning the record it already shares
    EXPECT_EQ(2u, References(a));
  }
  // The inner Param is gone and has returned its reference; the 32000 Hz stream added through it
  // must still be there in the record.
  EXPECT_EQ(1u, References(a));
  EXPECT_EQ(32000u, a.GetStreamInfo().audioFormats[1]->nSamplesPerSec);
}

TEST(ParamCopy, ChainOfCopiesReleasedInAnyOrder) {
  Orvella::Param* a = CreateParam(Orvella::DV, false, 0, 0, true);
  ASSERT_NE(nullptr, a);
  Orvella::Param* b = new Orvella::Param(*a);
  Orvella::Param* c = new Orvella::Param(*b);
  Orvella::Param d(Orvella::RGB32, true, 4, 4, false);
  d = *c;
  // One reference each for a, b, c and d; the RGB32 record d started with is no longer attached to
  // it.
  EXPECT_EQ(4u, References(d));
  // The middle of the chain goes first, then the original, though c was copied from b. Each copy
  // refers to the record and not to the Param it came from, so c can still add a stream, and d
  // still reads the PAL height of 576 after c is released.
  b->Release();
  a->Release();
  ASSERT_TRUE(c->SetAudioParam(2, 48000, 16, 0));
  c->Release();
  EXPECT_EQ(1u, References(d));
  EXPECT_EQ(576, d.GetStreamInfo().videoFormat->biHeight);
  EXPECT_EQ(1u, d.GetStreamInfo().audioCount);
}

}  // namespace
