// The writer through its public interface: the result code of every kind of
// Write, opening and closing, and what Close reports.
#include <gtest/gtest.h>

#include <functional>

#include "capture_fixtures.h"
#include "orvella.h"
#include "support/test_support.h"

#if defined(_WIN32)
#include <windows.h>
#endif

using namespace orvella_test;

namespace {

const uint8_t kByte = 0;

// ---- Result codes ----------------------------------------------------------

// A Write that must change nothing: no OS call during it, and only the valid
// sample before it in the finished file.
uint32_t InvalidWrite(const void* data, uint32_t size, uint8_t stream) {
  Capture c(TinyVideoAndAudio(true, false, 0));
  EXPECT_TRUE(c.opened());
  EXPECT_EQ(0u, c.Write(8, 0));
  uint32_t result;
  {
    FaultInjector counter;
    result = c.writer().Write(data, size, stream);
    EXPECT_EQ(0u, counter.calls());
    EXPECT_EQ(0u, counter.freeQueries());
  }
  EXPECT_TRUE(c.Close());
  std::vector<Segment> segments = Walk(c.Bytes());
  EXPECT_EQ(1u, segments.size());
  if (!segments.empty()) {
    EXPECT_EQ(1u, segments[0].Samples().size());
  }
  return result;
}

// One tiny sample with the free space the seam reports (or its query failing).
uint32_t WriteWithFreeSpace(bool queryFails, uint64_t freeBytes) {
  FaultInjector seam;
  if (queryFails)
    seam.SetFreeSpaceQueryFails();
  else
    seam.SetFreeBytes(freeBytes);
  Capture c(TinyVideoAndAudio(true, false, 0));
  EXPECT_TRUE(c.opened());
  uint32_t result = c.Write(8, 0);
  EXPECT_TRUE(c.Close());
  std::vector<Segment> segments = Walk(c.Bytes());
  if (!segments.empty()) {
    EXPECT_EQ(1u, segments[0].Samples().size()) << "the sample stays";
  }
  return result;
}

// One audio sample whose size puts X (projected end + chunk reserve) exactly
// at reach, or one byte past it when its size is odd (the pad byte). The reserve is bytesPerSec * 1000 + 8 (one chunk per 1000 s).
uint32_t WriteReaching(bool openDml, bool ntfs, unsigned long bytesPerSec, uint64_t reach) {
  FaultInjector seam;
  seam.SetNtfs(ntfs);
  Orvella::Param* param = AudioOnly(openDml, bytesPerSec);
  uint64_t d = FirstDataOffset(*param);
  uint64_t reserve = uint64_t(bytesPerSec) * 1000 + 8;
  // One chunk: T = D + 8 + s, and in an OpenDML file its "ix00" and "idx1".
  uint64_t fixed = d + 8 + reserve +
                   (openDml ? StandardIndexBytes(1, 1) + LegacyIndexBytes(1) : 0);
  EXPECT_GT(reach, fixed);
  uint64_t size = reach - fixed;
  EXPECT_LT(size, 65536u) << "D = " << d;
  Capture c(param);
  EXPECT_TRUE(c.opened());
  return c.Write(static_cast<uint32_t>(size));
}

// OpenDML, every chunk schedules a rollover; the second Write starts the
// segment and its seek to the new data offset fails.
uint32_t FailedRolloverSeek() {
  FaultInjector seam;
  Capture c(AudioOnly(true, kHugeReserveRate));
  EXPECT_EQ(0u, c.Write(kRollingSample));
  seam.FailCall(seam.calls() + 1, FaultInjector::kFail);
  uint32_t result = c.Write(kRollingSample);
  EXPECT_TRUE(seam.fired());
  return result;
}

// The segment cap: the 1023rd segment is never started.
uint32_t RolloverPastTheCap() {
  Capture c(AudioOnly(true, kHugeReserveRate));
  for (int i = 0; i < 1022; ++i)
    if (c.Write(kRollingSample) != 0) return 100 + i;
  return c.Write(kRollingSample);
}

uint32_t ShortDataWrite() {
  FaultInjector seam;
  Capture c(TinyVideoAndAudio(true, false, 0));
  seam.FailCall(seam.calls() + 2, FaultInjector::kShort);  // header, then data
  uint32_t result = c.Write(100);
  EXPECT_TRUE(seam.fired());
  return result;
}

// A size whose chunk would take the segment's RIFF size past 32 bits. The
// buffer is small: a refused chunk is never read.
uint32_t ChunkPastRiffSize(bool openDml) {
  Capture c(TinyVideoAndAudio(true, openDml, 0));
  uint8_t small[16] = {0};
  FaultInjector counter;
  uint32_t result = c.writer().Write(small, 0xFFFFFFF0u, 0);
  EXPECT_EQ(0u, counter.writes());
  return result;
}

struct ResultRow {
  const char* name;
  uint32_t expected;
  std::function<uint32_t()> run;
};

const uint64_t kFloor = 0x2FFFFFF;

const ResultRow kResultRows[] = {
    // The floor and the 24-byte idx1 the one-chunk file still owes.
    {"Written", 0, [] { return WriteWithFreeSpace(false, kFloor + 24); }},
    {"FreeSpaceOneByteBelowTheFloorAndTheIndex", 2,
     [] { return WriteWithFreeSpace(false, kFloor + 23); }},
    {"FreeSpaceOneByteBelowTheFloor", 2, [] { return WriteWithFreeSpace(false, kFloor - 1); }},
    {"FreeSpaceQueryFails", 2, [] { return WriteWithFreeSpace(true, 0); }},
    // Every position is even, so 0xFA000000 is the last reach under the
    // limit; an odd chunk that would reach 0xFA000001 takes its pad byte.
    {"NotNtfsAt0xFA000000", 0, [] { return WriteReaching(true, false, 4194270, 0xFA000000u); }},
    {"NotNtfsOddChunkPaddedPast0xFA000001", 3,
     [] { return WriteReaching(true, false, 4194270, 0xFA000001u); }},
    {"NotNtfsAt0xFA000002", 3, [] { return WriteReaching(true, false, 4194270, 0xFA000002u); }},
    {"NtfsAt0xFA000002", 0, [] { return WriteReaching(true, true, 4194270, 0xFA000002u); }},
    {"Avi10At0x7FFFFFFE", 0, [] { return WriteReaching(false, true, 2147479, 0x7FFFFFFEu); }},
    {"Avi10OddChunkPaddedPast0x7FFFFFFF", 4,
     [] { return WriteReaching(false, true, 2147479, 0x7FFFFFFFu); }},
    {"Avi10At0x80000000", 4, [] { return WriteReaching(false, true, 2147479, 0x80000000u); }},
    // 6144000 bytes a second, 2 chunks per 1000 s: a reserve of 3072000008
    // bytes, which a 32-bit product wrapped to 924516360.
    {"Avi10ReserveFormedIn64Bits", 4,
     [] {
       Capture c(AudioOnly(false, 6144000, 2));
       return c.Write(64);
     }},
    {"RolloverPastTheSegmentCap", 5, RolloverPastTheCap},
    {"RolloverSeekFails", 1, FailedRolloverSeek},
    {"ShortDataWrite", 1, ShortDataWrite},
    {"Avi10ChunkPastRiffSize", 1, [] { return ChunkPastRiffSize(false); }},
    {"OpenDmlChunkPastRiffSize", 1, [] { return ChunkPastRiffSize(true); }},
    {"StreamEqualToStreamCount", 6, [] { return InvalidWrite(&kByte, 1, 2); }},
    {"NullData", 6, [] { return InvalidWrite(nullptr, 1, 0); }},
    {"SizeZero", 6, [] { return InvalidWrite(&kByte, 0, 0); }},
    {"BeforeAnyOpen", 7,
     [] {
       IOrvella* w = CreateOrvella();
       uint32_t result = w->Write(&kByte, 1, 0);
       w->Release();
       return result;
     }},
    {"AfterClose", 7,
     [] {
       Capture c(TinyVideoAndAudio(true, false, 0));
       EXPECT_EQ(0u, c.Write(8));
       EXPECT_TRUE(c.Close());
       return c.Write(8);
     }},
};

void PrintTo(const ResultRow& row, std::ostream* os) { *os << row.name; }

class WriteResult : public testing::TestWithParam<ResultRow> {};

TEST_P(WriteResult, Is) { EXPECT_EQ(GetParam().expected, GetParam().run()); }

INSTANTIATE_TEST_SUITE_P(Table, WriteResult, testing::ValuesIn(kResultRows),
                         [](const testing::TestParamInfo<ResultRow>& i) {
                           return std::string(i.param.name);
                         });

// ---- Open, Close, Release ---------------------------------------------------

// A finished file of one segment with `samples` sample chunks.
void ExpectComplete(const fs::path& file, size_t samples) {
  std::vector<uint8_t> bytes = ReadAll(file);
  std::vector<Segment> segments = Walk(bytes);
  ASSERT_EQ(1u, segments.size()) << file;
  EXPECT_EQ(bytes.size() - 8, segments[0].size);
  EXPECT_EQ(samples, segments[0].Samples().size());
  EXPECT_EQ(samples, LegacyRecords(bytes, segments[0]).size());
}

TEST(WriterOpen, TwiceWithoutCloseCompletesTheFirstFileFirst) {
  Capture c(TinyVideoAndAudio(true, false, 0), "first.avi");
  ASSERT_TRUE(c.opened());
  EXPECT_EQ(0u, c.Write(8, 0));
  EXPECT_EQ(0u, c.Write(4, 1));
  fs::path second = c.dir().file("second.avi");
  ASSERT_TRUE(c.writer().Open(second.wstring().c_str(), c.param()));
  ExpectComplete(c.path(), 2);  // while the second file is still open
  EXPECT_EQ(0u, c.Write(8, 0));
  EXPECT_TRUE(c.Close());
  ExpectComplete(second, 1);
}

TEST(WriterOpen, NullPathKeepsTheOpenFile) {
  Capture c(TinyVideoAndAudio(true, false, 0));
  ASSERT_TRUE(c.opened());
  EXPECT_EQ(0u, c.Write(8, 0));
  EXPECT_FALSE(c.writer().Open(static_cast<const wchar_t*>(nullptr), c.param()));
  EXPECT_FALSE(c.writer().Open(static_cast<const char*>(nullptr), c.param()));
  EXPECT_EQ(0u, c.Write(8, 0));
  EXPECT_TRUE(c.Close());
  ExpectComplete(c.path(), 2);
}

TEST(WriterOpen, MissingFolderGivesFalseThenNothingIsOpen) {
  Capture c(TinyVideoAndAudio(true, false, 0));
  ASSERT_TRUE(c.opened());
  EXPECT_EQ(0u, c.Write(8, 0));
  fs::path missing = c.dir().path() / "missing" / "a.avi";
  EXPECT_FALSE(c.writer().Open(missing.wstring().c_str(), c.param()));
  EXPECT_EQ(7u, c.Write(8, 0));
  ExpectComplete(c.path(), 1);  // the open file was completed first
  EXPECT_FALSE(fs::exists(missing));
}

TEST(WriterOpen, NarrowAndWideNamesCreateTheSameFile) {
  const std::wstring wide = L"caf\u00e9.avi";
#if defined(_WIN32)
  char narrow[64];
  BOOL lossy = FALSE;
  int n = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, narrow, sizeof narrow, NULL, &lossy);
  std::string narrowName = (n > 0 && !lossy) ? std::string(narrow) : std::string("cafe.avi");
  std::wstring wideName = (n > 0 && !lossy) ? wide : std::wstring(L"cafe.avi");
#else
  std::string narrowName = "caf\xC3\xA9.avi";  // UTF-8
  std::wstring wideName = wide;
#endif
  TempDir dir;
  const char separator = static_cast<char>(fs::path::preferred_separator);
  std::string narrowPath = dir.path().string() + separator + narrowName;
  std::wstring widePath = dir.path().wstring() + static_cast<wchar_t>(separator) + wideName;
  Orvella::Param* param = TinyVideoAndAudio(true, false, 0);
  IOrvella* writer = CreateOrvella();
  uint8_t frame[8] = {0};

