/*
 * Works out, from a capture's stream headers, what a stream-copying reader states about each
 * stream and how it cuts the packets. TraitsOf returns one StreamTraits per stream, video first,
 * then the audio streams in their order. What the headers leave open it marks in sniff and
 * extractParameterSets. LearnFromFirstChunk settles those marks from the bytes of the first chunk
 * and clears them, so a further call changes nothing. The bit reader and the SPS search serve both
 * passes.
 */
#include "stream_traits.h"

#include <string.h>

#include "../base/le_bytes.h"
#include "../riff/video_properties.h"

namespace orvella {

namespace {

const uint16_t kTagPcm = 0x0001, kTagFloat = 0x0003, kTagExtensible = 0xFFFE;

void Reduce(uint32_t* num, uint32_t* den) {
  const uint32_t g = GreatestCommonDivisor(*num, *den);
  if (g > 1) *num /= g, *den /= g;
}

uint32_t Upper(uint32_t fourcc) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    uint32_t c = (fourcc >> (8 * i)) & 0xFF;
    if (c >= 'a' && c <= 'z') c -= 32;
    out |= c << (8 * i);
  }
  return out;
}

uint32_t Fcc(const char* s) {
  return uint32_t(uint8_t(s[0])) | uint32_t(uint8_t(s[1])) << 8 | uint32_t(uint8_t(s[2])) << 16 |
         uint32_t(uint8_t(s[3])) << 24;
}

// The video codecs by biCompression, compared without case as readers do.
const char* VideoCodec(uint32_t compression) {
  // Each string is a run of four-character codes with nothing between them. The search steps by
  // four and stops at the terminator, so a string's length must be a multiple of four. Its letters
  // must be capitals, because only the stream's code goes through Upper.
  static const struct {
    const char* fourccs;
    const char* codec;
  } table[] = {
      {"YUY2UYVYYV12I420IYUVNV12Y800YVYUNV21", "rawvideo"},
      {"DVSDDVHDDVSLDV25DV50CDVCCDVPDVCSDVH1DVISPDVC", "dvvideo"},
      {"MJPGAVRNJPGLDMB1MJPAAVDJACDVQIVGSLMJCJPGIJPGAVMJ", "mjpeg"},
      {"H264X264AVC1DAVCSMV2VSSHQ264V264GAVCUMSVTSHD", "h264"},
      {"HEVCH265X265HM10HEV1HVC1", "hevc"},
      {"FFV1", "ffv1"},
      {"HFYU", "huffyuv"},
      {"FFVH", "ffvhuff"},
      {"ULRAULRGULY0ULY2ULY4ULH0ULH2ULH4UQY2UQRAUQRGUMY2UMH2UMY4UMH4UMRGUMRA", "utvideo"},
      {"V210", "v210"},
  };
  if (compression == 0 || compression == 3) return "rawvideo";  // BI_RGB, BI_BITFIELDS
  const uint32_t up = Upper(compression);
  for (const auto& row : table)
    for (const char* p = row.fourccs; *p; p += 4)
      if (Fcc(p) == up) return row.codec;
  return "none";
}

const char* AudioCodec(uint16_t tag, uint16_t bits) {
  switch (tag) {
    case kTagPcm:
      switch (bits) {
        case 8: return "pcm_u8";
        case 16: return "pcm_s16le";
        case 24: return "pcm_s24le";
        case 32: return "pcm_s32le";
        case 64: return "pcm_s64le";
      }
      return "none";
    case kTagFloat: return bits == 64 ? "pcm_f64le" : "pcm_f32le";
    case 0x0006: return "pcm_alaw";
    case 0x0007: return "pcm_mulaw";
    case 0x0050: return "mp2";
    case 0x0055: return "mp3";
    case 0x2000: return "ac3";
    case 0x2001: return "dts";
    case 0x00FF:
    case 0x1600:
    case 0x706D: return "aac";
  }
  return "none";
}

