/*
 * Searches a source block by block, putting positions a stride apart to the caller's rules: Look
 * sorts each one, and Confirmed settles a candidate before its position is returned.
 */
#include "chunk_resync.h"

#include <vector>

namespace orvella {
namespace read {

namespace {
// Read in blocks: a damaged run may be megabytes long.
const uint32_t kResyncBlock = 64 * 1024;
}  // namespace

int FindChunk(ByteSource& source, uint64_t from, unsigned stride, ResyncRules& rules,
              uint64_t* found) {
  const uint64_t fileSize = source.size();
  std::vector<uint8_t> block(kResyncBlock + kResyncLookBytes);
  uint64_t at = from;
  while (at < fileSize && fileSize - at >= 8) {
    const uint64_t left = fileSize - at;
    const size_t n = static_cast<size_t>(left < block.size() ? left : block.size());
    if (!source.ReadAt(at, block.data(), n)) return -1;
    uint64_t jump = 0;
    size_t i = 0;
    // With stride 2, the last look in a full block is at 65534, and the 12 extra bytes keep it
    // whole; i ends at 65536, where the next block starts.
    for (; i + 8 <= n && i < kResyncBlock; i += stride) {
      const uint8_t* h = &block[i];
      const size_t look = n - i < kResyncLookBytes ? n - i : kResyncLookBytes;
      uint64_t to = 0;
      const ResyncLook seen = rules.Look(at + i, h, look, &to);
      if (seen == ResyncLook::kStop) return 0;
      if (seen == ResyncLook::kJump) {
        jump = to;
        break;
      }
      if (seen != ResyncLook::kCandidate) continue;
      const int confirmed = rules.Confirmed(at + i, h, look);
      if (confirmed < 0) return -1;
      if (confirmed) {
        *found = at + i;
        return 1;
      }
    }
    // After a jump the stride counts from its target, which must lie ahead for the search to end.
    at = jump ? jump : at + i;
  }
  return 0;
}

}  // namespace read
}  // namespace orvella
