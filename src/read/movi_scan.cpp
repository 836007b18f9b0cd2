/*
 * Walks from header to header in one loop: the rules classify each header, the sink is handed
 * whole chunks and can stop the walk, and damage leads to the search at the loop's foot. end.at is
 * set at the top of each turn, so every return names the header or damage it stopped at.
 */
#include "movi_scan.h"

#include <string.h>

namespace orvella {
namespace read {

MoviEnd WalkMovi(PageCache& cache, uint64_t from, MoviRules& rules, MoviSink& sink) {
  const uint64_t fileSize = cache.size();
  MoviEnd end;
  uint64_t at = from;
  for (;;) {
    end.at = at;
    if (at >= fileSize || fileSize - at < 8) {
      end.stop = MoviStop::kShort;
      return end;
    }
    uint8_t h[kResyncLookBytes];
    const size_t n = fileSize - at < sizeof h ? 8 : sizeof h;
    try {
      cache.Copy(at, h, n);
    } catch (const ReadFailure&) {
      end.stop = MoviStop::kReadFailed;
      return end;
    }
    MoviHead head = rules.Classify(at, h, n);
    // Filled in after Classify, so the rules need not set the id.
    memcpy(head.id, h, 4);
    end.head = head;
    bool torn = false;
    switch (head.step) {
      case MoviStep::kEnd:
        end.stop = MoviStop::kEnd;
        return end;
      case MoviStep::kDescend:
        at += 12;
        continue;
      case MoviStep::kChunk:
      case MoviStep::kOver: {
        // Only sample chunks are put to this test and counted; chunks stepped over never use up a
        // limit.
        if (head.step == MoviStep::kChunk && !rules.Admits(at, head.size, end.chunks)) {
          end.stop = MoviStop::kLimit;
          return end;
        }
        // At least 8 bytes are left here, so the subtraction cannot wrap.
        if (fileSize - at - 8 >= head.size) {
          const uint64_t next = rules.After(at, head.size);
          if (!sink.Chunk(at, head, next)) {
            end.stop = MoviStop::kRefused;
            return end;
          }
          if (head.step == MoviStep::kChunk) ++end.chunks;
          at = next;
          continue;
        }
        if (!rules.searchesPastTorn()) {
          end.stop = MoviStop::kTorn;
          return end;
        }
        torn = true;
        break;
      }
      case MoviStep::kDamage:
        break;
    }
    // A size is believed only when the bytes behind it read as a chunk too:
    // the rest is searched past.
    uint64_t found = 0;
    const unsigned stride = rules.resyncStride();
    // Starts past `at`, so the header just rejected is not tried again: with stride 2, damage at
    // 100 is searched from 102.
    const int resync = FindChunk(cache.source(), at + stride, stride, rules, &found);
    if (resync <= 0) {
      end.stop = resync < 0 ? MoviStop::kReadFailed : torn ? MoviStop::kTorn : MoviStop::kLost;
      return end;
    }
    if (!sink.Skipped(at, found)) {
      end.stop = MoviStop::kRefused;
      return end;
    }
    at = found;
  }
}

}  // namespace read
}  // namespace orvella