// The names readers give the usual channel masks; others are spelled out.
std::string LayoutName(uint32_t mask, uint16_t channels) {
  static const struct {
    uint32_t mask;
    const char* name;
  } named[] = {
      {0x4, "mono"},        {0x3, "stereo"},        {0xB, "2.1"},       {0x7, "3.0"},
      {0x103, "3.0(back)"}, {0x107, "4.0"},         {0x33, "quad"},     {0x603, "quad(side)"},
      {0xF, "3.1"},         {0x37, "5.0"},          {0x607, "5.0(side)"}, {0x10F, "4.1"},
      {0x3F, "5.1"},        {0x60F, "5.1(side)"},   {0x707, "6.0"},     {0x6C3, "6.0(front)"},
      {0x137, "hexagonal"}, {0x70F, "6.1"},         {0x13F, "6.1(back)"}, {0x6CB, "6.1(front)"},
      {0x637, "7.0"},       {0x6C7, "7.0(front)"},  {0x63F, "7.1"},     {0xFF, "7.1(wide)"},
      {0x6CF, "7.1(wide-side)"}, {0x737, "octagonal"},
  };
  for (const auto& n : named)
    if (n.mask == mask) return n.name;
  // names[i] belongs to mask bit i, so the order is fixed. Mask 0x10B has no entry above and is
  // spelled FL+FR+LFE+BC.
  static const char* const names[] = {"FL", "FR", "FC", "LFE", "BL", "BR", "FLC", "FRC", "BC",
                                      "SL", "SR", "TC", "TFL", "TFC", "TFR", "TBL", "TBC", "TBR"};
  std::string out;
  int count = 0;
  for (int i = 0; i < 18; ++i)
    if (mask & (1u << i)) {
      if (!out.empty()) out += "+";
      out += names[i];
      ++count;
    }
  if (count != channels || out.empty()) return std::to_string(channels) + " channels";
  return out;
}

std::string DefaultLayout(uint16_t channels) {
  if (channels == 1) return "mono";
  if (channels == 2) return "stereo";
  return std::to_string(channels) + " channels";
}

// Bits of an H.264 parameter set, emulation prevention bytes taken out.
class Bits {
 public:
  Bits(const uint8_t* p, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
      // An encoder puts a 3 behind two zeros so that no start code appears inside the unit: 00 00
      // 03 01 is read as 00 00 01.
      if (i >= 2 && p[i] == 3 && p[i - 1] == 0 && p[i - 2] == 0) continue;
      rbsp_.push_back(p[i]);
    }
  }
  bool ok() const { return !over_; }
  uint32_t Read(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) {
      // Once a read runs past the end the flag stays set and further bits read as 0. Parsers can
      // therefore read a group of fields and test ok() once, but a loop whose count came from the
      // data needs its own bound.
      if (at_ >= rbsp_.size() * 8) {
        over_ = true;
        return 0;
      }
      v = (v << 1) | ((rbsp_[at_ / 8] >> (7 - at_ % 8)) & 1);
      ++at_;
    }
    return v;
  }
  // Unsigned Exp-Golomb: count the zeros before the first 1, then read as many bits more. 00101
  // has two zeros and then 01, so the value is (1 << 2) - 1 + 1 = 4. At 32 zeros the shift would
  // be too wide for the type, so that counts as an overrun.
  uint32_t Ue() {
    int zeros = 0;
    while (!over_ && Read(1) == 0 && zeros < 32) ++zeros;
    if (zeros >= 32) over_ = true;
    return over_ ? 0 : ((1u << zeros) - 1 + Read(zeros));
  }
  void Se() { Ue(); }

 private:
  std::vector<uint8_t> rbsp_;
  size_t at_ = 0;
  bool over_ = false;
};

// The values are decoded even though they are not kept: a scale that comes out as 0 ends the coded
// deltas, and the entries after it take up no bits. Without tracking next, the reader could not
// tell where the list ends.
void SkipScalingList(Bits& b, int size) {
  int last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      // delta_scale, a signed Exp-Golomb value
      uint32_t k = b.Ue();
      int delta = (k & 1) ? int((k + 1) / 2) : -int(k / 2);
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
    if (!b.ok()) return;
  }
}

void SkipHrd(Bits& b) {
  // The count is stored less one. The 8 bits hold two scales, the 20 bits behind the entries four
  // lengths of five bits.
  const uint32_t count = b.Ue() + 1;
  b.Read(8);
  for (uint32_t i = 0; i < count && i < 32 && b.ok(); ++i) b.Ue(), b.Ue(), b.Read(1);
  b.Read(20);
}

struct SpsFacts {
  uint32_t sarNum = 0, sarDen = 1;
  uint32_t reorder = 0;  // frames a decoder holds back to reorder
};

