// Refusals of the description setters and the writer, each with its status
// and a sentence, and the statuses in words.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "base/le_bytes.h"
#include "capi_files.h"
#include "support/test_support.h"

namespace {

using namespace capi_test;

const orvella_u32 kMjpg = ORVELLA_FOURCC('M', 'J', 'P', 'G');

// The extra bytes are zeros and cbSize matches their count, so a disagreement has to come from the
// length a case passes to AddAudio.
std::vector<uint8_t> Format(uint16_t tag, uint16_t channels, uint32_t rate, uint32_t avg,
                            uint16_t blockAlign, uint16_t bits, uint16_t cbSize = 0) {
  return Wave(tag, channels, rate, avg, blockAlign, bits, std::vector<uint8_t>(cbSize, 0));
}

// A size of 0 passes the whole format; another value claims that length instead, which is how
// cases cut a format short.
int AddAudio(orvella_desc* d, std::vector<uint8_t> f, orvella_u32 size = 0) {
  return orvella_desc_add_audio(d, f.data(), size ? size : static_cast<orvella_u32>(f.size()), 0,
                                0);
}

struct Refusal {
  const char* name;
  int status;
  std::function<int(orvella_desc*)> call;
};

class Refusals : public ::testing::TestWithParam<Refusal> {};

// Each row runs against a description that already holds one good PCM stream, so a refusal that
// added a stream would show in the file written afterwards.
TEST_P(Refusals, NothingChangesAndTheReasonIsGiven) {
  const Refusal& r = GetParam();
  DescPtr d = MakeDesc(true);
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 2, 48000, 16, 0));
  EXPECT_STREQ("", orvella_desc_message(d.get()));
  EXPECT_EQ(r.status, r.call(d.get()));
  // Only unsupported values must leave a sentence here; a row such as NullDescription never hands
  // d to its call.
  if (r.status == ORVELLA_ERR_UNSUPPORTED) {
    EXPECT_STRNE("", orvella_desc_message(d.get()));
  }
  // The description still writes a file of its one audio stream.
  orvella_test::TempDir dir;
  std::vector<uint8_t> f = WriteWithC(dir.file("r.avi"), d.get(), {{0, 7680, 0, 0}});
  // dwStreams lies at +24 in avih's data. A refused stream that was added all the same would make
  // it 2.
  EXPECT_EQ(1u, orvella_test::U32(f, 32 + 24)) << "streams";
}

