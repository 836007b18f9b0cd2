// Whole segments written to real files: the AVI 1.0 file, the first OpenDML
// segment, an "AVIX" segment past 2 GiB (a sparse file), the data offset
// rule, the segment record, and one table of every layout writer's failure
// path through the fault seam.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "index/legacy_index.h"
#include "index/standard_index.h"
#include "index/super_index.h"
#include "layout_fixtures.h"
#include "riff/header_list.h"
#include "riff/riff_avi_one.h"
#include "riff/riff_avi_two.h"
#include "riff/riff_avi_x.h"
#include "riff/riff_chunk.h"
#include "riff/stream_list.h"

namespace {

using namespace layout_test;
using orvella::RiffChunk;
using orvella::SuperIndexEntry;
using orvella_test::FaultInjector;

// Puts sample chunks into a real file, lets a segment write its layout around them, then compares
// bytes at computed offsets. The order of calls matters: make the segment, ask it for the data
// offset D, put samples from D on, build the index from the entries those samples left in the
// segment, hand back the super index records where the layout has them, and only then write. The
// arithmetic uses H for the header end, E for the data end, P for a segment's start, n for entries
// and k for streams. The later tests repeat the writes with one seek or write made to fail.
struct Sample {
  uint32_t size;
  uint8_t stream;
};

// Writes the samples back to back from `at`; returns each chunk's offset
// and, last, the data end E.
std::vector<uint64_t> PutSamples(orvella::FileWriter& file, RiffChunk& segment, uint64_t at,
                                 const std::vector<Sample>& samples, uint8_t videoStream) {
  std::vector<uint64_t> offsets;
  for (const Sample& s : samples) {
    // The offset kept is that of the chunk header, not of its data, which starts 8 bytes later.
    // PutSample returns where the next chunk goes, past any pad byte: a 7-byte sample at 34816 +
    // 1008 = 35824 moves `at` on by 16, not 15. It also adds the entry to the segment, so the
    // order of samples here is the order of the index.
    offsets.push_back(at);
    at = PutSample(file, segment, at, s.size, s.stream, s.stream == videoStream);
  }
  // The extra last element makes the result one longer than the samples, so `back()` is E even
  // when there are no samples, in which case it is just the starting offset.
  offsets.push_back(at);
  return offsets;
}

// The standard index chunk of `stream` at `at`, entries relative to base.
void ExpectIx(std::vector<Field>& f, uint64_t at, uint8_t stream, const char* id, uint64_t base,
              const std::vector<Sample>& samples, const std::vector<uint64_t>& offsets) {
  // The chunk id carries the stream number as two decimal digits, so stream 1 gives "ix01". This
  // holds for streams 0 to 99.
  const char code[5] = {'i', 'x', char('0' + stream / 10), char('0' + stream % 10), 0};
  uint32_t n = 0;
  for (size_t i = 0; i < samples.size(); ++i) {
    // Entries of other streams are skipped without advancing n, so the entries expected for this
    // stream are packed together while i still indexes the shared offsets.
    if (samples[i].stream != stream) continue;
    // An entry is 8 bytes, after a 32-byte head. Its offset names the chunk's data, hence the 8
    // added for the chunk header: with base 0 and a chunk at 34816 the entry holds 34824. The size
    // is the unpadded one.
    f.insert(f.end(),
             {Num(at + 32 + 8 * n, offsets[i] - base + 8), Num(at + 36 + 8 * n, samples[i].size)});
    ++n;
  }
  // These head fields come after the loop because they need the final n. The chunk size leaves out
  // its own 8-byte header, so two entries give 24 + 16 = 40 and the whole chunk takes 48 bytes.
  // The base is a 64-bit field, which lets the 32-bit entry offsets reach data far into a large
  // file.
  f.insert(f.end(), {Fcc(at, code), Num(at + 4, 24 + 8 * n), Num(at + 8, 0x01000002),
                     Num(at + 12, n), Fcc(at + 16, id), Num(at + 20, base, 8), Num(at + 28, 0)});
}

// --- AVI 1.0 ------------------------------------------------------------------

class Avi10Segment : public ::testing::TestWithParam<uint32_t> {};

TEST_P(Avi10Segment, OneChunkFile) {
  const uint32_t d = GetParam();
  ParamPtr param = DvNtscAvi10();
  RiffChunk segment(orvella::DescribeStreamInfo(param->GetStreamInfo(), false));
  ASSERT_NE(nullptr, segment.body);
  // D is fixed by the headers alone, so it is known before any sample is written. The headers
  // themselves go to the file last, into the room left in front of D.
  const uint64_t D = segment.body->GetDataOffset();
  ASSERT_EQ(2048u, D);  // S = 302, H = 314
  OutputFile out;
  const uint64_t E = PutSample(out.writer(), segment, D, d, 0, true);
  // Worked for d = 7: 2048 + 8 + 7 + 1 = 2064. The idx1 chunk expected below starts right there,
  // and its single entry holds 4, the distance from the "movi" code at 2044 to the chunk at 2048.
  ASSERT_EQ(D + 8 + d + d % 2, E);
  // WriteTo refuses a segment without a built index, so this has to come first, and it has to come
  // after the last sample because the index covers the entries present now.
  ASSERT_TRUE(segment.body->BuildIndex(segment.entries));
  ASSERT_TRUE(segment.body->WriteTo(out.writer()));

  // clang-format off
  out.Expect({
      Fcc(0, "RIFF"), Num(4, E + 16), Fcc(8, "AVI "),
      Fcc(12, "LIST"), Num(16, 294), Fcc(20, "hdrl"),
      Num(48, 1),                          // avih dwTotalFrames
      Num(88 + 52, 1), Num(212 + 52, 0),   // dwLength of both streams
      Fcc(314, "JUNK"), Num(318, 1714),
      Fcc(2036, "LIST"), Num(2040, E - 2044), Fcc(2044, "movi"),
      Fcc(2048, "00db"), Num(2052, d),
      Fcc(E, "idx1"), Num(E + 4, 16),
      Fcc(E + 8, "00db"), Num(E + 12, 0x10), Num(E + 16, 4), Num(E + 20, d),
  });
  // clang-format on
  EXPECT_TRUE(out.Zero(322, 2036 - 322));  // filler body: never written
  // The idx1 chunk adds 8 bytes of header and one 16-byte entry after E. For d = 7 the file ends
  // at 2088, and the RIFF size is 2080 since it leaves out its own 8-byte header.
  EXPECT_EQ(E + 24, out.size());
  EXPECT_EQ(out.size() - 8, out.U32(4));
}

// An odd size takes a pad byte, so E stays even; every size field counts it.
INSTANTIATE_TEST_SUITE_P(DataSizes, Avi10Segment, ::testing::Values(1u, 7u, 120000u));

// --- OpenDML ------------------------------------------------------------------

TEST(OpenDmlSegment, FirstSegmentWithVideoAndAudio) {
  ParamPtr param = DvNtscOpenDml();
  RiffChunk segment(orvella::DescribeStreamInfo(param->GetStreamInfo(), true));
  ASSERT_NE(nullptr, segment.body);
  // H + 20 is 33370, just past 16 × 2048 = 32768, so D moves up to 17 × 2048 = 34816.
  const uint64_t D = segment.body->GetDataOffset();
  ASSERT_EQ(34816u, D);  // S = 33338, H = 33350
  // Video and audio are interleaved, so each stream's index has to pick its own chunks out of the
  // shared list. The audio sizes 7 and 31 are odd and bring pad bytes into the offsets.
  const std::vector<Sample> samples = {{1000, 0}, {7, 1}, {1000, 0}, {20, 1}, {31, 1}};
  const uint32_t n0 = 2, n = 5;
  OutputFile out;
  const std::vector<uint64_t> at = PutSamples(out.writer(), segment, D, samples, 0);
  const uint64_t E = at.back();
  // M is where idx1 starts, after both standard indexes: two 32-byte heads and 8 bytes for each of
  // the five entries. The samples take 2100 bytes with headers and padding, so E = 36916 and M =
  // 36916 + 104 = 37020. The "movi" list ends at M: the ix chunks lie inside it, idx1 outside.
  const uint64_t M = E + 64 + 8 * n;
  ASSERT_TRUE(segment.body->BuildIndex(segment.entries));

  // The records describe where each stream's standard index will lie. They can be read once
  // BuildIndex has run, before any index chunk is in the file.
  SuperIndexEntry video = {}, audio = {};
  segment.body->GetSuperIndexEntry(0, &video);
  segment.body->GetSuperIndexEntry(1, &audio);
  EXPECT_EQ(E, video.qwOffset);
  EXPECT_EQ(32 + 8 * n0, video.dwSize);
  EXPECT_EQ(2u, video.dwDuration);
  EXPECT_EQ(E + 32 + 8 * n0, audio.qwOffset);
  EXPECT_EQ(32 + 8 * 3u, audio.dwSize);
  EXPECT_EQ(58u, audio.dwDuration);  // bytes, until the header list converts them
  // The records go back into the segment before WriteTo because the header list it writes holds
  // the indx chunks. The audio length of 58 bytes comes out there as 14, being 58 / 4 rounded down
  // to whole 16-bit stereo samples.
  ASSERT_TRUE(segment.body->SetSuperIndexEntries(0, &video, 1));
  ASSERT_TRUE(segment.body->SetSuperIndexEntries(1, &audio, 1));
  ASSERT_TRUE(segment.body->WriteTo(out.writer()));

  // clang-format off
  std::vector<Field> f = {
      Fcc(0, "RIFF"), Num(4, M + 16 * n), Fcc(8, "AVI "),
      Fcc(12, "LIST"), Num(16, 33330), Fcc(20, "hdrl"), Num(48, 2),
      Fcc(212, "indx"), Num(224, 1), Num(244, E, 8), Num(252, 48), Num(256, 2),
      Num(16596 + 52, 14),  // 58 bytes of 16-bit stereo
      Fcc(16698, "indx"), Num(16710, 1), Num(16730, E + 48, 8), Num(16738, 56), Num(16742, 14),
      Fcc(33082, "LIST"), Num(33102, 2),  // dmlh dwTotalFrames
      Fcc(33350, "JUNK"), Num(33354, D - 33350 - 20),
      Fcc(D - 12, "LIST"), Num(D - 8, M - D + 4), Fcc(D - 4, "movi"),
      Fcc(M, "idx1"), Num(M + 4, 16 * n),
  };
  // clang-format on
  ExpectIx(f, E, 0, "00db", 0, samples, at);
  // The audio index follows the video index directly, at E + 48. Both use base 0, so their offsets
  // are absolute in this segment.
  ExpectIx(f, E + 32 + 8 * n0, 1, "01wb", 0, samples, at);
  // One idx1 row of 16 bytes per chunk, in file order across both streams. Unlike the ix entries
  // these point at the chunk header, without the added 8, and unlike the AVI 1.0 file they count
  // from the start of the file and not from "movi".
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t r = M + 8 + 16 * i;
    f.insert(f.end(), {Fcc(r, samples[i].stream ? "01wb" : "00db"), Num(r + 4, 0x10),
                       Num(r + 8, at[i]), Num(r + 12, samples[i].size)});
  }
  out.Expect(f);
  EXPECT_EQ(34824u, out.U32(E + 32));  // the first chunk's data, absolute
  EXPECT_EQ(M + 8 + 16 * n, out.size());
  EXPECT_EQ(out.size() - 8, out.U32(4));
}

