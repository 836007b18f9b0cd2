// Which video chunks are key frames, for chunks no index describes: one set
// of rules for every codec the library writes and repairs, told from the
// stream's FourCCs and, where the codec allows, from the first bytes of
// each chunk. Recovery and the repair of other writers' files ask the same
// rules; each decides for itself what a chunk the rules cannot read is.
#ifndef ORVELLA_READ_KEY_FRAMES_H
#define ORVELLA_READ_KEY_FRAMES_H

#include <stddef.h>
#include <stdint.h>

namespace orvella {
namespace read {

enum class KeyRule {
  kEveryChunk,  // audio, text, DV, MJPEG, uncompressed video: each chunk stands alone
  kH264,        // an IDR slice (Annex B or length-prefixed NAL units)
  kHevc,        // an IRAP picture (BLA, IDR, CRA)
  kMpeg4Part2,  // an I-VOP
  kUnknown,     // a codec these rules cannot read: said so, never guessed
};

// compression: biCompression (0 and 3: uncompressed); handler: strh
// fccHandler. Either FourCC may name the codec.
KeyRule KeyRuleForVideo(uint32_t compression, uint32_t handler);
const char* KeyRuleName(KeyRule rule);

enum class KeyVerdict { kKey, kDelta, kUndecided };

// How many bytes at the start of a chunk the bitstream rules look at, at
// most.
const size_t kKeyFrameProbeSize = 64 * 1024;

class KeyFrameRules {
 public:
  // codecData: what follows the BITMAPINFOHEADER in strf (an avcC or hvcC
  // record there gives the size of the NAL unit lengths); may be empty.
  KeyFrameRules(KeyRule rule, const uint8_t* codecData, size_t codecSize);

  KeyRule rule() const { return rule_; }
  // Whether chunks need to be read at all.
  bool readsBitstream() const {
    return rule_ == KeyRule::kH264 || rule_ == KeyRule::kHevc || rule_ == KeyRule::kMpeg4Part2;
  }
  // head: the first n bytes of a chunk's data. kUndecided: no picture
  // header in them, or a rule that reads no bitstream and is kUnknown.
  KeyVerdict Judge(const uint8_t* head, size_t n) const;

 private:
  KeyVerdict JudgeNal(const uint8_t* head, size_t n) const;

  KeyRule rule_;
  // From an avcC or hvcC record: big-endian NAL unit lengths of this size;
  // 0: Annex B start codes, or 4-byte lengths when the chunk starts with none.
  uint32_t lengthSize_ = 0;
};

}  // namespace read
}  // namespace orvella

#endif
