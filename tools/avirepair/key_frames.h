// Which chunks of a stream are key frames, told from the codec and, where
// the codec allows, from the first bytes of each chunk.
#ifndef ORVELLA_TOOLS_AVIREPAIR_KEY_FRAMES_H
#define ORVELLA_TOOLS_AVIREPAIR_KEY_FRAMES_H

#include <stddef.h>
#include <stdint.h>

#include "avi_header.h"

namespace avirepair {

enum class KeyRule {
  kEveryChunk,  // audio, text, DV, MJPEG, uncompressed video: each chunk stands alone
  kH264,        // an IDR slice (Annex B or length-prefixed NAL units)
  kMpeg4Part2,  // an I-VOP
  kUnknown,     // a codec we cannot read: every chunk marked, and reported
};

KeyRule KeyRuleFor(const StreamHeader& stream);
const char* KeyRuleName(KeyRule rule);

// How many bytes at the start of a chunk the rule needs to look at.
const size_t kKeyFrameProbeSize = 64 * 1024;

// data: the first n bytes of a chunk's data (n at most kKeyFrameProbeSize).
bool IsKeyFrame(KeyRule rule, const uint8_t* data, size_t n);

}  // namespace avirepair

#endif
