// Which recovered chunks are key frames, from their own bytes: H.264 and
// HEVC pictures in Annex B or in NAL units whose length size the codec
// record after the BITMAPINFOHEADER gives (1, 2 or 4 bytes), parameter sets
// and SEI before the first picture passed over. A chunk read with the wrong
// length size lands inside a NAL unit and answers by chance.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "recovery/chunk_scan.h"

namespace {

// Recovery's verdict on a chunk no index describes, through the shared
// rules and its own policy.
struct Guess {
  explicit Guess(const orvella::VideoDescription& video) : rules(orvella::VideoKeyRules(video)) {}
  bool readsChunks() const { return rules.readsBitstream(); }
  bool IsKey(const uint8_t* head, size_t n) const {
    return orvella::RecoveryTakesAsKey(rules, head, n);
  }
  orvella::read::KeyFrameRules rules;
};

using Bytes = std::vector<uint8_t>;

// BITMAPINFOHEADER with biCompression fourcc, then the codec record.
orvella::VideoDescription Video(const char* fourcc, const Bytes& record) {
  orvella::VideoDescription v;
  v.format.assign(40, 0);
  v.format[0] = 40;
  for (int i = 0; i < 4; ++i) v.format[16 + i] = static_cast<uint8_t>(fourcc[i]);
  v.format.insert(v.format.end(), record.begin(), record.end());
  return v;
}
// avcC: version 1, High profile, level 3.1, the length size, no sets.
Bytes AvcC(unsigned lengthSize) {
  return {1, 100, 0, 31, static_cast<uint8_t>(0xFC | (lengthSize - 1)), 0xE0, 0};
}
// hvcC: version 1, 20 bytes of profile and tiers, the length size at 21.
Bytes HvcC(unsigned lengthSize) {
  Bytes r(23, 0);
  r[0] = 1;
  r[21] = static_cast<uint8_t>(0xFC | (lengthSize - 1));
  return r;
}

// NAL units, each with its header byte and a body of `body` bytes that
// holds no start code.
struct Nal {
  uint8_t header;
  size_t body;
};
Bytes Prefixed(const std::vector<Nal>& nals, unsigned lengthSize) {
  Bytes b;
  for (const Nal& n : nals) {
    const size_t length = 1 + n.body;
    for (unsigned i = lengthSize; i-- > 0;) b.push_back(static_cast<uint8_t>(length >> (8 * i)));
    b.push_back(n.header);
    // Bodies whose bytes read as H.264 or HEVC picture headers (type 5 and
    // 1; 19 and 1) where a wrong length size would land.
    for (size_t k = 0; k < n.body; ++k) b.push_back(k % 2 ? 0x41 : 0x25);
  }
  return b;
}
Bytes AnnexB(const std::vector<Nal>& nals) {
  Bytes b;
  for (const Nal& n : nals) {
    b.insert(b.end(), {0, 0, 0, 1, n.header});
    for (size_t k = 0; k < n.body; ++k) b.push_back(k % 2 ? 0x41 : 0x25);
  }
  return b;
}

const uint8_t kSps = 0x67, kPps = 0x68, kSei = 0x06, kIdr = 0x65, kSlice = 0x41;
// HEVC headers: type << 1.
const uint8_t kVps = 32 << 1, kHevcSps = 33 << 1, kIdrW = 19 << 1, kCra = 21 << 1, kTrail = 1 << 1,
              kPrefixSei = 39 << 1;

TEST(KeyFrameGuess, H264ByEveryLengthSizeAndAnnexB) {
  // Sets and SEI first, so that the picture lies past the first length.
  const std::vector<Nal> key = {{kSps, 9}, {kPps, 3}, {kSei, 20}, {kIdr, 40}};
  const std::vector<Nal> delta = {{kSei, 7}, {kSlice, 40}};
  const std::vector<Nal> deltaAfterSets = {{kSps, 9}, {kPps, 3}, {kSlice, 40}};
  for (unsigned size : {1u, 2u, 4u}) {
    SCOPED_TRACE(testing::Message() << "length size " << size);
    for (const char* fourcc : {"H264", "avc1", "X264"}) {
      Guess guess(Video(fourcc, AvcC(size)));
      EXPECT_TRUE(guess.readsChunks()) << fourcc;
      Bytes k = Prefixed(key, size), d = Prefixed(delta, size), s = Prefixed(deltaAfterSets, size);
      EXPECT_TRUE(guess.IsKey(k.data(), k.size())) << fourcc;
      EXPECT_FALSE(guess.IsKey(d.data(), d.size())) << fourcc;
      EXPECT_FALSE(guess.IsKey(s.data(), s.size())) << fourcc;
    }
  }
  // No codec record: start codes.
  Guess guess(Video("H264", {}));
  Bytes k = AnnexB(key), d = AnnexB(delta), s = AnnexB(deltaAfterSets);
  EXPECT_TRUE(guess.IsKey(k.data(), k.size()));
  EXPECT_FALSE(guess.IsKey(d.data(), d.size()));
  EXPECT_FALSE(guess.IsKey(s.data(), s.size()));
}

TEST(KeyFrameGuess, HevcByEveryLengthSize) {
  const std::vector<Nal> idr = {{kVps, 5}, {kHevcSps, 9}, {kPrefixSei, 11}, {kIdrW, 30}};
  const std::vector<Nal> cra = {{kPrefixSei, 11}, {kCra, 30}};
  const std::vector<Nal> trail = {{kPrefixSei, 11}, {kTrail, 30}};
  for (unsigned size : {1u, 2u, 4u}) {
    SCOPED_TRACE(testing::Message() << "length size " << size);
    Guess guess(Video("HEVC", HvcC(size)));
    Bytes a = Prefixed(idr, size), b = Prefixed(cra, size), c = Prefixed(trail, size);
    EXPECT_TRUE(guess.IsKey(a.data(), a.size()));
    EXPECT_TRUE(guess.IsKey(b.data(), b.size()));
    EXPECT_FALSE(guess.IsKey(c.data(), c.size()));
  }
}

TEST(KeyFrameGuess, OtherCodecsAndUnreadableChunksAreKeyFrames) {
  Guess mjpeg(Video("MJPG", {}));
  EXPECT_FALSE(mjpeg.readsChunks());
  const uint8_t slice[] = {0, 0, 1, kSlice, 0x25};
  EXPECT_TRUE(mjpeg.IsKey(slice, sizeof slice));
  // A chunk that ends before any picture: kept a key frame, as before.
  Guess h264(Video("H264", AvcC(4)));
  Bytes sets = Prefixed({{kSps, 9}, {kPps, 3}}, 4);
  EXPECT_TRUE(h264.IsKey(sets.data(), sets.size()));
  EXPECT_TRUE(h264.IsKey(sets.data(), 3));
}

}  // namespace
