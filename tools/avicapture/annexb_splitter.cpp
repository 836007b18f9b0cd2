/*
 * Cuts an H.264 or HEVC byte stream into frames of one picture each, start codes included. Next
 * goes from one start code to the next with NextStartCode, has Classify judge each unit, and cuts
 * just before the unit that opens another picture. What follows the cut stays buffered for the
 * next call.
 */
#include "annexb_splitter.h"

#include <string.h>

namespace avicapture {

// pos is the byte after the 01 of a start code. Up to three bytes are read from there, so the
// caller must have them buffered.
AnnexBSplitter::Nal AnnexBSplitter::Classify(size_t pos) const {
  const uint8_t* d = in_.data() + pos;
  if (hevc_) {
    unsigned type = (d[0] >> 1) & 0x3F;
    bool first = (d[2] & 0x80) != 0;  // first_slice_segment_in_pic_flag
    bool irap = type >= 16 && type <= 23;
    if (type <= 31) return first ? (irap ? Nal::kNewKeyPicture : Nal::kNewPicture)
                                 : (irap ? Nal::kKeyPicture : Nal::kPicture);
    // AUD, VPS, SPS, PPS, prefix SEI and the reserved types that precede
    // a picture.
    if ((type >= 32 && type <= 35) || type == 39 || (type >= 41 && type <= 44) ||
        (type >= 48 && type <= 55))
      return Nal::kBefore;
    return Nal::kOther;
  }
  unsigned type = d[0] & 0x1F;
  // Exp-Golomb codes 0 as a single 1 bit, so the top bit alone tells.
  bool first = (d[1] & 0x80) != 0;  // first_mb_in_slice is 0
  if (type == 1 || type == 5)
    return first ? (type == 5 ? Nal::kNewKeyPicture : Nal::kNewPicture)
                 : (type == 5 ? Nal::kKeyPicture : Nal::kPicture);
  if (type == 6 || type == 7 || type == 8 || type == 9 || (type >= 14 && type <= 18))
    return Nal::kBefore;
  return Nal::kOther;
}

long long AnnexBSplitter::NextStartCode(size_t pos) {
  for (;;) {
    if (!in_.Have(pos + 3)) return -1;
    const uint8_t* d = in_.data();
    const void* one = memchr(d + pos + 2, 0x01, in_.size() - pos - 2);
    if (!one) {
      // The last two bytes stay in the search: they may be the zeros of a start code whose 01 has
      // yet to arrive.
      pos = in_.size() - 2;
      continue;
    }
    size_t at = static_cast<const uint8_t*>(one) - d;
    if (d[at - 1] == 0 && d[at - 2] == 0) {
      at -= 2;
      // A third zero belongs to the start code, so the cut falls before it.
      return static_cast<long long>(at > 0 && d[at - 1] == 0 ? at - 1 : at);
    }
    pos = at - 1;
  }
}

Split AnnexBSplitter::Next(std::vector<uint8_t>* frame, bool* key) {
  long long start = NextStartCode(0);
  if (start < 0) return Ended(hevc_ ? "HEVC" : "H.264");
  Skip(size_t(start));
  bool picture = false;
  *key = false;
  size_t nal = 0;  // start code of the NAL unit looked at
  for (;;) {
    size_t header = nal + 2;
    while (in_.data()[header] != 0x01) ++header;
    ++header;
    long long next = -1;
    if (in_.Have(header + 3)) {
      Nal kind = Classify(header);
      bool starts = kind == Nal::kBefore || kind == Nal::kNewPicture || kind == Nal::kNewKeyPicture;
      // H.264 units of types 7, 8, 5, 1 give two frames: 7, 8 and 5 together, then 1.
      if (picture && starts) {
        Take(nal, frame);
        return Split::kFrame;
      }
      if (kind != Nal::kOther && kind != Nal::kBefore) {
        picture = true;
        *key = *key || kind == Nal::kKeyPicture || kind == Nal::kNewKeyPicture;
      }
      next = NextStartCode(header);
    }
    if (next < 0) {
      // The input ended inside this NAL unit: it is the stream's last.
      if (in_.overflow() || in_.failed() || !picture) return Ended(hevc_ ? "HEVC" : "H.264");
      Take(in_.size(), frame);
      return Split::kFrame;
    }
    nal = size_t(next);
  }
}

}  // namespace avicapture