  auto onlyFile = [&]() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir.path())) files.push_back(e.path());
    EXPECT_EQ(1u, files.size());
    return files.empty() ? fs::path() : files[0];
  };

  ASSERT_TRUE(writer->Open(narrowPath.c_str(), *param));
  EXPECT_EQ(0u, writer->Write(frame, 8, 0));
  EXPECT_TRUE(writer->Close());
  fs::path first = onlyFile();
#if defined(_WIN32)
  EXPECT_EQ(wideName, first.filename().wstring());
#else
  EXPECT_EQ(narrowName, first.filename().string());
#endif
  ExpectComplete(first, 1);

  ASSERT_TRUE(writer->Open(widePath.c_str(), *param));
  EXPECT_EQ(0u, writer->Write(frame, 8, 0));
  EXPECT_EQ(0u, writer->Write(frame, 8, 0));
  EXPECT_TRUE(writer->Close());
  EXPECT_EQ(first, onlyFile());
  ExpectComplete(first, 2);
  writer->Release();
  param->Release();
}

TEST(WriterClose, TwiceReturnsTrueTwice) {
  Capture c(TinyVideoAndAudio(true, false, 0));
  ASSERT_TRUE(c.opened());
  EXPECT_EQ(0u, c.Write(8, 0));
  EXPECT_TRUE(c.Close());
  EXPECT_TRUE(c.Close());
  ExpectComplete(c.path(), 1);
}