// Three streams past 2 GiB, in a sparse file: only the regions checked
// are read.
TEST(OpenDmlSegment, AvixSegmentPastTwoGiB) {
  // Chosen so that the headers end below 2 GiB and the data starts exactly on it: P + 12 + 20 =
  // 2147483032 rounds up to 2147483648. Absolute positions from D on no longer fit a signed 32-bit
  // integer, while offsets from P stay small.
  const uint64_t P = 2147483000u;
  RiffChunk segment(P, 3, 0);
  ASSERT_NE(nullptr, segment.body);
  const uint64_t D = segment.body->GetDataOffset();
  ASSERT_EQ(uint64_t(1) << 31, D);
  const std::vector<Sample> samples = {{100, 0}, {7, 1}, {16, 2}, {100, 0}, {8, 1}};
  const uint32_t n0 = 2, n1 = 2, n = 5, k = 3;
  OutputFile out;
  const std::vector<uint64_t> at = PutSamples(out.writer(), segment, D, samples, 0);
  const uint64_t E = at.back();
  // L is the length of the whole segment: 648 bytes up to D, 272 of samples, then 40 + 96 for the
  // three standard indexes, 1056 in all. There is no idx1 here, so the segment and its "movi" list
  // end together.
  const uint64_t L = (E - P) + 8 * n + 32 * k;
  // Entries hold the distance from the segment's start: 2147483648 - 2147483000 = 648.
  EXPECT_EQ(648u, segment.entries[0].offset);
  ASSERT_TRUE(segment.body->BuildIndex(segment.entries));

  // Each index starts where the one before it ends, so an error in one size shifts every later
  // offset. The durations are two video frames, then audio bytes: 7 + 8 = 15 for stream 1 and 16
  // for stream 2.
  const SuperIndexEntry expected[] = {{E, 32 + 8 * n0, 2},
                                      {E + 32 + 8 * n0, 32 + 8 * n1, 15},
                                      {E + (32 + 8 * n0) + (32 + 8 * n1), 40, 16}};
  for (uint8_t s = 0; s < k; ++s) {
    SuperIndexEntry r = {};
    segment.body->GetSuperIndexEntry(s, &r);
    EXPECT_EQ(expected[s].qwOffset, r.qwOffset) << int(s);
    EXPECT_EQ(expected[s].dwSize, r.dwSize) << int(s);
    EXPECT_EQ(expected[s].dwDuration, r.dwDuration) << int(s);
  }
  ASSERT_TRUE(segment.body->WriteTo(out.writer()));

  // clang-format off
  std::vector<Field> f = {
      Fcc(P, "RIFF"), Num(P + 4, L - 8), Fcc(P + 8, "AVIX"),
      Fcc(P + 12, "JUNK"), Num(P + 16, 616),
      Fcc(D - 12, "LIST"), Num(D - 8, L - (D - P) + 4), Fcc(D - 4, "movi"),
      Fcc(D, "00db"),
  };
  // clang-format on
  out.Expect(f);
  // The headers were checked by the first Expect. The list is emptied so that the second one
  // covers only the index chunks.
  f.clear();
  ExpectIx(f, E, 0, "00db", P, samples, at);
  ExpectIx(f, expected[1].qwOffset, 1, "01wb", P, samples, at);
  ExpectIx(f, expected[2].qwOffset, 2, "02wb", P, samples, at);
  out.Expect(f);
  // The base of these indexes is P, so the first entry is 648 for the chunk plus 8 for its header.
  EXPECT_EQ(656u, out.U32(E + 32));
  EXPECT_EQ(P + L, out.size());
}

