/*
 * Picks and allocates the body of a segment; running out of memory leaves body null instead of
 * throwing, so whoever makes a RiffChunk must test body before using it.
 */
#include "riff_chunk.h"

#include <new>

#include "riff_avi_one.h"
#include "riff_avi_two.h"
#include "riff_avi_x.h"

namespace orvella {

namespace {
// A body whose header list ran out of memory counts as no body.
template <class Body>
RiffAvi* MakeFirstBody(const StreamDescription& d) {
  Body* body = new (std::nothrow) Body(d);
  if (body && !body->valid()) {
    delete body;
    return 0;
  }
  // Returned as the base type, so that both arms of the constructor's conditional have the same
  // type.
  return body;
}
}  // namespace

RiffChunk::RiffChunk(const StreamDescription& d)
    : start(0),
      body(d.openDml ? MakeFirstBody<RiffAviTwo>(d) : MakeFirstBody<RiffAviOne>(d)),
      checkpointed(false),
      end(0) {}

RiffChunk::RiffChunk(uint64_t start, uint8_t streamCount, uint8_t videoStream,
                     const HeaderList* headers)
    : start(start),
      body(new (std::nothrow) RiffAviX(start, streamCount, videoStream, headers)),
      checkpointed(false),
      end(0) {}

}  // namespace orvella