TEST(WriterClose, WithoutASampleLeavesAnEmptyFile) {
  for (bool openDml : {false, true}) {
    Capture c(TinyVideoAndAudio(true, openDml, 0));
    ASSERT_TRUE(c.opened());
    EXPECT_TRUE(c.Close());
    EXPECT_TRUE(fs::exists(c.path()));
    EXPECT_EQ(0u, fs::file_size(c.path())) << "openDml " << openDml;
  }
}

TEST(WriterRelease, WithAFileOpenCompletesIt) {
  TempDir dir;
  Orvella::Param* param = TinyVideoAndAudio(true, true, 0);
  IOrvella* writer = CreateOrvella();
  ASSERT_TRUE(writer->Open(dir.wide("r.avi").c_str(), *param));
  param->Release();  // the writer keeps nothing of it
  uint8_t frame[8] = {0};
  EXPECT_EQ(0u, writer->Write(frame, 8, 0));
  EXPECT_EQ(0u, writer->Write(frame, 4, 1));
  writer->Release();
  ExpectComplete(dir.file("r.avi"), 2);
}

// Chunk ids carry two digits: stream 99 is the last one a file can name.
struct StreamCountRow {
  bool video;
  unsigned audio;
  bool opens;
};

void PrintTo(const StreamCountRow& row, std::ostream* os) {
  *os << (row.video ? "video and " : "") << row.audio << " audio";
}

