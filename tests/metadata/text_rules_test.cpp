// The rules text and tags follow before they reach a file: well-formed
// UTF-8 only, tags of four printable characters, a tag given again
// replacing its text in place, and the bounds on text and tags.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "riff/info_list.h"
#include "riff/utf8.h"

namespace {

using orvella::InfoList;

// Checks the text rules directly on the UTF-8 check, the tag check and InfoList, without a capture
// or the C interface. A table drives the UTF-8 cases. The list tests set tags, then look at count,
// order, size and rendered bytes, and one parses the rendered list back to see that nothing is
// lost.
struct Utf8Case {
  const char* name;
  // A std::string and not a pointer, because the InnerNul case must carry all three bytes past its
  // NUL.
  std::string bytes;
  bool valid;
};

// The refused sequences sit at the edges of the encoding: C0 AF is an overlong "/", ED A0 80 would
// be the surrogate U+D800, and F4 90 80 80 would be U+110000, one past the last code point.
const Utf8Case kUtf8Cases[] = {
    {"Ascii", "Kamera 1", true},
    {"TwoBytes", "\xC3\x9C" "berspielung", true},
    {"ThreeBytes", "\xE2\x80\x94", true},
    {"FourBytes", "\xF0\x9F\x8E\xA5", true},
    {"Empty", "", true},
    {"LoneContinuation", "\x80", false},
    {"OverlongSlash", "\xC0\xAF", false},
    {"OverlongThree", "\xE0\x80\xAF", false},
    {"Surrogate", "\xED\xA0\x80", false},
    {"PastMaximum", "\xF4\x90\x80\x80", false},
    {"CutShort", "ab\xE2\x80", false},
    {"FiveByteLead", "\xF8\x88\x80\x80\x80", false},
    {"Latin1", "\xDC" "ber", false},
    {"InnerNul", std::string("a\0b", 3), false},
};

class Utf8 : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, AcceptsWellFormedTextOnly) {
  const Utf8Case& c = GetParam();
  EXPECT_EQ(c.valid, orvella::IsValidUtf8(c.bytes.data(), c.bytes.size()));
}

INSTANTIATE_TEST_SUITE_P(Cases, Utf8, testing::ValuesIn(kUtf8Cases),
                         [](const testing::TestParamInfo<Utf8Case>& i) {
                           return std::string(i.param.name);
                         });

// A space may end a tag but not begin it.
TEST(InfoTag, IsFourPrintableCharacters) {
  EXPECT_TRUE(orvella::IsInfoTag("ICRD"));
  EXPECT_TRUE(orvella::IsInfoTag("IAS1"));
  EXPECT_TRUE(orvella::IsInfoTag("ab~ "));
  EXPECT_FALSE(orvella::IsInfoTag(" ABC"));
  EXPECT_FALSE(orvella::IsInfoTag("IC\tD"));
  // The literal is split because D is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_FALSE(orvella::IsInfoTag("IC\x7F" "D"));
  EXPECT_FALSE(orvella::IsInfoTag("I\xC3\x9C" "D"));
}

std::vector<uint8_t> Rendered(const InfoList& list) {
  std::vector<uint8_t> b(list.ListSize());
  list.Render(b.data());
  return b;
}

TEST(InfoList, TagGivenAgainReplacesItsTextInPlace) {
  InfoList list;
  ASSERT_EQ(InfoList::kSet, list.Set("INAM", "first", 5, false));
  ASSERT_EQ(InfoList::kSet, list.Set("ICMT", "c", 1, false));
  // Twelve characters and a NUL make 13 bytes, padded to 14. INAM keeps index 0 although it is set
  // last.
  ASSERT_EQ(InfoList::kSet, list.Set("INAM", "second title", 12, false));
  ASSERT_EQ(2u, list.count());
  EXPECT_EQ(std::string("INAM"), std::string(list.id(0), 4));
  EXPECT_EQ(std::string("second title"), list.text(0).text());
  // 12 + (8 + 14) + (8 + 2): the size follows the new text.
  EXPECT_EQ(44u, list.ListSize());
  std::vector<uint8_t> b = Rendered(list);
  InfoList back;
  // Parse takes the list body, so the 12 bytes of "LIST", size and "INFO" are skipped.
  ASSERT_TRUE(back.Parse(b.data() + 12, static_cast<uint32_t>(b.size() - 12)));
  EXPECT_EQ(b, Rendered(back));
}

TEST(InfoList, DateIsStampedAtOpenWithTheLengthCountedBefore) {
  InfoList list;
  ASSERT_EQ(InfoList::kSet, list.Set("ICRD", nullptr, 0, true));
  // The size is taken while the date is still open. Stamping must not change it, or space reserved
  // from the earlier size would no longer fit.
  const uint32_t size = list.ListSize();
  InfoList copy;
  ASSERT_TRUE(copy.CopyFrom(list));
  ASSERT_TRUE(copy.StampDate("2027-01-02"));
  EXPECT_EQ(size, copy.ListSize());
  EXPECT_EQ(std::string("2027-01-02"), copy.text(0).text());
  // The original waits for the next open.
  ASSERT_TRUE(list.StampDate("2027-01-03"));
  EXPECT_EQ(std::string("2027-01-03"), list.text(0).text());
}

TEST(InfoList, BoundsTextTagsAndTotal) {
  InfoList list;
  std::string big(orvella::kMaxInfoText + 1, 'x');
  EXPECT_EQ(InfoList::kTooLarge, list.Set("ICMT", big.data(), static_cast<uint32_t>(big.size()), false));
  EXPECT_EQ(InfoList::kSet, list.Set("ICMT", big.data(), orvella::kMaxInfoText, false));
  // Four tags of 64 KiB fill the room; the fifth does not fit, a replacement does.
  EXPECT_EQ(InfoList::kSet, list.Set("IAR1", big.data(), orvella::kMaxInfoText, false));
  EXPECT_EQ(InfoList::kSet, list.Set("IAR2", big.data(), orvella::kMaxInfoText, false));
  // ListSize counts headers, NULs and pads as well as text, so this last text is kept 100 bytes
  // shorter to fit beside the other three.
  EXPECT_EQ(InfoList::kSet, list.Set("IAR3", big.data(), orvella::kMaxInfoText - 100, false));
  EXPECT_EQ(InfoList::kTooLarge, list.Set("IAR4", big.data(), 100, false));
  // The old text of ICMT no longer counts once replaced, so this passes although the list had no
  // room for a new tag.
  EXPECT_EQ(InfoList::kSet, list.Set("ICMT", "short", 5, false));
  EXPECT_LE(list.ListSize(), orvella::kMaxInfoListSize);
  InfoList many;
  char id[5] = "IA00";
  for (uint32_t i = 0; i < orvella::kMaxInfoTags; ++i) {
    // Number 27 gives "IA27". The ids must differ, since a repeated one would replace a tag and
    // the count would not grow.
    id[2] = static_cast<char>('0' + i / 10), id[3] = static_cast<char>('0' + i % 10);
    ASSERT_EQ(InfoList::kSet, many.Set(id, "t", 1, false));
  }
  EXPECT_EQ(InfoList::kTooMany, many.Set("IZZZ", "t", 1, false));
  // A full list still accepts a new text for a tag it holds.
  EXPECT_EQ(InfoList::kSet, many.Set("IA00", "again", 5, false));
}

}  // namespace
