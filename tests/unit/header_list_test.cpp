// The "hdrl" list as written to a real file: its size and offsets, the
// avih values of files with and without video, the "odml" list, and the
// stream lengths from the entries (AVI 1.0) or the super index records
// (OpenDML).
#include "riff/header_list.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "layout_fixtures.h"

namespace {

using namespace layout_test;
using orvella::HeaderList;
using orvella::SuperIndexEntry;

// Gives every stream one record, so that an OpenDML list writes its indx.
void GiveEachStreamARecord(HeaderList& headers) {
  // The zero duration keeps every stream length at 0, which is why the layout test can expect 0 in
  // dwTotalFrames and in the dmlh field.
  const SuperIndexEntry record = {40000, 32, 0};
  // A failed ASSERT leaves only this helper; the calling test goes on with the streams that are
  // left unset.
  for (uint8_t s = 0; s < headers.streamCount(); ++s)
    ASSERT_TRUE(headers.SetSuperIndexEntries(s, &record, 1));
}

// --- Layout -----------------------------------------------------------------

struct LayoutCase {
  const char* name;
  // A function rather than a ready param, so nothing is built until the test body runs and can
  // check the result for null.
  ParamPtr (*make)();
  // Must agree with the format that make asks for, because the test hands it separately to
  // DescribeStreamInfo and HeaderList.
  bool openDml;
  // Counts from the LIST code at offset 12 and includes that list's own 8 header bytes: 302 gives
  // a size field of 294 and a file end at 314.
  uint32_t totalSize;  // S
  // File offset of each "strl" LIST code. The first is 88 in every row: 12, plus 12 for LIST, size
  // and "hdrl", plus 8 + 56 for avih. The next follows at offset + 8 + L, as in 88 + 8 + 116 =
  // 212.
  std::vector<uint32_t> strl;
  std::vector<uint32_t> listSizes;  // L of each strl
  // A width of 0 also marks the row as audio only and switches the expected stream types and video
  // index.
  uint32_t microSecPerFrame, maxBytesPerSec, flags, streams, suggestedBufferSize, width, height;
  // File offset of the "odml" LIST code, right behind the last strl: 16596 + 8 + 16478 = 33082.
  // Its 268 bytes then end the list at 33350, which is 12 + 33338.
  uint32_t odml;  // 0: no "odml" list
};

// clang-format off
const LayoutCase kLayoutCases[] = {
    {"Avi10DvNtscStereo", DvNtscAvi10, false, 302, {88, 212}, {116, 94}, 33367, 3602809, 0x810,
     2, 120008, 720, 480, 0},
    {"Avi10DvPalStereo", DvPalAvi10, false, 302, {88, 212}, {116, 94}, 40000, 3607680, 0x810, 2,
     144008, 720, 576, 0},
    {"OpenDmlDvNtscStereo", DvNtscOpenDml, true, 33338, {88, 16596}, {16500, 16478}, 33367,
     3602809, 0x810, 2, 120008, 720, 480, 33082},
    // Without video: millisecond frames, HASINDEX only, no size, no rate.
    {"Avi10AudioOnly", StereoOnlyAvi10, false, 178, {88}, {94}, 1000, 0, 0x10, 1, 7688, 0, 0, 0},
    {"OpenDmlAudioOnly", StereoOnlyOpenDml, true, 16830, {88}, {16478}, 1000, 0, 0x10, 1, 7688, 0,
     0, 16574},
    // The extensible strf is 40 bytes: T = 124.
    {"Avi10DvSixChannels", DvNtscSixChannels, false, 324, {88, 212}, {116, 116}, 33367,
     3596403 + 19219, 0x810, 2, 120008, 720, 480, 0},
};
// clang-format on

class HeaderListLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(HeaderListLayout, WritesSizesOffsetsAndMainHeader) {
  const LayoutCase& c = GetParam();
  ParamPtr param = c.make();
  ASSERT_NE(nullptr, param);
  HeaderList headers(orvella::DescribeStreamInfo(param->GetStreamInfo(), c.openDml), c.openDml);
  ASSERT_TRUE(headers.valid());
  EXPECT_EQ(c.totalSize, headers.GetTotalSize());
  ASSERT_EQ(c.strl.size(), headers.streamCount());
  const bool audioOnly = c.width == 0;
  EXPECT_EQ(audioOnly ? orvella::kNoVideoStream : 0, headers.VideoStream());
  for (uint8_t i = 0; i < headers.streamCount(); ++i) {
    // Offsets are fixed by the constructor, so they can be checked before any record is set or any
    // byte written.
    EXPECT_EQ(c.strl[i], headers.streamList(i).listOffset);
    EXPECT_EQ(!audioOnly && i == 0, headers.streamList(i).isVideo);
  }
  EXPECT_EQ(c.odml != 0, headers.extendedHeader() != nullptr);
  // Has to come before WriteTo: a stream that was given no records gets nothing written in its
  // indx area, and the "indx" check below would find no code there.
  if (c.openDml) GiveEachStreamARecord(headers);
  OutputFile out;
  ASSERT_TRUE(headers.WriteTo(out.writer()));