const uint8_t kData[4] = {1, 2, 3, 4};

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    ::testing::Values(
        Refusal{"NullDescription", ORVELLA_ERR_INVALID_ARG,
                [](orvella_desc*) { return orvella_desc_add_pcm(nullptr, 2, 48000, 16, 0); }},
        Refusal{"CodecSizeWithoutData", ORVELLA_ERR_INVALID_ARG,
                [](orvella_desc* d) {
                  return orvella_desc_set_video(d, kMjpg, 64, 48, 24, 25, 1, 0, nullptr, 4);
                }},
        Refusal{"ZeroWidth", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  return orvella_desc_set_video(d, kMjpg, 0, 48, 24, 25, 1, 0, kData, 4);
                }},
        Refusal{"ZeroHeight", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  return orvella_desc_set_video(d, kMjpg, 64, 0, 24, 25, 1, 0, nullptr, 0);
                }},
        Refusal{"TopDownCompressed", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  // A negative height means rows stored top down, which BITMAPINFOHEADER allows
                  // only for uncompressed pictures.
                  return orvella_desc_set_video(d, kMjpg, 64, -48, 24, 25, 1, 0, nullptr, 0);
                }},
        Refusal{"ZeroRateNumerator", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  return orvella_desc_set_video(d, kMjpg, 64, 48, 24, 0, 1, 0, nullptr, 0);
                }},
        Refusal{"ZeroRateDenominator", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  return orvella_desc_set_video(d, kMjpg, 64, 48, 24, 25, 0, 0, nullptr, 0);
                }},
        Refusal{"RateTooHighForMicroseconds", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  // 1000000 / 3000000 is a third of a microsecond a frame, which rounds to 0 in
                  // avih's whole microseconds.
                  return orvella_desc_set_video(d, kMjpg, 64, 48, 24, 3000000, 1, 0, nullptr, 0);
                }},
        Refusal{"RateTooLowForMicroseconds", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  // One frame in 5000 seconds is 5000000000 microseconds, past the 4294967295 a
                  // 32-bit field holds.
                  return orvella_desc_set_video(d, kMjpg, 64, 48, 24, 1, 5000, 0, nullptr, 0);
                }},
        Refusal{"BitCountPast16Bits", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  // biBitCount has 16 bits, so 65536 would be stored as 0.
                  return orvella_desc_set_video(d, kMjpg, 64, 48, 65536, 25, 1, 0, nullptr, 0);
                }},
        Refusal{"FrameOf2GiB", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  // The frame alone is under 2 GiB, but its 8-byte chunk header brings 0x7FFFFFF8
                  // to exactly 0x80000000.
                  return orvella_desc_set_video(d, 0, 64, 48, 24, 25, 1, 0x7FFFFFF8u, nullptr, 0);
                }},
        Refusal{"CodecDataPast1MiB", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  // 1048577 bytes, one past the limit. Static, so the buffer is built once and
                  // outlives the call.
                  static std::vector<uint8_t> big((1u << 20) + 1);
                  return orvella_desc_set_video(d, kMjpg, 64, 48, 24, 25, 1, 0, big.data(),
                                                static_cast<orvella_u32>(big.size()));
                }},
        Refusal{"UnknownType", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) { return orvella_desc_set_video_type(d, 7, 0, 64, 48); }},
        Refusal{"TypeWithoutSize", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  return orvella_desc_set_video_type(d, ORVELLA_TYPE_YUY2, 0, 0, 48);
                }},
        Refusal{"TypeFramePast32Bits", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  // 40000 * 40000 * 4 is 6400000000 bytes. Cut to 32 bits it would be 2105032704,
                  // a size that looks valid and is under 2 GiB.
                  return orvella_desc_set_video_type(d, ORVELLA_TYPE_RGB32, 0, 40000, 40000);
                }},
        Refusal{"PcmNoChannel", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) { return orvella_desc_add_pcm(d, 0, 48000, 16, 0); }},
        Refusal{"PcmChannelsPast16Bits", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) { return orvella_desc_add_pcm(d, 65537, 48000, 16, 0); }},
        Refusal{"PcmNoRate", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) { return orvella_desc_add_pcm(d, 2, 0, 16, 0); }},
        Refusal{"PcmByteRatePast32Bits", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) { return orvella_desc_add_pcm(d, 8, 0xFFFFFFFFu, 32, 0); }},
        Refusal{"AudioNull", ORVELLA_ERR_INVALID_ARG,
                [](orvella_desc* d) { return orvella_desc_add_audio(d, nullptr, 18, 0, 0); }},
        Refusal{"AudioShorterThanWaveFormatEx", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) { return AddAudio(d, Format(6, 1, 8000, 8000, 1, 8), 16); }},
        Refusal{"AudioCbSizeDisagrees", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  // cbSize promises 12 bytes after the first 18, 30 in all, but 24 are passed, so
                  // only 6 follow.
                  std::vector<uint8_t> f = Format(0x55, 2, 44100, 16000, 1, 0, 12);
                  return AddAudio(d, f, 24);
                }},
        Refusal{"ExtensibleTooShort", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  // 0xFFFE is WAVE_FORMAT_EXTENSIBLE, whose extra part takes 22 bytes. cbSize
                  // agrees with the length here, so it is the tag that makes 10 too few.
                  return AddAudio(d, Format(0xFFFE, 2, 48000, 192000, 4, 16, 10));
                }},
        // Headed in blocks of 2 bytes, timed in frames of 1: the two
        // durations would disagree.
        Refusal{"PcmBlockAlignNotTheFrame", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) { return AddAudio(d, Format(1, 2, 8000, 16000, 2, 4)); }},
        Refusal{"AudioNoChannel", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) { return AddAudio(d, Format(6, 0, 8000, 8000, 1, 8)); }},
        Refusal{"AudioNoRate", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) { return AddAudio(d, Format(6, 1, 0, 8000, 1, 8)); }},
        Refusal{"AudioNoByteRate", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) { return AddAudio(d, Format(0x2000, 6, 48000, 0, 1792, 0)); }},
        Refusal{"AudioNoBlockAlign", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) { return AddAudio(d, Format(0x55, 2, 44100, 16000, 0, 0)); }},
        Refusal{"PcmNoSampleSize", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) { return AddAudio(d, Format(1, 2, 48000, 192000, 4, 0)); }},
        Refusal{"PcmRatePast32Bits", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  // Two 16-bit channels make a 4-byte frame, so the block align is right; the rate
                  // times 4 is 17179869120 bytes a second, past 32 bits.
                  return AddAudio(d, Format(1, 2, 0xFFFFFFF0u, 0xFFFFFFF0u, 4, 16));
                }},
        Refusal{"InfoTagNotFourCharacters", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) { return orvella_desc_add_info(d, "INA", "x"); }},
        Refusal{"VideoPropertiesWithoutVideo", ORVELLA_ERR_UNSUPPORTED,
                [](orvella_desc* d) {
                  return orvella_desc_set_video_properties(d, ORVELLA_FIELDS_PROGRESSIVE, 4, 3);
                }}),
    [](const ::testing::TestParamInfo<Refusal>& i) { return std::string(i.param.name); });

