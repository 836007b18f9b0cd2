// What the C interface's metadata setters accept and refuse: one table of
// calls, each with the status it gets; a refused call changes nothing and
// says why.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "capi/metadata_rules.h"
#include "orvella_c.h"

namespace {

using orvella::FileMetadata;

// Runs each call of a table against fresh metadata and compares the status with the expected one.
// Apply picks the setter by kind, and Shape turns the metadata into bytes, so that a refused call
// can be shown to change nothing and an accepted one to change something. Separate tests cover
// what one call cannot show: stream names when video is added, reduced aspect ratios, length
// bounds and the date stamped at open.
enum Kind { kInfo, kName, kVideo };

// Fields marked for another kind are null or 0 in a row and are not passed to the setter. The name
// becomes part of the test's name, so it must be unique and made of letters and digits.
struct Call {
  const char* name;
  Kind kind;
  bool hasVideo;
  uint32_t audioCount;
  // A null tag is an invalid argument, while a tag of the wrong length or with a bad character is
  // unsupported.
  const char* tag;    // kInfo
  // Null text is accepted with ICRD, where it asks for the date of the open, and refused with
  // INAM. Empty text is a value like any other.
  const char* text;   // kInfo, kName
  // Counted over video and audio together: with video and two audio streams 2 is the last valid
  // number, without video it is 1.
  unsigned stream;    // kName
  // Signed, so that the table can pass -1 as well as the unknown value 3.
  int fieldOrder;     // kVideo
  // 0:0 is accepted, but a single zero is not. The ratio is judged after reduction: 192000:108000
  // becomes 16:9 and passes, while 65537:2 has no common factor and is refused.
  unsigned x, y;      // kVideo
  int status;
};

// clang-format off
const Call kCalls[] = {
    {"InfoTag", kInfo, true, 1, "INAM", "Titel", 0, 0, 0, 0, ORVELLA_OK},
    {"InfoAnyFourPrintable", kInfo, false, 1, "x1 ~", "t", 0, 0, 0, 0, ORVELLA_OK},
    {"InfoEmptyText", kInfo, true, 1, "ICMT", "", 0, 0, 0, 0, ORVELLA_OK},
    {"InfoDateOfOpen", kInfo, true, 1, "ICRD", nullptr, 0, 0, 0, 0, ORVELLA_OK},
    {"InfoNullTextOtherTag", kInfo, true, 1, "INAM", nullptr, 0, 0, 0, 0, ORVELLA_ERR_INVALID_ARG},
    {"InfoNullTag", kInfo, true, 1, nullptr, "t", 0, 0, 0, 0, ORVELLA_ERR_INVALID_ARG},
    {"InfoShortTag", kInfo, true, 1, "INA", "t", 0, 0, 0, 0, ORVELLA_ERR_UNSUPPORTED},
    {"InfoLongTag", kInfo, true, 1, "INAME", "t", 0, 0, 0, 0, ORVELLA_ERR_UNSUPPORTED},
    {"InfoControlInTag", kInfo, true, 1, "IN\nM", "t", 0, 0, 0, 0, ORVELLA_ERR_UNSUPPORTED},
    {"InfoLeadingSpace", kInfo, true, 1, " NAM", "t", 0, 0, 0, 0, ORVELLA_ERR_UNSUPPORTED},
    {"InfoNonAsciiTag", kInfo, true, 1, "I\xC3\x9CM", "t", 0, 0, 0, 0, ORVELLA_ERR_UNSUPPORTED},
    {"InfoLatin1Text", kInfo, true, 1, "INAM", "\xDC" "ber", 0, 0, 0, 0, ORVELLA_ERR_UNSUPPORTED},
    {"Name", kName, true, 2, nullptr, "Kamera 1", 2, 0, 0, 0, ORVELLA_OK},
    {"NameAudioOnly", kName, false, 2, nullptr, "Ton", 1, 0, 0, 0, ORVELLA_OK},
    {"NamePastLastStream", kName, true, 2, nullptr, "x", 3, 0, 0, 0, ORVELLA_ERR_INVALID_ARG},
    {"NameAudioOnlyPastLast", kName, false, 2, nullptr, "x", 2, 0, 0, 0, ORVELLA_ERR_INVALID_ARG},
    {"NameNoStreams", kName, false, 0, nullptr, "x", 0, 0, 0, 0, ORVELLA_ERR_INVALID_ARG},
    {"NameNull", kName, true, 1, nullptr, nullptr, 0, 0, 0, 0, ORVELLA_ERR_INVALID_ARG},
    {"NameOverlongUtf8", kName, true, 1, nullptr, "\xC0\xAF", 0, 0, 0, 0, ORVELLA_ERR_UNSUPPORTED},
    {"VideoTopFirst", kVideo, true, 0, nullptr, nullptr, 0, ORVELLA_FIELDS_TOP_FIRST, 16, 9, ORVELLA_OK},
    {"VideoSquare", kVideo, true, 0, nullptr, nullptr, 0, ORVELLA_FIELDS_PROGRESSIVE, 0, 0, ORVELLA_OK},
    {"VideoReducedToFit", kVideo, true, 0, nullptr, nullptr, 0, ORVELLA_FIELDS_BOTTOM_FIRST, 1920 * 100, 1080 * 100, ORVELLA_OK},
    {"VideoWithoutVideo", kVideo, false, 1, nullptr, nullptr, 0, ORVELLA_FIELDS_PROGRESSIVE, 4, 3, ORVELLA_ERR_UNSUPPORTED},
    {"VideoAspectZeroX", kVideo, true, 0, nullptr, nullptr, 0, ORVELLA_FIELDS_PROGRESSIVE, 0, 9, ORVELLA_ERR_UNSUPPORTED},
    {"VideoAspectZeroY", kVideo, true, 0, nullptr, nullptr, 0, ORVELLA_FIELDS_PROGRESSIVE, 16, 0, ORVELLA_ERR_UNSUPPORTED},
    {"VideoAspectTooFine", kVideo, true, 0, nullptr, nullptr, 0, ORVELLA_FIELDS_PROGRESSIVE, 65537, 2, ORVELLA_ERR_UNSUPPORTED},
    {"VideoFieldOrderUnknown", kVideo, true, 0, nullptr, nullptr, 0, 3, 4, 3, ORVELLA_ERR_UNSUPPORTED},
    {"VideoFieldOrderNegative", kVideo, true, 0, nullptr, nullptr, 0, -1, 4, 3, ORVELLA_ERR_UNSUPPORTED},
};
// clang-format on

int Apply(FileMetadata& m, const Call& c, const char** reason) {
  switch (c.kind) {
    case kInfo:
      return orvella::AddInfoTag(m, c.tag, c.text, reason);
    case kName:
      return orvella::SetStreamName(m, c.hasVideo, c.audioCount, c.stream, c.text, reason);
    case kVideo:
      // Leaves the switch for the call below, so every path through the function returns a status.
      break;
  }
  return orvella::SetVideoProperties(m, c.hasVideo, c.fieldOrder, c.x, c.y, reason);
}

// Everything the metadata would add to a file, as bytes.
std::vector<uint8_t> Shape(const FileMetadata& m) {
  // Render is given no length, so the buffer must be sized by ListSize first; the names below do
  // the same with ChunkSize.
  std::vector<uint8_t> b(m.info.ListSize());
  m.info.Render(b.data());
  for (uint32_t i = 0; i < FileMetadata::kSlots; ++i) {
    std::vector<uint8_t> name(m.names[i].ChunkSize());
    m.names[i].Render(name.data(), "strn");
    // The slot number separates the names, so the same name in another slot gives different bytes.
    b.push_back(static_cast<uint8_t>(i));
    b.insert(b.end(), name.begin(), name.end());
  }
  // Shows that a call took effect even if the other three values equal those already there.
  b.push_back(m.video.set);
  b.push_back(m.video.fieldOrder);
  b.push_back(static_cast<uint8_t>(m.video.aspectX));
  b.push_back(static_cast<uint8_t>(m.video.aspectY));
  return b;
}

class Setters : public testing::TestWithParam<Call> {};

TEST_P(Setters, AcceptOrRefuseWithAReasonAndNoChange) {
  const Call& c = GetParam();
  FileMetadata m;
  const char* reason = "";
  // Gives the metadata some content first, so a refused call that cleared or altered it would
  // show.
  ASSERT_EQ(ORVELLA_OK, orvella::AddInfoTag(m, "ISFT", "before", &reason));
  const std::vector<uint8_t> before = Shape(m);
  // Cleared so that the length check below measures only what the tested call reported.
  reason = "";
  int status = Apply(m, c, &reason);
  EXPECT_EQ(c.status, status);
  if (status != ORVELLA_OK) {
    EXPECT_GT(strlen(reason), 10u);
    EXPECT_EQ(before, Shape(m));
  } else {
    EXPECT_NE(before, Shape(m));
  }
}

INSTANTIATE_TEST_SUITE_P(Calls, Setters, testing::ValuesIn(kCalls),
                         [](const testing::TestParamInfo<Call>& i) {
                           return std::string(i.param.name);
                         });

// Names are kept by slot, not by stream number. "Ton" is given to stream 0 while there is no
// video; once video takes number 0, the same name must be found at stream 1, and "Bild" must not
// overwrite it.
TEST(Setters, NameStaysWithItsStreamWhenVideoComesFirstLater) {
  FileMetadata m;
  const char* reason;
  // Without video, stream 0 is the first audio stream.
  ASSERT_EQ(ORVELLA_OK, orvella::SetStreamName(m, false, 1, 0, "Ton", &reason));
  ASSERT_EQ(ORVELLA_OK, orvella::SetStreamName(m, true, 1, 0, "Bild", &reason));
  EXPECT_EQ(std::string("Bild"), m.names[FileMetadata::SlotOf(0, true)].text());
  EXPECT_EQ(std::string("Ton"), m.names[FileMetadata::SlotOf(1, true)].text());
}

// The common factor of 1920 and 1080 is 120, which leaves 16:9.
TEST(Setters, AspectIsKeptInLowestTerms) {
  FileMetadata m;
  const char* reason;
  ASSERT_EQ(ORVELLA_OK, orvella::SetVideoProperties(m, true, ORVELLA_FIELDS_PROGRESSIVE, 1920,
                                                    1080, &reason));
  EXPECT_EQ(16, m.video.aspectX);
  EXPECT_EQ(9, m.video.aspectY);
}

// Both bounds are inclusive and do not count the terminating NUL: a text of exactly the bound
// passes, one character more is refused.
TEST(Setters, TextLongerThanTheBoundIsRefused) {
  FileMetadata m;
  const char* reason;
  std::string text(orvella::kMaxInfoText, 'a');
  EXPECT_EQ(ORVELLA_OK, orvella::AddInfoTag(m, "ICMT", text.c_str(), &reason));
  text += 'a';
  EXPECT_EQ(ORVELLA_ERR_UNSUPPORTED, orvella::AddInfoTag(m, "ICMT", text.c_str(), &reason));
  std::string name(orvella::kMaxStreamName + 1, 'n');
  EXPECT_EQ(ORVELLA_ERR_UNSUPPORTED, orvella::SetStreamName(m, true, 0, 0, name.c_str(), &reason));
  name.pop_back();
  EXPECT_EQ(ORVELLA_OK, orvella::SetStreamName(m, true, 0, 0, name.c_str(), &reason));
}

TEST(Setters, DateOfOpenIsStampedInTheCopyOnly) {
  FileMetadata m, opened;
  const char* reason;
  ASSERT_EQ(ORVELLA_OK, orvella::AddInfoTag(m, "ICRD", nullptr, &reason));
  ASSERT_TRUE(orvella::MetadataForOpen(m, &opened));
  // ICRD is the only tag set, so it sits at index 0.
  const std::string date = opened.info.text(0).text();
  ASSERT_EQ(10u, date.size());
  // The form is YYYY-MM-DD: hyphens at 4 and 7, digits at the other eight places.
  for (size_t i = 0; i < date.size(); ++i)
    EXPECT_TRUE(i == 4 || i == 7 ? date[i] == '-' : isdigit(static_cast<unsigned char>(date[i])))
        << date;
  // All zeros would pass the digit check above, so a date that was never filled in is caught here.
  EXPECT_NE(date, "0000-00-00");
  // The source keeps its request for a date, so a later open can stamp its own; the copy holds a
  // fixed text.
  EXPECT_TRUE(m.info.stamps(0));
  EXPECT_FALSE(opened.info.stamps(0));
}

}  // namespace