// --- Data offset ----------------------------------------------------------------

struct OffsetCase {
  const char* name;
  ParamPtr (*make)();  // first segment; null: "AVIX" at start
  uint64_t start;
  uint64_t headerEnd;   // H
  uint64_t dataOffset;  // D
};

// Extra streams are the means of steering H. In the AVI 1.0 layout a stereo stream adds 102 bytes
// to the headers and a six-channel one 124, so a mix of the two can land on a chosen byte, such as
// 2048 itself or 20 below it.
ParamPtr DvWithStereoStreams(int stereo, int sixChannel) {
  ParamPtr p = MakeParam(Orvella::DV, true, false);
  for (int i = 0; i < stereo; ++i) AddStereo(p);
  for (int i = 0; i < sixChannel; ++i) AddSixChannels(p);
  return p;
}

// clang-format off
const OffsetCase kOffsetCases[] = {
    {"FirstSegmentS302", DvNtscAvi10, 0, 314, 2048},
    // 88 + 124 + 18 × 102 = 2048.
    {"FirstSegmentHeaderOnMultiple", [] { return DvWithStereoStreams(18, 0); }, 0, 2048, 4096},
    // 88 + 124 + 2 × 102 + 13 × 124 = 2028: a filler of size 0.
    {"FirstSegmentHeader20Below", [] { return DvWithStereoStreams(2, 13); }, 0, 2028, 2048},
    {"AvixHeaderOnMultiple", nullptr, 6132, 6144, 8192},
    {"AvixHeader1Below", nullptr, 6131, 6143, 8192},
    {"AvixHeader19Below", nullptr, 6113, 6125, 8192},
    {"AvixHeader20Below", nullptr, 6112, 6124, 6144},
    {"AvixHeader21Below", nullptr, 6111, 6123, 6144},
};
// clang-format on