// Chunk ids number streams 0 to 99.
TEST(Descriptions, HoldAHundredStreams) {
  DescPtr d = MakeDesc(true);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 1, 8000, 8, 0));
  EXPECT_EQ(ORVELLA_ERR_TOO_MANY, orvella_desc_add_pcm(d.get(), 1, 8000, 8, 0));
  EXPECT_STRNE("", orvella_desc_message(d.get()));
  // The limit counts streams of both kinds, so a full set of audio leaves no room for video
  // through either setter.
  EXPECT_EQ(ORVELLA_ERR_TOO_MANY,
            orvella_desc_set_video(d.get(), kMjpg, 64, 48, 24, 25, 1, 0, nullptr, 0));
  EXPECT_EQ(ORVELLA_ERR_TOO_MANY, orvella_desc_set_video_type(d.get(), ORVELLA_TYPE_DV, 0, 0, 0));
  DescPtr e = MakeDesc(true);
  for (int i = 0; i < 99; ++i) ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(e.get(), 1, 8000, 8, 0));
  // The same DV call that was refused above succeeds with a place free, so that refusal was for
  // the count and not for the zero sizes.
  EXPECT_EQ(ORVELLA_OK, orvella_desc_set_video_type(e.get(), ORVELLA_TYPE_DV, 0, 0, 0));
  EXPECT_EQ(ORVELLA_ERR_TOO_MANY, orvella_desc_add_pcm(e.get(), 1, 8000, 8, 0));
}

TEST(Statuses, EveryCodeHasWords) {
  // Needs the statuses to run without gaps from 0 to ORVELLA_ERR_TOO_MANY as the highest. A status
  // added after it has to move this bound, and the 17 below must stay outside the range.
  for (int s = 0; s <= ORVELLA_ERR_TOO_MANY; ++s) {
    EXPECT_STRNE("unknown status", orvella_errstr(s)) << s;
    // EXPECT_STRNE also passes for a null pointer, so null is ruled out on its own.
    EXPECT_NE(nullptr, orvella_errstr(s));
  }
  EXPECT_STREQ("unknown status", orvella_errstr(-1));
  EXPECT_STREQ("unknown status", orvella_errstr(17));
  EXPECT_TRUE(ORVELLA_IS_WARNING(ORVELLA_WARN_DISK_FULL));
  EXPECT_FALSE(ORVELLA_IS_WARNING(ORVELLA_ERR_IO));
  int v = 0;
  EXPECT_EQ(ORVELLA_OK, orvella_version(&v));
  EXPECT_EQ(ORVELLA_C_VERSION, v);
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_version(nullptr));
}

