/*
 * Tells key frames apart in two stages. KeyRuleForVideo maps a stream's FourCCs to a rule once; a
 * KeyFrameRules object built from that rule and the codec data then judges chunk after chunk,
 * keeping no state between them. Judge answers at once for rules that need no bytes, and otherwise
 * looks for the first picture header, through JudgeNal for H.264 and HEVC. Bytes that hold no such
 * header give kUndecided, which the caller must settle.
 */
#include "key_frames.h"

namespace orvella {
namespace read {

namespace {

// Raises only the bytes 'a' to 'z', each in its place, so digits and spaces stay and "avc1"
// matches "AVC1". Only the stream's side is raised: the lists below must be in upper case.
uint32_t Upper(uint32_t code) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t c = (code >> (8 * i)) & 0xFF;
    if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
    out |= c << (8 * i);
  }
  return out;
}

// The first character goes into the lowest byte, as in a FourCC read little-endian: "H264" is
// 0x34363248. Four characters are read without a length test, so shorter names are padded with
// spaces.
uint32_t Code(const char* c) {
  return uint32_t(uint8_t(c[0])) | uint32_t(uint8_t(c[1])) << 8 | uint32_t(uint8_t(c[2])) << 16 |
         uint32_t(uint8_t(c[3])) << 24;
}

// The list has to end with nullptr, which is the only thing that stops the loop.
bool OneOf(uint32_t code, const char* const* list) {
  for (; *list; ++list)
    if (code == Code(*list)) return true;
  return false;
}

const char* const kH264[] = {"H264", "X264", "AVC1", "DAVC", "VSSH", nullptr};
const char* const kHevc[] = {"HEVC", "H265", "HVC1", "HEV1", "X265", nullptr};
const char* const kMpeg4[] = {"FMP4", "XVID", "DIVX", "DX50", "MP4V", "DIV5", "3IV2",
                              "M4S2", "MP4S", "RMP4", "SEDG", "BLZ0", nullptr};
// A code in this list makes every chunk a key frame without a look at its bytes, so it must belong
// to a format with no frames that depend on others.
const char* const kIntraOnly[] = {
    // Motion JPEG
    "MJPG", "AVRN", "LJPG", "JPGL", "DMB1", "JPEG", "MJPA", "IJPG", "AVDJ",
    // DV
    "DVSD", "DVHD", "DVSL", "DV25", "DV50", "DVH1", "CDVC", "CDVH", "DVCP", "DVPP", "DVC ",
    // uncompressed
    "YUY2", "UYVY", "YUYV", "YVYU", "I420", "IYUV", "YV12", "NV12", "NV21", "Y800", "Y8  ", "GREY",
    "HDYC", "V210", "2VUY", "Y41P", "YV16", "Y422", "UYNV", "RGBA", "BGRA", "RAW ", "DIB ", "RGB ",
    "V308", "V408", "Y41B", "422P", "P422", "YUV9", "YVU9", nullptr};

const size_t kBitmapInfoHeaderSize = 40;

}  // namespace

KeyRule KeyRuleForVideo(uint32_t compression, uint32_t handler) {
  // BI_RGB and BI_BITFIELDS: uncompressed.
  if (compression == 0 || compression == 3) return KeyRule::kEveryChunk;
  // compression is tried against all lists before handler, so the handler counts only when
  // compression is in none of them.
  const uint32_t codes[2] = {Upper(compression), Upper(handler)};
  for (uint32_t code : codes) {
    if (OneOf(code, kIntraOnly)) return KeyRule::kEveryChunk;
    if (OneOf(code, kH264)) return KeyRule::kH264;
    if (OneOf(code, kHevc)) return KeyRule::kHevc;
    if (OneOf(code, kMpeg4)) return KeyRule::kMpeg4Part2;
  }
  return KeyRule::kUnknown;
}

const char* KeyRuleName(KeyRule rule) {
  switch (rule) {
    case KeyRule::kEveryChunk:
      return "every chunk is a key frame";
    case KeyRule::kH264:
      return "H.264 IDR pictures";
    case KeyRule::kHevc:
      return "HEVC IRAP pictures";
    case KeyRule::kMpeg4Part2:
      return "MPEG-4 I-VOPs";
    case KeyRule::kUnknown:
      return "codec unknown: every chunk marked as a key frame";
  }
  return "";
}