class DataOffset : public ::testing::TestWithParam<OffsetCase> {};

TEST_P(DataOffset, LeavesRoomForFillerAndMoviHeader) {
  const OffsetCase& c = GetParam();
  ParamPtr param = c.make ? c.make() : nullptr;
  // A case with `make` builds a first segment at 0 from real stream parameters. Without it the
  // segment is an "AVIX" one of a single stream, whose H is simply start + 12.
  std::unique_ptr<RiffChunk> segment(
      c.make ? new RiffChunk(orvella::DescribeStreamInfo(param->GetStreamInfo(), false))
             : new RiffChunk(c.start, 1, 0));
  ASSERT_NE(nullptr, segment->body);
  const uint64_t D = segment->body->GetDataOffset();
  // Stops the test on a mismatch, since every position checked further down is worked out from D.
  ASSERT_EQ(c.dataOffset, D);
  EXPECT_EQ(0u, D % 2048);
  // The 20 bytes are the filler's 8-byte header and the 12 bytes of the "movi" list header. D is
  // the first multiple of 2048 that leaves them room: H = 6124 gives 6144 with an empty filler,
  // while H = 6125 needs 6145 and so moves on to 8192 with a filler of 2047.
  EXPECT_GE(D, c.headerEnd + 20);
  OutputFile out;
  const uint64_t E = PutSample(out.writer(), *segment, D, 10, 0, true);
  ASSERT_TRUE(segment->body->BuildIndex(segment->entries));
  ASSERT_TRUE(segment->body->WriteTo(out.writer()));

  std::vector<Field> f = {
      Fcc(c.start, "RIFF"), Fcc(c.headerEnd, "JUNK"), Num(c.headerEnd + 4, D - c.headerEnd - 20),
      Fcc(D - 12, "LIST"),  Fcc(D - 4, "movi"),       Fcc(D, "00db"),
  };
  // What follows the data tells the two kinds apart: this first segment goes straight to idx1 at
  // E, an "AVIX" one to its standard index. The header list size is H less the 12-byte RIFF header
  // and its own 8-byte chunk header, so 294 for H = 314.
  if (c.make)
    f.insert(f.end(), {Fcc(12, "LIST"), Num(16, c.headerEnd - 20), Fcc(E, "idx1")});
  else
    f.insert(f.end(), {Fcc(c.start + 8, "AVIX"), Fcc(E, "ix00")});
  out.Expect(f);
}

INSTANTIATE_TEST_SUITE_P(HeaderEnds, DataOffset, ::testing::ValuesIn(kOffsetCases),
                         CaseName<OffsetCase>);

// --- Bodies ---------------------------------------------------------------------

enum Body { kAviOne, kAviTwo, kAviX };

// DV + stereo (k = 2) for the first segments; an "AVIX" segment of k = 3.
struct Segment {
  explicit Segment(Body body) {
    if (body == kAviX) {
      // With the start at 40000 the headers end at 40012, and 40032 rounds up to D = 40960. The
      // fault table's "AVIX" positions all follow from this start, so changing it means working
      // them out again.
      chunk.reset(new RiffChunk(40000, 3, 0));
    } else {
      // The same flag goes to the parameters and to the stream description below, so that both are
      // for the same flavour of file.
      param = DvStereo(true, body == kAviTwo);
      chunk.reset(
          new RiffChunk(orvella::DescribeStreamInfo(param->GetStreamInfo(), body == kAviTwo)));
    }
  }
  // Dereferences without a check, so a test that cannot rely on the body having been made should
  // assert `chunk->body` first.
  orvella::RiffAvi& body() { return *chunk->body; }
  // Null for an "AVIX" segment. It is declared before `chunk` and is therefore destroyed after it,
  // which keeps the parameters alive for as long as the segment.
  ParamPtr param;
  std::unique_ptr<RiffChunk> chunk;
};

