// The general repair of another writer's file, on an ffmpeg file (8x8 gray
// frames and 8-bit audio, tests/fixtures/ffmpeg_raw.avi): a stream length the chunks
// contradict is mended, a repair cut off at any write and run again ends
// where an uninterrupted one ends, and odd and partial last chunks are
// handled as the format wants.
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "avi_check.h"
#include "random_access_file.h"
#include "repair.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using orvella_test::ReadAll;
using orvella_test::U32;
using orvella_test::WriteAll;

void PutU32(std::vector<uint8_t>& b, uint64_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.at(at + i) = static_cast<uint8_t>(v >> (8 * i));
}

std::vector<uint8_t> Original() { return ReadAll(fs::path(AVIREPAIR_FILES) / "ffmpeg_raw.avi"); }

uint64_t Find(const std::vector<uint8_t>& b, const char* code, uint64_t from = 0) {
  for (uint64_t at = from; at + 4 <= b.size(); ++at)
    if (memcmp(&b[at], code, 4) == 0) return at;
  return 0;
}

int Repair(const fs::path& file, avirepair::Report* report = nullptr) {
  avirepair::RepairRequest request;
  request.path = file.string();
  avirepair::Report ignored;
  return avirepair::RepairForeignFile(request, report ? *report : ignored);
}

std::string Verdict(const fs::path& file) {
  return avicheck::Verdict(avicheck::CheckFile(file.string(), avicheck::FormatLevel()));
}

// Its video strh dwLength says 500 for 100 frames.
std::vector<uint8_t> WrongLength() {
  std::vector<uint8_t> b = Original();
  uint64_t strh = Find(b, "strh");
  EXPECT_EQ(100u, U32(b, strh + 8 + 32));
  PutU32(b, strh + 8 + 32, 500);
  return b;
}

TEST(ForeignRepair, MendsAStreamLengthTheChunksContradict) {
  orvella_test::TempDir dir;
  const fs::path file = dir.file("length.avi");
  WriteAll(file, WrongLength());
  ASSERT_NE(std::string::npos, Verdict(file).find("INVALID")) << Verdict(file);
  avirepair::Report report;
  ASSERT_EQ(avirepair::kRepaired, Repair(file, &report)) << report.verdict;
  EXPECT_EQ(0u, Verdict(file).find("valid")) << Verdict(file);
  std::vector<uint8_t> after = ReadAll(file);
  EXPECT_EQ(100u, U32(after, Find(after, "strh") + 8 + 32));
  EXPECT_EQ(avirepair::kAlreadySound, Repair(file));
}

// The wrong length, and the index cut off as a killed writer leaves it: the
// repair writes the index, sizes, lengths and the cut, one call each.
TEST(ForeignRepair, CutOffAtAnyWriteAndRunAgainEndsWhereOneRunEnds) {
  orvella_test::TempDir dir;
  std::vector<uint8_t> damaged = WrongLength();
  damaged.resize(Find(damaged, "idx1") + 100);
  const fs::path once = dir.file("once.avi");
  WriteAll(once, damaged);
  ASSERT_EQ(avirepair::kRepaired, Repair(once));
  const std::vector<uint8_t> expected = ReadAll(once);
  ASSERT_EQ(0u, Verdict(once).find("valid")) << Verdict(once);
  uint32_t cuts = 0;
  for (long long writes = 0;; ++writes) {
    SCOPED_TRACE("cut off after " + std::to_string(writes) + " writes");
    const fs::path file = dir.file("cut.avi");
    WriteAll(file, damaged);
    avirepair::SetWriteLimitForTests(writes);
    int first = Repair(file);
    avirepair::SetWriteLimitForTests(-1);
    if (first == avirepair::kRepaired) break;
    ASSERT_EQ(avirepair::kNotRepaired, first);
    ++cuts;
    // What the first run did not write, the second does; if the first
    // wrote all that changes anything, the second finds the file sound.
    avirepair::Report report;
    int second = Repair(file, &report);
    EXPECT_TRUE(second == avirepair::kRepaired || second == avirepair::kAlreadySound)
        << report.verdict;
    std::vector<uint8_t> got = ReadAll(file);
    size_t diff = 0;
    while (diff < got.size() && diff < expected.size() && got[diff] == expected[diff]) ++diff;
    EXPECT_TRUE(got == expected) << Verdict(file) << "; " << got.size() << " bytes, "
                                 << expected.size() << " expected, first difference at " << diff;
    ASSERT_LT(writes, 100);
  }
  // The index, the size, the length: each a write of its own.
  EXPECT_LE(3u, cuts);
}

