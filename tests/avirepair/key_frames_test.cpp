// The repair's key-frame rule for other writers' H.264 and MPEG-4 files,
// from each chunk's first bytes: an IDR slice (Annex B with 3- or 4-byte
// start codes, or 4-byte length-prefixed NAL units) or an I-VOP; parameter
// sets, SEI and access unit delimiters before the picture passed over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "chunk_scan.h"

namespace {

using Bytes = std::vector<uint8_t>;
using orvella::read::KeyRule;

// The repair's verdict on a chunk of a stream with this rule.
bool IsKeyFrame(KeyRule rule, const uint8_t* data, size_t n) {
  return avirepair::RepairTakesAsKey(orvella::read::KeyFrameRules(rule, nullptr, 0), data, n);
}

const uint8_t kAud = 0x09, kSps = 0x67, kPps = 0x68, kSei = 0x06, kIdr = 0x65, kSlice = 0x41,
              kPartition = 0x02;

// NAL units with bodies that read as slices (types 5 and 1) wherever a
// wrong step would land; no start code inside.
Bytes Body(size_t n) {
  Bytes b;
  for (size_t k = 0; k < n; ++k) b.push_back(k % 2 ? 0x41 : 0x25);
  return b;
}
Bytes AnnexB(const std::vector<std::pair<uint8_t, size_t>>& nals, bool longCodes) {
  Bytes b;
  for (const auto& n : nals) {
    if (longCodes) b.push_back(0);
    b.insert(b.end(), {0, 0, 1, n.first});
    Bytes body = Body(n.second);
    b.insert(b.end(), body.begin(), body.end());
  }
  return b;
}
Bytes Prefixed(const std::vector<std::pair<uint8_t, size_t>>& nals) {
  Bytes b;
  for (const auto& n : nals) {
    const uint32_t length = static_cast<uint32_t>(1 + n.second);
    b.insert(b.end(), {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                       static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length), n.first});
    Bytes body = Body(n.second);
    b.insert(b.end(), body.begin(), body.end());
  }
  return b;
}

struct Case {
  const char* name;
  std::vector<std::pair<uint8_t, size_t>> nals;
  bool key;
};
const Case kCases[] = {
    {"idr alone", {{kIdr, 30}}, true},
    {"sets then idr", {{kSps, 9}, {kPps, 3}, {kIdr, 30}}, true},
    {"delimiter, sei, sets, idr", {{kAud, 1}, {kSei, 20}, {kSps, 9}, {kPps, 3}, {kIdr, 30}}, true},
    {"slice", {{kSlice, 30}}, false},
    {"delimiter, sei, slice", {{kAud, 1}, {kSei, 20}, {kSlice, 30}}, false},
    {"sets then slice", {{kSps, 9}, {kPps, 3}, {kSlice, 30}}, false},
    {"data partition", {{kPartition, 30}}, false},
    {"slice then idr", {{kSlice, 10}, {kIdr, 30}}, false},
};

TEST(RepairKeyFrames, H264InEveryFraming) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    for (bool longCodes : {false, true}) {
      Bytes b = AnnexB(c.nals, longCodes);
      EXPECT_EQ(c.key, IsKeyFrame(KeyRule::kH264, b.data(), b.size()))
          << "Annex B, long " << longCodes;
    }
    Bytes p = Prefixed(c.nals);
    EXPECT_EQ(c.key, IsKeyFrame(KeyRule::kH264, p.data(), p.size())) << "length-prefixed";
  }
  // Nothing readable: not claimed as a key frame.
  const uint8_t empty[] = {0, 0, 0, 0, 0, 0};
  EXPECT_FALSE(IsKeyFrame(KeyRule::kH264, empty, sizeof empty));
  Bytes cut = Prefixed({{kSps, 9}, {kIdr, 30}});
  EXPECT_FALSE(IsKeyFrame(KeyRule::kH264, cut.data(), 12));
}

TEST(RepairKeyFrames, Mpeg4VopsAndCodecsThatNeedNoLook) {
  const uint8_t ivop[] = {0, 0, 1, 0xB0, 1, 0, 0, 1, 0xB6, 0x10, 0x20};
  const uint8_t pvop[] = {0, 0, 1, 0xB6, 0x50, 0x20};
  const uint8_t bvop[] = {0, 0, 1, 0xB6, 0x90, 0x20};
  EXPECT_TRUE(IsKeyFrame(KeyRule::kMpeg4Part2, ivop, sizeof ivop));
  EXPECT_FALSE(IsKeyFrame(KeyRule::kMpeg4Part2, pvop, sizeof pvop));
  EXPECT_FALSE(IsKeyFrame(KeyRule::kMpeg4Part2, bvop, sizeof bvop));
  EXPECT_TRUE(IsKeyFrame(KeyRule::kEveryChunk, pvop, sizeof pvop));
  EXPECT_TRUE(IsKeyFrame(KeyRule::kUnknown, pvop, sizeof pvop));

  avirepair::StreamHeader video;
  video.type = avirepair::FourCC("vids");
  const std::pair<const char*, KeyRule> rules[] = {
      {"H264", KeyRule::kH264},       {"avc1", KeyRule::kH264},
      {"XVID", KeyRule::kMpeg4Part2}, {"FMP4", KeyRule::kMpeg4Part2},
      {"MJPG", KeyRule::kEveryChunk}, {"dvsd", KeyRule::kEveryChunk},
      {"YUY2", KeyRule::kEveryChunk}, {"VP80", KeyRule::kUnknown},
  };
  for (const auto& r : rules) {
    video.compression = avirepair::FourCC(r.first);
    EXPECT_EQ(r.second, avirepair::KeyRuleOf(video)) << r.first;
  }
  video.compression = 0;  // BI_RGB
  EXPECT_EQ(KeyRule::kEveryChunk, avirepair::KeyRuleOf(video));
}

}  // namespace
