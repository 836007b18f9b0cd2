// Stepping over damage among the chunks of a "movi" list: from a position,
// the first chunk header that what lies behind it confirms (another chunk
// header, or the end of the file), so that a lost page or a bad sector
// costs the bytes it covers and no more. Every scan of chunks in this tree
// resynchronises through this one search; what a reader takes for a chunk
// header, what ends the search and what confirms a candidate are its own
// (recovery knows its writer's ids, the foreign repair any plausible chunk).
#ifndef ORVELLA_READ_CHUNK_RESYNC_H
#define ORVELLA_READ_CHUNK_RESYNC_H

#include <stddef.h>
#include <stdint.h>

#include "byte_source.h"

namespace orvella {
namespace read {

enum class ResyncLook {
  kNothing,    // no chunk header here: search on
  kCandidate,  // a chunk header, if what follows it confirms it
  kStop,       // the search ends here, nothing found
  kJump,       // search on from *jumpTo (a chunk stepped over whole)
};

class ResyncRules {
 public:
  virtual ~ResyncRules() {}
  // The bytes at `at`: n of them readable (8 to kResyncLookBytes).
  virtual ResyncLook Look(uint64_t at, const uint8_t* h, size_t n, uint64_t* jumpTo) = 0;
  // Whether the candidate at `at` is believed: 1 yes, 0 no, -1 the file
  // cannot be read.
  virtual int Confirmed(uint64_t at, const uint8_t* h, size_t n) = 0;
};

// A list header ("LIST", size, type) is the longest a look needs.
const size_t kResyncLookBytes = 12;

// From `from`, every stride-th position that has 8 bytes left. 1 found
// (*found), 0 none, -1 the source cannot be read.
int FindChunk(ByteSource& source, uint64_t from, unsigned stride, ResyncRules& rules,
              uint64_t* found);

}  // namespace read
}  // namespace orvella

#endif