struct BodyCase {
  const char* name;
  Body body;
};

// clang-format off
const BodyCase kBodyCases[] = {{"AviOne", kAviOne}, {"AviTwo", kAviTwo}, {"AviX", kAviX}};

class UnindexedBody : public ::testing::TestWithParam<BodyCase> {};

TEST_P(UnindexedBody, RefusesEmptyIndexAndWritesNothing) {
  Segment segment(GetParam().body);
  ASSERT_NE(nullptr, segment.chunk->body);
  FaultInjector seam;  // passes every call through, counting it
  OutputFile out;
  // The first attempt comes before any BuildIndex, the second, further down, after one that was
  // refused. Both have to fail, so a refused index must not leave the body looking ready.
  EXPECT_FALSE(segment.body().WriteTo(out.writer()));
  orvella::IndexEntryList empty;
  EXPECT_FALSE(segment.body().BuildIndex(empty));
  // The values 1, 2 and 3 are markers: without an index GetSuperIndexEntry has to leave the
  // caller's record as it was, and not clear it.
  SuperIndexEntry record = {1, 2, 3};
  segment.body().GetSuperIndexEntry(0, &record);
  EXPECT_EQ(1u, record.qwOffset);
  EXPECT_EQ(2u, record.dwSize);
  EXPECT_EQ(3u, record.dwDuration);
  EXPECT_FALSE(segment.body().WriteTo(out.writer()));
  // The refusal comes before any I/O: not even a seek was made, so the caller's file is untouched.
  EXPECT_EQ(0u, seam.calls());
  EXPECT_EQ(0u, out.size());
}

INSTANTIATE_TEST_SUITE_P(Bodies, UnindexedBody, ::testing::ValuesIn(kBodyCases),
                         CaseName<BodyCase>);

struct IndexSizeCase {
  const char* name;
  Body body;
  // Number of index entries to ask about, over all streams together. The segment itself gets no
  // samples.
  uint32_t count;
  // Expected sizes in bytes. For the first OpenDML segment idx1 takes 8 + 16 × count, so five
  // entries give 88. The standard indexes take 32 per stream plus 8 × count: 2 × 32 + 40 = 104,
  // and with three streams 3 × 32 + 40 = 136. The AVI 1.0 body answers 0 to both questions,
  // whatever the count.
  uint32_t legacy, standard;
};
// clang-format on

// clang-format off
const IndexSizeCase kIndexSizeCases[] = {
    {"AviOneNone", kAviOne, 0, 0, 0},
    {"AviOneNoneForAnyCount", kAviOne, 1000, 0, 0},
    {"AviTwoEmpty", kAviTwo, 0, 8, 64},
    {"AviTwoFive", kAviTwo, 5, 88, 104},
    {"AviXEmpty", kAviX, 0, 0, 96},
    {"AviXFive", kAviX, 5, 0, 136},
};
// clang-format on

class IndexSizes : public ::testing::TestWithParam<IndexSizeCase> {};

TEST_P(IndexSizes, FollowTheFormulas) {
  const IndexSizeCase& c = GetParam();
  Segment segment(c.body);
  // The sizes can be asked before BuildIndex and depend only on the kind of body, its stream count
  // and the number passed in.
  EXPECT_EQ(c.legacy, segment.body().GetLegacyIndexSize(c.count));
  EXPECT_EQ(c.standard, segment.body().GetStandardIndexSize(c.count));
}

INSTANTIATE_TEST_SUITE_P(Bodies, IndexSizes, ::testing::ValuesIn(kIndexSizeCases),
                         CaseName<IndexSizeCase>);

// --- Segment record -------------------------------------------------------------

TEST(RiffChunk, BodyFollowsFlavourAndStart) {
  ParamPtr avi10 = DvNtscAvi10(), openDml = DvNtscOpenDml();
  RiffChunk one(orvella::DescribeStreamInfo(avi10->GetStreamInfo(), false));
  RiffChunk two(orvella::DescribeStreamInfo(openDml->GetStreamInfo(), true));
  RiffChunk x(2147483000u, 2, 0);
  // The cast looks at the concrete class behind the common interface. The flag given with the
  // stream description picks between the two first-segment layouts, and the constructor taking a
  // start position makes an "AVIX" one.
  EXPECT_NE(nullptr, dynamic_cast<orvella::RiffAviOne*>(one.body.get()));
  EXPECT_NE(nullptr, dynamic_cast<orvella::RiffAviTwo*>(two.body.get()));
  EXPECT_NE(nullptr, dynamic_cast<orvella::RiffAviX*>(x.body.get()));
  EXPECT_EQ(0u, one.start);
  EXPECT_EQ(0u, two.start);
  EXPECT_EQ(2147483000u, x.start);
}