// What a decoder takes from an H.264 sequence parameter set (the NAL unit,
// its header byte first); false when it cannot be read.
bool ReadSps(const uint8_t* nal, uint32_t size, SpsFacts* facts) {
  uint32_t* num = &facts->sarNum;
  uint32_t* den = &facts->sarDen;
  static const uint8_t kSar[17][2] = {{0, 1},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                      {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                      {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};
  if (size < 4 || (nal[0] & 0x1F) != 7) return false;
  Bits b(nal + 1, size - 1);
  const uint32_t profile = b.Read(8);
  b.Read(16);  // constraints, level
  b.Ue();      // seq_parameter_set_id
  // These profiles put the chroma format, bit depths and scaling lists here; the others go
  // straight on. Fields carry no marks of their own, so one missed here would shift those behind
  // it.
  if (profile == 100 || profile == 110 || profile == 122 || profile == 244 || profile == 44 ||
      profile == 83 || profile == 86 || profile == 118 || profile == 128 || profile == 138 ||
      profile == 139 || profile == 134 || profile == 135) {
    const uint32_t chroma = b.Ue();
    if (chroma == 3) b.Read(1);
    b.Ue();
    b.Ue();
    b.Read(1);
    if (b.Read(1))
      for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i)
        if (b.Read(1)) SkipScalingList(b, i < 6 ? 16 : 64);
  }
  b.Ue();  // log2_max_frame_num_minus4
  const uint32_t pocType = b.Ue();
  if (pocType == 0) {
    b.Ue();
  } else if (pocType == 1) {
    b.Read(1);
    b.Se();
    b.Se();
    const uint32_t cycle = b.Ue();
    for (uint32_t i = 0; i < cycle && i < 256 && b.ok(); ++i) b.Se();
  }
  b.Ue();      // max_num_ref_frames
  b.Read(1);   // gaps
  b.Ue();      // width in macroblocks
  b.Ue();      // height in map units
  if (!b.Read(1)) b.Read(1);  // frame_mbs_only, mb_adaptive_frame_field
  b.Read(1);                  // direct_8x8_inference
  if (b.Read(1)) b.Ue(), b.Ue(), b.Ue(), b.Ue();  // cropping
  // Up to here an overrun makes the whole set unreadable. Once the VUI is entered it no longer
  // does: the function returns true with what was read before the end.
  if (!b.ok()) return false;
  *num = 0, *den = 1;
  if (!b.Read(1)) return b.ok();  // no VUI
  if (b.Read(1)) {
    const uint32_t idc = b.Read(8);
    if (idc == 255) {
      *num = b.Read(16);
      *den = b.Read(16);
    } else if (idc < 17) {
      *num = kSar[idc][0];
      *den = kSar[idc][1];
    }
    if (!b.ok() || *den == 0) *num = 0, *den = 1;
  }
  if (b.Read(1)) b.Read(1);                   // overscan
  if (b.Read(1) && (b.Read(4), b.Read(1))) b.Read(24);  // video signal, colour
  if (b.Read(1)) b.Ue(), b.Ue();              // chroma location
  if (b.Read(1)) b.Read(32), b.Read(32), b.Read(1);  // timing
  const bool nalHrd = b.Read(1);
  if (nalHrd) SkipHrd(b);
  const bool vclHrd = b.Read(1);
  if (vclHrd) SkipHrd(b);
  if (nalHrd || vclHrd) b.Read(1);
  b.Read(1);  // pic_struct_present
  if (b.Read(1)) {
    b.Read(1);
    b.Ue(), b.Ue(), b.Ue(), b.Ue();
    const uint32_t reorder = b.Ue();
    // Besides the aspect ratio, this is the field the VUI is walked for. An overrun also reads as
    // 0, so ok() decides whether the value counts.
    if (b.ok()) facts->reorder = reorder;
  }
  return true;
}

// The first SPS of an avcC record.
bool AvcCSps(const std::vector<uint8_t>& c, SpsFacts* facts) {
  // Byte 0 is the record's version, the low five bits of byte 5 the number of SPSs, bytes 6 and 7
  // the length of the first, high byte first. Annex B data begins with a zero and fails the
  // version test, and TraitsOf then tries AnnexBSps.
  if (c.size() < 8 || c[0] != 1 || (c[5] & 0x1F) == 0) return false;
  const uint32_t length = uint32_t(c[6]) << 8 | c[7];
  if (8 + uint64_t(length) > c.size()) return false;
  return ReadSps(c.data() + 8, length, facts);
}

// The first SPS found behind an Annex B start code.
bool AnnexBSps(const uint8_t* p, uint32_t n, SpsFacts* facts) {
  for (uint32_t i = 0; i + 3 < n; ++i) {
    if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1) continue;
    const uint32_t start = i + 3;
    uint32_t end = start;
    // Three zeros end the unit too: they are padding or the start of a four-byte code, not part of
    // the SPS.
    while (end + 2 < n && !(p[end] == 0 && p[end + 1] == 0 && (p[end + 2] == 1 || p[end + 2] == 0)))
      ++end;
    if (end + 2 >= n) end = n;
    if ((p[start] & 0x1F) == 7) return ReadSps(p + start, end - start, facts);
    i = end - 1;
  }
  return false;
}

}  // namespace

