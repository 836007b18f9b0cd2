// Recovery of captures with metadata: the crash image comes back byte for
// byte as the file Close writes, and headers whose metadata this library
// would not have written are left alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "metadata_fixtures.h"

namespace metadata_test {
namespace {

using orvella_test::ReadAll;
using orvella_test::TempDir;
using orvella_test::WriteAll;

// Takes one capture twice, left open as by a crash and then closed, and checks that recovery turns
// the first into the second. Make and Fill build the streams and metadata the tests share; Recover
// writes an image to disk, repairs it in place and reads it back. The other tests alter or shorten
// such an image and expect a refusal with the bytes unchanged.
struct Flavour {
  const char* name;
  bool openDml;
  unsigned long rate, chunkRate;
  bool video;
  uint32_t samples, segments;
};

const Flavour kFlavours[] = {
    {"Avi1", false, 48000, 0, true, 60, 1},
    {"OpenDmlSizeRollover", true, 2147440, 1, true, 300, 3},
    {"AudioOnlyOpenDml", true, 44100, 0, false, 50, 1},
};

// GoogleTest finds this by argument-dependent lookup, so a failing case is shown by name and not
// as raw bytes.
void PrintTo(const Flavour& f, std::ostream* os) { *os << f.name; }

Orvella::Param* Make(const Flavour& f) {
  Orvella::Param* p = CreateParam(f.video ? Orvella::YUY2 : Orvella::NoVideo, false,
                                  f.video ? 4 : 0, f.video ? 2 : 0, f.openDml);
  // Adds two audio streams. A refused stream releases p and nulls it, which ends the loop and
  // hands the caller null.
  for (int k = 0; p && k < 2; ++k)
    if (!p->SetAudioParam(1, f.rate, 8, f.chunkRate)) p->Release(), p = nullptr;
  return p;
}

// The offsets in kChanges are counted from these texts; changing one here moves the bytes that
// table aims at.
void Fill(FileMetadata& m, bool video) {
  Tag(m, "ISFT", "orvella metadata tests");  // 22 bytes: a pad byte
  Tag(m, "ICRD", "2026-12-23");
  Tag(m, "ICMT", "Zweiter Teil \xE2\x80\x94 odd");
  Name(m, 0, "Bild");
  Name(m, 1, "Ton 1");
  Name(m, 2, "Ton 2 (Kommentar)");
  if (video) Video(m, orvella::kBottomFieldFirst, 4, 3);
}

// The file is read back whatever the result, so callers can also check that a refusal left it
// alone.
int Recover(const fs::path& file, const std::vector<uint8_t>& image, std::vector<uint8_t>* after,
            uint32_t* segments = nullptr) {
  WriteAll(file, image);
  OrvellaRecoveryReport report;
  int result = OrvellaRecoverFileW(file.wstring().c_str(), 0, &report);
  if (segments) *segments = report.segments;
  *after = ReadAll(file);
  return result;
}

class Identity : public testing::TestWithParam<Flavour> {};

TEST_P(Identity, RecoveredCrashImageIsTheClosedFile) {
  const Flavour& f = GetParam();
  TempDir dir;
  Orvella::Param* p = Make(f);
  ASSERT_TRUE(p);
  FileMetadata m;
  Fill(m, f.video);
  const Orvella::StreamInfo& info = p->GetStreamInfo();
  // Both captures use one path; the crash image is already in memory when the second is taken.
  std::vector<uint8_t> image = Capture(dir.file("c.avi"), info, &m, f.samples, false);
  std::vector<uint8_t> closed = Capture(dir.file("c.avi"), info, &m, f.samples, true);
  p->Release();
  // If closing changed nothing, the comparison below would pass without any repair.
  ASSERT_NE(image, closed);
  std::vector<uint8_t> after;
  uint32_t segments = 0;
  ASSERT_EQ(ORVELLA_RECOVERED, Recover(dir.file("i.avi"), image, &after, &segments));
  EXPECT_EQ(f.segments, segments);
  EXPECT_TRUE(after == closed) << "recovered " << after.size() << " bytes, closed "
                               << closed.size();
  std::vector<uint8_t> again;
  // A recovered file must count as complete, so a second run finds nothing to repair.
  EXPECT_EQ(ORVELLA_RECOVERY_COMPLETE, Recover(dir.file("i.avi"), after, &again));
}

INSTANTIATE_TEST_SUITE_P(Flavours, Identity, testing::ValuesIn(kFlavours),
                         [](const testing::TestParamInfo<Flavour>& i) {
                           return std::string(i.param.name);
                         });

// One change to the metadata of a crash image, at the chunk named as the
// fixtures name it, offset from its header.
struct Change {
  const char* name;
  const char* chunk;
  uint32_t offset;
  uint8_t value;
};

// Offsets skip the 8-byte chunk header, except where the id or size itself is changed. ISFT has 22
// characters at 0 to 21, its NUL at 22 and its pad at 23, so 8 + 23 hits the pad. "Bild" with its
// NUL has size 5; writing 4 cuts the NUL off.
const Change kChanges[] = {
    {"NameLosesItsNul", "strn.1", 8 + 5, 'x'},
    {"NameNotUtf8", "strn.2", 8 + 3, 0xC0},
    {"TagNotUtf8", "INFO.ICMT", 8 + 13, 0xFF},
    {"TagPadNotZero", "INFO.ISFT", 8 + 23, 'x'},
    {"TagIdNotPrintable", "INFO.ICRD", 1, 0x07},
    {"VprpFieldCount", "vprp.0", 8 + 32, 3},
    {"VprpStartLines", "vprp.0", 8 + 36 + 28, 5},
    {"VprpFormatToken", "vprp.0", 8, 1},
    {"NameSizeShort", "strn.0", 4, 4},
};

class Refused : public testing::TestWithParam<Change> {};

TEST_P(Refused, MetadataNotAsRenderedLeavesTheFileAlone) {
  const Change& c = GetParam();
  TempDir dir;
  Orvella::Param* p = Make(kFlavours[1]);
  ASSERT_TRUE(p);
  FileMetadata m;
  Fill(m, true);
  std::vector<uint8_t> image = Capture(dir.file("c.avi"), p->GetStreamInfo(), &m, 40, false);
  p->Release();
  auto at = HeaderChunks(image);
  // Checked first because indexing a missing name would add it with offset 0, and the change would
  // land in the wrong place.
  ASSERT_EQ(1u, at.count(c.chunk));
  image.at(at[c.chunk] + c.offset) = c.value;
  std::vector<uint8_t> after;
  EXPECT_EQ(ORVELLA_RECOVERY_NOT_OURS, Recover(dir.file("i.avi"), image, &after));
  EXPECT_TRUE(after == image);
}

INSTANTIATE_TEST_SUITE_P(Changes, Refused, testing::ValuesIn(kChanges),
                         [](const testing::TestParamInfo<Change>& i) {
                           return std::string(i.param.name);
                         });

}  // namespace
}  // namespace metadata_test

namespace metadata_test {
namespace {

// Open writes its headers in one piece; a file cut inside them (here inside
// the INFO list, or behind it before the data) is damaged and left alone.
TEST(Cut, InsideTheMetadataLeavesTheFileAlone) {
  TempDir dir;
  Orvella::Param* p = Make(kFlavours[0]);
  ASSERT_TRUE(p);
  FileMetadata m;
  Fill(m, true);
  std::vector<uint8_t> image = Capture(dir.file("c.avi"), p->GetStreamInfo(), &m, 10, false);
  p->Release();
  auto at = HeaderChunks(image);
  // The second cut keeps the 8-byte header of ICMT and one byte of its text; the third keeps only
  // the id of JUNK.
  for (uint64_t cut : {at["INFO"] + 6, at["INFO.ICMT"] + 9, at["JUNK"] + 4}) {
    std::vector<uint8_t> shortened(image.begin(), image.begin() + cut), after;
    EXPECT_EQ(ORVELLA_RECOVERY_DAMAGED, Recover(dir.file("i.avi"), shortened, &after)) << cut;
    EXPECT_TRUE(after == shortened) << cut;
  }
}

}  // namespace
}  // namespace metadata_test