TEST(RiffChunk, EntryOffsetIsPositionLessStartIn32Bits) {
  const struct {
    // Both are absolute file positions. The third case starts beyond 4 GiB, where neither fits 32
    // bits but their difference does. In the last the difference itself is 2^32 + 5, and the
    // stored offset keeps only the low 32 bits, 5.
    uint64_t start, position;
    uint32_t offset;
  } cases[] = {
      {0, 2048, 2048},
      {2147483000u, 2147483000u + 2048, 2048},
      {6000000000u, 6000000000u + 2048, 2048},
      {0, (uint64_t(1) << 32) + 5, 5},
  };
  for (const auto& c : cases) {
    RiffChunk segment(c.start, 1, 0);
    // AddEntry only records, so no file is needed. It also takes stream 3 in a segment made for
    // one stream, and returns true when the offset wraps: keeping the distance within 32 bits is
    // up to the caller.
    ASSERT_TRUE(segment.AddEntry(c.position, 7680, 3));
    ASSERT_EQ(1u, segment.entries.size());
    const orvella::IndexEntry& e = segment.entries[0];
    EXPECT_EQ(c.offset, e.offset) << c.start << " " << c.position;
    EXPECT_EQ(7680u, e.size);
    EXPECT_EQ(3u, e.stream);
    EXPECT_EQ(0u, e.reserved);
  }
}

// --- Failure paths ----------------------------------------------------------------

enum Writer {
  kStreamList,
  kHeaderList,
  kLegacyIndex,
  kStandardIndex,
  kSuperIndex,
  kSegmentOne,
  kSegmentTwo,
  kSegmentX
};

// The function owns what it writes through shared pointers. std::function needs a copyable target,
// which a lambda holding a unique_ptr is not.
typedef std::function<bool(orvella::FileWriter&)> WriteTo;

// Moves ownership into a shared pointer with the ReleaseParam deleter named again, because
// `release()` hands over a bare pointer and the default deleter would use plain `delete`.
std::shared_ptr<Orvella::Param> Shared(ParamPtr p) {
  return std::shared_ptr<Orvella::Param>(p.release(), ReleaseParam());
}

// Builds one writer (a segment's sample chunks written and indexed) and
// returns its WriteTo, which holds what it needs.
//   stream list: video at 88, AVI 1.0;
//   header list: OpenDML DV + stereo, one record per stream;
//   idx1 at 40: three records; ix01 at 40: two entries; indx at 212: three
//   records; segments: a 100-byte video and a 7-byte audio chunk each, the
//   "AVIX" one at 40000 (D = 40960).
WriteTo Prepare(Writer w, orvella::FileWriter& file) {
  auto entries = std::make_shared<orvella::IndexEntryList>();
  // Streams 0 and 1 alternate, so the ix01 case has to pick out the second and fourth entries. Its
  // first entry then reads 2156 + 8 = 2164, the value the short-write row looks for at 72.
  Fill(*entries, {{2048, 100, 0}, {2156, 7, 1}, {2171, 100, 0}, {2279, 9, 1}});
  switch (w) {
    case kStreamList: {
      auto param = Shared(DvNtscAvi10());
      auto list = std::make_shared<orvella::StreamList>(
          88, orvella::DescribeStreamInfo(param->GetStreamInfo(), false), false);
      return [list](orvella::FileWriter& f) { return list->WriteTo(f); };
    }
    case kHeaderList: {
      auto param = Shared(DvNtscOpenDml());
      auto headers = std::make_shared<orvella::HeaderList>(
          orvella::DescribeStreamInfo(param->GetStreamInfo(), true), true);
      const SuperIndexEntry record = {40000, 32, 0};
      EXPECT_TRUE(headers->SetSuperIndexEntries(0, &record, 1));
      EXPECT_TRUE(headers->SetSuperIndexEntries(1, &record, 1));
      // `param` is captured though the lambda does not use it, which keeps the parameters alive as
      // long as the headers. The stream list case lets its own go when Prepare returns.
      return [param, headers](orvella::FileWriter& f) { return headers->WriteTo(f); };
    }
    case kLegacyIndex: {
      // Leaves three entries, so the idx1 chunk has a size of 48 and its rows start at 48, 64 and
      // 80.
      entries->pop_back();
      auto index = std::make_shared<orvella::LegacyIndex>(*entries, 40, 2044, 48, 0);
      // Holding `entries` as well keeps the list alive for as long as the index made from it. The
      // standard index case does the same.
      return [entries, index](orvella::FileWriter& f) { return index->WriteTo(f); };
    }
    case kStandardIndex: {
      auto index = std::make_shared<orvella::StandardIndex>(40, *entries, 0, 1, false);
      return [entries, index](orvella::FileWriter& f) { return index->WriteTo(f); };
    }
    case kSuperIndex: {
      // The offsets are distinct so that each row can be recognised in the file. The records start
      // 32 bytes into the chunk and take 16 each, which puts the first two at 244 and 260.
      const SuperIndexEntry records[] = {{34816, 32, 1}, {35816, 32, 2}, {36816, 32, 3}};
      std::shared_ptr<orvella::SuperIndex> index(
          orvella::SuperIndex::Create(212, 0, true, records, 3).release());
      return [index](orvella::FileWriter& f) { return index->WriteTo(f); };
    }
    case kSegmentOne:
    case kSegmentTwo:
    case kSegmentX: {
      auto segment = std::make_shared<Segment>(w == kSegmentOne   ? kAviOne
                                               : w == kSegmentTwo ? kAviTwo
                                                                  : kAviX);
      RiffChunk& chunk = *segment->chunk;
      // The samples take 108 + 16 bytes, so E is D + 124: 2172, 34940 or 41084. They are written
      // here, before the test creates its fault injector, so they do not count in its call
      // numbers.
      PutSamples(file, chunk, chunk.body->GetDataOffset(), {{100, 0}, {7, 1}}, 0);
      EXPECT_TRUE(chunk.body->BuildIndex(chunk.entries));
      // One loop serves all three bodies, although only the first OpenDML segment has indx chunks
      // to hold these records. The "AVIX" segment's third stream has no samples and is left out,
      // yet it still gets an empty ix02 when written.
      for (uint8_t s = 0; s < 2; ++s) {
        SuperIndexEntry r = {};
        chunk.body->GetSuperIndexEntry(s, &r);
        chunk.body->SetSuperIndexEntries(s, &r, 1);
      }
      return [segment](orvella::FileWriter& f) { return segment->chunk->body->WriteTo(f); };
    }
  }
  // Reached only for a value outside the enum. The function returned is empty, and calling it
  // throws std::bad_function_call.
  return WriteTo();
}

