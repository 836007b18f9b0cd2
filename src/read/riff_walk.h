// The top-level "RIFF" segments of a file, one after the other by their
// sizes, never trusting a size: a walk stops at the first header that is
// cut short, names no "RIFF", has size 0 (a writer that never set it) or
// runs past the end of the file, and says which. Segments follow each other
// at once, as every writer lays them out; a checker of any writer's file may
// take a zero byte after an odd-sized segment as its pad byte.
#ifndef ORVELLA_READ_RIFF_WALK_H
#define ORVELLA_READ_RIFF_WALK_H

#include <stdint.h>

#include "byte_source.h"
#include "list_walk.h"

namespace orvella {
namespace read {

struct RiffSegment {
  uint64_t start = 0;  // of its "RIFF" header
  uint32_t size = 0;   // its RIFF size field
  uint8_t form[4] = {0, 0, 0, 0};  // "AVI ", "AVIX"...
  uint64_t end() const { return start + 8 + static_cast<uint64_t>(size); }
};

enum class RiffStop {
  kEndOfFile,  // the last segment ended the file exactly
  kNotRiff,    // bytes follow that are no "RIFF" header (or too few for one)
  kSizeZero,   // a "RIFF" header whose size was never set
  kPastEnd,    // a segment whose size runs past the end of the file
  kReadFailed,
};

class RiffWalk {
 public:
  explicit RiffWalk(ByteSource& source, PadByte pad = PadByte::kNone)
      : source_(source), pad_(pad) {}
  // The next whole segment; false when the walk stops (stop() says why,
  // at() where: the first byte no whole segment covers).
  bool Next(RiffSegment* segment);
  RiffStop stop() const { return stop_; }
  uint64_t at() const { return at_; }
  // After kSizeZero and kPastEnd: the header the walk stopped at.
  const RiffSegment& stopped() const { return stopped_; }

 private:
  ByteSource& source_;
  PadByte pad_;
  uint64_t at_ = 0;
  RiffStop stop_ = RiffStop::kEndOfFile;
  RiffSegment stopped_;
};

}  // namespace read
}  // namespace orvella

#endif