TEST(Writer, RefusesWhatItCannotDo) {
  orvella_test::TempDir dir;
  const std::string path = dir.file("w.avi").u8string();
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_writer_create(nullptr));
  // Release takes null as nothing to do, and a null handle's message is an empty string, not a
  // null pointer.
  EXPECT_EQ(ORVELLA_OK, orvella_writer_release(nullptr));
  EXPECT_EQ(ORVELLA_OK, orvella_desc_release(nullptr));
  EXPECT_STREQ("", orvella_writer_message(nullptr));
  EXPECT_STREQ("", orvella_desc_message(nullptr));
  orvella_writer* w = nullptr;
  ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
  // Good data of a good size, so before the open the closed writer is the only ground for refusing
  // the write.
  const uint8_t data[8] = {0};
  EXPECT_EQ(ORVELLA_ERR_NOT_OPEN, orvella_write(w, 0, data, 8, 0));
  EXPECT_EQ(ORVELLA_ERR_NOT_OPEN, orvella_close(w));
  EXPECT_EQ(ORVELLA_ERR_NOT_OPEN, orvella_flush(w));
  EXPECT_EQ(ORVELLA_ERR_NOT_OPEN, orvella_write_dropped(w, 0, 1));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_set_durability(w, 2));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_set_durability(nullptr, 0));

  DescPtr empty = MakeDesc(false);
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_open(w, nullptr, empty.get()));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_open(w, path.c_str(), nullptr));
  // empty has no stream, and a file needs at least one.
  EXPECT_EQ(ORVELLA_ERR_UNSUPPORTED, orvella_open(w, path.c_str(), empty.get()));
  // 0xFF never occurs in UTF-8. The description is still the empty one, refused as unsupported
  // just above, so this status shows that the path is checked first.
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_open(w, "bad\xff.avi", empty.get()));
  EXPECT_STREQ("the path is not UTF-8", orvella_writer_message(w));

  DescPtr d = MakeDesc(false);
  ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), kMjpg, 64, 48, 24, 25, 1, 0, nullptr, 0));
  // The directory was never created. The failed open leaves the writer free to be opened again on
  // the next call.
  EXPECT_EQ(ORVELLA_ERR_OPEN,
            orvella_open(w, (dir.file("missing") / "w.avi").u8string().c_str(), d.get()));
  ASSERT_EQ(ORVELLA_OK, orvella_open(w, path.c_str(), d.get()));
  // The description has stream 0 only. This and the next four calls each spoil one argument of a
  // call that would otherwise pass.
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_write(w, 1, data, 8, 0));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_write(w, 0, nullptr, 8, 0));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_write(w, 0, data, 0, 0));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_write(w, 0, data, 8, 2));
  EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, orvella_write_dropped(w, 0, 0));
  // The refused calls have not put the writer into a failed state: it still takes a good chunk.
  EXPECT_EQ(ORVELLA_OK, orvella_write(w, 0, data, 8, 0));
  EXPECT_EQ(ORVELLA_OK, orvella_set_durability(w, ORVELLA_DURABLE_SYNC));
  EXPECT_EQ(ORVELLA_OK, orvella_flush(w));
  EXPECT_EQ(ORVELLA_OK, orvella_close(w));
  EXPECT_EQ(ORVELLA_ERR_NOT_OPEN, orvella_close(w));
  orvella_writer_release(w);
}

// A UTF-8 path that is not ASCII names the same file on every system.
TEST(Writer, OpensUtf8Paths) {
  orvella_test::TempDir dir;
  // One two-byte and one three-byte UTF-8 character, so a path read in a one-byte code page would
  // get another name.
  const std::string name = "caf\xc3\xa9 \xe2\x82\xac.avi";
  const std::string path = (dir.path() / fs::u8path(name)).u8string();
  DescPtr d = MakeDesc(true);
  ASSERT_EQ(ORVELLA_OK, orvella_desc_add_pcm(d.get(), 2, 48000, 16, 0));
  std::vector<uint8_t> f = WriteWithC(fs::u8path(path), d.get(), {{0, 7680, 0, 0}});
  // The lookup takes its own way through std::filesystem, so a file created under misread bytes
  // would not be found.
  EXPECT_TRUE(fs::exists(dir.path() / fs::u8path(name)));
  EXPECT_GT(f.size(), 2048u);
}

}  // namespace