class WriterStreamCount : public testing::TestWithParam<StreamCountRow> {};

TEST_P(WriterStreamCount, OpensOnlyUpTo100Streams) {
  const StreamCountRow& row = GetParam();
  Orvella::Param* param =
      CreateParam(row.video ? Orvella::YUY2 : Orvella::NoVideo, true, 2, 2, false);
  for (unsigned k = 0; k < row.audio; ++k) ASSERT_TRUE(param->SetAudioParam(1, 8000, 8, 0));
  Capture c(param);
  ASSERT_EQ(row.opens, c.opened());
  if (!row.opens) {
    EXPECT_EQ(7u, c.Write(8, 0));
    return;
  }
  unsigned last = row.audio + (row.video ? 1 : 0) - 1;
  EXPECT_EQ(0u, c.Write(8, static_cast<uint8_t>(last)));
  EXPECT_TRUE(c.Close());
  std::vector<Segment> segments = Walk(c.Bytes());
  ASSERT_EQ(1u, segments.size());
  ASSERT_EQ(1u, segments[0].Samples().size());
  EXPECT_EQ("99wb", segments[0].Samples()[0].id);
}

INSTANTIATE_TEST_SUITE_P(Table, WriterStreamCount,
                         testing::Values(StreamCountRow{false, 100, true},
                                         StreamCountRow{true, 99, true},
                                         StreamCountRow{false, 101, false},
                                         StreamCountRow{true, 100, false},
                                         StreamCountRow{false, 256, false}));

// Positioning at the first data offset is the first OS call after the file
// is created; when it fails the file is not kept open.
TEST(WriterOpen, FailsWhenTheFirstDataOffsetCannotBeReached) {
  Capture* c;
  {
    FaultInjector seam;
    seam.FailCall(1, FaultInjector::kFail);
    c = new Capture(TinyVideoAndAudio(true, false, 0));
    EXPECT_TRUE(seam.fired());
  }
  EXPECT_FALSE(c->opened());
  EXPECT_EQ(7u, c->Write(8, 0));
  // No handle was left behind: the file can be opened again at once.
  ASSERT_TRUE(c->writer().Open(c->path().wstring().c_str(), c->param()));
  EXPECT_EQ(0u, c->Write(8, 0));
  EXPECT_TRUE(c->Close());
  ExpectComplete(c->path(), 1);
  delete c;
}

// Every seek and write of the close sequence is checked: whichever fails,
// Close says so, and the writer is closed all the same. With the huge
// reserve an OpenDML file gets two segments.
void WriteTwoChunks(Capture& c) {
  EXPECT_EQ(0u, c.Write(kRollingSample));
  EXPECT_EQ(0u, c.Write(kRollingSample));
}