struct FaultCase {
  const char* name;
  Writer writer;
  // Each step is one seek and then one write, so step i takes calls 2i - 1 and 2i. In the first
  // OpenDML segment idx1 is the third step, and call 6 is its write.
  uint64_t failCall;  // seeks and writes, numbered from 1
  // kFail lets nothing of the failing write reach the file. With kShort the fields listed in the
  // row are there although the write was cut short, and the writer must report failure all the
  // same.
  FaultInjector::Mode mode;
  // Positions are absolute. The RIFF header is a segment's last step, so every failed segment
  // still has its first bytes unwritten, while the index chunks of earlier steps are already in
  // place.
  std::vector<Field> after;  // what was written before the step, what was not
};

// clang-format off
const FaultCase kFaultCases[] = {
    // Stream list, header list and indx: each formed in memory, then seek
    // and one write.
    {"StreamListWriteLeavesNothing", kStreamList, 2, FaultInjector::kFail,
     {Unwritten(88), Unwritten(100), Unwritten(164)}},
    {"StreamListShortWrite", kStreamList, 2, FaultInjector::kShort,
     {Fcc(88, "LIST"), Num(92, 116), Fcc(100, "strh"), Fcc(164, "strf")}},
    {"HeaderListSeek", kHeaderList, 1, FaultInjector::kFail,
     {Unwritten(12), Unwritten(24), Unwritten(88)}},
    {"HeaderListWriteLeavesNothing", kHeaderList, 2, FaultInjector::kFail,
     {Unwritten(12), Unwritten(212), Unwritten(16596), Unwritten(33082)}},
    {"HeaderListShortWrite", kHeaderList, 2, FaultInjector::kShort,
     {Fcc(24, "avih"), Fcc(212, "indx"), Fcc(16596, "LIST"), Fcc(33082, "LIST"),
      Fcc(33090, "odml")}},
    // idx1 and ix01: formed in memory, then seek and one write.
    {"Idx1Seek", kLegacyIndex, 1, FaultInjector::kFail, {Unwritten(40)}},
    {"Idx1WriteLeavesNothing", kLegacyIndex, 2, FaultInjector::kFail,
     {Unwritten(40), Unwritten(48), Unwritten(64)}},
    {"Idx1ShortWrite", kLegacyIndex, 2, FaultInjector::kShort,
     {Fcc(40, "idx1"), Num(44, 48), Fcc(48, "00db"), Fcc(64, "01wb"), Fcc(80, "00db")}},
    {"IxSeek", kStandardIndex, 1, FaultInjector::kFail, {Unwritten(40)}},
    {"IxWriteLeavesNothing", kStandardIndex, 2, FaultInjector::kFail,
     {Unwritten(40), Unwritten(72)}},
    {"IxShortWrite", kStandardIndex, 2, FaultInjector::kShort,
     {Fcc(40, "ix01"), Num(72, 2164)}},
    {"IndxSeek", kSuperIndex, 1, FaultInjector::kFail, {Unwritten(212)}},
    {"IndxWrite", kSuperIndex, 2, FaultInjector::kFail, {Unwritten(212)}},
    {"IndxShortWrite", kSuperIndex, 2, FaultInjector::kShort,
     {Fcc(212, "indx"), Num(244, 34816), Num(260, 35816)}},
    // Index chunks first, then what names them. AVI 1.0 (D 2048, E 2172):
    // idx1 1-2, hdrl 3-4, JUNK 5-6, movi 7-8, RIFF 9-10.
    {"AviOneIdx1", kSegmentOne, 2, FaultInjector::kFail,
     {Unwritten(2172), Unwritten(2180), Unwritten(0), Unwritten(12), Fcc(2048, "00db")}},
    {"AviOneHeaderList", kSegmentOne, 4, FaultInjector::kFail,
     {Fcc(2172, "idx1"), Unwritten(0), Unwritten(12), Unwritten(212), Unwritten(314)}},
    {"AviOneFiller", kSegmentOne, 6, FaultInjector::kFail,
     {Fcc(288, "strf"), Unwritten(314), Unwritten(2036), Unwritten(0)}},
    {"AviOneMovi", kSegmentOne, 8, FaultInjector::kFail,
     {Fcc(314, "JUNK"), Unwritten(2036), Unwritten(0)}},
    {"AviOneRiffHeader", kSegmentOne, 10, FaultInjector::kFail,
     {Fcc(2036, "LIST"), Unwritten(0)}},
    // First OpenDML (D 34816, E 34940, ix01 34980, M 35020): ix00 1-2,
    // ix01 3-4, idx1 5-6, hdrl 7-8, JUNK 9-10, movi 11-12, RIFF 13-14.
    {"AviTwoSecondIx", kSegmentTwo, 4, FaultInjector::kFail,
     {Fcc(34940, "ix00"), Unwritten(34980), Unwritten(35020), Unwritten(12), Unwritten(0)}},
    {"AviTwoIdx1", kSegmentTwo, 6, FaultInjector::kFail,
     {Fcc(34980, "ix01"), Unwritten(35020), Unwritten(12), Unwritten(0)}},
    {"AviTwoHeaderList", kSegmentTwo, 8, FaultInjector::kFail,
     {Fcc(35020, "idx1"), Unwritten(12), Unwritten(212), Unwritten(33082), Unwritten(33350),
      Unwritten(0)}},
    {"AviTwoFiller", kSegmentTwo, 10, FaultInjector::kFail,
     {Fcc(33082, "LIST"), Unwritten(33350), Unwritten(0), Unwritten(34804)}},
    {"AviTwoMovi", kSegmentTwo, 12, FaultInjector::kFail,
     {Fcc(33350, "JUNK"), Unwritten(34804), Unwritten(0)}},
    {"AviTwoRiffHeader", kSegmentTwo, 14, FaultInjector::kFail,
     {Fcc(34804, "LIST"), Unwritten(0)}},
    // "AVIX" at 40000 (D 40960, E 41084, ix01 41124, ix02 41164): ix00 1-2,
    // ix01 3-4, ix02 5-6, JUNK 7-8, movi 9-10, RIFF 11-12.
    {"AviXSecondIx", kSegmentX, 4, FaultInjector::kFail,
     {Fcc(41084, "ix00"), Unwritten(41124), Unwritten(40000), Unwritten(40012)}},
    {"AviXThirdIx", kSegmentX, 6, FaultInjector::kFail,
     {Fcc(41124, "ix01"), Unwritten(41164), Unwritten(40000), Unwritten(40012)}},
    {"AviXFiller", kSegmentX, 8, FaultInjector::kFail,
     {Fcc(41164, "ix02"), Unwritten(40012), Unwritten(40000), Unwritten(40948)}},
    {"AviXMovi", kSegmentX, 10, FaultInjector::kFail,
     {Fcc(40012, "JUNK"), Unwritten(40000), Unwritten(40948), Fcc(40960, "00db")}},
    {"AviXRiffHeader", kSegmentX, 12, FaultInjector::kFail,
     {Fcc(40948, "LIST"), Unwritten(40000)}},
};
// clang-format on