// The size is tested before any byte is read, so empty codec data is never touched. The low two
// bits of the record's byte hold the length size less one: 0xFF gives 4. Without a record
// lengthSize_ stays 0 and JudgeNal decides for each chunk.
KeyFrameRules::KeyFrameRules(KeyRule rule, const uint8_t* codecData, size_t codecSize)
    : rule_(rule) {
  (void)kBitmapInfoHeaderSize;
  // An avcC or hvcC record (configuration version 1): NAL units carry lengths.
  if (rule == KeyRule::kH264 && codecSize >= 7 && codecData[0] == 1)
    lengthSize_ = (codecData[4] & 3u) + 1;
  if (rule == KeyRule::kHevc && codecSize >= 23 && codecData[0] == 1)
    lengthSize_ = (codecData[21] & 3u) + 1;
}

KeyVerdict KeyFrameRules::Judge(const uint8_t* d, size_t n) const {
  switch (rule_) {
    case KeyRule::kEveryChunk:
      return KeyVerdict::kKey;
    case KeyRule::kUnknown:
      return KeyVerdict::kUndecided;
    // The bound leaves room for the byte behind the start code, whose top two bits are the type:
    // 0x10 gives 0, a key frame, and 0x56 gives 1, a delta frame.
    case KeyRule::kMpeg4Part2:
      // The first VOP start code; vop_coding_type 0 is an I-VOP.
      for (size_t i = 0; i + 4 < n; ++i)
        if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB6)
          return (d[i + 4] >> 6) == 0 ? KeyVerdict::kKey : KeyVerdict::kDelta;
      return KeyVerdict::kUndecided;
    case KeyRule::kH264:
    case KeyRule::kHevc:
      return JudgeNal(d, n);
  }
  return KeyVerdict::kUndecided;
}

// The first picture NAL unit decides; parameter sets and SEI come first.
KeyVerdict KeyFrameRules::JudgeNal(const uint8_t* p, size_t size) const {
  const bool hevc = rule_ == KeyRule::kHevc;
  // Returns true when this header settles the verdict, false to go on to the next NAL unit. For
  // H.264, 0x65 is type 5 and a key frame, 0x41 is type 1 and a delta frame, and 0x67 is type 7, a
  // parameter set, passed over.
  auto decide = [hevc](uint8_t header, KeyVerdict* verdict) {
    if (!hevc) {
      unsigned type = header & 0x1F;
      if (type == 5) return *verdict = KeyVerdict::kKey, true;
      if (type >= 1 && type <= 4) return *verdict = KeyVerdict::kDelta, true;
    } else {
      // The HEVC type lies in bits 1 to 6: 0x26 is 19, a key frame, while 0x40 is 32, a parameter
      // set, and settles nothing.
      unsigned type = (header >> 1) & 0x3F;
      if (type >= 16 && type <= 21) return *verdict = KeyVerdict::kKey, true;  // BLA, IDR, CRA
      if (type <= 9) return *verdict = KeyVerdict::kDelta, true;
    }
    return false;
  };
  KeyVerdict verdict = KeyVerdict::kUndecided;
  const bool startCode =
      size >= 4 && p[0] == 0 && p[1] == 0 && (p[2] == 1 || (p[2] == 0 && p[3] == 1));
  // Lengths: from the record, or 4 bytes when the chunk starts with no
  // start code and the record gave none (as MP4 files copied into AVI do).
  const uint32_t lengthSize = lengthSize_ ? lengthSize_ : (startCode ? 0 : 4);
  if (lengthSize) {
    size_t at = 0;
    // Asks for the length and one byte more, as the NAL unit's header byte is read below.
    while (at < size && size - at >= lengthSize + 1) {
      uint64_t length = 0;
      for (uint32_t i = 0; i < lengthSize; ++i) length = (length << 8) | p[at + i];
      const size_t nal = at + lengthSize;
      if (length == 0 || (p[nal] & 0x80)) break;  // no NAL unit: its forbidden bit is 0
      // Comes before the length is held against size: a 200,000-byte slice in a 65,536-byte head
      // is still decided by its first byte.
      if (decide(p[nal], &verdict)) return verdict;
      if (length > size - nal) break;
      at = nal + static_cast<size_t>(length);
    }
    // Lengths promised by a record rule out start codes. The 4 bytes assumed without one were only
    // a guess, so the search below gets its turn.
    if (lengthSize_) return KeyVerdict::kUndecided;
  }
  // Annex B: each NAL unit behind a start code 00 00 01.
  for (size_t at = 0; at + 3 < size; ++at) {
    if (p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1) continue;
    if (decide(p[at + 3], &verdict)) return verdict;
    // With the loop's own step this lands on the header byte, just behind the start code.
    at += 2;
  }
  return KeyVerdict::kUndecided;
}

}  // namespace read
}  // namespace orvella
