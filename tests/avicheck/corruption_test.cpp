// Each hand-made corruption of a valid file breaks one rule; the check must
// call the file invalid and name that rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "avi_check.h"
#include "byte_view.h"
#include "capture_files.h"
#include "support/test_support.h"

using namespace avicheck_test;
using orvella_test::U32;
using orvella_test::U64;
using Bytes = std::vector<uint8_t>;

namespace {

// Little-endian, as RIFF stores its numbers. at() throws for a position past the end, so a wrong
// offset fails the test instead of writing outside the buffer.
void Put32(Bytes& b, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}
// A negative delta works through unsigned wraparound: 100 plus -2 is stored as 98.
void Add32(Bytes& b, uint64_t at, int32_t delta) { Put32(b, at, U32(b, at) + delta); }

// Places in the two base files. Both have their first stream list at 88.
// avi10: YUY2 + PCM stereo. opendml3: YUY2 + PCM mono, every list with its
// 16384-byte indx area: video list 16508 bytes, audio list 16486.
const uint64_t kAvihTotalFrames = 48;
const uint64_t kAvihStreams = 56;
// From the list start, 12 bytes of list header and 8 of "strh" chunk header, then dwLength 32
// bytes into the stream header: 140.
const uint64_t kVideoLength = 88 + 20 + 32;
// The video list without an indx area takes 124 bytes: 12 + 64 + 8 + a 40-byte format.
const uint64_t kAvi10AudioLength = 88 + 124 + 20 + 32;
const uint64_t kOdmlAudioList = 88 + 16508;
const uint64_t kOdmlAudioLength = kOdmlAudioList + 20 + 32;
// The indx chunk follows the format, which starts 84 bytes into its list: 40 bytes long for video,
// 18 for PCM audio.
const uint64_t kOdmlVideoIndx = 88 + 84 + 40;
const uint64_t kOdmlAudioIndx = kOdmlAudioList + 84 + 18;
// Past both stream lists, 12 bytes of "odml" list header and 8 of "dmlh" chunk header.
const uint64_t kOdmlDmlhTotal = 88 + 16508 + 16486 + 20;

// The header of the first sample chunk, where the movi data begins; the movi size field lies 8
// bytes before it.
uint64_t DataOffset(const avicheck::Report& r) { return r.chunks[0].dataOffset - 8; }
// The RIFF size leaves out its own 8-byte header, hence the 8.
uint64_t SecondSegment(const Bytes& b) { return U32(b, 4) + 8ull; }
// At least 32 bytes come first: RIFF header 12, JUNK header 8, movi list header 12. The sum is
// rounded up to 2048, so a start of 5000 gives 6144.
uint64_t SegmentDataOffset(uint64_t start) { return (start + 32 + 2047) / 2048 * 2048; }
// Counted back from the end of the file, so it holds only for AVI 1.0, where the 16-byte idx1
// records come last.
uint64_t Idx1Record(const Bytes& b, const avicheck::Report& r, size_t j) {
  return b.size() - 16 * r.chunks.size() + 16 * j;
}
// The idx1 chunk that ends the first OpenDML segment.
uint64_t FirstIdx1(const Bytes& b, const avicheck::Report& r) {
  // Counts the chunks of the first segment, which is also its number of idx1 records. The loop
  // needs a later segment with chunks to stop at.
  uint64_t n = 0;
  while (r.chunks[n].dataOffset < SecondSegment(b)) ++n;
  return SecondSegment(b) - 8 - 16 * n;
}
// Standard index of stream s in segment j, found through the super index.
uint64_t Ix(const Bytes& b, uint64_t indx, size_t j) { return U64(b, indx + 32 + 16 * j); }

// One table row. apply changes a copy of the base file that openDml selects, and finds its places
// through the report on the unchanged file.
struct Corruption {
  const char* name;
  bool openDml;
  std::function<void(Bytes&, const avicheck::Report&)> apply;
  const char* expected;  // part of the problem text
};

const Corruption kCorruptions[] = {
    {"RiffSizeGrows", false, [](Bytes& b, auto&) { Add32(b, 4, 2); }, "RIFF size"},
    {"RiffSizeShrinks", false, [](Bytes& b, auto&) { Add32(b, 4, -2); },
     "2 byte(s) after the end of the last RIFF segment"},
    {"HdrlSize", false, [](Bytes& b, auto&) { Add32(b, 16, 4); },
     "hdrl size 298 ends the list at 318; the stream lists end at 314"},
    {"MoviSize", false, [](Bytes& b, auto& r) { Add32(b, DataOffset(r) - 8, 8); }, "movi size"},
    {"JunkSize", false, [](Bytes& b, auto&) { Add32(b, 20 + U32(b, 16) + 4, 2); }, "JUNK size"},
    {"Idx1Offset", false, [](Bytes& b, auto& r) { Add32(b, Idx1Record(b, r, 10) + 8, 2); },
     "idx1 record 10 offset"},
    {"Idx1Length", false, [](Bytes& b, auto& r) { Add32(b, Idx1Record(b, r, 3) + 12, 1); },
     "idx1 record 3 length"},
    {"Idx1ChunkId", false, [](Bytes& b, auto& r) { b[Idx1Record(b, r, 0) + 1] = '1'; },
     "idx1 record 0 ckid"},
    {"SampleChunkId", false, [](Bytes& b, auto& r) { b[r.chunks[5].dataOffset - 8] = 'x'; },
     "is no sample chunk id"},
    {"NoPadByteAfterOddChunk", false,
     [](Bytes& b, auto& r) {
       // The first odd-sized chunk is the second video frame, of 257 bytes; only odd chunks have a
       // pad byte to remove.
       size_t i = 0;
       while (r.chunks[i].size % 2 == 0) ++i;
       b.erase(b.begin() + r.chunks[i].dataOffset + r.chunks[i].size);
       // Both enclosing sizes shrink with the file, so the missing pad byte is met before a wrong
       // RIFF or movi size. The two fields lie ahead of the erased byte and have not moved.
       Add32(b, 4, -1);
       Add32(b, DataOffset(r) - 8, -1);
     },
     "pad byte after chunk"},
    {"VideoLength", false, [](Bytes& b, auto&) { Add32(b, kVideoLength, 1); },
     "strh dwLength of stream 0"},
    {"AudioLength", false, [](Bytes& b, auto&) { Add32(b, kAvi10AudioLength, -1); },
     "strh dwLength of stream 1"},
    {"AvihTotalFrames", false, [](Bytes& b, auto&) { Add32(b, kAvihTotalFrames, 1); },
     "avih dwTotalFrames"},
    {"AvihStreams", false, [](Bytes& b, auto&) { Put32(b, kAvihStreams, 3); },
     "\"strl\" list of stream 2"},
    {"TruncatedByOne", false, [](Bytes& b, auto&) { b.pop_back(); }, "RIFF size"},
    {"TruncatedToHalf", false, [](Bytes& b, auto&) { b.resize(b.size() / 2); }, "RIFF size"},
    {"OneByteAppended", false, [](Bytes& b, auto&) { b.push_back(0); },
     "1 byte(s) after the end of the last RIFF segment"},

    {"SecondRiffSize", true, [](Bytes& b, auto&) { Add32(b, SecondSegment(b) + 4, 16); },
     "expected the next RIFF segment"},
    {"AvixMoviSize", true,
     [](Bytes& b, auto&) { Add32(b, SegmentDataOffset(SecondSegment(b)) - 8, -8); },
     "segment 1: movi size"},
    {"AvixFirstChunkOffAlignment", true,
     [](Bytes& b, auto&) { Add32(b, SecondSegment(b) + 16, -1); }, "not a multiple of 2048"},
    {"IxEntrySize", true,
     [](Bytes& b, auto&) { Add32(b, Ix(b, kOdmlVideoIndx, 2) + 32 + 8 * 5 + 4, 1); },
     "segment 2: ix00 entry 5 size"},
    {"IxEntryNotKeyFrame", true,
     [](Bytes& b, auto&) { b[Ix(b, kOdmlVideoIndx, 1) + 32 + 7] |= 0x80; },
     "marks a key frame as not one"},
    {"IxEntryOffset", true, [](Bytes& b, auto&) { Add32(b, Ix(b, kOdmlAudioIndx, 0) + 32, 1); },
     "segment 0: ix01 entry 0 points at"},
    {"IxEntriesInUse", true, [](Bytes& b, auto&) { Add32(b, Ix(b, kOdmlVideoIndx, 1) + 12, -1); },
     "segment 1: ix00 nEntriesInUse"},
    {"IndxRecordDuration", true,
     [](Bytes& b, auto&) { Add32(b, kOdmlAudioIndx + 32 + 16 + 12, 1); },
     "indx of stream 1 record 1 duration"},
    {"IndxRecordOffset", true, [](Bytes& b, auto&) { Add32(b, kOdmlVideoIndx + 32 + 32, 8); },
     "indx of stream 0 record 2 offset"},
    {"IndxRecordSize", true, [](Bytes& b, auto&) { Add32(b, kOdmlAudioIndx + 32 + 32 + 8, 8); },
     "indx of stream 1 record 2 size"},
    {"IndxEntriesInUse", true, [](Bytes& b, auto&) { Put32(b, kOdmlVideoIndx + 12, 2); },
     "nEntriesInUse 2, the file has 3 segment(s)"},
    {"Idx1OffsetRelativeInOpenDml", true,
     [](Bytes& b, auto& r) {
       // One record made relative to the movi code, as in AVI 1.0, among
       // absolute ones (either base is right for a whole index).
       Add32(b, FirstIdx1(b, r) + 8 + 16 + 8, -static_cast<int32_t>(DataOffset(r) - 4));
     },
     "idx1 record 1 offset"},
    {"DmlhTotalFrames", true, [](Bytes& b, auto&) { Add32(b, kOdmlDmlhTotal, 1); },
     "dmlh dwTotalFrames"},
    {"OpenDmlAudioLength", true, [](Bytes& b, auto&) { Add32(b, kOdmlAudioLength, 1); },
     "strh dwLength of stream 1"},
    {"OpenDmlAvihTotalFrames", true, [](Bytes& b, auto&) { Add32(b, kAvihTotalFrames, -1); },
     "avih dwTotalFrames"},
    {"TruncatedInLastSegment", true, [](Bytes& b, auto&) { b.resize(b.size() - 100); },
     "RIFF size"},
    {"EmptySegmentAppended", true,
     [](Bytes& b, auto&) {
       const uint8_t avix[12] = {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', 'X'};
       b.insert(b.end(), avix, avix + 12);
     },
     "segment 3: expected the \"JUNK\" filler"},
};

// The two base files, written once for the whole table.
struct BaseFiles {
  // The reports belong to the unchanged bytes; the edits rely on their chunk offsets.
  Bytes avi10, openDml;
  avicheck::Report avi10Report, openDmlReport;
};

// Built at the first call from a test, not during static initialization, and kept for the process.
// Callers get a const reference and must copy the bytes before changing them.
const BaseFiles& Base() {
  static std::unique_ptr<BaseFiles> base;
  if (!base) {
    base.reset(new BaseFiles);
    base->avi10 = CaptureBytes(Avi10Small());
    base->openDml = CaptureBytes(OpenDmlThreeSegments());
    base->avi10Report = avicheck::Check(base->avi10.data(), base->avi10.size());
    base->openDmlReport = avicheck::Check(base->openDml.data(), base->openDml.size());
  }
  return *base;
}

}  // namespace

class Corruptions : public ::testing::TestWithParam<Corruption> {};

// The unchanged file must pass first, otherwise a failure would say nothing about the edit. The
// report must then name the expected rule, start with an offset and hold no chunks.
TEST_P(Corruptions, AreNamedByTheFirstBrokenRule) {
  const Corruption& c = GetParam();
  const BaseFiles& base = Base();
  const avicheck::Report& pristine = c.openDml ? base.openDmlReport : base.avi10Report;
  ASSERT_TRUE(pristine.valid) << pristine.problem;
  Bytes bytes = c.openDml ? base.openDml : base.avi10;
  c.apply(bytes, pristine);
  avicheck::Report report = avicheck::Check(bytes.data(), bytes.size());
  EXPECT_FALSE(report.valid);
  EXPECT_NE(std::string::npos, report.problem.find(c.expected)) << report.problem;
  // rfind with position 0 can match only at the very start, which makes this a prefix test.
  EXPECT_EQ(0u, report.problem.rfind("at offset ", 0)) << report.problem;
  EXPECT_TRUE(report.chunks.empty());
}

INSTANTIATE_TEST_SUITE_P(Table, Corruptions, ::testing::ValuesIn(kCorruptions),
                         [](const ::testing::TestParamInfo<Corruption>& info) {
                           // Becomes part of the test's name, so names in the table must be unique
                           // and made of letters and digits.
                           return std::string(info.param.name);
                         });

namespace {

// Low half first, which keeps the whole value little-endian.
void Put64(Bytes& b, uint64_t at, uint64_t v) {
  Put32(b, at, static_cast<uint32_t>(v));
  Put32(b, at + 4, static_cast<uint32_t>(v >> 32));
}

// Every standard index chunk moved to the end of the last movi list, where
// a repair that keeps the data in place writes them; the old places become
// filler and the super index records follow the chunks. Reversed: the last
// segment's come first, so they lie neither in their segment nor in the
// order of the records.
void MoveIndexChunksToTheEnd(Bytes& b, bool reversed) {
  // Steps from one RIFF segment to the next by their sizes; last ends up at the start of the final
  // one.
  uint64_t last = 0;
  for (uint64_t at = 0; at + 8 <= b.size(); at += 8 + U32(b, at + 4)) last = at;
  // Skips the 12-byte RIFF header, then walks the segment's chunks up to the movi list. The step
  // adds no pad byte, so it needs even sizes ahead of that list.
  uint64_t movi = last + 12;
  while (orvella_test::Code(b, movi) != "LIST" || orvella_test::Code(b, movi + 8) != "movi")
    movi += 8 + U32(b, movi + 4);
  // The movi list must reach the end of the file, because bytes appended there become part of it
  // just by raising its size.
  ASSERT_EQ(b.size(), movi + 8 + U32(b, movi + 4));
  const uint32_t records = U32(b, kOdmlVideoIndx + 12);
  ASSERT_EQ(records, U32(b, kOdmlAudioIndx + 12));
  const size_t before = b.size();
  for (uint32_t k = 0; k < records; ++k) {
    // With 3 records, reversed visits segments 2, 1, 0; within each segment the video index still
    // comes before the audio index.
    const uint32_t j = reversed ? records - 1 - k : k;
    for (uint64_t indx : {kOdmlVideoIndx, kOdmlAudioIndx}) {
      const uint64_t record = indx + 32 + 16 * j, ix = U64(b, record);
      // Copied before the id is overwritten, so the moved chunk keeps its own id. It must be a
      // copy, since the insert below can reallocate b and invalidate iterators into it.
      const Bytes chunk(b.begin() + ix, b.begin() + ix + 8 + U32(b, ix + 4));
      // Only the id changes: the size stays, so the old place is still skipped as one chunk of the
      // same length.
      std::copy_n("JUNK", 4, b.begin() + ix);
      // The current end is where the chunk is about to land, so this has to come before the
      // insert. The record's size and duration stay right, as the chunk itself is unchanged.
      Put64(b, record, b.size());
      b.insert(b.end(), chunk.begin(), chunk.end());
    }
  }
  // The RIFF segment and its movi list grow by the same number of bytes. Both size fields lie
  // ahead of the appended data, so their offsets still hold.
  Add32(b, last + 4, static_cast<int32_t>(b.size() - before));
  Add32(b, movi + 4, static_cast<int32_t>(b.size() - before));
}

// A named rearrangement of the OpenDML base file that must stay valid at the format level.
struct Layout {
  const char* name;
  std::function<void(Bytes&)> apply;
};

const Layout kOtherLayouts[] = {
    {"IndexChunksAllAtTheEnd", [](Bytes& b) { MoveIndexChunksToTheEnd(b, false); }},
    {"IndexChunksAtTheEndLastSegmentFirst", [](Bytes& b) { MoveIndexChunksToTheEnd(b, true); }},
};

}  // namespace

// Half an idx1 record cut off the end, every size around it kept right: at
// the format level too, where no record count is expected, the index is
// broken.
TEST(Idx1Corruption, PartRecordsAtEitherLevel) {
  const BaseFiles& base = Base();
  Bytes b = base.avi10;
  Add32(b, b.size() - 16 * base.avi10Report.chunks.size() - 4, -8);
  b.resize(b.size() - 8);
  Add32(b, 4, -8);
  const avicheck::Report format =
      avicheck::Check(avicheck::ByteView(b.data(), b.size()), avicheck::FormatLevel());
  EXPECT_FALSE(format.valid);
  EXPECT_NE(std::string::npos, format.problem.find("is no multiple of 16 bytes")) << format.problem;
  EXPECT_FALSE(avicheck::Check(b.data(), b.size()).valid);
}

class OtherLayouts : public ::testing::TestWithParam<Layout> {};

// Layouts the format allows and this library does not write: valid by
// default, not with --strict.
TEST_P(OtherLayouts, AreValidByDefault) {
  // The unchanged file is checked at the same level, so that the move can be shown to add no
  // warnings.
  const Bytes& pristine = Base().openDml;
  Bytes bytes = pristine;
  GetParam().apply(bytes);
  const avicheck::Report before = avicheck::Check(
      avicheck::ByteView(pristine.data(), pristine.size()), avicheck::FormatLevel());
  avicheck::Report report =
      avicheck::Check(avicheck::ByteView(bytes.data(), bytes.size()), avicheck::FormatLevel());
  EXPECT_TRUE(report.valid) << report.problem;
  EXPECT_EQ(before.warnings.size(), report.warnings.size());
  EXPECT_EQ(3u, report.segments);
  // The same number of chunks must be found as before the move: index chunks turned into filler or
  // placed at the end must not count as samples.
  EXPECT_EQ(Base().openDmlReport.chunks.size(), report.chunkCount);
  // This overload, without a level, applies the strict rules and must refuse the same bytes.
  EXPECT_FALSE(avicheck::Check(bytes.data(), bytes.size()).valid);
}

INSTANTIATE_TEST_SUITE_P(Table, OtherLayouts, ::testing::ValuesIn(kOtherLayouts),
                         [](const ::testing::TestParamInfo<Layout>& info) {
                           // Shown as the test's name, under the same limits as the names of the
                           // corruptions.
                           return std::string(info.param.name);
                         });
