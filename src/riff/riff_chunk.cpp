#include "riff_chunk.h"

#include <new>

#include "riff_avi_one.h"
#include "riff_avi_two.h"
#include "riff_avi_x.h"

namespace orvella {

namespace {
// A body whose header list ran out of memory counts as no body.
template <class Body>
RiffAvi* MakeFirstBody(const Orvella::StreamInfo& info, const FileMetadata* metadata) {
  Body* body = new (std::nothrow) Body(info, metadata);
  if (body && !body->valid()) {
    delete body;
    return 0;
  }
  return body;
}
}  // namespace

RiffChunk::RiffChunk(bool openDml, const Orvella::StreamInfo& info,
                     const FileMetadata* metadata)
    : start(0),
      body(openDml ? MakeFirstBody<RiffAviTwo>(info, metadata)
                   : MakeFirstBody<RiffAviOne>(info, metadata)),
      checkpointed(false),
      end(0) {}

RiffChunk::RiffChunk(uint64_t start, uint8_t streamCount, uint8_t videoStream)
    : start(start),
      body(new (std::nothrow) RiffAviX(start, streamCount, videoStream)),
      checkpointed(false),
      end(0) {}

}  // namespace orvella