std::vector<StreamTraits> TraitsOf(const StreamDescription& d) {
  std::vector<StreamTraits> out;
  if (d.hasVideo) {
    StreamTraits t;
    t.video = true;
    t.tbNum = d.rateDen, t.tbDen = d.rateNum;
    Reduce(&t.tbNum, &t.tbDen);
    const uint32_t compression = d.video.compression();
    t.codec = VideoCodec(compression);
    t.parsed = t.codec == "mjpeg" || t.codec == "h264" || t.codec == "hevc";
    t.width = static_cast<uint32_t>(d.video.width());
    const int32_t h = d.video.height();
    // Widened before the sign is turned, because the lowest int32_t has no positive counterpart.
    t.height = static_cast<uint32_t>(h < 0 ? -int64_t(h) : h);
    if (d.video.format.size() > kBitmapInfoHeaderSize)
      t.extradata.assign(d.video.format.begin() + kBitmapInfoHeaderSize, d.video.format.end());
    // Readers mark bottom-up RGB in the codec data.
    if (compression == 0 && h > 0) {
      static const char kBottomUp[] = "BottomUp";
      t.extradata.insert(t.extradata.end(), kBottomUp, kBottomUp + 9);
    }
    if (d.metadata && d.metadata->video.set) {
      // Readers take "vprp": the display ratio over the frame's.
      uint32_t x = d.metadata->video.aspectX, y = d.metadata->video.aspectY;
      if (x == 0 || y == 0) x = t.width, y = t.height;
      // The pixel's ratio is the display ratio times height over width: 4:3 at 720x576 gives
      // 2304/2160, and with 144 divided out 16/15. If either part is zero, the picture's own size
      // stands in and yields 1/1. A quotient that does not fit 32 bits leaves sarKnown unset, so
      // the codec's data is asked instead.
      uint64_t num = uint64_t(x) * t.height, den = uint64_t(y) * t.width;
      uint64_t a = num, b = den;
      while (b) {
        uint64_t r = a % b;
        a = b, b = r;
      }
      if (a && num / a <= 0xFFFFFFFFu && den / a <= 0xFFFFFFFFu) {
        t.sarNum = static_cast<uint32_t>(num / a);
        t.sarDen = static_cast<uint32_t>(den / a);
        t.sarKnown = true;
      }
    }
    // A ratio from the file wins, so DV and JPEG frames are searched only without one. H.264 may
    // still be sniffed below, for its reordering.
    if (!t.sarKnown) {
      if (t.codec == "dvvideo") t.sniff = StreamTraits::Sniff::kDv;
      if (t.codec == "mjpeg") t.sniff = StreamTraits::Sniff::kJpeg;
    }
    if (t.codec == "h264") {
      SpsFacts sps;
      if (AvcCSps(t.extradata, &sps) ||
          AnnexBSps(t.extradata.data(), uint32_t(t.extradata.size()), &sps)) {
        if (!t.sarKnown) t.sarNum = sps.sarNum, t.sarDen = sps.sarDen;
        t.reorders = sps.reorder > 0;
      } else {
        t.sniff = StreamTraits::Sniff::kH264;
      }
    }
    // Without codec data readers take the parameter sets of the first
    // frame as theirs.
    if (t.extradata.empty() && (t.codec == "h264" || t.codec == "hevc"))
      t.extractParameterSets = t.codec == "h264" ? 1 : 2;
    out.push_back(t);
  }
  for (const AudioDescription& a : d.audio) {
    StreamTraits t;
    const uint8_t* f = a.format.data();
    uint16_t tag = a.tag();
    uint32_t mask = 0;
    bool extensible = false;
    uint32_t cb = a.format.size() >= kWaveFormatExSize ? GetU16(f + 16) : 0;
    if (cb > a.format.size() - kWaveFormatExSize) cb = uint32_t(a.format.size() - kWaveFormatExSize);
    // The 22 bytes are 2 of valid bits, 4 of channel mask at offset 20, and 16 of subformat, whose
    // first two bytes at 24 are the real tag. Only what follows them is codec data.
    if (tag == kTagExtensible && cb >= 22) {
      extensible = true;
      mask = GetU32(f + 20);
      tag = GetU16(f + 24);
      cb -= 22;
      if (cb) t.extradata.assign(f + kWaveFormatExSize + 22, f + kWaveFormatExSize + 22 + cb);
    } else if (cb) {
      t.extradata.assign(f + kWaveFormatExSize, f + kWaveFormatExSize + cb);
    }
    t.codec = AudioCodec(tag, a.bitsPerSample());
    t.sampleRate = a.samplesPerSec();
    t.layout = extensible && mask ? LayoutName(mask, a.channels()) : DefaultLayout(a.channels());
    if (tag == 0x2000) t.sniff = StreamTraits::Sniff::kAc3;
    switch (a.timing()) {
      // PCM counts in samples: both terms carry blockAlign, which Reduce takes out, so 4/192000
      // becomes 1/48000. Framed codecs count in frames: 1152 samples at 48000 give 3/125.
      case AudioTiming::kPcm:
        t.tbNum = a.blockAlign(), t.tbDen = a.blockAlign() * a.samplesPerSec();
        break;
      case AudioTiming::kBlocks:
        t.tbNum = a.blockAlign(), t.tbDen = a.avgBytesPerSec();
        break;
      case AudioTiming::kFrames:
        t.tbNum = a.frameSamples, t.tbDen = a.samplesPerSec();
        break;
    }
    Reduce(&t.tbNum, &t.tbDen);
    if (a.timing() != AudioTiming::kFrames) {
      // Readers cut raw blocks into packets of 1024 small blocks, or one
      // large block, and leave single bytes whole.
      t.countsChunks = false;
      t.blockAlign = a.blockAlign() ? a.blockAlign() : 1;
      // Cuts fall between blocks: a block of 4 bytes gives pieces of 4096, and one of 32 or more
      // is a piece by itself.
      t.pieceBytes = t.blockAlign <= 1 ? 0 : t.blockAlign < 32 ? 1024 * t.blockAlign : t.blockAlign;
    }
    out.push_back(t);
  }
  return out;
}