class FaultPath : public ::testing::TestWithParam<FaultCase> {};

TEST_P(FaultPath, StopsAtTheFailingStepLeavingWhatWasWritten) {
  const FaultCase& c = GetParam();
  OutputFile out;
  // Prepare has to run before the injector exists: the sample writes it makes for a segment would
  // otherwise shift every call number in the table.
  WriteTo write = Prepare(c.writer, out.writer());
  FaultInjector seam;
  seam.FailCall(c.failCall, c.mode);
  EXPECT_FALSE(write(out.writer()));
  // Catches a row whose call number is beyond the last call the writer makes, where no fault would
  // ever have been injected.
  EXPECT_TRUE(seam.fired());
  // Equality means that the failing call was the last one: no later step ran, and no seek or write
  // was tried to clean up.
  EXPECT_EQ(c.failCall, seam.calls()) << "calls after the failure";
  out.Expect(c.after);
}

INSTANTIATE_TEST_SUITE_P(Writers, FaultPath, ::testing::ValuesIn(kFaultCases), CaseName<FaultCase>);

// The same writers without a fault: each succeeds, so every row above
// fails only by its injected step.
class FaultFree : public ::testing::TestWithParam<Writer> {};

TEST_P(FaultFree, Succeeds) {
  OutputFile out;
  WriteTo write = Prepare(GetParam(), out.writer());
  EXPECT_TRUE(write(out.writer()));
}

// Lists every Writer by hand, so a new one has to be added here as well as to the switch in
// Prepare.
INSTANTIATE_TEST_SUITE_P(Writers, FaultFree,
                         ::testing::Values(kStreamList, kHeaderList, kLegacyIndex, kStandardIndex,
                                           kSuperIndex, kSegmentOne, kSegmentTwo, kSegmentX));

}  // namespace