  // clang-format off
  std::vector<Field> fields = {
      Fcc(12, "LIST"), Num(16, c.totalSize - 8), Fcc(20, "hdrl"), Fcc(24, "avih"), Num(28, 56),
      Num(32, c.microSecPerFrame), Num(36, c.maxBytesPerSec), Num(40, 0), Num(44, c.flags),
      Num(48, 0),  // dwTotalFrames: nothing indexed
      Num(52, 0), Num(56, c.streams), Num(60, c.suggestedBufferSize), Num(64, c.width),
      Num(68, c.height), Num(72, 0, 8), Num(80, 0, 8),
  };
  // clang-format on
  for (size_t i = 0; i < c.strl.size(); ++i) {
    const uint32_t o = c.strl[i];
    // The size field leaves out the 8 bytes of LIST and size. The stream type is the first field
    // of the strh data, behind "strl" (4 bytes) and the strh chunk header (8 bytes), hence o + 20.
    fields.insert(fields.end(), {Fcc(o, "LIST"), Num(o + 4, c.listSizes[i]), Fcc(o + 8, "strl"),
                                 Fcc(o + 20, !audioOnly && i == 0 ? "vids" : "auds")});
    // The indx area is the last 16384 bytes of its strl, so it is found from the list's end: 88 +
    // 16500 + 8 - 16384 = 212.
    if (c.openDml) fields.push_back(Fcc(o + c.listSizes[i] + 8 - 16384, "indx"));
  }
  if (c.odml) {
    const uint32_t x = c.odml;
    // 260 is the "odml" code (4), the dmlh header (8) and 248 bytes of data. Of that data the
    // first 4 bytes hold the frame total, and the other 244 must be zero.
    fields.insert(fields.end(), {Fcc(x, "LIST"), Num(x + 4, 260), Fcc(x + 8, "odml"),
                                 Fcc(x + 12, "dmlh"), Num(x + 16, 248), Num(x + 20, 0)});
    EXPECT_TRUE(out.Zero(x + 24, 244));
    EXPECT_EQ(x, headers.extendedHeader()->odmlOffset);
  }
  out.Expect(fields);
  // The written bytes must reach exactly the end of the list; a total size that disagrees with
  // what WriteTo puts out shows up here even if each field is right.
  EXPECT_EQ(12 + c.totalSize, out.size());
}

INSTANTIATE_TEST_SUITE_P(Lists, HeaderListLayout, ::testing::ValuesIn(kLayoutCases),
                         CaseName<LayoutCase>);

// 8-bit mono at 8000 Hz, no video: a byte is a sample frame.
ParamPtr Mono8BitOnly(bool openDml) {
  ParamPtr p = MakeParam(Orvella::NoVideo, false, openDml);
  // ADD_FAILURE rather than ASSERT, since a fatal assertion cannot be used in a function that
  // returns a value. The test for null comes first so that a failed MakeParam is never
  // dereferenced.
  if (!p || !p->SetAudioParam(1, 8000, 8, 0)) ADD_FAILURE() << "SetAudioParam";
  return p;
}
// The case tables store plain functions without arguments, so each format needs a wrapper of its
// own.
ParamPtr Mono8BitOnlyAvi10() { return Mono8BitOnly(false); }
ParamPtr Mono8BitOnlyOpenDml() { return Mono8BitOnly(true); }

// --- Lengths from the entries (AVI 1.0) ---------------------------------------

struct EntryLengthCase {
  const char* name;
  ParamPtr (*make)();
  // A std::function, because the closures from Repeat carry their chunk pattern with them.
  std::function<void(orvella::IndexEntryList&)> fill;
  std::vector<uint32_t> lengths;  // dwLength of each strh
  // Video chunks where there is a video stream, otherwise the audio length in milliseconds.
  uint32_t totalFrames;           // avih dwTotalFrames
};

// Chunks of the given (size, stream) pattern, repeated, back to back from 2048.
std::function<void(orvella::IndexEntryList&)> Repeat(
    std::vector<std::pair<uint32_t, uint8_t>> pattern, int times,
    std::vector<std::pair<uint32_t, uint8_t>> tail = {}) {
  // Captures by copy: the closure is called long after Repeat has returned, when references to its
  // parameters would dangle.
  return [=](orvella::IndexEntryList& entries) {
    uint32_t at = 2048;
    std::vector<Chunk> chunks;
    for (int t = 0; t < times; ++t)
      for (auto& p : pattern) chunks.push_back({at, p.first, p.second}), at += 8 + p.first;
    // The comma operator stores the chunk at the current offset before moving on. No pad byte is
    // added after an odd size, so the step is 8 + size: 2048 is followed by 122056 for a chunk of
    // 120000 bytes.
    for (auto& p : tail) chunks.push_back({at, p.first, p.second}), at += 8 + p.first;
    Fill(entries, chunks);
  };
}

// clang-format off
const EntryLengthCase kEntryLengthCases[] = {
    {"VideoCountsChunksAudioSampleFrames", DvNtscAvi10, Repeat({{120000, 0}, {7680, 1}}, 300),
     {300, 576000}, 300},
    // 7 bytes of 16-bit stereo: one whole sample frame, the rest dropped.
    {"SevenByteChunkAddsOne", DvNtscAvi10, Repeat({{120000, 0}, {7680, 1}}, 300, {{7, 1}}),
     {300, 576001}, 300},
    // 192000 sample frames at 48 kHz: 4000 ms.
    {"AudioOnlyInMilliseconds", StereoOnlyAvi10, Repeat({{7680, 0}}, 100), {192000}, 4000},
    // 6442450896 sample frames: strh saturates, avih keeps 805306362 ms.
    {"AudioLengthPast32BitsSaturates", Mono8BitOnlyAvi10, Repeat({{0x7FFFFFF0, 0}}, 3),
     {0xFFFFFFFF}, 805306362},
};
// clang-format on

class EntryLengths : public ::testing::TestWithParam<EntryLengthCase> {};

TEST_P(EntryLengths, ReachStrhAndAvih) {
  const EntryLengthCase& c = GetParam();
  ParamPtr param = c.make();
  ASSERT_NE(nullptr, param);
  HeaderList headers(orvella::DescribeStreamInfo(param->GetStreamInfo(), false), false);
  orvella::IndexEntryList entries;
  c.fill(entries);
  // The lengths must be set before WriteTo, which puts them into strh and avih. For the first row
  // audio gives 300 * 7680 bytes / 4 bytes per sample frame = 576000.
  headers.SetStreamLengths(entries);
  OutputFile out;
  ASSERT_TRUE(headers.WriteTo(out.writer()));

  std::vector<Field> fields = {Num(48, c.totalFrames)};
  // dwLength lies 32 bytes into the strh data, which starts 20 bytes into the list. For the first
  // stream that is 88 + 52 = 140.
  for (uint8_t i = 0; i < headers.streamCount(); ++i)
    fields.push_back(Num(headers.streamList(i).listOffset + 52, c.lengths[i]));
  out.Expect(fields);
}

INSTANTIATE_TEST_SUITE_P(Lists, EntryLengths, ::testing::ValuesIn(kEntryLengthCases),
                         CaseName<EntryLengthCase>);

// --- Lengths from the super index records (OpenDML) ---------------------------

struct RecordLengthCase {
  const char* name;
  ParamPtr (*make)();
  // Video durations are in chunks and audio durations in bytes, the same units that
  // StandardIndex::duration reports.
  std::vector<std::vector<uint32_t>> durations;  // per stream, as handed over
  // Audio is divided by the bytes of one sample frame: 1920 bytes of 16-bit stereo are stored as
  // 480. Video and 8-bit mono values stay as they are.
  std::vector<std::vector<uint32_t>> stored;     // as the indx holds them
  std::vector<uint32_t> lengths;
  // The two differ only without video: avih then holds milliseconds and dmlh sample frames.
  // 10,000,000 frames at 48 kHz are 208333 ms, the fraction dropped.
  uint32_t avihTotalFrames, dmlhTotalFrames;
};

// clang-format off
const RecordLengthCase kRecordLengthCases[] = {
    {"ThreeSegmentsOfVideo", DvNtscOpenDml, {{15000, 15000, 1234}, {4, 8, 12}},
     {{15000, 15000, 1234}, {1, 2, 3}}, {31234, 6}, 31234, 31234},
    {"AudioBytesBecomeSampleFrames", DvNtscOpenDml, {{1, 2}, {1920, 3840}}, {{1, 2}, {480, 960}},
     {3, 1440}, 3, 3},
    // 10,000,000 sample frames × 1000 passes 2^32 before the division.
    {"AudioOnlyMillisecondsIn64Bits", StereoOnlyOpenDml, {{40000000}}, {{10000000}}, {10000000},
     208333, 10000000},
    // 8589934560 sample frames: strh and dmlh saturate, avih keeps the
    // milliseconds.
    {"AudioLengthPast32BitsSaturates", Mono8BitOnlyOpenDml, {{0xFFFFFFF0, 0xFFFFFFF0}},
     {{0xFFFFFFF0, 0xFFFFFFF0}}, {0xFFFFFFFF}, 1073741820, 0xFFFFFFFF},
};
// clang-format on

class RecordLengths : public ::testing::TestWithParam<RecordLengthCase> {};

TEST_P(RecordLengths, ReachIndxStrhAvihAndDmlh) {
  const RecordLengthCase& c = GetParam();
  ParamPtr param = c.make();
  ASSERT_NE(nullptr, param);
  HeaderList headers(orvella::DescribeStreamInfo(param->GetStreamInfo(), true), true);
  // Fatal, because the loops below use the header's stream count to index the vectors of the row.
  ASSERT_EQ(c.durations.size(), headers.streamCount());
  std::vector<std::vector<SuperIndexEntry>> records(c.durations.size());
  for (uint8_t s = 0; s < headers.streamCount(); ++s) {
    // Each record differs by segment and stream, so a swapped one is noticed. The segment number
    // sits in the upper 32 bits to prove that offsets keep all 64: stream 1, segment 1 gives
    // 4294967296 + 34916.
    for (uint32_t j = 0; j < c.durations[s].size(); ++j)
      records[s].push_back({(uint64_t(j) << 32) + 34816 + 100 * s, 32 + 8 * j, c.durations[s][j]});
    ASSERT_TRUE(headers.SetSuperIndexEntries(s, records[s].data(),
                                             static_cast<uint32_t>(records[s].size())));
  }
  OutputFile out;
  ASSERT_TRUE(headers.WriteTo(out.writer()));

  std::vector<Field> fields = {Num(48, c.avihTotalFrames),
                               Num(headers.extendedHeader()->odmlOffset + 20, c.dmlhTotalFrames)};
  for (uint8_t s = 0; s < headers.streamCount(); ++s) {
    const orvella::StreamList& list = headers.streamList(s);
    fields.push_back(Num(list.listOffset + 52, c.lengths[s]));
    const uint32_t indx = list.IndxOffset();
    fields.push_back(Num(indx + 12, records[s].size()));
    for (uint32_t j = 0; j < records[s].size(); ++j) {
      // Records start behind the 32-byte indx header and take 16 bytes each: offset (8), size (4),
      // duration (4). Offset and size must arrive unchanged; only the duration is converted.
      const uint32_t r = indx + 32 + 16 * j;
      fields.insert(fields.end(), {Num(r, records[s][j].qwOffset, 8),
                                   Num(r + 8, records[s][j].dwSize), Num(r + 12, c.stored[s][j])});
    }
  }
  out.Expect(fields);
}

INSTANTIATE_TEST_SUITE_P(Lists, RecordLengths, ::testing::ValuesIn(kRecordLengthCases),
                         CaseName<RecordLengthCase>);

TEST(HeaderList, SecondSetOfRecordsKeepsTheIndxAndTakesTheLength) {
  ParamPtr param = DvNtscOpenDml();
  HeaderList headers(orvella::DescribeStreamInfo(param->GetStreamInfo(), true), true);
  const SuperIndexEntry first[] = {{40000, 32, 1920}};
  const SuperIndexEntry second[] = {{50000, 40, 3840}, {60000, 48, 3840}};
  ASSERT_TRUE(headers.SetSuperIndexEntries(1, first, 1));
  // The second call succeeds too, but only its durations count: (3840 + 3840) / 4 = 1920 replaces
  // the first length of 480 and is not added to it. The index still holds the single record of the
  // first call.
  ASSERT_TRUE(headers.SetSuperIndexEntries(1, second, 2));
  EXPECT_EQ(1920u, headers.streamList(1).length);
  ASSERT_NE(nullptr, headers.streamList(1).superIndex);
  EXPECT_EQ(1u, headers.streamList(1).superIndex->count());
  EXPECT_EQ(480u, headers.streamList(1).superIndex->record(0).dwDuration);
}

TEST(HeaderList, RefusesMoreRecordsThanTheIndxAreaHolds) {
  ParamPtr param = DvNtscOpenDml();
  HeaderList headers(orvella::DescribeStreamInfo(param->GetStreamInfo(), true), true);
  // One record too many: 1022 fill the area exactly (32 + 16 * 1022 = 16384), and 1023 would run
  // 16 bytes into the next list.
  const std::vector<SuperIndexEntry> records(orvella::kMaxSuperIndexRecords + 1,
                                             SuperIndexEntry{40000, 32, 1});
  // The set is refused as a whole and not cut to what fits, so no super index is created, and
  // WriteTo still succeeds afterwards.
  EXPECT_FALSE(
      headers.SetSuperIndexEntries(0, records.data(), static_cast<uint32_t>(records.size())));
  EXPECT_EQ(nullptr, headers.streamList(0).superIndex);
  OutputFile out;
  ASSERT_TRUE(headers.WriteTo(out.writer()));
  // Nothing in stream 0's area; the next list stands untouched behind it.
  EXPECT_TRUE(out.Zero(212, 16384));
  // 16596 is 212 + 16384. Stream 1 was given no records either, yet its list size of 16478 still
  // counts the reserved indx area.
  out.Expect({Fcc(16596, "LIST"), Num(16600, 16478), Fcc(16604, "strl")});
}

}  // namespace