namespace {

// The parameter set NAL units of an Annex B frame as readers extract them:
// each from behind a start code of three bytes up to the next such code
// (so the first zero of a four-byte code stays with the unit before), put
// behind a three-byte code. H.264: SPS and PPS; HEVC: VPS, SPS and PPS.
std::vector<uint8_t> ParameterSets(const uint8_t* p, uint32_t n, bool hevc) {
  std::vector<uint8_t> out;
  uint32_t i = 0;
  while (i + 3 <= n && !(p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)) ++i;
  while (i + 3 <= n) {
    const uint32_t start = i + 3;
    uint32_t end = start;
    while (end + 3 <= n && !(p[end] == 0 && p[end + 1] == 0 && p[end + 2] == 1)) ++end;
    if (end + 3 > n) end = n;
    if (end > start) {
      // H.264 keeps the unit type in the header byte's low five bits (0x67 is 7, an SPS), HEVC in
      // the six bits above the lowest one (0x40 is 32, a VPS).
      const uint32_t type = hevc ? (p[start] >> 1) & 0x3F : p[start] & 0x1F;
      const bool wanted = hevc ? (type >= 32 && type <= 34) : (type == 7 || type == 8);
      if (wanted) {
        static const uint8_t kCode[3] = {0, 0, 1};
        out.insert(out.end(), kCode, kCode + 3);
        out.insert(out.end(), p + start, p + end);
      }
    }
    i = end;
  }
  return out;
}

}  // namespace

