// Files written through the C interface hold to this library's layout: any
// codec data, audio tag and timing, frame rate, delta and dropped frames,
// in AVI 1.0 and OpenDML. Key flags that disagree are still caught.
#include <gtest/gtest.h>

#include <functional>

#include "../capi/capi_files.h"
#include "avi_check.h"
#include "byte_view.h"
#include "support/test_support.h"

using capi_test::Chunk;
using capi_test::Wave;
using Bytes = std::vector<uint8_t>;

namespace {

const orvella_u32 kH264 = ORVELLA_FOURCC('H', '2', '6', '4');
const orvella_u32 kMjpg = ORVELLA_FOURCC('M', 'J', 'P', 'G');

// One audio stream of a case: format and frameSamples go to orvella_desc_add_audio, chunkSize sets
// the sizes of the chunks written.
struct Audio {
  Bytes format;
  uint32_t frameSamples;  // 0: blocks of a constant rate
  uint32_t chunkSize;     // VBR frames vary around it
};

// Blocks of 4 bytes; 7680 bytes are 1920 samples, 40 ms at 48000 Hz, or one video frame at 25
// frames per second.
Audio Pcm() { return {Wave(1, 2, 48000, 192000, 4, 16), 0, 7680}; }
// MPEGLAYER3WAVEFORMAT, CBR 128 kbit/s.
Audio Mp3Cbr() {
  // The block is 1 byte, so the odd 641 is still whole blocks, and it makes the chunks need a RIFF
  // pad byte.
  return {Wave(85, 2, 44100, 16000, 1, 0, {1, 0, 2, 0, 0, 0, 0xA2, 1, 1, 0, 0x71, 5}), 0, 641};
}
// One frame of 1152 samples per chunk; Plan varies the size from 417 to 421 bytes.
Audio Mp3Vbr() {
  return {Wave(85, 2, 48000, 24000, 1152, 0, {1, 0, 2, 0, 0, 0, 0, 0, 1, 0, 0, 0}), 1152, 417};
}
// 1536 samples last 32 ms at 48000 Hz, which at 48000 bytes per second is 1536 bytes a frame.
Audio Ac3() { return {Wave(0x2000, 6, 48000, 48000, 1536, 0), 1536, 1536}; }
Audio ALaw() { return {Wave(6, 1, 8000, 8000, 1, 8), 0, 321}; }

// One file to write and what the check must find in it. Write turns the stream fields into a
// description, and Plan turns frames, keyEvery and dropEvery into the list of chunks.
struct Case {
  std::string name;
  bool openDml;
  orvella_u32 fourcc;  // 0: no video
  orvella_u32 rateNum, rateDen, imageSize;
  Bytes codec;
  std::vector<Audio> audio;
  uint32_t frames;
  uint32_t keyEvery;   // 0: every frame a key frame
  uint32_t dropEvery;  // 0: none dropped
  uint32_t segments;   // expected
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes of the struct.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Each name serves as the test's suffix and as the file's name, and the corruption rows look cases
// up by it. Names must therefore be unique, made of letters and digits, and changed in both places
// together.
std::vector<Case> Cases() {
  return {
      {"CodecDataEvenDeltaAvi10",
       false,
       kH264,
       30000,
       1001,
       0,
       {1, 0x64, 0, 0x1F},
       {Pcm()},
       40,
       5,
       0,
       1},
      {"CodecDataOddOpenDml",
       true,
       kH264,
       25,
       1,
       0,
       {1, 0x64, 0, 0x1F, 0xFF},
       {Pcm()},
       40,
       4,
       0,
       1},
      {"CompressedCbrAudio", false, kMjpg, 25, 1, 0, {}, {Mp3Cbr(), ALaw()}, 30, 0, 0, 1},
      {"VbrFramesOpenDml", true, kMjpg, 25, 1, 0, {}, {Mp3Vbr(), Ac3()}, 30, 0, 0, 1},
      {"DeltaAndDroppedAvi10", false, kH264, 30000, 1001, 0, {1, 2, 3}, {Pcm()}, 60, 6, 7, 1},
      {"DeltaAndDroppedOpenDml", true, kH264, 30000, 1001, 0, {1, 2, 3}, {Pcm()}, 60, 6, 7, 1},
      {"FrameRate24000Over1001", false, kMjpg, 24000, 1001, 0, {}, {Pcm()}, 30, 0, 0, 1},
      // One frame a second: 500 frames a segment (VBR audio would stop the count).
      {"SegmentsOpenDml", true, kH264, 1, 1, 0, {9, 8, 7}, {Mp3Cbr(), ALaw()}, 1234, 10, 13, 3},
      {"AudioOnlyCbrAvi10", false, 0, 25, 1, 0, {}, {Mp3Cbr()}, 50, 0, 0, 1},
      {"AudioOnlyVbrOpenDml", true, 0, 25, 1, 0, {}, {Mp3Vbr()}, 50, 0, 0, 1},
  };
}

// The plan, and per chunk whether it is video and key.
std::vector<Chunk> Plan(const Case& c) {
  // Chunks go frame by frame: the video chunk if there is one, then one chunk per audio stream.
  // The result depends on the case alone, so a second call gives the same list, and the tests use
  // that to count chunks and to find their index records.
  std::vector<Chunk> plan;
  for (uint32_t f = 0; f < c.frames; ++f) {
    unsigned s = 0;
    if (c.fourcc) {
      // With dropEvery 7, frames 6, 13 and 20 are the first ones dropped. The drop is tested
      // before the key interval, so frame 6 is dropped although keyEvery 6 would make it a key
      // frame.
      if (c.dropEvery && f % c.dropEvery == c.dropEvery - 1)
        plan.push_back(Chunk{s, 0, 0, 1});
      else
        plan.push_back(Chunk{s, 300 + f % 3, c.keyEvery && f % c.keyEvery ? 1u : 0u, 0});
      ++s;
    }
    // Streams are numbered in the order of c.audio, the order in which Write adds them; without
    // video the first audio stream is 0.
    for (const Audio& a : c.audio) {
      // VBR sizes cycle through five values, odd and even, so padded and unpadded chunks both
      // occur. Constant-rate chunks keep one size, which holds whole blocks.
      uint32_t size = a.frameSamples ? a.chunkSize + f % 5 : a.chunkSize;
      plan.push_back(Chunk{s++, size, 0, 0});
    }
  }
  return plan;
}

Bytes Write(const Case& c, const orvella_test::TempDir& dir) {
  // Failures here are EXPECT, not ASSERT, because ASSERT returns without a value and cannot stand
  // in a function that returns Bytes.
  capi_test::DescPtr d = capi_test::MakeDesc(c.openDml);
  if (c.fourcc) {
    EXPECT_EQ(ORVELLA_OK, orvella_desc_set_video(d.get(), c.fourcc, 64, 48, 24, c.rateNum,
                                                 c.rateDen, c.imageSize, c.codec.data(),
                                                 static_cast<orvella_u32>(c.codec.size())))
        << orvella_desc_message(d.get());
  }
  for (const Audio& a : c.audio) {
    EXPECT_EQ(ORVELLA_OK,
              orvella_desc_add_audio(d.get(), a.format.data(),
                                     static_cast<orvella_u32>(a.format.size()), a.frameSamples, 0))
        << orvella_desc_message(d.get());
  }
  return capi_test::WriteWithC(dir.file(c.name + ".avi"), d.get(), Plan(c));
}

// The list is static so that the reference returned outlives the call. An unknown name throws,
// which GoogleTest reports as a failure of the test that asked.
const Case& CaseNamed(const std::string& name) {
  static const std::vector<Case> cases = Cases();
  for (const Case& c : cases)
    if (c.name == name) return c;
  throw std::runtime_error("no case " + name);
}

// Checks without the chunkSizes option, so a frame of the wrong size passes here; WithChunkSizes
// is for the tests that need that rule.
avicheck::Report Strict(const Bytes& b) { return avicheck::Check(b.data(), b.size()); }

class CapiLayout : public ::testing::TestWithParam<Case> {};

// Writes each case through the C interface and expects the check to accept it, with the planned
// layout, segments and chunks.
TEST_P(CapiLayout, IsValidUnderStrict) {
  const Case& c = GetParam();
  orvella_test::TempDir dir;
  Bytes b = Write(c, dir);
  // An empty result means nothing was written, so the test stops before checking it.
  ASSERT_FALSE(b.empty());
  avicheck::Report r = Strict(b);
  ASSERT_TRUE(r.valid) << r.problem;
  EXPECT_EQ(c.openDml, r.openDml);
  EXPECT_EQ(c.segments, r.segments);
  // A dropped frame counts too, as it stands in the file as an empty chunk.
  EXPECT_EQ(Plan(c).size(), r.chunks.size());
}

INSTANTIATE_TEST_SUITE_P(CInterface, CapiLayout, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return info.param.name;
                         });

// The offset of the first top-level chunk `id` of the first RIFF.
uint64_t TopChunk(const Bytes& b, const char* id) {
  // Starts at 12, behind "RIFF", the size and the form type. Each step is the 8-byte header, the
  // data and a pad byte if the size is odd: a chunk of 641 bytes takes 8 + 641 + 1 = 650.
  for (uint64_t at = 12; at + 8 <= b.size();
       at += 8 + orvella_test::U32(b, at + 4) + (orvella_test::U32(b, at + 4) & 1))
    if (orvella_test::Code(b, at) == id) return at;
  ADD_FAILURE() << "no " << id;
  return 0;
}

// idx1 dwFlags of the first chunk of the plan that matches.
uint64_t Idx1FlagsOf(const Bytes& b, const Case& c, std::function<bool(const Chunk&)> match) {
  // Relies on idx1 having one 16-byte record per planned chunk, in plan order, dropped frames
  // included. The flags are the second field, so those of chunk 2 lie 8 + 32 + 4 = 44 bytes after
  // the start of idx1.
  std::vector<Chunk> plan = Plan(c);
  for (size_t i = 0; i < plan.size(); ++i)
    if (match(plan[i])) return TopChunk(b, "idx1") + 8 + 16 * i + 4;
  ADD_FAILURE() << "no such chunk";
  return 0;
}

// Little-endian, as RIFF stores its numbers. The at() calls throw if an offset lies outside the
// file.
void Put32(Bytes& b, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

// One edit to a sound file: file names the case to write, apply changes its bytes, and expected
// must be part of the problem reported.
struct Corruption {
  const char* name;
  const char* file;
  std::function<void(Bytes&, const Case&)> apply;
  const char* expected;
};

// Each row changes one value and leaves the rest of the file alone, so the message can be matched
// to that change. Some messages hold chunk and entry numbers that follow from Plan, so a change to
// a case's streams or intervals can require new texts.
const Corruption kCorruptions[] = {
    {"Idx1KeyWhereIxDelta", "DeltaAndDroppedOpenDml",
     [](Bytes& b, const Case& c) {
       // Frame 1 is the first delta frame. With one audio stream it is chunk 2 of the plan and
       // entry 1 of the video's own index, the numbers expected below.
       Put32(b, Idx1FlagsOf(b, c, [](const Chunk& k) { return k.flags != 0; }), 0x10);
     },
     "dwFlags 16 marks chunk 2 a key frame; ix00 entry 1 at"},
    {"DroppedFrameMarkedKey", "DeltaAndDroppedAvi10",
     [](Bytes& b, const Case& c) {
       // The first dropped frame is frame 6, chunk 12 of the plan.
       Put32(b, Idx1FlagsOf(b, c, [](const Chunk& k) { return k.dropped != 0; }), 0x10);
     },
     "marks an empty chunk (a dropped frame) as a key frame"},
    {"AudioChunkMarkedDelta", "CompressedCbrAudio",
     [](Bytes& b, const Case& c) {
       // Stream 2 is the A-law audio behind the video and the MP3, so its first chunk is record 2.
       // Writing 0 clears its key flag.
       Put32(b, Idx1FlagsOf(b, c, [](const Chunk& k) { return k.stream == 2; }), 0);
     },
     "idx1 record 2 dwFlags 0 marks a key frame as not one: audio chunks are key frames"},
    {"StrfPadByte", "CodecDataOddOpenDml",
     [](Bytes& b, const Case&) { b.at(capi_test::StreamListAt(b, 0) + 84 + 45) = 1; },
     "pad byte after the strf of stream 0 is not 0"},
    // The same rules again on other layouts, and the other direction.
    {"Idx1DeltaWhereIxKey", "DeltaAndDroppedOpenDml",
     [](Bytes& b, const Case& c) {
       // All three conditions are needed: audio chunks and dropped frames also have flags 0 in the
       // plan. The match is chunk 0, the first video key frame.
       Put32(b, Idx1FlagsOf(b, c, [](const Chunk& k) {
               return k.stream == 0 && k.flags == 0 && k.dropped == 0;
             }), 0);
     },
     " no key frame; ix00 entry 0 at"},
    {"DroppedFrameMarkedKeyOpenDml", "DeltaAndDroppedOpenDml",
     [](Bytes& b, const Case& c) {
       Put32(b, Idx1FlagsOf(b, c, [](const Chunk& k) { return k.dropped != 0; }), 0x10);
     },
     "marks an empty chunk (a dropped frame) as a key frame"},
    {"AudioChunkMarkedDeltaInSegments", "SegmentsOpenDml",
     [](Bytes& b, const Case& c) {
       // Stream 1 is the MP3 audio, whose first chunk is chunk 1 and so lies in the first segment,
       // the part of the file that TopChunk searches.
       Put32(b, Idx1FlagsOf(b, c, [](const Chunk& k) { return k.stream == 1; }), 0);
     },
     "dwFlags 0 marks a key frame as not one: audio chunks are key frames"},
};

void PrintTo(const Corruption& k, std::ostream* os) { *os << k.name; }

class CapiLayoutCorruption : public ::testing::TestWithParam<Corruption> {};

// Damages a file in one place and expects the check to reject it for that very reason.
TEST_P(CapiLayoutCorruption, IsCaughtUnderStrict) {
  const Corruption& k = GetParam();
  const Case& c = CaseNamed(k.file);
  orvella_test::TempDir dir;
  Bytes b = Write(c, dir);
  // The file must pass before the edit, or the later failure would prove nothing about the
  // corruption.
  ASSERT_TRUE(Strict(b).valid);
  k.apply(b, c);
  avicheck::Report r = Strict(b);
  EXPECT_FALSE(r.valid);
  // Matching the text matters: a check that failed for some other reason would otherwise pass this
  // test.
  EXPECT_NE(std::string::npos, r.problem.find(k.expected)) << r.problem;
}

INSTANTIATE_TEST_SUITE_P(CInterface, CapiLayoutCorruption, ::testing::ValuesIn(kCorruptions),
                         [](const ::testing::TestParamInfo<Corruption>& info) {
                           return std::string(info.param.name);
                         });

// ---- Chunks that contradict their stream's format --------------------------

namespace fs = std::filesystem;

// One chunk, of size bytes for stream, offered to a writer whose description comes from the other
// fields; refused says whether the format rules it out.
struct SizeCase {
  const char* name;
  orvella_u32 fourcc;  // 0: audio only
  int width, height;
  unsigned bits;
  orvella_u32 imageSize;
  Audio audio;         // an empty format: none
  unsigned stream;
  uint32_t size;
  bool refused;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

const orvella_u32 kNv12 = ORVELLA_FOURCC('N', 'V', '1', '2');
const orvella_u32 kYuy2 = ORVELLA_FOURCC('Y', 'U', 'Y', '2');

// The raw sizes follow from the dimensions: NV12 at 64x48 and 12 bits is 64 * 48 * 12 / 8 = 4608
// bytes, 24-bit RGB at 16x16 is 768, and YUY2 at 16x16 is 512. PCM has blocks of 4, so 1604 is 401
// blocks while 1603 leaves 3 bytes over. A-law's block is 1 byte, so 1603 passes there.
std::vector<SizeCase> SizeCases() {
  return {
      {"Nv12ShortFrame", kNv12, 64, 48, 12, 4608, {}, 0, 16, true},
      {"Nv12LongFrame", kNv12, 64, 48, 12, 4608, {}, 0, 4609, true},
      {"Nv12WholeFrame", kNv12, 64, 48, 12, 4608, {}, 0, 4608, false},
      {"RgbShortFrame", 0, 16, 16, 24, 768, {}, 0, 767, true},
      {"Yuy2ShortFrame", kYuy2, 16, 16, 16, 512, {}, 0, 500, true},
      // A compressed format's image size is the largest frame, not each.
      {"MjpgFrameBelowImageSize", kMjpg, 64, 48, 24, 9000, {}, 0, 100, false},
      {"PcmPartBlock", kNv12, 64, 48, 12, 4608, Pcm(), 1, 1603, true},
      {"PcmWholeBlocks", kNv12, 64, 48, 12, 4608, Pcm(), 1, 1604, false},
      {"PcmAloneOneByte", 0, 0, 0, 0, 0, Pcm(), 0, 1, true},
      {"ALawAnyBytes", 0, 0, 0, 0, 0, ALaw(), 0, 1603, false},
      {"Mp3VbrAnyFrame", 0, 0, 0, 0, 0, Mp3Vbr(), 0, 419, false},
  };
}

// Strict, as avivalidate --strict checks.
avicheck::Options WithChunkSizes() {
  avicheck::Options options;
  options.chunkSizes = true;
  return options;
}

class ChunkAgainstFormat : public ::testing::TestWithParam<SizeCase> {};

// The C interface refuses such a chunk (an error, a message, nothing
// written) and takes the next sound one; the file stays valid under strict.
TEST_P(ChunkAgainstFormat, TheCInterfaceRefusesWhatTheFormatContradicts) {
  const SizeCase& c = GetParam();
  // Both layouts are run, each with its own description, writer and directory, so nothing carries
  // over from one to the other.
  for (bool openDml : {false, true}) {
    SCOPED_TRACE(openDml ? "OpenDML" : "AVI 1.0");
    orvella_desc* d = nullptr;
    ASSERT_EQ(ORVELLA_OK, orvella_desc_create(&d, openDml ? 1 : 0));
    // The width decides, not the fourcc: the RGB row has fourcc 0 and is still video.
    const bool video = c.width != 0;
    if (video) {
      ASSERT_EQ(ORVELLA_OK, orvella_desc_set_video(d, c.fourcc, c.width, c.height, c.bits, 25, 1,
                                                   c.imageSize, nullptr, 0));
    }
    if (!c.audio.format.empty()) {
      ASSERT_EQ(ORVELLA_OK,
                orvella_desc_add_audio(d, c.audio.format.data(),
                                       static_cast<orvella_u32>(c.audio.format.size()),
                                       c.audio.frameSamples, 0));
    }
    orvella_test::TempDir dir;
    const fs::path file = dir.file("sizes.avi");
    orvella_writer* w = nullptr;
    ASSERT_EQ(ORVELLA_OK, orvella_writer_create(&w));
    ASSERT_EQ(ORVELLA_OK, orvella_open(w, file.u8string().c_str(), d));
    // One sound chunk of every stream first, so the file is not empty.
    Bytes frame(video ? (c.imageSize ? c.imageSize : 100) : 0, 0x11);
    // Left empty when the row has no audio, which below means that no sound chunk is written or
    // counted.
    Bytes sound(c.audio.format.empty() ? 0 : c.audio.chunkSize, 0x22);
    if (video) {
      ASSERT_EQ(ORVELLA_OK, orvella_write(w, 0, frame.data(), frame.size(), 0));
    }
    if (!sound.empty()) {
      ASSERT_EQ(ORVELLA_OK, orvella_write(w, video ? 1 : 0, sound.data(), sound.size(), 0));
    }
    // Taken after the sound chunks and before the one under test, so that a refusal can be shown
    // to leave the file's size as it was.
    const uint64_t before = fs::file_size(file);
    Bytes bytes(c.size, 0x33);
    int status = orvella_write(w, c.stream, bytes.data(), c.size, 0);
    if (c.refused) {
      EXPECT_EQ(ORVELLA_ERR_INVALID_ARG, status);
      EXPECT_STRNE("", orvella_writer_message(w));
      EXPECT_EQ(before, fs::file_size(file)) << "a refused chunk was written";
    } else {
      EXPECT_EQ(ORVELLA_OK, status) << orvella_writer_message(w);
    }
    // Closing must succeed after a refusal too: a refused chunk is not an error that spoils the
    // recording.
    EXPECT_EQ(ORVELLA_OK, orvella_close(w)) << orvella_writer_message(w);
    orvella_writer_release(w);
    orvella_desc_release(d);
    Bytes written = orvella_test::ReadAll(file);
    avicheck::Report r = avicheck::Check(avicheck::ByteView(written.data(), written.size()),
                                         WithChunkSizes());
    EXPECT_TRUE(r.valid) << r.problem;
    // One chunk for each stream, plus the tested one if it was taken: PcmWholeBlocks gives 1 + 1 +
    // 1 = 3, PcmPartBlock 1 + 1 + 0 = 2.
    EXPECT_EQ((video ? 1u : 0u) + (sound.empty() ? 0u : 1u) + (c.refused ? 0u : 1u),
              r.chunkCount);
  }
}

INSTANTIATE_TEST_SUITE_P(CInterface, ChunkAgainstFormat, ::testing::ValuesIn(SizeCases()),
                         [](const ::testing::TestParamInfo<SizeCase>& info) {
                           return std::string(info.param.name);
                         });

// The C++ interface writes such chunks as it always did; the strict check
// names them, while the format level (any writer's files) lets them be.
TEST(ChunkAgainstFormat, StrictCatchesAFrameOrAnAudioChunkTheFormatContradicts) {
  struct Row {
    const char* name;
    uint32_t frame, audio;
    const char* expected;
  };
  // YUY2 at 32x16 is 32 * 16 * 2 = 1024 bytes, and 16-bit stereo has blocks of 4. Each row breaks
  // one of the two rules and keeps the other, so the expected message can come from one stream
  // only.
  const Row rows[] = {
      {"ShortFrame", 1000, 1604, "a frame of 1000 bytes where biSizeImage declares 1024"},
      {"PartBlock", 1024, 1603, "an audio chunk of 1603 bytes, not whole blocks of 4"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Orvella::Param* p = CreateParam(Orvella::YUY2, false, 32, 16, false);
    ASSERT_TRUE(p->SetAudioParam(2, 48000, 16, 0));
    orvella_test::TempDir dir;
    const fs::path file = dir.file("cpp.avi");
    IOrvella* w = CreateOrvella();
    ASSERT_TRUE(w->Open(file.wstring().c_str(), *p));
    Bytes frame(row.frame, 0x44), audio(row.audio, 0x55);
    for (int i = 0; i < 3; ++i) {
      // Write must return 0 for the contradicting chunks as well; this interface is expected to
      // take them.
      ASSERT_EQ(0u, w->Write(frame.data(), row.frame, 0));
      ASSERT_EQ(0u, w->Write(audio.data(), row.audio, 1));
    }
    ASSERT_TRUE(w->Close());
    w->Release();
    p->Release();
    Bytes b = orvella_test::ReadAll(file);
    // The same bytes are checked at three levels, and only the one with chunkSizes set may reject
    // them. That ties the failure to the size rule and not to some other defect in the file.
    avicheck::Report strict =
        avicheck::Check(avicheck::ByteView(b.data(), b.size()), WithChunkSizes());
    EXPECT_TRUE(avicheck::Check(b.data(), b.size()).valid) << "the tests' own level";
    EXPECT_FALSE(strict.valid);
    EXPECT_NE(std::string::npos, strict.problem.find(row.expected)) << strict.problem;
    avicheck::Report format = avicheck::Check(avicheck::ByteView(b.data(), b.size()),
                                              avicheck::FormatLevel());
    EXPECT_TRUE(format.valid) << format.problem;
  }
}

}  // namespace
