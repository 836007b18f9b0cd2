/*
 * Decides which chunks of a stream count as key frames. KeyRuleFor maps the stream's codec codes
 * to a rule, and IsKeyFrame applies that rule to the first bytes of a chunk, parsing them only for
 * H.264 and MPEG-4 Part 2. The parsers stop at the first picture they meet and answer false when
 * they find none.
 */
#include "key_frames.h"

#include <ctype.h>

namespace avirepair {

namespace {

// Folds case byte by byte, so 'xvid' matches the lists below; a new list entry must be in upper
// case too.
uint32_t Upper(uint32_t code) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i)
    out |= static_cast<uint32_t>(toupper(static_cast<int>((code >> (8 * i)) & 0xFF))) << (8 * i);
  return out;
}

bool OneOf(uint32_t code, const char* const* list) {
  for (; *list; ++list)
    if (code == FourCC(*list)) return true;
  return false;
}

const char* const kH264[] = {"H264", "X264", "AVC1", "DAVC", "VSSH", nullptr};
const char* const kMpeg4[] = {"FMP4", "XVID", "DIVX", "DX50", "MP4V", "DIV5", "3IV2",
                              "M4S2", "MP4S", "RMP4", "SEDG", "BLZ0", nullptr};
const char* const kIntraOnly[] = {
    // Motion JPEG
    "MJPG", "AVRN", "LJPG", "JPGL", "DMB1", "JPEG", "MJPA", "IJPG", "AVDJ",
    // DV
    "DVSD", "DVHD", "DVSL", "DV25", "DV50", "DVH1", "CDVC", "CDVH", "DVCP", "DVPP", "DVC ",
    // uncompressed
    "YUY2", "UYVY", "YUYV", "YVYU", "I420", "IYUV", "YV12", "NV12", "NV21", "Y800", "Y8  ", "GREY",
    "HDYC", "V210", "2VUY", "Y41P", "YV16", "Y422", "UYNV", "RGBA", "BGRA", "RAW ", "DIB ", "RGB ",
    "V308", "V408", "Y41B", "422P", "P422", "YUV9", "YVU9", nullptr};

// The type of the first slice (VCL NAL unit, types 1 to 5) decides.
bool H264AnnexBKey(const uint8_t* d, size_t n) {
  for (size_t i = 0; i + 3 < n; ++i) {
    if (d[i] != 0 || d[i + 1] != 0 || d[i + 2] != 1) continue;
    uint8_t type = d[i + 3] & 0x1F;
    if (type >= 1 && type <= 5) return type == 5;
    // With the loop's ++i this lands on the NAL header byte. A parameter set such as 0x67 (type 7)
    // is passed over, then 0x65 (type 5) gives true and 0x41 (type 1) false.
    i += 2;
  }
  return false;
}

bool H264LengthPrefixedKey(const uint8_t* d, size_t n) {
  size_t i = 0;
  while (i + 5 <= n) {
    uint32_t length = static_cast<uint32_t>(d[i]) << 24 | static_cast<uint32_t>(d[i + 1]) << 16 |
                      static_cast<uint32_t>(d[i + 2]) << 8 | d[i + 3];
    // H.264 forbids a set top bit in a NAL header, so this or a zero length means the data cannot
    // be followed any further.
    if (length == 0 || (d[i + 4] & 0x80)) return false;
    uint8_t type = d[i + 4] & 0x1F;
    // Tested before the length check below, so a slice that runs past the probed bytes still
    // decides.
    if (type >= 1 && type <= 5) return type == 5;
    if (length > n - i - 4) return false;
    i += 4 + length;
  }
  return false;
}

bool Mpeg4Key(const uint8_t* d, size_t n) {
  // Looks for the first VOP start code, 00 00 01 B6. The top two bits of the next byte are the
  // coding type, 0 for an I-VOP: 0x10 is a key frame, 0x50 is not.
  for (size_t i = 0; i + 4 < n; ++i)
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1 && d[i + 3] == 0xB6)
      return (d[i + 4] >> 6) == 0;
  return false;
}

}  // namespace

KeyRule KeyRuleFor(const StreamHeader& stream) {
  if (!IsVideo(stream)) return KeyRule::kEveryChunk;
  // BI_RGB and BI_BITFIELDS: uncompressed.
  if (stream.compression == 0 || stream.compression == 3) return KeyRule::kEveryChunk;
  // The compression code is tried against all three lists first; the handler counts only when the
  // compression is not recognised.
  const uint32_t codes[2] = {Upper(stream.compression), Upper(stream.handler)};
  for (uint32_t code : codes) {
    if (OneOf(code, kIntraOnly)) return KeyRule::kEveryChunk;
    if (OneOf(code, kH264)) return KeyRule::kH264;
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
    case KeyRule::kMpeg4Part2:
      return "MPEG-4 I-VOPs";
    case KeyRule::kUnknown:
      return "codec unknown: every chunk marked as a key frame";
  }
  return "";
}

bool IsKeyFrame(KeyRule rule, const uint8_t* data, size_t n) {
  switch (rule) {
    case KeyRule::kEveryChunk:
    case KeyRule::kUnknown:
      return true;
    case KeyRule::kH264:
      if (n >= 4 && data[0] == 0 && data[1] == 0 &&
          (data[2] == 1 || (data[2] == 0 && data[3] == 1)))
        return H264AnnexBKey(data, n);
      return H264LengthPrefixedKey(data, n);
    case KeyRule::kMpeg4Part2:
      return Mpeg4Key(data, n);
  }
  return true;
}

}  // namespace avirepair