TEST(WriterClose, ReportsEveryFailedCloseTimeCall) {
  for (bool openDml : {false, true}) {
    uint64_t closeCalls;
    {
      FaultInjector counter;
      Capture c(AudioOnly(openDml, openDml ? kHugeReserveRate : 8000));
      WriteTwoChunks(c);
      uint64_t before = counter.calls();
      ASSERT_TRUE(c.Close());
      closeCalls = counter.calls() - before;
    }
    ASSERT_GE(closeCalls, 8u);  // a seek and one write for each header and index chunk
    for (FaultInjector::Mode mode : {FaultInjector::kFail, FaultInjector::kShort}) {
      for (uint64_t k = 1; k <= closeCalls; ++k) {
        FaultInjector seam;
        Capture c(AudioOnly(openDml, openDml ? kHugeReserveRate : 8000));
        WriteTwoChunks(c);
        seam.FailCall(seam.calls() + k, mode);
        EXPECT_FALSE(c.Close()) << "openDml " << openDml << " call " << k << " mode " << mode;
        EXPECT_TRUE(seam.fired());
        EXPECT_EQ(7u, c.Write(8));
        EXPECT_TRUE(c.Close());
      }
    }
  }
}

// A failure in the first segment's headers leaves the "AVIX" segment written.
// The first segment was checkpointed at the rollover, so its header list
// keeps the records of that moment: one segment. Close writes it after every
// index chunk it names and before the "AVIX" sizes (two seeks, two writes).
TEST(WriterClose, FirstSegmentFailureStillWritesTheNextSegment) {
  uint64_t closeCalls = 0;
  {
    FaultInjector counter;
    Capture c(AudioOnly(true, kHugeReserveRate));
    WriteTwoChunks(c);
    uint64_t before = counter.calls();
    ASSERT_TRUE(c.Close());
    closeCalls = counter.calls() - before;
  }
  FaultInjector seam;
  Capture c(AudioOnly(true, kHugeReserveRate));
  WriteTwoChunks(c);
  seam.FailCall(seam.calls() + closeCalls - 5, FaultInjector::kFail);
  EXPECT_FALSE(c.Close());
  std::vector<uint8_t> bytes = c.Bytes();
  uint64_t d = FirstDataOffset(c.param());
  uint64_t second = d + 8 + kRollingSample + StandardIndexBytes(1, 1) + LegacyIndexBytes(1);
  ASSERT_GT(bytes.size(), second + 12);
  std::vector<Segment> segments = Walk(bytes);
  ASSERT_EQ(2u, segments.size());
  const Chunk* indx = segments[0].Find("indx");
  ASSERT_NE(nullptr, indx);
  EXPECT_EQ(1u, EntriesInUse(bytes, *indx));
  EXPECT_EQ("RIFF", Code(bytes, second));
  EXPECT_EQ("AVIX", Code(bytes, second + 8));
  EXPECT_EQ(bytes.size() - second - 8, U32(bytes, second + 4));
}

// The last segment's index fails at close: nothing may name it. Its sizes
// stay 0 and the first segment's header list stays the checkpoint's, whose
// one record per stream names the first segment's index only.
TEST(WriterClose, LastSegmentIndexFailureLeavesNoRecordNamingIt) {
  FaultInjector seam;
  Capture c(AudioOnly(true, kHugeReserveRate));
  WriteTwoChunks(c);
  seam.FailCall(seam.calls() + 1, FaultInjector::kFail);  // the first ix## seek
  EXPECT_FALSE(c.Close());
  std::vector<uint8_t> bytes = c.Bytes();
  uint64_t d = FirstDataOffset(c.param());
  uint64_t second = d + 8 + kRollingSample + StandardIndexBytes(1, 1) + LegacyIndexBytes(1);
  ASSERT_GT(bytes.size(), second + 12);
  EXPECT_EQ("AVIX", Code(bytes, second + 8));
  EXPECT_EQ(0u, U32(bytes, second + 4));
  std::vector<Segment> segments =
      Walk(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(second)));
  ASSERT_EQ(1u, segments.size());
  const Chunk* indx = segments[0].Find("indx");
  ASSERT_NE(nullptr, indx);
  EXPECT_EQ(1u, EntriesInUse(bytes, *indx));
  EXPECT_LT(U64(bytes, indx->at + 32), second);
}

}  // namespace