// An odd last chunk: the new index starts behind its pad byte, which the
// repair writes when the file ends before it.
TEST(ForeignRepair, WritesThePadByteOfAnOddLastChunkBeforeItsIndex) {
  orvella_test::TempDir dir;
  const fs::path file = dir.file("odd.avi");
  std::vector<uint8_t> b = Original();
  // The last audio chunk made odd by one byte less (its data shifted into
  // the pad byte's place), the index and all behind it cut off.
  uint64_t idx1 = Find(b, "idx1");
  uint64_t last = 0;
  for (uint64_t at = Find(b, "movi") + 4; at + 8 <= idx1;) {
    last = at;
    at += 8 + U32(b, at + 4) + (U32(b, at + 4) & 1);
  }
  ASSERT_EQ(0u, memcmp(&b[last + 2], "wb", 2));
  uint32_t size = U32(b, last + 4) - 1;
  ASSERT_EQ(1u, size & 1);
  PutU32(b, last + 4, size);
  b.resize(last + 8 + size);  // ends before the pad byte
  WriteAll(file, b);
  ASSERT_EQ(avirepair::kRepaired, Repair(file));
  std::vector<uint8_t> after = ReadAll(file);
  const uint64_t index = last + 8 + size + 1;
  ASSERT_LT(index + 4, after.size());
  EXPECT_EQ(0, after[index - 1]) << "the pad byte";
  EXPECT_EQ("idx1", orvella_test::Code(after, index));
  EXPECT_EQ(0u, Verdict(file).find("valid")) << Verdict(file);
}

// A last chunk cut short inside the RIFF size: behind the movi list and its
// sound idx1 of a GStreamer file (tests/fixtures/gst_mjpeg.avi), the RIFF size
// covering it. That file is no sound one; the repair cuts the torn chunk.
TEST(ForeignRepair, APartialLastChunkInsideTheRiffSizeIsNotSound) {
  orvella_test::TempDir dir;
  const fs::path file = dir.file("partial.avi");
  const std::vector<uint8_t> sound = ReadAll(fs::path(AVIREPAIR_FILES) / "gst_mjpeg.avi");
  ASSERT_FALSE(sound.empty());
  std::vector<uint8_t> b = sound;
  const uint8_t torn[] = {'0', '0', 'd', 'c', 0xE8, 0x03, 0, 0, 0xFF, 0xD8, 1, 2, 3, 4};
  b.insert(b.end(), torn, torn + sizeof torn);
  PutU32(b, 4, static_cast<uint32_t>(b.size() - 8));
  WriteAll(file, b);
  ASSERT_EQ(std::string::npos, Verdict(file).find("valid")) << Verdict(file);
  avirepair::Report report;
  EXPECT_EQ(avirepair::kRepaired, Repair(file, &report)) << report.verdict;
  EXPECT_EQ(0u, Verdict(file).find("valid")) << Verdict(file);
  EXPECT_EQ(20u, avicheck::CheckFile(file.string(), avicheck::FormatLevel()).chunkCount);
  // The chunks of the movi list stay where they were, byte for byte.
  std::vector<uint8_t> after = ReadAll(file);
  ASSERT_LE(size_t(14440), after.size());
  EXPECT_TRUE(std::equal(sound.begin() + 792, sound.begin() + 14440, after.begin() + 792));
}