void LearnFromFirstChunk(StreamTraits* t, const uint8_t* p, uint32_t n) {
  // Done before the switch, since HEVC has nothing to sniff and returns there.
  if (t->extractParameterSets) {
    t->extradata = ParameterSets(p, n, t->extractParameterSets == 2);
    t->extractParameterSets = 0;
  }
  switch (t->sniff) {
    case StreamTraits::Sniff::kNone:
      return;
    case StreamTraits::Sniff::kDv: {
      // SD DV: the aspect flag of the VAUX source control pack.
      if (n < 6 * 80) break;
      const bool pal = (p[3] & 0x80) != 0;
      bool wide = false;
      const uint8_t apt = p[4] & 7;
      for (int b = 3; b <= 5; ++b)
        for (int k = 0; k < 15; ++k) {
          // Blocks 3 to 5 hold three bytes of ID and then 15 packs of five bytes, so the last pack
          // ends at byte 78 of 80. Setting b to 6 below ends the outer loop as well.
          const uint8_t* pack = p + b * 80 + 3 + k * 5;
          if (pack[0] == 0x61) {
            const uint8_t disp = pack[2] & 7;
            wide = disp == 2 || (apt == 0 && disp == 7);
            b = 6;
            break;
          }
        }
      // Worked out for lines of 720 pixels: 16:9 over 576 lines gives 9216/6480 = 64/45, and 4:3
      // over 480 lines gives 1920/2160 = 8/9. Without a source control pack, wide stays false.
      t->sarNum = pal ? (wide ? 64 : 16) : (wide ? 32 : 8);
      t->sarDen = pal ? (wide ? 45 : 15) : (wide ? 27 : 9);
      break;
    }
    case StreamTraits::Sniff::kJpeg: {
      // JFIF's densities, as a decoder takes them, whatever their unit.
      for (uint32_t i = 2; i + 18 <= n && p[i] == 0xFF;) {
        const uint8_t marker = p[i + 1];
        const uint32_t length = uint32_t(p[i + 2]) << 8 | p[i + 3];
        if (marker == 0xE0 && length >= 16 && memcmp(p + i + 4, "JFIF\0", 5) == 0) {
          const uint32_t x = uint32_t(p[i + 12]) << 8 | p[i + 13];
          const uint32_t y = uint32_t(p[i + 14]) << 8 | p[i + 15];
          if (x && y) t->sarNum = x, t->sarDen = y;
          break;
        }
        if (marker == 0xDA) break;
        // length counts its own two bytes but not the marker's, so the next marker is 2 + length
        // further on.
        i += 2 + length;
      }
      break;
    }
    case StreamTraits::Sniff::kH264: {
      SpsFacts sps;
      if (AnnexBSps(p, n, &sps)) {
        if (!t->sarKnown) t->sarNum = sps.sarNum, t->sarDen = sps.sarDen;
        t->reorders = sps.reorder > 0;
      }
      break;
    }
    case StreamTraits::Sniff::kAc3: {
      // acmod and lfeon of the first frame: what a decoder outputs.
      if (n < 8 || p[0] != 0x0B || p[1] != 0x77) break;
      const uint32_t bits = uint32_t(p[6]) << 8 | p[7];
      const uint32_t acmod = bits >> 13;
      // at counts the bits still unread after acmod. The fields before lfeon depend on acmod: a
      // centre level, a surround level or a stereo mode, two bits each. For acmod 7 the two levels
      // bring at from 13 to 9, so lfeon is bit 8, the lowest of p[6]. If it is set, the mask 0x607
      // becomes 0x60F, which is 5.1(side).
      int at = 13;
      if ((acmod & 1) && acmod != 1) at -= 2;
      if (acmod & 4) at -= 2;
      if (acmod == 2) at -= 2;
      const bool lfe = (bits >> (at - 1)) & 1;
      static const uint32_t masks[8] = {0x3, 0x4, 0x3, 0x7, 0x103, 0x107, 0x603, 0x607};
      const uint32_t mask = masks[acmod] | (lfe ? 0x8u : 0u);
      int channels = 0;
      for (uint32_t m = mask; m; m &= m - 1) ++channels;
      t->layout = LayoutName(mask, static_cast<uint16_t>(channels));
      break;
    }
  }
  // Cleared even when the chunk yielded nothing: only the first one is asked.
  t->sniff = StreamTraits::Sniff::kNone;
}

}  // namespace orvella
