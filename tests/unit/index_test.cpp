// The index chunks as they land in a real file: "idx1" records, "ix##"
// standard index chunks and the "indx" super index, read back field by
// field. Their failure paths are in the fault table of riff_segment_test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/legacy_index.h"
#include "index/standard_index.h"
#include "index/standard_index_set.h"
#include "index/super_index.h"
#include "layout_fixtures.h"

namespace {

using namespace layout_test;
using orvella::IndexEntryList;

// --- "idx1" -----------------------------------------------------------------

struct Record {
  const char* id;
  // In the idx1 cases this is the chunk header's offset less the base; in the ix## cases it points
  // at the chunk's data, 8 bytes further on.
  uint32_t offset;
  uint32_t size;
};

struct LegacyCase {
  const char* name;
  // Subtracted from each chunk's offset: 2048 - 2044 = 4 for the first chunk behind the "movi"
  // code. With 0 the offsets stay absolute.
  uint32_t offsetBase;
  // The stream whose ids end in "db"; kNoVideoStream matches none, so all become "wb".
  uint8_t videoStream;
  std::vector<Chunk> chunks;
  // Parallel to chunks, one record for each in the same order. The test reads as many records as
  // there are entries.
  std::vector<Record> records;
};

// clang-format off
const LegacyCase kLegacyCases[] = {
    // AVI 1.0 with D = 2048: offsets from the "movi" code; the 7-byte
    // chunk leaves the next one at an odd offset, carried as it is.
    {"Avi10CountsFromMoviCode",
     2044,
     0,
     {{2048, 120000, 0}, {122056, 7, 1}, {122071, 120000, 0}, {242079, 7680, 1}},
     {{"00db", 4, 120000}, {"01wb", 120012, 7}, {"00db", 120027, 120000}, {"01wb", 240035, 7680}}},
    // First OpenDML segment: absolute offsets. Without video every id ends
    // in "wb", stream 0's too.
    {"OpenDmlWithoutVideo",
     0,
     orvella::kNoVideoStream,
     {{34816, 100, 0}, {34924, 3, 12}, {34935, 50, 0}},
     {{"00wb", 34816, 100}, {"12wb", 34924, 3}, {"00wb", 34935, 50}}},
    // "db" follows the video stream index, not stream 0.
    {"VideoIdFollowsVideoStreamIndex",
     0,
     1,
     {{2048, 10, 0}, {2066, 20, 1}},
     {{"00wb", 2048, 10}, {"01db", 2066, 20}}},
};
// clang-format on

class LegacyIndexChunk : public ::testing::TestWithParam<LegacyCase> {};

TEST_P(LegacyIndexChunk, KeepsWrittenOrderAndOffsets) {
  const LegacyCase& c = GetParam();
  // Not zero, so that an index written at the file's current position instead of the given one
  // would be noticed.
  const uint32_t at = 100;
  OutputFile out;
  IndexEntryList entries;
  Fill(entries, c.chunks);
  const uint32_t n = static_cast<uint32_t>(entries.size());
  orvella::LegacyIndex index(entries, at, c.offsetBase, 16 * n, c.videoStream);
  ASSERT_TRUE(index.WriteTo(out.writer()));

  std::vector<Field> fields = {Fcc(at, "idx1"), Num(at + 4, 16 * n)};
  for (uint32_t i = 0; i < n; ++i) {
    // The 8-byte chunk header comes first, then 16 bytes for each record: id, flags, offset, size.
    // The flags are 0x10, the key frame flag, for audio as well.
    const uint32_t r = at + 8 + 16 * i;
    const Record& e = c.records[i];
    fields.insert(fields.end(),
                  {Fcc(r, e.id), Num(r + 4, 0x10), Num(r + 8, e.offset), Num(r + 12, e.size)});
  }
  out.Expect(fields);
  EXPECT_EQ(at + 8 + 16 * n, out.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, LegacyIndexChunk, ::testing::ValuesIn(kLegacyCases),
                         CaseName<LegacyCase>);

// --- "ix##" -----------------------------------------------------------------

struct StandardCase {
  const char* name;
  // Chunks of several streams may be mixed here; the index has to pick out those of its own
  // stream.
  std::vector<Chunk> chunks;
  // Written into the chunk header as a 64-bit value and not subtracted from the entries, since the
  // chunk offsets already count from it: 2147483000 + 648 is 2^31.
  uint64_t baseOffset;
  uint8_t stream;
  bool isVideo;
  const char* code;
  const char* chunkId;
  // Number of chunks for video, sum of the data bytes for audio: 40 + 7 = 47 in the last case.
  uint32_t duration;
  std::vector<Record> entries;  // id unused: dwOffset, dwSize
};

// Back to back from 34816: 34816 + 8 + 120000 = 154824, and 154824 + 8 + 7680 = 162512. An entry
// adds 8 to reach the data, so the first becomes 34824.
const std::vector<Chunk> kMixed = {{34816, 120000, 0}, {154824, 7680, 1}, {162512, 120000, 0}};

// clang-format off
const StandardCase kStandardCases[] = {
    {"VideoCountsChunks", kMixed, 0, 0, true, "ix00", "00db", 2,
     {{"", 34824, 120000}, {"", 162520, 120000}}},
    {"AudioCountsBytes", kMixed, 0, 1, false, "ix01", "01wb", 7680, {{"", 154832, 7680}}},
    {"StreamWithoutChunks", kMixed, 0, 2, false, "ix02", "02wb", 0, {}},
    // "AVIX" at 2,147,483,000 with the chunk header at 2^31: entry offset 648.
    {"AvixCountsFromSegmentStart", {{648, 1000, 0}, {1656, 20, 1}}, 2147483000u, 0, true,
     "ix00", "00db", 1, {{"", 656, 1000}}},
    {"WithoutVideoStreamZeroIsAudio", {{34816, 40, 0}, {34864, 7, 0}}, 0, 0, false, "ix00",
     "00wb", 47, {{"", 34824, 40}, {"", 34872, 7}}},
};
// clang-format on

class StandardIndexChunk : public ::testing::TestWithParam<StandardCase> {};

// The count, size and duration are compared before WriteTo, since a super index record is made
// from such values. The size of 32 + 8 * n includes the chunk header, while the size field in the
// file, 24 + 8 * n, does not.
TEST_P(StandardIndexChunk, ListsItsStreamOnly) {
  const StandardCase& c = GetParam();
  const uint64_t at = 64;
  OutputFile out;
  IndexEntryList entries;
  Fill(entries, c.chunks);
  orvella::StandardIndex index(at, entries, c.baseOffset, c.stream, c.isVideo);
  const uint32_t n = static_cast<uint32_t>(c.entries.size());
  EXPECT_EQ(n, index.count());
  EXPECT_EQ(32 + 8 * n, index.chunkSize());
  EXPECT_EQ(c.duration, index.duration());
  ASSERT_TRUE(index.WriteTo(out.writer()));

  // clang-format off
  std::vector<Field> fields = {
      Fcc(at, c.code),          Num(at + 4, 24 + 8 * n), Num(at + 8, 2, 2),
      Num(at + 10, 0, 1),       Num(at + 11, 1, 1),      Num(at + 12, n),
      Fcc(at + 16, c.chunkId),  Num(at + 20, c.baseOffset, 8), Num(at + 28, 0),
  };
  // clang-format on
  for (uint32_t i = 0; i < n; ++i)
    fields.insert(fields.end(), {Num(at + 32 + 8 * i, c.entries[i].offset),
                                 Num(at + 36 + 8 * i, c.entries[i].size)});
  out.Expect(fields);
  EXPECT_EQ(at + 32 + 8 * n, out.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardIndexChunk, ::testing::ValuesIn(kStandardCases),
                         CaseName<StandardCase>);

// Each index starts where the one before it ends, and the record for the super index has to give
// that same place and size. A stream without chunks still gets an index, of 32 bytes and no
// entries.
TEST(StandardIndexSet, ChunksBackToBackEachDescribedByItsRecord) {
  OutputFile out;
  IndexEntryList entries;
  // Three streams; stream 2 has no chunk in this segment.
  Fill(entries, {{2048, 100, 0}, {2156, 7, 1}, {2171, 100, 0}});
  // The end of the last chunk, 2171 + 8 + 100. It is odd, and the first index starts right there
  // without a padding byte.
  const uint64_t end = 2279;
  orvella::StandardIndexSet set;
  ASSERT_TRUE(set.Build(entries, end, 0, 3, [](uint8_t i) { return i == 0; }));

  // Sizes are 32 + 8 for each entry, giving 48, 40 and 32 bytes; the durations are 2 chunks, 7
  // bytes and 0.
  const orvella::SuperIndexEntry expected[] = {{end, 48, 2}, {end + 48, 40, 7}, {end + 88, 32, 0}};
  for (uint8_t s = 0; s < 3; ++s) {
    // Filled with ones so that the zero duration of stream 2 has to come from the call.
    orvella::SuperIndexEntry r = {1, 1, 1};
    set.GetSuperIndexEntry(s, &r);
    EXPECT_EQ(expected[s].qwOffset, r.qwOffset) << int(s);
    EXPECT_EQ(expected[s].dwSize, r.dwSize) << int(s);
    EXPECT_EQ(expected[s].dwDuration, r.dwDuration) << int(s);
  }
  // Stream 3 was not built, as the count given was 3; asking for it leaves the caller's record as
  // it was.
  orvella::SuperIndexEntry untouched = {1, 2, 3};
  set.GetSuperIndexEntry(3, &untouched);
  EXPECT_EQ(1u, untouched.qwOffset);

  ASSERT_TRUE(set.WriteTo(out.writer()));
  // The size fields leave out the 8-byte headers: 48 - 8 = 40. For the empty index at end + 88,
  // the count is 12 bytes in and the chunk id 16 bytes in.
  out.Expect({Fcc(end, "ix00"), Num(end + 4, 40), Fcc(end + 48, "ix01"), Num(end + 52, 32),
              Fcc(end + 88, "ix02"), Num(end + 92, 24), Num(end + 100, 0), Fcc(end + 104, "02wb")});
  EXPECT_EQ(end + 120, out.size());
}

// --- "indx" -----------------------------------------------------------------

struct SuperCase {
  const char* name;
  uint8_t stream;
  bool isVideo;
  // Zero is valid here: the header alone is written, 32 bytes with a count of 0.
  uint32_t records;
  const char* chunkId;
};

// clang-format off
const SuperCase kSuperCases[] = {
    {"VideoThreeSegments", 0, true, 3, "00db"},
    {"AudioOneSegment", 1, false, 1, "01wb"},
    {"WithoutVideoStreamZeroIsAudio", 0, false, 2, "00wb"},
    {"NoRecords", 3, false, 0, "03wb"},
    // 1022 records end exactly at the end of the 16384-byte area.
    {"FillsTheArea", 1, false, orvella::kMaxSuperIndexRecords, "01wb"},
};
// clang-format on

class SuperIndexChunk : public ::testing::TestWithParam<SuperCase> {};

TEST_P(SuperIndexChunk, CoversTheAreaAndWritesOnlyItsRecords) {
  const SuperCase& c = GetParam();
  const uint32_t at = 212;
  std::vector<orvella::SuperIndexEntry> records;
  for (uint32_t j = 0; j < c.records; ++j)
    records.push_back({(uint64_t(j) << 32) + 34816 + j, 32 + 8 * j, 1000 + j});
  std::unique_ptr<orvella::SuperIndex> index =
      orvella::SuperIndex::Create(at, c.stream, c.isVideo, records.data(), c.records);
  ASSERT_NE(nullptr, index);
  OutputFile out;
  ASSERT_TRUE(index->WriteTo(out.writer()));

  // clang-format off
  std::vector<Field> fields = {
      Fcc(at, "indx"),         Num(at + 4, 16376), Num(at + 8, 4, 2), Num(at + 10, 0, 1),
      Num(at + 11, 0, 1),      Num(at + 12, c.records),
      Fcc(at + 16, c.chunkId), Num(at + 20, 0),    Num(at + 24, 0),   Num(at + 28, 0),
  };
  // clang-format on
  // Room that holds no record yet is filler, so that readers scan the
  // chunks of an unclosed file rather than trust an empty index.
  if (c.records == 0)
    fields = {Fcc(at, "JUNK"), Num(at + 4, 16376), Num(at + 8, 0), Num(at + 12, 0),
              Num(at + 16, 0), Num(at + 20, 0), Num(at + 24, 0), Num(at + 28, 0)};
  for (uint32_t j = 0; j < c.records; ++j) {
    const uint32_t r = at + 32 + 16 * j;
    fields.insert(fields.end(), {Num(r, records[j].qwOffset, 8), Num(r + 8, records[j].dwSize),
                                 Num(r + 12, records[j].dwDuration)});
  }
  out.Expect(fields);
  // The rest of the area is never written.
  EXPECT_EQ(at + 32 + 16 * c.records, out.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, SuperIndexChunk, ::testing::ValuesIn(kSuperCases),
                         CaseName<SuperCase>);

// 1023 records would need 32 + 16 × 1023 = 16400 bytes and run 16 past the area, into whatever
// follows it in the header. The whole set is refused, not shortened.
TEST(SuperIndex, RefusesMoreRecordsThanTheAreaHolds) {
  std::vector<orvella::SuperIndexEntry> records(orvella::kMaxSuperIndexRecords + 1,
                                                orvella::SuperIndexEntry{34816, 32, 1});
  EXPECT_EQ(nullptr, orvella::SuperIndex::Create(212, 0, true, records.data(),
                                                 orvella::kMaxSuperIndexRecords + 1));
}

}  // namespace
