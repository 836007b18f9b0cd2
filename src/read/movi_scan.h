// The one walk over the chunks of a "movi" list, for every reader of this
// tree that lists the chunks a file really holds: header after header from
// a position, believing a size only as far as the file goes, and stepping
// over damage through the shared resynchronising search. Recovery (its own
// unclosed captures) and the foreign repair (other writers' broken files)
// are two sets of rules over it: which ids are chunks, what ends the data,
// whether a chunk cut short by the end of the file is searched past, where
// the header behind an odd-sized chunk lies and how far the data may grow.
// What becomes of each chunk, and what lies behind the walk's end (an idx1,
// the next segment), is theirs. The validator is a third: it holds every
// size against its list and fails where one breaks, so it never searches;
// a rule or sink may throw, as the walk holds nothing to undo.
#ifndef ORVELLA_READ_MOVI_SCAN_H
#define ORVELLA_READ_MOVI_SCAN_H

#include <stddef.h>
#include <stdint.h>

#include "chunk_resync.h"
#include "page_cache.h"

namespace orvella {
namespace read {

enum class MoviStep {
  kChunk,    // a sample chunk: handed to the sink
  kOver,     // a chunk stepped over whole (an index chunk, filler), shown to the sink
  kDescend,  // a list header whose chunks belong to the data ("rec "): walked into
  kEnd,      // the data ends here (an index, the next segment, another list)
  kDamage,   // no chunk header: searched past
};

struct MoviHead {
  MoviStep step = MoviStep::kDamage;
  uint32_t size = 0;  // data bytes, as the header says
  int stream = -1;    // a sample chunk's stream
  uint8_t id[4] = {0, 0, 0, 0};
};

enum class MoviStop {
  kShort,       // fewer than a chunk header's 8 bytes left at `at`
  kEnd,         // a header the rules end the data at
  kTorn,        // a chunk at `at` whose data runs past the end of the file
  kLost,        // damage at `at` behind which the search found no chunk
  kLimit,       // a chunk the rules do not let the data grow by
  kRefused,     // the sink said stop
  kReadFailed,  // the source cannot be read
};

struct MoviEnd {
  MoviStop stop = MoviStop::kShort;
  uint64_t at = 0;
  MoviHead head;  // of the header at `at` (kEnd, kTorn, kLimit)
  uint32_t chunks = 0;  // sample chunks handed to the sink
};

// A reader's rules. The resync rules (ResyncRules) say what the search over
// damage believes; Classify is asked first at every header.
class MoviRules : public ResyncRules {
 public:
  // The header at `at`, n of its bytes readable (8 to 12).
  virtual MoviHead Classify(uint64_t at, const uint8_t* h, size_t n) = 0;
  // The search over damage starts this many bytes past it and looks at
  // every such byte: 2 for a writer that keeps every chunk at an even
  // offset, 1 for a writer nothing is known of.
  virtual unsigned resyncStride() const = 0;
  // Whether a header whose data runs past the end of the file is searched
  // past (a size may be damaged) or ends the data (a tail torn by a kill).
  virtual bool searchesPastTorn() const = 0;
  // Whether the data may grow by a chunk of `size` bytes at `at`, `taken`
  // sample chunks into the walk.
  virtual bool Admits(uint64_t at, uint32_t size, uint32_t taken) {
    (void)at, (void)size, (void)taken;
    return true;
  }
  // Where the header behind the whole chunk at `at` lies: behind its pad
  // byte, unless the rules know a writer that leaves it out.
  virtual uint64_t After(uint64_t at, uint32_t size) {
    return at + 8 + static_cast<uint64_t>(size) + (size & 1u);
  }
};

class MoviSink {
 public:
  virtual ~MoviSink() {}
  // A whole chunk (kChunk or kOver) at `at`, the next header at `next`;
  // false stops the walk.
  virtual bool Chunk(uint64_t at, const MoviHead& head, uint64_t next) = 0;
  // Damaged bytes [from, to) stepped over; false stops the walk.
  virtual bool Skipped(uint64_t from, uint64_t to) = 0;
};

// From `from`, until a header ends the data or no chunk is left. Headers
// are read through `cache`, the search over damage straight from its
// source.
MoviEnd WalkMovi(PageCache& cache, uint64_t from, MoviRules& rules, MoviSink& sink);

}  // namespace read
}  // namespace orvella

#endif
