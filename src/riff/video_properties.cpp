#include "video_properties.h"

#include <string.h>

#include "../base/le_bytes.h"

namespace orvella {

namespace {

const uint32_t kHeaderBytes = 36;  // VideoPropHeader up to its field array
const uint32_t kFieldBytes = 32;   // VIDEO_FIELD_DESC

// VideoPropHeader fields, as offsets into the chunk body.
const int kVerticalRefreshRate = 8;
const int kHTotalInT = 12;
const int kVTotalInLines = 16;
const int kFrameAspectRatio = 20;
const int kFrameWidthInPixels = 24;
const int kFrameHeightInLines = 28;
const int kFieldPerFrame = 32;
// VIDEO_FIELD_DESC fields.
const int kCompressedBMHeight = 0;
const int kCompressedBMWidth = 4;
const int kValidBMHeight = 8;
const int kValidBMWidth = 12;
const int kVideoYValidStartLine = 28;

uint32_t FieldsOf(const VideoProperties& p) { return p.fieldOrder == kProgressive ? 1u : 2u; }

}  // namespace

uint32_t GreatestCommonDivisor(uint32_t a, uint32_t b) {
  while (b != 0) {
    uint32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

uint32_t VprpChunkSize(const VideoProperties& p) {
  return p.set ? 8u + kHeaderBytes + kFieldBytes * FieldsOf(p) : 0u;
}

void RenderVprp(uint8_t* out, const VideoProperties& p, const VideoFrame& frame) {
  if (!p.set) return;
  const uint32_t fields = FieldsOf(p);
  memset(out, 0, VprpChunkSize(p));
  PutChunkHeader(out, "vprp", VprpChunkSize(p) - 8);
  uint8_t* h = out + 8;
  // Format token and video standard stay 0 (unknown): the file does not
  // know the signal it came from. The refresh rate is that of the fields.
  uint64_t scale = frame.scale ? frame.scale : 1;
  PutU32(h + kVerticalRefreshRate, static_cast<uint32_t>((2u * fields * uint64_t(frame.rate) + scale) / (2u * scale)));
  PutU32(h + kHTotalInT, frame.width);
  PutU32(h + kVTotalInLines, frame.height);
  uint32_t x = p.aspectX, y = p.aspectY;
  if (x == 0 || y == 0) {
    uint32_t g = GreatestCommonDivisor(frame.width, frame.height);
    x = g ? frame.width / g : 0;
    y = g ? frame.height / g : 0;
    // A ratio too fine for 16 bits is left unknown; readers then take the
    // pixels as square all the same.
    if (x > 0xFFFF || y > 0xFFFF) x = y = 0;
  }
  PutU32(h + kFrameAspectRatio, (x << 16) | y);
  PutU32(h + kFrameWidthInPixels, frame.width);
  PutU32(h + kFrameHeightInLines, frame.height);
  PutU32(h + kFieldPerFrame, fields);
  for (uint32_t i = 0; i < fields; ++i) {
    uint8_t* f = h + kHeaderBytes + kFieldBytes * i;
    PutU32(f + kCompressedBMHeight, frame.height / fields);
    PutU32(f + kCompressedBMWidth, frame.width);
    PutU32(f + kValidBMHeight, frame.height / fields);
    PutU32(f + kValidBMWidth, frame.width);
    // The first field in time starts on line 0 when it is the top field.
    uint32_t startLine = p.fieldOrder == kBottomFieldFirst ? 1u - i : i;
    if (fields == 1) startLine = 0;
    PutU32(f + kVideoYValidStartLine, startLine);
  }
}

}  // namespace orvella
