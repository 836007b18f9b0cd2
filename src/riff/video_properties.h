// The video properties header "vprp" of the video stream list: field order
// and display aspect ratio, laid out as VideoPropHeader with one
// VIDEO_FIELD_DESC per field.
#ifndef ORVELLA_RIFF_VIDEO_PROPERTIES_H
#define ORVELLA_RIFF_VIDEO_PROPERTIES_H

#include <stdint.h>

namespace orvella {

enum FieldOrder : uint8_t { kProgressive = 0, kTopFieldFirst = 1, kBottomFieldFirst = 2 };

struct VideoProperties {
  bool set;
  uint8_t fieldOrder;  // FieldOrder
  // Display aspect ratio in lowest terms; 0:0 for square pixels, which the
  // chunk then states as the frame's own ratio.
  uint16_t aspectX;
  uint16_t aspectY;
};

// The picture the chunk describes: from the stream's strf and strh.
struct VideoFrame {
  uint32_t width;
  uint32_t height;  // lines, positive also for top-down RGB
  uint32_t scale;   // frames per second = rate / scale
  uint32_t rate;
};

uint32_t GreatestCommonDivisor(uint32_t a, uint32_t b);

// The whole chunk, header included; 0 when not set.
uint32_t VprpChunkSize(const VideoProperties& properties);
// VprpChunkSize() bytes.
void RenderVprp(uint8_t* out, const VideoProperties& properties, const VideoFrame& frame);

}  // namespace orvella

#endif