// A sample chunk the repair would cut off or cover with filler: one of a
// stream the header list does not name, among the data (the scan steps over
// it as damage) or behind the index (the cut drops it). The file is left as
// it is unless forced.
TEST(ForeignRepair, RefusesToCutOrFillASampleChunk) {
  struct Case {
    const char* name;
    bool behindIndex;
  };
  const Case cases[] = {{"among the data", false}, {"behind the index", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orvella_test::TempDir dir;
    const fs::path file = dir.file("alien.avi");
    std::vector<uint8_t> b = Original();
    uint64_t at = 0;
    if (c.behindIndex) {
      const uint8_t alien[] = {'0', '7', 'd', 'c', 4, 0, 0, 0, 'a', 'b', 'c', 'd'};
      b.resize(Find(b, "idx1"));
      at = b.size();
      b.insert(b.end(), alien, alien + sizeof alien);
    } else {
      at = Find(b, "01wb", Find(b, "movi"));
      ASSERT_NE(0u, at);
      memcpy(&b[at], "07wb", 4);
    }
    WriteAll(file, b);
    avirepair::Report report;
    EXPECT_EQ(avirepair::kNotRepaired, Repair(file, &report)) << report.verdict;
    EXPECT_NE(std::string::npos,
              report.verdict.find("a sample chunk at offset " + std::to_string(at)))
        << report.verdict;
    EXPECT_TRUE(ReadAll(file) == b);
    avirepair::RepairRequest forced;
    forced.path = file.string();
    forced.force = true;
    avirepair::Report done;
    EXPECT_EQ(avirepair::kRepaired, avirepair::RepairForeignFile(forced, done)) << done.verdict;
  }
}

// The file with the wrong length and the header chunk at `at` cut to
// `size` bytes; the bytes it gives up become a "JUNK" chunk up to `next`
// (merged with it when that is one). Its video strh is 56 bytes at 100, its
// strf 40 at 164, its audio strf 16 at 4492.
std::vector<uint8_t> WithShortChunk(uint64_t at, uint64_t next, uint32_t size) {
  std::vector<uint8_t> b = WrongLength();
  const uint64_t junk = at + 8 + size;
  if (junk != next) {
    const uint64_t end = memcmp(&b[next], "JUNK", 4) == 0 ? next + 8 + U32(b, next + 4) : next;
    PutU32(b, at + 4, size);
    memcpy(&b[junk], "JUNK", 4);
    PutU32(b, junk + 4, static_cast<uint32_t>(end - junk - 8));
  }
  return b;
}

// A header shorter than its structure: the repair would have to guess the
// codec (and with it which chunks are key frames), so it refuses; the short
// forms real files carry (WAVEFORMAT without wBitsPerSample, a stream header
// without its frame rectangle) are read.
TEST(ForeignRepair, RefusesAFormatShorterThanItsStructure) {
  struct Case {
    const char* name;
    const char* id;
    uint64_t at, next;  // the chunk and the one after it
    uint32_t size;
    bool repaired;
    const char* said;  // in the verdict, or the codec named
  };
  const Case kCases[] = {
      {"VideoBitmapInfo40", "strf", 164, 212, 40, true, "Y800"},
      {"VideoBitmapInfo24", "strf", 164, 212, 24, false,
       "shorter than a BITMAPINFOHEADER (40 bytes)"},
      {"VideoBitmapInfo20", "strf", 164, 212, 20, false,
       "shorter than a BITMAPINFOHEADER (40 bytes)"},
      {"AudioWaveFormat14", "strf", 4492, 4516, 14, true, "format 0x0001"},
      {"AudioWaveFormat12", "strf", 4492, 4516, 12, false, "shorter than a WAVEFORMAT (14 bytes)"},
      {"StreamHeader48", "strh", 100, 164, 48, true, "Y800"},
      {"StreamHeader44", "strh", 100, 164, 44, false, "no readable stream header"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    orvella_test::TempDir dir;
    const fs::path file = dir.file("short.avi");
    const std::vector<uint8_t> b = WithShortChunk(c.at, c.next, c.size);
    ASSERT_EQ(0, memcmp(&b[c.at], c.id, 4));
    WriteAll(file, b);
    avirepair::Report report;
    const int status = Repair(file, &report);
    if (c.repaired) {
      EXPECT_EQ(avirepair::kRepaired, status) << report.verdict;
      bool named = false;
      for (const avirepair::StreamReport& s : report.streams) named = named || s.codec == c.said;
      EXPECT_TRUE(named) << FormatReport(report);
    } else {
      EXPECT_EQ(avirepair::kNotRepaired, status) << report.verdict;
      EXPECT_NE(std::string::npos, report.verdict.find(c.said)) << report.verdict;
      EXPECT_TRUE(ReadAll(file) == b);
    }
  }
}

// Without its format the video's codec is unknown: refused, not taken for
// uncompressed video whose every frame is a key frame.
TEST(ForeignRepair, RefusesAStreamWithoutAFormat) {
  orvella_test::TempDir dir;
  const fs::path file = dir.file("noformat.avi");
  std::vector<uint8_t> b = WrongLength();
  ASSERT_EQ(0, memcmp(&b[164], "strf", 4));
  memcpy(&b[164], "JUNK", 4);
  WriteAll(file, b);
  avirepair::Report report;
  EXPECT_EQ(avirepair::kNotRepaired, Repair(file, &report));
  EXPECT_NE(std::string::npos, report.verdict.find("a stream list has no format (strf)"))
      << report.verdict;
  EXPECT_TRUE(ReadAll(file) == b);
}

// The inspector reads the same WAVEFORMAT: its fields, no wBitsPerSample.
TEST(ForeignRepair, TheInspectorShowsAWaveFormatWithoutBitsPerSample) {
  const std::vector<uint8_t> b = WithShortChunk(4492, 4516, 14);
  const std::string tree = avicheck::Inspect(b.data(), b.size(), false);
  EXPECT_NE(std::string::npos, tree.find("strf @4492 size 14")) << tree;
  EXPECT_NE(std::string::npos, tree.find("nAvgBytesPerSec=2000 nBlockAlign=1\n")) << tree;
  EXPECT_EQ(std::string::npos, tree.find("wBitsPerSample")) << tree;
}

}  // namespace
